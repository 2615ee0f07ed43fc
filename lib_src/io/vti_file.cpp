// VTK XML ImageData: an XML header that places the grid (extent, origin,
// spacing) and names one cell-data array, then the array as raw appended
// bytes, preceded by their count as a UInt64.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "api/failure.h"
#include "io/atomic_file.h"
#include "io/field_writers.h"

namespace zorvel {

namespace {

// Round-trip text of a double for the XML attributes.
std::string exact(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string triple(const double v[3]) { return exact(v[0]) + " " + exact(v[1]) + " " + exact(v[2]); }

// An array name goes into an XML attribute: no markup characters, no quotes.
bool plain_name(const char *name) {
    if (name == nullptr || name[0] == '\0') return false;
    for (const char *c = name; *c; ++c)
        if (*c == '<' || *c == '>' || *c == '&' || *c == '"' || *c == '\'' ||
            static_cast<unsigned char>(*c) < 0x20)
            return false;
    return true;
}

std::string vti_header(const int cells[3], const double spacing[3], const double origin[3],
                       const std::string &name) {
    const char *order = std::endian::native == std::endian::little ? "LittleEndian" : "BigEndian";
    const std::string extent = "0 " + std::to_string(cells[0]) + " 0 " + std::to_string(cells[1]) +
                               " 0 " + std::to_string(cells[2]);
    return std::string("<?xml version=\"1.0\"?>\n") +
           "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"" + order +
           "\" header_type=\"UInt64\">\n"
           "  <ImageData WholeExtent=\"" + extent + "\" Origin=\"" + triple(origin) +
           "\" Spacing=\"" + triple(spacing) + "\" Direction=\"1 0 0 0 1 0 0 0 1\">\n"
           "    <Piece Extent=\"" + extent + "\">\n"
           "      <PointData>\n      </PointData>\n"
           "      <CellData Scalars=\"" + name + "\">\n"
           "        <DataArray type=\"Float64\" Name=\"" + name +
           "\" NumberOfComponents=\"1\" format=\"appended\" offset=\"0\"/>\n"
           "      </CellData>\n"
           "    </Piece>\n"
           "  </ImageData>\n"
           "  <AppendedData encoding=\"raw\">\n   _";
}

}  // namespace

zorvel_status write_vti_field(const char *path, const double *values, const int cells[3],
                              const double spacing[3], const double origin[3], const char *name) {
    std::size_t count = 0;
    const zorvel_status sized = field_cells(path, cells, count);
    if (sized != ZORVEL_OK) return sized;
    const std::string file_name = path ? path : "";
    if (!plain_name(name))
        return fail(ZORVEL_ERR_INPUT, file_name + ": the array name must be non-empty, without "
                                                  "quotes, markup characters or control characters");
    if (spacing == nullptr || origin == nullptr)
        return fail(ZORVEL_ERR_INPUT, file_name + ": the spacing and the origin are needed");
    AtomicFile file;
    const zorvel_status opened = file.open(path);
    if (opened != ZORVEL_OK) return opened;
    const std::string header = vti_header(cells, spacing, origin, name);
    file.write(header.data(), header.size());
    const std::uint64_t bytes = count * sizeof(double);
    file.write(&bytes, sizeof bytes);
    file.write(values, bytes);
    const std::string footer = "\n  </AppendedData>\n</VTKFile>\n";
    file.write(footer.data(), footer.size());
    return file.commit();
}

}  // namespace zorvel
