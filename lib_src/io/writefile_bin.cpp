// The binary field file: the doubles' bytes in machine order, nothing else.
#include "io/field_files.h"
#include "io/field_stream.h"
#include "toolsIO.h"

namespace zorvel {

bool write_binary_field(const char *filename, const realization_mod &field) {
    return write_field(filename, field, [](std::FILE *file, double value) {
        std::fwrite(&value, sizeof value, 1, file);
    });
}

}  // namespace zorvel

extern "C" void writefile_bin(string filename, realization_mod *realin) {
    zorvel::write_binary_field(filename, *realin);
}
