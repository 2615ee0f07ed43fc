/* zorvel_files.h -- field files written completely or not at all, in the
 * documented text and binary layouts and in formats other tools read (VTK XML
 * ImageData, NumPy .npy); and the flow's perturbations with a choice of its
 * diagnostic files.
 *
 * Every writer writes to a temporary file in the destination's directory,
 * flushes it to the disk and renames it into place only when it is complete:
 * a failed or interrupted write leaves no file under the destination's name
 * that was not completely written (an existing file there stays as it was).
 * An existing destination that is a character device or a pipe (/dev/null)
 * is written in place; a directory is refused. Values are in field order:
 * cell (i, j, k) of an NX x NY x NZ grid at index i + NX*(j + NY*k).
 *
 * On failure a writer returns the status and zorvel_last_error() gives one
 * sentence naming the file and the cause. Nothing here prints or ends the
 * process. */
#ifndef ZORVEL_FILES_H
#define ZORVEL_FILES_H

#include <stddef.h>

#include "geostat.h"
#include "pressure.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZORVEL_ZORVEL_H
typedef enum zorvel_status {
    ZORVEL_OK = 0,
    ZORVEL_ERR_INPUT,       /* an argument is out of range or inconsistent */
    ZORVEL_ERR_MEMORY,      /* memory ran out; nothing was changed */
    ZORVEL_ERR_SIZE,        /* a grid, count or offset is beyond what the library indexes */
    ZORVEL_ERR_IO,          /* a file could not be written or read */
    ZORVEL_ERR_INTERRUPTED  /* the work was asked to stop */
} zorvel_status;

/* This thread's last failure; "" when none. Valid until this thread's next call. */
const char *zorvel_last_error(void);
#endif

/* Text files, one value per line. FIXED: the documented "%15.10f" lines of
 * writefile, same bytes; refused (ZORVEL_ERR_INPUT, nothing written) for values
 * it cannot hold to ZORVEL_FIXED_DIGITS significant digits, see
 * zorvel_check_fixed_text. FULL: "%.17g" lines, which read back (strtod,
 * "%lf") to the same doubles bit for bit. */
enum { ZORVEL_TEXT_FIXED = 0, ZORVEL_TEXT_FULL = 1 };
zorvel_status zorvel_write_text(const char *path, const double *values, size_t count, int text);

/* Ten decimals keep at least this many significant digits of every value of
 * magnitude 10^(ZORVEL_FIXED_DIGITS - 11) or more. */
#define ZORVEL_FIXED_DIGITS 6
/* ZORVEL_OK when the fixed-decimal lines keep ZORVEL_FIXED_DIGITS significant
 * digits of the field's largest magnitude (a field of zeros is kept exactly);
 * ZORVEL_ERR_INPUT when that magnitude is non-zero and below 1e-5, where ten
 * decimals would keep fewer (a field of K in m^2, about 1e-12, would be written
 * as zeros). */
zorvel_status zorvel_check_fixed_text(const double *values, size_t count);

/* The documented binary field file: the doubles' bytes in the machine's
 * order (little-endian on x86-64), no header; the same bytes as writefile_bin. */
zorvel_status zorvel_write_binary(const char *path, const double *values, size_t count);

/* NumPy .npy (format 1.0): float64 in the machine's byte order, shape
 * (NZ, NY, NX), C order, so that numpy.load(path)[k, j, i] is cell (i, j, k). */
zorvel_status zorvel_write_npy(const char *path, const double *values, const int cells[3]);

/* VTK XML ImageData (.vti): the cells of an NX x NY x NZ grid of cell sizes
 * `spacing` whose first cell's lower corner is `origin`, one Float64 cell-data
 * array called `name`, stored as raw appended binary data (UInt64 header). */
zorvel_status zorvel_write_vti(const char *path, const double *values, const int cells[3],
                               const double spacing[3], const double origin[3], const char *name);

/* Removes the temporary files of the writes in progress in this process, for a
 * signal handler that then ends the process: async-signal-safe. */
void zorvel_discard_unfinished_files(void);

/* The flow's diagnostic files, realization.test and pression.test. */
enum { ZORVEL_DIAGNOSTICS_WRITE = 0, ZORVEL_DIAGNOSTICS_NONE = 1 };

/* FFTPressure (pressure.h), same arguments, messages and bits, with the choice
 * of its diagnostic files: ZORVEL_DIAGNOSTICS_WRITE writes them as FFTPressure
 * does, ZORVEL_DIAGNOSTICS_NONE writes none. */
void FFTPressure2(int *n, grid_mod grid, realization_mod *realin, statistic_mod stat,
                  pressure_mod gradient, realization_mod *realout, realization_mod *realout2,
                  realization_mod *realout3, realization_mod *realout4, int solver,
                  int diagnostics);

#ifdef __cplusplus
}
#endif

#endif
