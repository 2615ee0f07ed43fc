/* The output paths, checked before any computation. */
#define _XOPEN_SOURCE 700 /* realpath */

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_messages.h"
#include "file_identity.h"
#include "outputs.h"

/* The writers put a temporary file, ".NAME." and up to 30 more bytes, beside
 * the destination: a name that leaves no room for it cannot be written. */
enum { TEMPORARY_NAME_EXTRA = 32 };

static int name_fits(const char *role, const char *name)
{
    char *directory = directory_of(name);
    const long longest = directory ? pathconf(directory, _PC_NAME_MAX) : -1;
    free(directory);
    const long name_max = longest > 0 ? longest : NAME_MAX;
    const char *slash = strrchr(name, '/');
    const size_t length = strlen(slash ? slash + 1 : name);
    if ((long)length + TEMPORARY_NAME_EXTRA > name_max) {
        report("the %s '%s' cannot be written: its name has %zu bytes; the file system takes "
               "%ld, and the temporary file written beside it needs %d more",
               role, name, length, name_max, TEMPORARY_NAME_EXTRA);
        return 0;
    }
    if (strlen(name) + TEMPORARY_NAME_EXTRA >= PATH_MAX) {
        report("the %s '%s' cannot be written: its path is longer than %d bytes", role, name,
               PATH_MAX - TEMPORARY_NAME_EXTRA - 1);
        return 0;
    }
    return 1;
}

/* A link is followed only to a file in the link's own directory, which the
 * writer then replaces, or to a device or a pipe, written in place: the run
 * never replaces a file elsewhere through a link. */
static int link_stays_home(const char *role, const char *name)
{
    struct stat entry;
    if (lstat(name, &entry) != 0 || !S_ISLNK(entry.st_mode))
        return 1;
    char *target = realpath(name, NULL);
    struct stat resolved;
    if (target && stat(target, &resolved) == 0 && (S_ISCHR(resolved.st_mode) || S_ISFIFO(resolved.st_mode))) {
        free(target);
        return 1;
    }
    char *directory = directory_of(name);
    char *home = directory ? realpath(directory, NULL) : NULL;
    char *target_directory = target ? directory_of(target) : NULL;
    const int same = home && target_directory && strcmp(home, target_directory) == 0;
    if (!target)
        report("the %s '%s' is a symbolic link to nothing: it is not written through it", role, name);
    else if (!same)
        report("the %s '%s' is a symbolic link to '%s', outside its own directory: it is not "
               "replaced through the link", role, name, target);
    free(directory);
    free(home);
    free(target_directory);
    free(target);
    return same;
}

/* A file that exists must be a regular file, a device or a pipe, and writable;
 * a new one needs a directory it can be created in. */
static int check_output_path(const char *role, const char *name)
{
    struct stat existing;
    if (name[0] == '\0') {
        report("the name of the %s is empty", role);
        return 0;
    }
    if (!name_fits(role, name) || !link_stays_home(role, name))
        return 0;
    if (stat(name, &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            report("the %s '%s' cannot be written: it is a directory", role, name);
            return 0;
        }
        if (!S_ISREG(existing.st_mode) && !S_ISCHR(existing.st_mode) &&
            !S_ISFIFO(existing.st_mode)) {
            report("the %s '%s' cannot be written: it is not a regular file", role, name);
            return 0;
        }
        if (access(name, W_OK) != 0) {
            report("the %s '%s' cannot be written: %s", role, name, strerror(errno));
            return 0;
        }
        if (!S_ISREG(existing.st_mode))
            return 1; /* a device or a pipe is written in place */
    } else if (errno != ENOENT) {
        report("the %s '%s' cannot be written: %s", role, name, strerror(errno));
        return 0;
    }
    /* The temporary file goes beside it, so the directory must take new files. */
    char *directory = directory_of(name);
    const int writable = directory && access(directory, W_OK | X_OK) == 0;
    const int error_number = errno;
    free(directory);
    if (!writable) {
        report("the %s '%s' cannot be written: %s", role, name, strerror(error_number));
        return 0;
    }
    return 1;
}

/* Checked before any computation: a run that cannot write its results should
 * not start, two results in one file would make its summary describe the
 * wrong field, and a result written over a file the run read would lose it. The flow's diagnostic files are checked with the outputs. */
int check_outputs(const run_setup *s, const output_file *out, int count)
{
    const char *roles[FILENAME_COUNT + 2], *names[FILENAME_COUNT + 2];
    int paths = 0;
    for (int i = 0; i < count; ++i) {
        roles[paths] = file_roles[out[i].entry];
        names[paths++] = out[i].name;
    }
    if (writes_diagnostics(s)) {
        for (int d = 0; d < 2; ++d) {
            roles[paths] = diagnostic_roles[d];
            names[paths++] = diagnostic_names[d];
        }
    }
    for (int i = 0; i < paths; ++i)
        if (!check_output_path(roles[i], names[i]))
            return 0;
    for (int i = 0; i < paths; ++i)
        for (int j = 0; j < i; ++j)
            if (!distinct_files(roles[j], names[j], roles[i], names[i]))
                return 0;
    return outputs_spare_inputs(s, roles, names, paths);
}
