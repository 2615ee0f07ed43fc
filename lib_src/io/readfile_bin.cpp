// Console dump of a binary field file, one "Prout:" line per value.
#include <cstdio>

#include "io/field_files.h"
#include "io/field_stream.h"
#include "toolsIO.h"

namespace zorvel {

bool print_binary_field(const char *filename, int count) {
    FileHandle file = open_field_file(filename, "r", "reading");
    if (!file) return false;
    int read = 0;
    double value = 0.0;
    while (read < count && std::fread(&value, sizeof value, 1, file.get()) == 1) {
        std::printf("Prout: %15.10f\n", value);
        ++read;
    }
    std::fflush(stdout);
    if (read == count) return true;
    std::fprintf(stderr, "zorvel: %s ends after %d of %d values\n", filename, read, count);
    return false;
}

}  // namespace zorvel

extern "C" void readfile_bin(string filename, realization_mod *realin) {
    zorvel::print_binary_field(filename, realin->n);
}
