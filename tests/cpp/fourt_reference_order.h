// The transform written the plain way: every stage over all lines, in the order
// of arithmetic that fixes the result's bits (twiddles by recurrence, grouped
// factor-of-two butterflies, second-order odd-factor sums). The library carries
// small sets of lines through all stages instead, for speed; the bits must not
// change. Up to three dimensions (the symmetry fill below assumes it).
#pragma once

#include <cmath>
#include <utility>

namespace zorvel_test {

inline void rotate_by(double &wr, double &wi, double c, double s) {
    const double wtemp = wr * s;
    wr = wr * c - wi * s;
    wi = wi * c + wtemp;
}

inline void reference_order_transform(double *dr, double *di, const int *nn, int ndim, bool forward,
                                      bool complex_input, double *workr, double *worki) {
    long ntot = 1;
    for (int d = 0; d < ndim; ++d) ntot *= nn[d];
    long np0 = 0, nprev = 0, np1 = 1;
    int ifact[40];
    const auto butterfly = [&](long l, long u, double tr, double ti) {
        dr[u] = dr[l] - tr;
        di[u] = di[l] - ti;
        dr[l] = dr[l] + tr;
        di[l] = di[l] + ti;
    };
    for (int idim = 1; idim <= ndim; ++idim) {
        long n = nn[idim - 1], np2 = np1 * n;
        if (n > 1) {
            // Factors: twos first (the last two of a power of two not stored), then odd primes.
            long m = n, ntwo = np1;
            int count = 0;
            while (m % 2 == 0 && m >= 4) {
                ifact[++count] = 2;
                ntwo *= 2;
                m /= 2;
            }
            const int inon2 = count + 1;
            if (m == 2) {
                ntwo *= 2;
            } else {
                for (long idiv = 3; m / idiv >= idiv;) {
                    if (m % idiv == 0) {
                        ifact[++count] = static_cast<int>(idiv);
                        m /= idiv;
                    } else {
                        idiv += 2;
                    }
                }
                ifact[++count] = static_cast<int>(m);
            }
            const long non2p = np2 / ntwo;
            int icase = 1, ifmin = 1;
            long nt = ntot;
            if (!complex_input) icase = idim > 1 ? 2 : (ntwo == np1 ? 3 : 4);
            if (icase == 4) {
                ifmin = 2;
                ntwo /= 2;
                n /= 2;
                np2 /= 2;
                nt /= 2;
                for (long j = 1; j <= nt; ++j) {
                    dr[j] = dr[2 * j - 1];
                    di[j] = dr[2 * j];
                }
            }
            const long lines = nt / np2;
            // Reordering of every line.
            for (long c = 0; c < np1; ++c) {
                for (long b = 0; b < lines; ++b) {
                    const long s = c + 1 + b * np2;
                    long r = 0;
                    if (non2p == 1) {
                        for (long q = 0; q < n; ++q) {
                            if (q < r) {
                                std::swap(dr[s + q * np1], dr[s + r * np1]);
                                std::swap(di[s + q * np1], di[s + r * np1]);
                            }
                            long bit = n / 2;
                            for (; bit >= 1 && r >= bit; bit /= 2) r -= bit;
                            r += bit;
                        }
                        continue;
                    }
                    for (long p = 0; p < n; ++p) {
                        workr[p + 1] = dr[s + r * np1];
                        worki[p + 1] = icase == 3 ? 0.0 : di[s + r * np1];
                        if (p == n - 1) break;
                        int k = ifmin;
                        long limit = n, step = n / ifact[k];
                        for (r += step; r >= limit; r += step) {
                            r -= limit;
                            limit = step;
                            step = limit / ifact[++k];
                        }
                    }
                    for (long p = 0; p < n; ++p) {
                        dr[s + p * np1] = workr[p + 1];
                        di[s + p * np1] = worki[p + 1];
                    }
                }
            }
            const long i1rng = icase == 2 ? np0 * (1 + nprev / 2) : np1;
            // Factor-of-two passes, grouped by twiddle.
            if (ntwo > np1) {
                const long top = ntwo / np1;
                const auto each_butterfly = [&](long i1, long span, long pos, auto &&twiddled) {
                    for (long b = 0; b < lines; ++b)
                        for (long block = 0; block < n; block += span) {
                            const long l = i1 + 1 + b * np2 + (block + pos) * np1, u = l + span / 2 * np1;
                            const auto [tr, ti] = twiddled(u);
                            butterfly(l, u, tr, ti);
                        }
                };
                for (long i1 = 0; i1 < i1rng; ++i1) {
                    for (long span = 2; span <= top; span *= 2)
                        each_butterfly(i1, span, 0, [&](long u) { return std::pair(dr[u], di[u]); });
                    for (long span = 4; span <= top; span *= 2)
                        each_butterfly(i1, span, span / 4, [&](long u) {
                            return forward ? std::pair(di[u], -dr[u]) : std::pair(-di[u], dr[u]);
                        });
                }
                double theta = forward ? -0.7853981633974483 : 0.7853981633974483;
                double wstpr = 0.0, wstpi = forward ? -1.0 : 1.0;
                for (long span = 8; span <= top; span *= 2) {
                    const double c = std::cos(theta), s = std::sin(theta);
                    double wr = c, wi = s;
                    for (long k = 1; k < span / 2; k += 2) {
                        for (long i1 = 0; i1 < i1rng; ++i1)
                            for (long stage = span, pos = k; stage <= top; stage *= 2, pos *= 2)
                                each_butterfly(i1, stage, pos, [&](long u) {
                                    return std::pair(wr * dr[u] - wi * di[u], wr * di[u] + wi * dr[u]);
                                });
                        rotate_by(wr, wi, wstpr, wstpi);
                    }
                    wstpr = c;
                    wstpi = s;
                    theta = theta * 0.5;
                }
            }
            // Odd-factor passes by the second-order recurrence.
            long ifp1 = ntwo;
            for (int i = inon2; non2p > 1 && ifp1 < np2; ++i) {
                const long f = ifact[i], P = ifp1 / np1;
                double theta = -6.283185307179586 / f;
                if (!forward) theta = -theta;
                const double wminr = std::cos(theta), wmini = std::sin(theta);
                const double thetm = theta / P, wmstr = std::cos(thetm), wmsti = std::sin(thetm);
                double bwr = 1.0, bwi = 0.0;
                for (long mm = 0; mm < P; ++mm) {
                    for (long i1 = 0; i1 < i1rng; ++i1) {
                        for (long b = 0; b < lines; ++b) {
                            const long s = i1 + 1 + b * np2;
                            const auto at = [&](long block, long p) { return s + (block + mm + p * P) * np1; };
                            double wr = bwr, wi = bwi;
                            long t = 1;
                            for (long q = 0; q < f; ++q) {
                                const double twowr = 2.0 * wr;
                                for (long block = 0; block < n; block += f * P, ++t) {
                                    double sr = dr[at(block, f - 1)], si = di[at(block, f - 1)];
                                    double oldsr = 0.0, oldsi = 0.0;
                                    for (long p = f - 2; p >= 1; --p) {
                                        const double stmpr = sr, stmpi = si;
                                        sr = twowr * sr - oldsr + dr[at(block, p)];
                                        si = twowr * si - oldsi + di[at(block, p)];
                                        oldsr = stmpr;
                                        oldsi = stmpi;
                                    }
                                    workr[t] = wr * sr - wi * si - oldsr + dr[at(block, 0)];
                                    worki[t] = wi * sr + wr * si - oldsi + di[at(block, 0)];
                                }
                                rotate_by(wr, wi, wminr, wmini);
                            }
                            t = 1;
                            for (long q = 0; q < f; ++q)
                                for (long block = 0; block < n; block += f * P, ++t) {
                                    dr[at(block, q)] = workr[t];
                                    di[at(block, q)] = worki[t];
                                }
                        }
                    }
                    rotate_by(bwr, bwi, wmstr, wmsti);
                }
                ifp1 *= f;
            }
            if (icase == 4) {
                // Unfold of the packed lines, then expansion, last line first.
                const long nh = n;
                n = 2 * nh;
                np2 *= 2;
                double theta = -6.283185307179586 / n;
                if (!forward) theta = -theta;
                const double wstpr = std::cos(theta), wstpi = std::sin(theta);
                double wr = wstpr, wi = wstpi;
                for (long k = 1; k < nh - k; ++k) {
                    for (long r = 0; r < lines; ++r) {
                        const long i = r * nh + 1 + k, j = r * nh + 1 + nh - k;
                        const double sumr = (dr[i] + dr[j]) * 0.5, sumi = (di[i] + di[j]) * 0.5;
                        const double difr = (dr[i] - dr[j]) * 0.5, difi = (di[i] - di[j]) * 0.5;
                        const double tr = wi * difr + wr * sumi, ti = wi * sumi - wr * difr;
                        dr[i] = sumr + tr;
                        di[i] = difi + ti;
                        dr[j] = sumr - tr;
                        di[j] = ti - difi;
                    }
                    rotate_by(wr, wi, wstpr, wstpi);
                }
                if (nh % 2 == 0 && forward)
                    for (long r = 0; r < lines; ++r) di[r * nh + 1 + nh / 2] = -di[r * nh + 1 + nh / 2];
                for (long r = lines - 1; r >= 0; --r) {
                    const long C = r * nh + 1, F = r * n + 1;
                    const double z0r = dr[C], z0i = di[C];
                    for (long k = 1; k < nh; ++k) {
                        dr[F + n - k] = dr[C + k];
                        di[F + n - k] = -di[C + k];
                    }
                    dr[F + nh] = z0r - z0i;
                    di[F + nh] = 0.0;
                    for (long k = nh - 1; r > 0 && k >= 1; --k) {
                        dr[F + k] = dr[C + k];
                        di[F + k] = di[C + k];
                    }
                    dr[F] = z0r + z0i;
                    di[F] = 0.0;
                }
            }
            if (icase == 2 && nprev > 2) {
                // The untransformed columns, by conjugate symmetry.
                for (long i3 = 1; i3 <= ntot; i3 += np2) {
                    for (long i2 = i3; i2 <= i3 + np2 - np1; i2 += np1) {
                        const long imin = i2 + i1rng, imax = i2 + np1 - 1;
                        const long jmax = 2 * i3 + np1 - imin + (i2 > i3 ? np2 : 0);
                        if (idim > 2)
                            for (long i = imin, j = jmax + np0; i <= imax; ++i, --j) {
                                dr[i] = dr[j];
                                di[i] = -di[j];
                            }
                        for (long i = imin, j = jmax; i <= imax; i += np0, j -= np0) {
                            dr[i] = dr[j];
                            di[i] = -di[j];
                        }
                    }
                }
            }
        }
        np0 = np1;
        np1 = np2;
        nprev = n;
    }
}

}  // namespace zorvel_test
