/* Whether two names are one file, and the run's outputs kept off its inputs. */
#define _XOPEN_SOURCE 700 /* realpath */

#include "file_identity.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "driver_messages.h"

char *directory_of(const char *name)
{
    const char *slash = strrchr(name, '/');
    const size_t length = !slash ? 1 : slash == name ? 1 : (size_t)(slash - name);
    char *directory = malloc(length + 1);
    if (!directory)
        return NULL;
    if (!slash)
        strcpy(directory, ".");
    else {
        memcpy(directory, name, length);
        directory[length] = '\0';
    }
    return directory;
}

/* The file a name stands for: the real path of an existing file (through
 * any link), else the directory's real path and the name's last component,
 * so that "./k.bin", "k.bin" and a link to k.bin are one file. NULL when the
 * directory does not exist. */
static char *canonical_name(const char *name)
{
    char *real = realpath(name, NULL);
    if (real)
        return real;
    char *directory = directory_of(name);
    real = directory ? realpath(directory, NULL) : NULL;
    free(directory);
    if (!real)
        return NULL;
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    char *joined = malloc(strlen(real) + strlen(base) + 2);
    if (joined)
        sprintf(joined, "%s/%s", real, base);
    free(real);
    return joined;
}

/* Two names of one regular file's inode: a hard link has a real path of its
 * own. (A device or a pipe is written in place, never replaced.) */
static int same_inode(const char *first, const char *second)
{
    struct stat a, b;
    return stat(first, &a) == 0 && stat(second, &b) == 0 && S_ISREG(a.st_mode) &&
           S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int distinct_files(const char *first_role, const char *first_name, const char *second_role,
                   const char *second_name)
{
    char *first = canonical_name(first_name);
    char *second = canonical_name(second_name);
    const int same = (first && second && strcmp(first, second) == 0) ||
                     same_inode(first_name, second_name);
    if (same && strcmp(first_name, second_name) == 0)
        report("the %s and the %s are both named '%s'", first_role, second_role, second_name);
    else if (same)
        report("the %s '%s' and the %s '%s' are one file, '%s'", first_role, first_name, second_role,
               second_name, first ? first : first_name);
    free(first);
    free(second);
    return !same;
}

int outputs_spare_inputs(const run_setup *s, const char *const *roles, const char *const *names,
                         int count)
{
    const char *input_roles[RUN_INPUT_LIMIT + 1], *input_names[RUN_INPUT_LIMIT + 1];
    int inputs = 0;
    for (int i = 0; i < s->input_count; ++i) {
        input_roles[inputs] = s->inputs[i].role;
        input_names[inputs++] = s->inputs[i].name;
    }
    if (s->options.condition_file) {
        input_roles[inputs] = "conditioning data file";
        input_names[inputs++] = s->options.condition_file;
    }
    for (int i = 0; i < inputs; ++i)
        for (int o = 0; o < count; ++o)
            if (!distinct_files(input_roles[i], input_names[i], roles[o], names[o]))
                return 0;
    return 1;
}
