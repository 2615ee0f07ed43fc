// NumPy's .npy format 1.0: a magic string, the header length, a Python dict
// literal padded so that the data start on a multiple of 64 bytes, the data.
#include <bit>
#include <cstdint>
#include <string>

#include "io/atomic_file.h"
#include "io/field_writers.h"

namespace zorvel {

std::string npy_header(const int cells[3]) {
    const char *descr = std::endian::native == std::endian::little ? "<f8" : ">f8";
    std::string dict = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" +
                       std::to_string(cells[2]) + ", " + std::to_string(cells[1]) + ", " +
                       std::to_string(cells[0]) + "), }";
    constexpr std::size_t kPreamble = 10;  // magic (6), version (2), header length (2)
    const std::size_t unpadded = kPreamble + dict.size() + 1;
    dict.append((64 - unpadded % 64) % 64, ' ');
    dict += '\n';
    const auto length = static_cast<std::uint16_t>(dict.size());
    std::string header("\x93NUMPY\x01\x00", 8);
    header += static_cast<char>(length & 0xff);
    header += static_cast<char>(length >> 8);
    return header + dict;
}

zorvel_status write_npy_field(const char *path, const int cells[3], const double *values) {
    std::size_t count = 0;
    const zorvel_status sized = field_cells(path, cells, count);
    if (sized != ZORVEL_OK) return sized;
    AtomicFile file;
    const zorvel_status opened = file.open(path);
    if (opened != ZORVEL_OK) return opened;
    const std::string header = npy_header(cells);
    file.write(header.data(), header.size());
    file.write(values, count * sizeof(double));
    return file.commit();
}

}  // namespace zorvel
