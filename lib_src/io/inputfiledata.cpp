// The whole parameter set of a run from one file.
#include "toolsIO.h"

#include <cstdlib>

#include "io/parameter_reader.h"

extern "C" void inputfiledata(string inputfile, long *seed, grid_mod *grid, string *filename,
                              vario_mod *variogram, statistic_mod *stat, pressure_mod *pression) {
    if (inputfile == nullptr) Error("Missing parameter file name");
    std::FILE *stream = std::fopen(inputfile, "r");
    if (stream == nullptr) {
        // A failed open ends with status 1 so that it does not pass for a successful run.
        std::printf("Erreur d'ouverture du fichier\n");
        std::exit(1);
    }
    zorvel::ParameterFile file(stream, inputfile);
    zorvel::read_parameter_set(file, {seed, grid, filename, variogram, stat, pression});
}
