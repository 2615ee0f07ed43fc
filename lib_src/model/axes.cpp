// Anisotropy axes: three orthonormal axes per structure, scaled by the
// correlation lengths, so that projecting a lag on them gives the lag in
// correlation lengths along each principal axis.
#include "model/axes.h"

#include <cmath>

#include "geostat.h"
#include "model/checks.h"
#include "base/report.h"

namespace zorvel {

namespace {

void divide(double *axis, double by) {
    for (int c = 0; c < 3; ++c) axis[c] = axis[c] / by;
}

// The documented arithmetic once the first axis is normalised and the axes
// accepted: second axis normalised, third completed, lengths applied.
void complete_structure(double *ap, double *scf) {
    double *first = ap;
    double *second = ap + 3;
    double *third = ap + 6;
    divide(second, axis_length(second));
    third[0] = first[1] * second[2] - first[2] * second[1];
    third[1] = first[2] * second[0] - first[0] * second[2];
    third[2] = first[0] * second[1] - first[1] * second[0];
    for (int k = 0; k < 3; ++k) {
        if (scf[k] == 0.0) scf[k] = 1.0;
        divide(ap + 3 * k, scf[k]);
    }
}

// One structure: axis k at ap[3k .. 3k+2], its length at scf[k]. A refused
// structure whose first axis has a usable length keeps it normalised, as the
// documented preparation leaves it.
bool prepare_structure(double *ap, double *scf) {
    switch (judge_record_axes(ap, ap + 3)) {
        case RecordAxes::accepted: prepare_accepted_structure(ap, scf); return true;
        case RecordAxes::first_unusable: return false;
        case RecordAxes::not_orthogonal:
        case RecordAxes::second_unusable: break;
    }
    divide(ap, axis_length(ap));
    return false;
}
}  // namespace

void prepare_accepted_structure(double *ap, double *scf) {
    divide(ap, axis_length(ap));
    complete_structure(ap, scf);
}

bool prepare_axes(double *ap, double *scf, int structure_count) {
    bool all_prepared = true;
    for (int s = 0; s < structure_count; ++s) {
        if (!prepare_structure(ap + 9 * s, scf + 3 * s)) {
            print_message("Non orthogonal axes");
            all_prepared = false;
        }
    }
    return all_prepared;
}

}  // namespace zorvel

extern "C" void axes(double *ap, double *scf, int N) { zorvel::prepare_axes(ap, scf, N); }
