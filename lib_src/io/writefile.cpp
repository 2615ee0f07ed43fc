// The ASCII field file: one "%15.10f\n" line per value.
#include "io/field_files.h"
#include "io/field_stream.h"
#include "toolsIO.h"

namespace zorvel {

bool write_ascii_field(const char *filename, const realization_mod &field) {
    return write_field(filename, field,
                       [](std::FILE *file, double value) { std::fprintf(file, kFixedDecimalLine, value); });
}

}  // namespace zorvel

extern "C" void writefile(string filename, realization_mod *realin) {
    zorvel::write_ascii_field(filename, *realin);
}
