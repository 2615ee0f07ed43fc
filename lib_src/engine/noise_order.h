// Where each white-noise value of one field goes on the extended grid. Stream
// position i < NX*NY*NZ is field cell i in field order (x fastest), as in the
// documented generator. When the noise covers the whole extended grid (exact
// padding), the other nodes follow: plane by plane (z slowest), within a plane
// row by row, within a row x fastest, skipping the field's own cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zorvel {

struct NoiseOrder {
    int nx, ny, nz;        // the field's grid
    int n0, n1, n2;        // the extended grid
    bool whole_grid;       // noise on every node, not only the field's cells

    std::uint64_t cells() const { return std::uint64_t(nx) * ny * nz; }
    std::uint64_t count() const {
        return whole_grid ? std::uint64_t(n0) * n1 * n2 : cells();
    }

    struct Node {
        std::size_t a, b, c;
        std::size_t run;  // positions i, i+1, ... that continue along x from (a, b, c)
    };

    // Padding nodes that end a field row, and padding nodes of a plane that
    // crosses the field (z < nz).
    std::uint64_t row_tail() const { return std::uint64_t(n0) - nx; }
    std::uint64_t padding_per_field_plane() const {
        return std::uint64_t(ny) * row_tail() + std::uint64_t(n1 - ny) * n0;
    }

    // Stream positions [first, end).
    struct Range {
        std::uint64_t first, end;
        std::uint64_t count() const { return end - first; }
    };

    // The positions whose nodes lie in the planes z0 <= z < z1 of the extended
    // grid, in increasing order: the field's cells of those planes, then (noise
    // on every node) their other nodes. Each part is one range, since both the
    // field's cells and the other nodes are ordered plane by plane; empty
    // ranges are left out.
    std::vector<Range> ranges_of_planes(int z0, int z1) const {
        std::vector<Range> ranges;
        const std::uint64_t plane_cells = std::uint64_t(nx) * ny;
        const int field_end = z1 < nz ? z1 : nz;
        if (z0 < field_end) ranges.push_back({z0 * plane_cells, field_end * plane_cells});
        if (whole_grid && z0 < z1) {
            const Range other{cells() + padding_before_plane(z0), cells() + padding_before_plane(z1)};
            if (other.first < other.end) ranges.push_back(other);
        }
        return ranges;
    }

    Node locate(std::uint64_t i) const {
        if (i < cells()) {
            const std::uint64_t row = i / nx;
            const std::size_t a = i % nx;
            return {a, std::size_t(row % ny), std::size_t(row / ny), std::size_t(nx) - a};
        }
        std::uint64_t j = i - cells();
        const std::uint64_t tail = row_tail();
        const std::uint64_t per_plane = padding_per_field_plane();
        if (j < std::uint64_t(nz) * per_plane) {
            const std::size_t c = j / per_plane;
            std::uint64_t r = j % per_plane;
            if (r < std::uint64_t(ny) * tail) {
                const std::size_t a = nx + r % tail;
                return {a, std::size_t(r / tail), c, std::size_t(n0) - a};
            }
            r -= std::uint64_t(ny) * tail;
            const std::size_t a = r % n0;
            return {a, std::size_t(ny + r / n0), c, std::size_t(n0) - a};
        }
        j -= std::uint64_t(nz) * per_plane;
        const std::uint64_t plane = std::uint64_t(n0) * n1;
        const std::uint64_t r = j % plane;
        const std::size_t a = r % n0;
        return {a, std::size_t(r / n0), std::size_t(nz + j / plane), std::size_t(n0) - a};
    }

    // The number of non-field nodes in the planes below plane z.
    std::uint64_t padding_before_plane(int z) const {
        if (z <= nz) return std::uint64_t(z) * padding_per_field_plane();
        return std::uint64_t(nz) * padding_per_field_plane() + std::uint64_t(z - nz) * n0 * n1;
    }

    // Copies values of positions [first, first + count) to their nodes;
    // node(a, b, c) gives the address of a node, nodes along x being contiguous.
    template <class NodeAddress>
    void scatter(std::uint64_t first, const double *values, std::size_t count,
                 const NodeAddress &node) const {
        while (count > 0) {
            const Node at = locate(first);
            const std::size_t run = at.run < count ? at.run : count;
            std::memcpy(node(at.a, at.b, at.c), values, run * sizeof(double));
            first += run;
            values += run;
            count -= run;
        }
    }
};

}  // namespace zorvel
