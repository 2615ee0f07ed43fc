/* driver_files.h -- what the zorvel and zorvel-mpi drivers share about their
 * parameter records and output names. */
#ifndef ZORVEL_DRIVER_FILES_H
#define ZORVEL_DRIVER_FILES_H

#include <zorvel/geostat.h>

/* `given` with its extension (after the last dot of its last path component)
 * replaced by `extension`, or unchanged when extension is null; malloc'ed,
 * null when memory runs out. */
char *name_with_extension(const char *given, const char *extension);

/* Releases the arrays of the structures and statistics read from the
 * parameter files (FreeBlock ignores null ones). */
void release_parameter_records(vario_mod *vario, statistic_mod *stat);

#endif
