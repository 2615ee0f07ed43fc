// Where each white-noise value of one field goes on the extended grid. Stream
// position i < NX*NY*NZ is field cell i in field order (x fastest), as in the
// documented generator. When the noise covers the whole extended grid (exact
// padding), the other nodes follow: plane by plane (z slowest), within a plane
// row by row, within a row x fastest, skipping the field's own cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

    Node locate(std::uint64_t i) const {
        if (i < cells()) {
            const std::uint64_t row = i / nx;
            const std::size_t a = i % nx;
            return {a, std::size_t(row % ny), std::size_t(row / ny), std::size_t(nx) - a};
        }
        std::uint64_t j = i - cells();
        const std::uint64_t tail = std::uint64_t(n0) - nx;  // padding nodes ending a field row
        const std::uint64_t per_plane = std::uint64_t(ny) * tail + std::uint64_t(n1 - ny) * n0;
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
