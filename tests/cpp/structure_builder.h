// Structures of the zorvel_ interface for the tests, in one line each, and
// the same structures as the documented routines read them.
#pragma once

#include <vector>

#include "geostat.h"
#include "zorvel/zorvel.h"

namespace zorvel_test {

// Model, weight, lengths along the principal axes, the first two axes and the exponent.
inline zorvel_structure structure(int model, double weight, double l0, double l1, double l2,
                                  std::vector<double> a1 = {1, 0, 0}, std::vector<double> a2 = {0, 1, 0},
                                  double exponent = 1.0) {
    zorvel_structure s{};
    s.weight = weight;
    s.model = model;
    s.exponent = exponent;
    s.length[0] = l0, s.length[1] = l1, s.length[2] = l2;
    for (int k = 0; k < 3; ++k) s.axis1[k] = a1[k], s.axis2[k] = a2[k];
    return s;
}

// The structures as a vario_mod over arrays this object owns: models, exponents,
// weights, lengths (3 a structure) and axes (9 a structure: the first, the
// second, and the third left zero for the routines to fill).
class DocumentedStructures {
  public:
    explicit DocumentedStructures(const std::vector<zorvel_structure> &structures)
        : count_(static_cast<int>(structures.size())), type_(structures.size()), alpha_(structures.size()),
          weight_(structures.size()), scf_(3 * structures.size()), ap_(9 * structures.size(), 0.0) {
        for (int s = 0; s < count_; ++s) {
            const zorvel_structure &st = structures[s];
            type_[s] = st.model, alpha_[s] = st.exponent, weight_[s] = st.weight;
            for (int k = 0; k < 3; ++k) {
                scf_[3 * s + k] = st.length[k];
                ap_[9 * s + k] = st.axis1[k];
                ap_[9 * s + 3 + k] = st.axis2[k];
            }
        }
    }
    DocumentedStructures(const DocumentedStructures &) = delete;
    DocumentedStructures &operator=(const DocumentedStructures &) = delete;

    // Valid while this object lives.
    vario_mod record() { return {count_, type_.data(), alpha_.data(), ap_.data(), scf_.data(), weight_.data()}; }

  private:
    int count_;
    std::vector<int> type_;
    std::vector<double> alpha_, weight_, scf_, ap_;
};

// The handles of one plan, released at the end of the test.
struct PlanHandles {
    zorvel_model *model = nullptr;
    zorvel_plan *plan = nullptr;
    zorvel_noise *noise = nullptr;
    PlanHandles() = default;
    PlanHandles(const PlanHandles &) = delete;
    PlanHandles &operator=(const PlanHandles &) = delete;
    ~PlanHandles() {
        zorvel_noise_destroy(noise);
        zorvel_plan_destroy(plan);
        zorvel_model_destroy(model);
    }
};

}  // namespace zorvel_test
