#include "driver_files.h"

#include <stdlib.h>
#include <string.h>

#include <zorvel/genlib.h>

char *name_with_extension(const char *given, const char *extension)
{
    char *name = malloc(strlen(given) + (extension ? strlen(extension) : 0) + 1);
    if (!name)
        return NULL;
    strcpy(name, given);
    if (!extension)
        return name;
    char *base = strrchr(name, '/');
    base = base ? base + 1 : name;
    char *dot = strrchr(base, '.');
    if (dot && dot != base)
        *dot = '\0';
    strcat(name, extension);
    return name;
}

void release_parameter_records(vario_mod *vario, statistic_mod *stat)
{
    FreeBlock(vario->vario);
    FreeBlock(vario->alpha);
    FreeBlock(vario->ap);
    FreeBlock(vario->scf);
    FreeBlock(vario->var);
    FreeBlock(stat->mean);
    FreeBlock(stat->variance);
}
