// Work arrays and diagnostic files of the spectral flow routines.
#include "flow/flow.h"
#include "io/field_stream.h"
#include "toolsIO.h"

namespace zorvel {

bool allocate_checked(DoubleBuffer &buffer, std::size_t count) {
    buffer = allocate_doubles(count);
    testmemory(buffer.get());
    return buffer != nullptr;
}

bool TransformWork::allocate(int nmax) {
    const std::size_t count = static_cast<std::size_t>(nmax) + 1;
    return allocate_checked(real, count) && allocate_checked(imaginary, count);
}

void write_diagnostic(const char *name, const double *values, std::int64_t count) {
    const FileHandle file = open_field_file(name, "w", "writing");
    if (!file) return;
    for (std::int64_t m = 1; m <= count; ++m) std::fprintf(file.get(), "%f\n", values[m]);
}

}  // namespace zorvel
