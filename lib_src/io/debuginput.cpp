// Prints the parameters of a run back on standard output, whichever reader
// filled them, so that a run shows what it will do.
#include "toolsIO.h"

#include <cstdio>

namespace {

// A name never read stays null; show it as glibc would instead of passing null to %s.
const char *shown(const char *name) { return name != nullptr ? name : "(null)"; }

void print_grid(const grid_mod &grid) {
    std::printf("Number of cells along the X axis: %d\n", grid.NX);
    std::printf("Number of cells along the Y axis: %d\n", grid.NY);
    std::printf("Number of cells along the Z axis: %d\n", grid.NZ);
    std::printf("cell length along the X axis: %6.4f\n", grid.DX);
    std::printf("cell length along the Y axis: %6.4f\n", grid.DY);
    std::printf("cell length along the Z axis: %6.4f\n", grid.DZ);
}

// Only the first structure is shown; a covariance without one has nothing to show.
void print_first_structure(const vario_mod &variogram) {
    std::printf("Number of structures for the variogram: %d\n", variogram.Nvario);
    if (variogram.Nvario < 1 || variogram.var == nullptr || variogram.vario == nullptr ||
        variogram.alpha == nullptr) {
        return;
    }
    std::printf("Weight: %6.4f\n", variogram.var[0]);
    std::printf("Type of variogram: %d\n", variogram.vario[0]);
    std::printf("Exponent: %6.4f\n", variogram.alpha[0]);
}

void print_statistics(const statistic_mod &stat) {
    if (stat.mean != nullptr) std::printf("Mean of the output realization: %15.8f\n", stat.mean[0]);
    if (stat.variance != nullptr) {
        std::printf("Variance of the output realization: %6.4f\n", stat.variance[0]);
    }
    std::printf("Structure of the field (0-normal case 1-lognormal case 2-log10 case) : %d\n",
                stat.type);
}

void print_flow(int Ksolver, string *filename, const pressure_mod &pression) {
    // The format ends in the two characters slash and n: the next text follows on the same line.
    std::printf("P field generation: %d/n", Ksolver);
    std::printf("output filename for pressure realization: %s\n", shown(filename[2]));
    std::printf("output filename for pressure total realization: %s\n", shown(filename[3]));
    std::printf("output filename for x-velocity realization: %s\n", shown(filename[4]));
    std::printf("output filename for y-velocity realization: %s\n", shown(filename[5]));
    std::printf("output filename for z-velocity realization: %s\n", shown(filename[6]));
    std::printf("output filename for pressure gradient realization: %s\n", shown(filename[7]));
    std::printf("Pressure gradient in x direction: %6.4f\n", pression.x);
    std::printf("Pressure gradient in y direction: %6.4f\n", pression.y);
    std::printf("Pressure gradient in z direction: %6.4f\n", pression.z);
}

}  // namespace

extern "C" void debuginput(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
                           statistic_mod *stat, pressure_mod *pression, int *Ksolver,
                           int * /*genere: accepted, not shown*/, int *gwnwrite) {
    std::printf("\n\n");
    std::printf("Starting seed (integer): %d\n", static_cast<int>(*seed));
    print_grid(*grid);
    print_first_structure(*variogram);
    print_statistics(*stat);
    std::printf("output filename for permeability realization: %s\n", shown(filename[1]));
    std::printf("\n\n");
    if (*gwnwrite == 0) {
        std::printf("K field generation with Gaussian white noise!\n");
        std::printf("output filename for Gaussian white noise: %s\n", shown(filename[0]));
    }
    std::printf("\n\n");
    if (*Ksolver == 1 || *Ksolver == 2) print_flow(*Ksolver, filename, *pression);
    std::printf("\n\n");
}
