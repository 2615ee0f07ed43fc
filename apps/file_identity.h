/* file_identity.h -- whether two names are one file, and the rule that no
 * output of a run is one of the files the run read. Shared by zorvel and
 * zorvel-mpi. */
#ifndef ZORVEL_APPS_FILE_IDENTITY_H
#define ZORVEL_APPS_FILE_IDENTITY_H

#include "run_record.h"

/* The directory a file name is in, as a new string (NULL when memory runs out). */
char *directory_of(const char *name);

/* 1 when the names are one file: the same real path (through links), or, for
 * two files that exist, the same device and inode (a hard link). Else 1 after
 * reporting, in the words "the ROLE and the ROLE are both named 'NAME'" or
 * "the ROLE 'NAME' and the ROLE 'NAME' are one file, 'PATH'"; returns 0 then. */
int distinct_files(const char *first_role, const char *first_name, const char *second_role,
                   const char *second_name);

/* No output (the names and roles of `count` files the run will write) is one of
 * the files the run read: the parameter and data files, the conditioning data.
 * 0 after reporting the first that is. Checked before anything is written. */
int outputs_spare_inputs(const run_setup *s, const char *const *roles, const char *const *names,
                         int count);

#endif
