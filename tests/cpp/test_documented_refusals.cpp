// The documented generators and pipelines refuse the values the checks refuse:
// the checks' sentence, naming the structure and the item, on standard output,
// and the outputs, the files and the caller's structure arrays left as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Py_py-api.h"
#include "engine_vario.h"
#include "geostat.h"
#include "noise/deviates.h"
#include "test_support.h"
#include "toolsZORVEL.h"

namespace {

using zorvel_test::OwnedRecord;
using zorvel_test::Structure;
using zorvel_test::TempWorkDir;
using zorvel_test::VarioArrays;

const grid_mod kGrid{6, 4, 2, 1.0, 1.0, 1.0, 0, 0, 0};
constexpr int kCells = 6 * 4 * 2;
const Structure kGood{1, 1.0, {1, 0, 0}, {0, 1, 0}, {3, 2, 1}};

Structure with(int type, double weight, zorvel_test::Vec3 lengths, double alpha = 1.0) {
    return Structure{type, weight, {1, 0, 0}, {0, 1, 0}, lengths, alpha};
}

struct Refusal {
    const char *name;
    Structure second;  // after a good first structure
    double variance;
    int type;
    std::vector<double> cell_variances;  // when given: one variance per cell
    const char *mentions;
    bool structure_item() const { return std::strstr(mentions, "structure 2") != nullptr; }
};

const Refusal kRefusals[] = {
    {"model_0", with(0, 1, {3, 2, 1}), 1, 0, {}, "structure 2: the model type is 0"},
    {"model_10", with(10, 1, {3, 2, 1}), 1, 0, {}, "structure 2: the model type is 10"},
    {"negative_weight", with(1, -0.5, {3, 2, 1}), 1, 0, {}, "structure 2: the weight is -0.5"},
    {"nan_weight", with(1, NAN, {3, 2, 1}), 1, 0, {}, "structure 2: the weight is nan"},
    {"negative_length", with(1, 1, {3, -2, 1}), 1, 0, {}, "structure 2: the correlation length along the second axis is -2"},
    {"infinite_length", with(1, 1, {3, 2, INFINITY}), 1, 0, {}, "structure 2: the correlation length along the third axis is inf"},
    {"stable_exponent", with(5, 1, {3, 2, 1}, 2.5), 1, 0, {}, "structure 2: the exponent of the stable model is 2.5"},
    {"gamma_exponent", with(6, 1, {3, 2, 1}, 0.0), 1, 0, {}, "structure 2: the exponent of the gamma model is 0"},
    {"power_exponent", with(9, 1, {3, 2, 1}, 2.0), 1, 0, {}, "structure 2: the exponent of the power model is 2"},
    {"field_type_3", kGood, 1, 3, {}, "the field type is 3"},
    {"field_type_negative", kGood, 1, -1, {}, "the field type is -1"},
    {"negative_variance", kGood, -1, 0, {}, "the variance is -1"},
    {"nan_variance", kGood, NAN, 1, {}, "the variance is nan"},
    {"negative_cell_variance", kGood, 2, 0, [] {
         std::vector<double> v(kCells, 2.0);
         v[5] = -0.5;
         return v;
     }(), "cell 5: the variance is -0.5"},
};

// The inputs and outputs of one call, outputs preset to values a routine must
// leave alone.
struct Call {
    VarioArrays vario;
    std::vector<double> mean{0.5}, variance;
    statistic_mod stat{};
    OwnedRecord Z, Y1;
    std::vector<double> kept = std::vector<double>(kCells, 42.0);
    realization_mod Y{kCells, 7, kept.data()};
    int n[3] = {0, 0, 0};
    std::string noise_file = "noise.txt", field_file = "field.bin";
    string filename[2] = {noise_file.data(), field_file.data()};
    int genere = 0, gwnwrite = 0, format = 1;

    explicit Call(const Refusal &r) : vario({kGood, r.second}) {
        variance = r.cell_variances.empty() ? std::vector<double>{r.variance} : r.cell_variances;
        stat = {r.type, 1, mean.data(), static_cast<int>(variance.size()), variance.data()};
    }
    bool outputs_untouched() const {
        return Y.n == kCells && Y.code == 7 && Y.vector == kept.data() &&
               kept == std::vector<double>(kCells, 42.0) && Z.rec.n == 0 && Z.rec.vector == nullptr &&
               Y1.rec.n == 0 && Y1.rec.vector == nullptr;
    }
};

struct Routine {
    const char *name;
    bool reads_statistics;
    std::function<void(Call &)> run;
};

const Routine kRoutines[] = {
    {"ZORVEL2", false, [](Call &c) {
         std::vector<double> noise(kCells, 0.5);
         realization_mod realin{kCells, 0, noise.data()};
         ZORVEL2(c.vario.record(), kGrid, c.n, &realin, &c.Y);
     }},
    {"ZORVEL", false, [](Call &c) {
         std::vector<double> noise(kCells, 0.5);
         realization_mod realin{kCells, 0, noise.data()};
         ZORVEL(c.vario.record(), kGrid, c.n, &realin, &c.Y);
     }},
    {"kgeneration", true, [](Call &c) {
         kgeneration(7, kGrid, c.stat, c.vario.record(), c.filename, &c.Z, &c.Y, &c.Y1, c.n, &c.genere,
                     &c.gwnwrite, nullptr);
     }},
    {"kgeneration2", true, [](Call &c) {
         kgeneration2(7, kGrid, c.stat, c.vario.record(), c.filename, &c.Z, &c.Y, &c.Y1, c.n, &c.genere,
                      &c.gwnwrite, nullptr, &c.format);
     }},
    {"Py_kgeneration", true, [](Call &c) {
         Py_kgeneration(7, kGrid, c.stat, c.vario.record(), &c.Z, &c.Y, &c.Y1, c.n);
     }},
};

class DocumentedRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DocumentedRefusal, PrintsTheSentenceAndLeavesEverythingAsItWas) {
    const Refusal &r = GetParam();
    TempWorkDir dir;
    for (const Routine &routine : kRoutines) {
        if (!r.structure_item() && !routine.reads_statistics) continue;  // the generators read no statistics
        SCOPED_TRACE(routine.name);
        Call call(r);
        const VarioArrays given = call.vario;
        testing::internal::CaptureStdout();
        routine.run(call);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string(r.mentions) + ", it must be"), std::string::npos) << out;
        EXPECT_TRUE(call.outputs_untouched());
        EXPECT_EQ(call.vario.ap, given.ap);  // refused before the axes are prepared
        EXPECT_EQ(call.vario.scf, given.scf);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "a file was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Items, DocumentedRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DocumentedRecords, AZeroCorrelationLengthMeansOne) {
    // Documented: a length of 0 is taken as 1, so the two records give one field.
    std::vector<std::vector<double>> fields;
    for (double length : {0.0, 1.0}) {
        VarioArrays vario({with(1, 1, {3, 2, length})});
        std::vector<double> noise(kCells);
        for (int i = 0; i < kCells; ++i) noise[i] = std::sin(1.0 + i);
        realization_mod realin{kCells, 0, noise.data()};
        OwnedRecord out;
        int n[3] = {0, 0, 0};
        ZORVEL2(vario.record(), kGrid, n, &realin, &out);
        ASSERT_EQ(out->code, 1) << length;
        fields.emplace_back(out->vector, out->vector + out->n);
    }
    EXPECT_EQ(fields[0], fields[1]);
}

TEST(DocumentedSettings, AnUnknownTransformKeepsTheDefaultOne) {
    // The documented routines cannot report a setting they do not know: they
    // run on the default transform, bit for bit.
    std::vector<std::vector<double>> fields;
    for (const char *setting : {"", "fftx"}) {
        setenv("ZORVEL_FFT", setting, 1);
        VarioArrays vario({kGood});
        zorvel::reset_spare_deviate();
        OwnedRecord noise, out;
        long seed = 3;
        generate(&seed, kCells, &noise);
        int n[3] = {0, 0, 0};
        ZORVEL2(vario.record(), kGrid, n, &noise, &out);
        ASSERT_EQ(out->code, 1) << setting;
        fields.emplace_back(out->vector, out->vector + out->n);
    }
    unsetenv("ZORVEL_FFT");
    EXPECT_EQ(fields[0], fields[1]);
}

}  // namespace
