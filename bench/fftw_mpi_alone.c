/* FFTW-MPI alone: the in-place real-to-half-spectrum transform of an
 * N0 x N1 x N2 grid (x fastest) and its inverse, planned as zorvel-mpi plans
 * them (FFTW_ESTIMATE, the spectrum left transposed, one thread per rank),
 * on every rank of the run. Prints the slowest rank's seconds of the pair
 * (the fastest of REPEAT pairs), the rank's array in MiB, and the slowest
 * rank's seconds of the inverse alone (the fastest of the REPEAT inverses;
 * the spectral noise's field is that one transform):
 *
 *     mpirun -np P fftw_mpi_alone N0 N1 N2 [REPEAT]
 *
 * Built and run by bench/bench_mpi.sh (mpicc, -lfftw3_mpi -lfftw3). */
#include <fftw3-mpi.h>
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    fftw_mpi_init();
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (argc < 4) {
        if (rank == 0)
            fprintf(stderr, "usage: mpirun -np P fftw_mpi_alone N0 N1 N2 [REPEAT]\n");
        MPI_Finalize();
        return 2;
    }
    const ptrdiff_t n0 = atol(argv[1]), n1 = atol(argv[2]), n2 = atol(argv[3]);
    const int repeat = argc > 4 ? atoi(argv[4]) : 3;
    ptrdiff_t nz, z0, ny, y0;
    const ptrdiff_t count = fftw_mpi_local_size_3d_transposed(n2, n1, n0 / 2 + 1, MPI_COMM_WORLD, &nz, &z0, &ny, &y0);
    double *data = fftw_alloc_real(2 * (size_t)(count > 0 ? count : 1));
    fftw_plan forward = fftw_mpi_plan_dft_r2c_3d(n2, n1, n0, data, (fftw_complex *)data, MPI_COMM_WORLD,
                                                 FFTW_ESTIMATE | FFTW_MPI_TRANSPOSED_OUT);
    fftw_plan inverse = fftw_mpi_plan_dft_c2r_3d(n2, n1, n0, (fftw_complex *)data, data, MPI_COMM_WORLD,
                                                 FFTW_ESTIMATE | FFTW_MPI_TRANSPOSED_IN);
    /* Values on every real node of the padded rows; the pages touched before the clock starts. */
    const ptrdiff_t stride = 2 * (n0 / 2 + 1);
    for (ptrdiff_t i = 0; i < 2 * count; ++i)
        data[i] = (i % stride) < n0 ? (double)((i * 2654435761u) % 1000) / 1000.0 - 0.5 : 0.0;
    double best = -1.0, best_inverse = -1.0;
    for (int r = 0; r < repeat; ++r) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double start = MPI_Wtime();
        fftw_mpi_execute_dft_r2c(forward, data, (fftw_complex *)data);
        const double middle = MPI_Wtime();
        /* The ranks start the inverse together, as after a draw's filling of the spectrum. */
        MPI_Barrier(MPI_COMM_WORLD);
        const double inverse_start = MPI_Wtime();
        fftw_mpi_execute_dft_c2r(inverse, (fftw_complex *)data, data);
        const double end = MPI_Wtime();
        double mine[2] = {(middle - start) + (end - inverse_start), end - inverse_start}, slowest[2] = {0.0, 0.0};
        MPI_Allreduce(mine, slowest, 2, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        if (best < 0.0 || slowest[0] < best)
            best = slowest[0];
        if (best_inverse < 0.0 || slowest[1] < best_inverse)
            best_inverse = slowest[1];
    }
    if (rank == 0)
        printf("%.3f %.0f %.3f\n", best, 2.0 * (double)count * sizeof(double) / 1048576.0, best_inverse);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(data);
    MPI_Finalize();
    return 0;
}
