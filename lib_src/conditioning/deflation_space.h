// A space of directions kept from earlier solves with the same kriging
// matrix A = K + N, to start later solves from and to keep their search
// directions out of (deflated conjugate gradients).
//
// The directions u_1 .. u_k are A-orthonormal (u_i^T A u_j = delta_ij) and
// kept beside A u_j, so that
//  - the Galerkin start x0 = U U^T b, r0 = b - (A U) U^T b is the best
//    approximation of A^-1 b in their span (2 n k flops, no product with A);
//  - projecting a direction, p - U (A U)^T p, makes it A-orthogonal to them.
// The conjugate directions of one conjugate-gradient solve are A-orthogonal
// among themselves, and with the projection to the space as well, so a
// solve's directions p_j and A p_j (which it computes anyway) extend the space
// with no further product with A. Each direction costs 2 n doubles.
#pragma once

#include <cstddef>
#include <vector>

namespace zorvel {

class DeflationSpace {
  public:
    DeflationSpace() = default;
    DeflationSpace(std::size_t n, int threads) : n_(n), threads_(threads) {}

    std::size_t size() const { return directions_; }
    std::size_t length() const { return n_; }
    // x = U U^T b and r = b - (A U) U^T b; x and r may not alias b.
    void start(const double *b, double *x, double *r) const;
    // p -= U (A U)^T v: v's component along the space, in A's inner product,
    // taken from p (p = v: the projection of v).
    void remove_component(const double *v, double *p) const;
    // Appends p (with Ap = A p) scaled to unit A-norm, first made A-orthogonal
    // to the space again (rounding erodes it over a long solve); a direction
    // whose A-norm falls below `smallest` of its length before is dropped.
    // Returns whether it was kept.
    bool add(const double *p, const double *ap);

  private:
    // c_j = w_j . v over the space's directions w (U or A U), in a fixed order.
    void coefficients(const std::vector<std::vector<double>> &w, const double *v, std::vector<double> &c) const;
    // out -= sum_j c_j w_j.
    void subtract(const std::vector<std::vector<double>> &w, const std::vector<double> &c, double *out) const;

    std::size_t n_ = 0, directions_ = 0;
    int threads_ = 1;
    std::vector<std::vector<double>> u_, au_;
    mutable std::vector<double> c_;
};

}  // namespace zorvel
