/* zorvel_mpi.h -- the field generated across the ranks of an MPI communicator.
 *
 * Part of libzorvel_mpi, which holds the whole zorvel_ interface as well: a
 * program that uses this header links libzorvel_mpi instead of libzorvel.
 *
 * The extended grid is cut into slabs of planes along z, one per rank, by
 * FFTW-MPI; each rank holds only its slab, the covariance spectrum of its part
 * and its part of the transforms. A rank may hold no plane of the field.
 * Functions marked collective are called by every rank of the plan's
 * communicator with the same arguments, and return the same status on every
 * rank; on failure zorvel_last_error() gives, on every rank, the sentence of
 * the lowest failing rank ("rank R: ..."). Cell and node counts are 64-bit on
 * this road: a grid may have more cells than an int counts. */
#ifndef ZORVEL_ZORVEL_MPI_H
#define ZORVEL_ZORVEL_MPI_H

#include <mpi.h>
#include <stdint.h>

#include <zorvel/zorvel.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zorvel_mpi_plan zorvel_mpi_plan;

/* The ranks wait for each other at every collective step without keeping their
 * cores busy (pauses growing to 10 ms between tests of the step). With a limit
 * (seconds, > 0; 0, the default: none) a step that some rank has not reached
 * within it (a rank stopped or gone) fails with ZORVEL_ERR_IO, its sentence
 * saying "(a rank is stopped or gone)"; the communicator is then unusable: end
 * the job (MPI_Abort). Process-wide. */
void zorvel_mpi_set_wait_limit(double seconds);

/* Collective. One outcome of a step for every rank, waited for idly:
 * ZORVEL_OK when every rank's `local` is; otherwise, on every rank, the status
 * of the lowest failing rank, with its `message` as zorvel_last_error()
 * ("rank R: ..." when there are several ranks). With every `local` ZORVEL_OK
 * it is an idle barrier. */
zorvel_status zorvel_mpi_agree(MPI_Comm comm, zorvel_status local, const char *message);

/* Collective. Resolves each rank's options (null: zorvel_options_init's
 * values; each rank may have read its own environment) and compares them with
 * rank 0's: ZORVEL_OK when every rank's resolve, to the same settings
 * (threads and the progress callback may differ); otherwise ZORVEL_ERR_INPUT on
 * every rank, naming the lowest rank whose options do not resolve or differ,
 * the setting and both values ("rank 1: its padding (ZORVEL_PADDING) is
 * exact, rank 0's compact: ..."). zorvel_mpi_plan_create makes this check
 * itself, before any other collective step. */
zorvel_status zorvel_mpi_check_options(MPI_Comm comm, const zorvel_options *options);

/* Collective. Sizes the extended grid by the padding rule of options (null:
 * zorvel_options_init's values), computes each rank's part of the covariance
 * spectrum and plans the transforms. The transforms are FFTW-MPI's, on one
 * thread per rank (transform and progress are not read); options->threads
 * threads per rank draw the noise, fill the covariance, filter and transform
 * the field's values, and 0 means one, since ranks usually share a node's
 * cores. The bits do not depend on the thread count. Exact padding embeds
 * the covariance periodically only (grown against negative mass within
 * options->max_nodes, default 256 nodes per cell and at least 2^24); an
 * embedding whose negative mass would move the covariance by more than the
 * tolerance of the sill is refused (ZORVEL_ERR_INPUT), as is one beyond the
 * budget (ZORVEL_ERR_SIZE). Before any array is allocated, each rank's arrays
 * are checked against its address-space limit and, summed over the ranks of
 * each node, against the node's memory (ZORVEL_ERR_MEMORY, naming the
 * rank's need). Each rank's arguments are checked and its options resolved
 * first: a rank that refuses its own, or whose settings differ from rank 0's
 * (zorvel_mpi_check_options), fails the call on every rank. */
zorvel_status zorvel_mpi_plan_create(const zorvel_model *model, const int cells[3], const double spacing[3],
                                     const zorvel_options *options, MPI_Comm comm, zorvel_mpi_plan **plan);
/* Collective. */
void zorvel_mpi_plan_destroy(zorvel_mpi_plan *plan);
/* The extended grid's dimensions. */
void zorvel_mpi_plan_extended(const zorvel_mpi_plan *plan, int n[3]);
/* The field planes this rank holds: z = *first .. *first + *count - 1 (*count may be 0). */
void zorvel_mpi_plan_planes(const zorvel_mpi_plan *plan, int *first, int *count);
/* The white-noise values one field takes (as zorvel_plan_noise_count). */
uint64_t zorvel_mpi_plan_noise_count(const zorvel_mpi_plan *plan);
/* As zorvel_plan_negative_mass: exact padding's negative mass left in the
 * covariance spectrum, a fraction of its total; compact padding: 0. */
double zorvel_mpi_plan_negative_mass(const zorvel_mpi_plan *plan);

/* Collective. A standard Gaussian field from the next noise values of the
 * stream, which every rank holds in the same state: every cell takes the
 * deviates one process gives it. Afterwards every rank's stream is past them.
 * The spectral stream (exact padding only; ZORVEL_ERR_INPUT in compact):
 * each rank sets its rows of the spectrum to the realisation's modes, one
 * distributed inverse transform makes the field, the one-process plan's
 * (zorvel_plan_draw with the periodic embedding), and the stream moves to the
 * next realisation.
 * field: the NX*NY*count values of this rank's planes (x fastest), or null to
 * keep the field in the plan only, for zorvel_mpi_plan_write. */
zorvel_status zorvel_mpi_plan_draw(zorvel_mpi_plan *plan, zorvel_noise *noise, double *field);

/* The formats of the one-process writers (zorvel.h, Field files), the same bytes. */
enum {
    ZORVEL_MPI_BINARY = 0,     /* raw little-endian float64, x fastest, no header (zorvel_write_binary) */
    ZORVEL_MPI_TEXT_FIXED = 1, /* one "%15.10f" line per value (zorvel_write_text, ZORVEL_TEXT_FIXED) */
    ZORVEL_MPI_TEXT_FULL = 2,  /* one "%.17g" line per value (ZORVEL_TEXT_FULL) */
    ZORVEL_MPI_NPY = 3,        /* NumPy .npy of shape (NZ, NY, NX) (zorvel_write_npy) */
    ZORVEL_MPI_VTI = 4         /* VTK ImageData, one cell array, origin 0 (zorvel_write_vti) */
};

/* Count, extremes and mean of the values of a file; the mean is summed plane
 * by plane in the file's order, so that it is the same for any number of ranks. */
typedef struct zorvel_mpi_summary {
    uint64_t count;
    double minimum, mean, maximum;
} zorvel_mpi_summary;

/* Collective. Writes the last drawn field, each value as zorvel_field_transform
 * gives it for mean, variance and kind, into the file `path`: written by every
 * rank to a temporary name beside it and renamed into place once all have
 * written and flushed their parts; on any failure neither file is left. An
 * existing destination must be a regular file. Fixed-decimal text is refused
 * as zorvel_check_fixed_text refuses it, before anything is written. `role`
 * names the file in messages ("permeability file"); `name` is the .vti
 * file's array name; summary may be null. */
zorvel_status zorvel_mpi_plan_write(zorvel_mpi_plan *plan, const char *path, const char *role, const char *name,
                                    int format, double mean, double variance, int kind, zorvel_mpi_summary *summary);
/* Collective. As zorvel_check_fixed_text on the last drawn field transformed
 * for mean, variance and kind: whether zorvel_mpi_plan_write would refuse it
 * as ZORVEL_MPI_TEXT_FIXED. */
zorvel_status zorvel_mpi_plan_check_fixed_text(zorvel_mpi_plan *plan, double mean, double variance, int kind);
/* Collective. The same for the white noise one field takes from the stream as
 * it stands (zorvel_mpi_plan_noise_count deviates in stream order: the field's
 * cells first, then with exact padding the other nodes), which the stream is
 * not moved past; in the binary or a text format. For the spectral stream the
 * values are the real white noise whose convolution is the field (as
 * zorvel_plan_noise gives it), computed by a distributed inverse transform of
 * the realisation's modes into a second array of the size of the rank's slab,
 * held while the file is written. */
zorvel_status zorvel_mpi_plan_write_noise(zorvel_mpi_plan *plan, const zorvel_noise *noise, const char *path,
                                          const char *role, int format, zorvel_mpi_summary *summary);

/* Collective. Refuses, before any computation, an output that could not be
 * created: a directory, another non-regular file, a missing or unwritable directory. */
zorvel_status zorvel_mpi_check_output(MPI_Comm comm, const char *path, const char *role);

enum {
    ZORVEL_MPI_STAGE_SPECTRUM = 0,  /* sizing, planning, the covariance spectrum */
    ZORVEL_MPI_STAGE_NOISE = 1,     /* moving the stream to the rank's ranges, drawing them; the
                                       spectral stream: the modes of the rank's rows times the filter */
    ZORVEL_MPI_STAGE_TRANSFORMS = 2, /* forward transform, filter, inverse transform; the spectral
                                       stream: the inverse transform alone */
    ZORVEL_MPI_STAGE_WRITE = 3,     /* files, the field transform included */
    ZORVEL_MPI_STAGES = 4
};
/* Seconds this rank spent in each stage so far, and the bytes of its arrays. */
void zorvel_mpi_plan_stage_seconds(const zorvel_mpi_plan *plan, double seconds[ZORVEL_MPI_STAGES]);
size_t zorvel_mpi_plan_bytes(const zorvel_mpi_plan *plan);

#ifdef __cplusplus
}
#endif

#endif
