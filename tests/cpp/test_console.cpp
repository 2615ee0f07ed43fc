// The console dialogue that asks for a parameter set, and the echo of a run's parameters.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "console_support.h"
#include "parameter_support.h"

using zorvel_test::parameter_fixture;
using zorvel_test::ReaderTargets;
using zorvel_test::run_in_child;
using zorvel_test::run_with_input;

namespace {

void ask(ReaderTargets &t) {
    inputdata(&t.seed, &t.grid, t.filename, &t.variogram, &t.stat, &t.pression);
}

// Everything the dialogue filled, on one line, so that a child can print it.
std::string describe(const ReaderTargets &t) {
    std::ostringstream out;
    out << "seed " << t.seed << " grid " << t.grid.NX << ' ' << t.grid.NY << ' ' << t.grid.NZ
        << ' ' << t.grid.DX << ' ' << t.grid.DY << ' ' << t.grid.DZ << " names";
    for (const char *name : t.filename) out << " [" << (name ? name : "-") << ']';
    const vario_mod &v = t.variogram;
    out << " structures " << v.Nvario;
    for (int s = 0; s < v.Nvario; ++s) {
        out << " {" << v.var[s] << ' ' << v.vario[s] << ' ' << v.alpha[s] << " |";
        for (int i = 0; i < 3; ++i) out << ' ' << v.scf[3 * s + i];
        out << " |";
        for (int i = 0; i < 6; ++i) out << ' ' << v.ap[9 * s + i];
        out << '}';
    }
    out << " stat " << t.stat.nblock_mean << ' ' << t.stat.nblock_var << ' ' << t.stat.mean[0]
        << ' ' << t.stat.variance[0] << ' ' << t.stat.type << " gradient " << t.pression.x << ' '
        << t.pression.y << ' ' << t.pression.z;
    return out.str();
}

}  // namespace

TEST(Inputdata, AsksEveryItemInOrderAndRetriesAWrongAnswerWithoutRepeatingThePrompt) {
    const std::string answers =
        "7\n" "abc\n4\n" "3\n2\n" "1.5\n2.5\n0.5\n" "white noise.dat\n" "2\n"
        "0.75\n1\n0\n4\n5\n6\n1\n0\n0\n0\n1\n0\n"
        "0.25\n5\n1.5\n7.5\n8\n9\n0\n0.6\n0.8\n-0.8\n0.6\n0\n"
        "-1.25\n0.2\n2\n" "perm.dat\n" "0.01\n0\n-0.02\n"
        "p.dat\npt.dat\nvx.dat\nvy.dat\nvz.dat\n";
    const std::string structure_prompts =
        "Weight: \n"
        "Type of variogram: \n"
        "Exponent: \n"
        "Correlation lengths (3): \n"
        "Coordinates of the first two main axes (first axis first, then second): \n";
    const std::string transcript =
        "Starting seed (integer): \n"
        "Number of cells along the X axis: \n"
        "Please enter an integer\nRetry: "
        "Number of cells along the Y axis: \n"
        "Number of cells along the Z axis: \n"
        "cell length along the X axis: \n"
        "cell length along the Y axis: \n"
        "cell length along the Z axis: \n"
        "output filename for Gaussian white noise: \n"
        "Number of structures for the variogram: \n"
        "i 0\n" + structure_prompts + "i 1\n" + structure_prompts +
        "Mean of the output realization: \n"
        "Variance of the output realization: \n"
        "Structure of the field (0-normal case 1-lognormal case 2-log10 case) : \n"
        "output filename for permeability realization: \n"
        "Macroscopic pressure gradient in x direction: \n"
        "Macroscopic pressure gradient in y direction: \n"
        "Macroscopic pressure gradient in z direction: \n"
        "output filename for pressure realization: \n"
        "output filename for total pressure realization: \n"
        "output filename for x-velocity realization: \n"
        "output filename for y-velocity realization: \n"
        "output filename for z-velocity realization: \n";
    const std::string filled =
        "seed 7 grid 4 3 2 1.5 2.5 0.5 names [white noise.dat] [perm.dat] [p.dat] [pt.dat]"
        " [vx.dat] [vy.dat] [vz.dat] [-] structures 2 {0.75 1 0 | 4 5 6 | 1 0 0 0 1 0}"
        " {0.25 5 1.5 | 7.5 8 9 | 0 0.6 0.8 -0.8 0.6 0} stat 1 1 -1.25 0.2 2"
        " gradient 0.01 0 -0.02";
    const auto child = run_with_input(answers, [] {
        ReaderTargets t;
        ask(t);
        std::printf("%s", describe(t).c_str());
    });
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.out, transcript + filled);
}

TEST(Inputdata, EndOfInputEndsThroughErrorNamingTheAwaitedItem) {
    struct Case { const char *answers; const char *err; };
    const Case cases[] = {
        {"7\n4\n", "Error: End of input before the cells along y\n"},
        {"7\n4\n3\n2\n1\n1\n1\n", "Error: End of input before the white-noise file name\n"},
        {"7\n4\n3\n2\n1\n1\n1\nwn\n1\n1\n1\n1\n1\n", "Error: End of input before the correlation lengths\n"},
    };
    for (const Case &c : cases) {
        const auto child = run_with_input(c.answers, [] {
            ReaderTargets t;
            ask(t);
        });
        EXPECT_EQ(child.exit_status, 1) << c.answers;
        EXPECT_EQ(child.err, c.err);
    }
}

namespace {

struct EchoedRun {
    ReaderTargets targets;
    int Ksolver = -1, genere = -1, gwnwrite = -1;
    realization_mod Kfield{0, 0, nullptr}, gwnoise{0, 0, nullptr};

    // A flow run with every file name: run_then_flow_drawn.txt names the noise file.
    EchoedRun() {
        std::string files[] = {"zorvel-test", parameter_fixture("run_then_flow_drawn.txt"),
                               parameter_fixture("covariance_one.txt"),
                               parameter_fixture("flow.txt")};
        char *argv[] = {files[0].data(), files[1].data(), files[2].data(), files[3].data(),
                        nullptr};
        readdata(&targets.seed, &targets.grid, targets.filename, &targets.variogram,
                 &targets.stat, &targets.pression, &Ksolver, &genere, &gwnwrite, &Kfield,
                 &gwnoise, argv);
    }
    std::string echo() {
        return run_in_child([&] {
                   debuginput(&targets.seed, &targets.grid, targets.filename, &targets.variogram,
                              &targets.stat, &targets.pression, &Ksolver, &genere, &gwnwrite);
               }).out;
    }
};

const char *const echoed_parameters =
    "\n\n"
    "Starting seed (integer): 12345\n"
    "Number of cells along the X axis: 2\n"
    "Number of cells along the Y axis: 2\n"
    "Number of cells along the Z axis: 2\n"
    "cell length along the X axis: 1.0000\n"
    "cell length along the Y axis: 1.0000\n"
    "cell length along the Z axis: 1.0000\n"
    "Number of structures for the variogram: 1\n"
    "Weight: 1.0000\n"
    "Type of variogram: 3\n"
    "Exponent: 1.5000\n"
    "Mean of the output realization:      2.50000000\n"
    "Variance of the output realization: 0.5000\n"
    "Structure of the field (0-normal case 1-lognormal case 2-log10 case) : 1\n"
    "output filename for permeability realization: perm field.dat\n"
    "\n\n";

const char *const echoed_noise =
    "K field generation with Gaussian white noise!\n"
    "output filename for Gaussian white noise: wn.dat\n";

const char *const echoed_flow_files =
    "output filename for pressure realization: p.dat\n"
    "output filename for pressure total realization: pt.dat\n"
    "output filename for x-velocity realization: vx.dat\n"
    "output filename for y-velocity realization: vy.dat\n"
    "output filename for z-velocity realization: vz.dat\n"
    "output filename for pressure gradient realization: dp.dat\n"
    "Pressure gradient in x direction: 0.0100\n"
    "Pressure gradient in y direction: 0.0000\n"
    "Pressure gradient in z direction: -0.0200\n";

}  // namespace

TEST(Debuginput, EchoesTheParametersWithTheNoiseAndFlowBlocksByTheRunOptions) {
    EchoedRun run;
    ASSERT_EQ(run.Ksolver, 2);
    ASSERT_EQ(run.gwnwrite, 0);
    const std::string head = echoed_parameters;
    EXPECT_EQ(run.echo(), head + echoed_noise + "\n\n" + "P field generation: 2/n" +
                              echoed_flow_files + "\n\n");

    run.Ksolver = 1;
    run.genere = 99;  // accepted, never shown
    run.gwnwrite = 1;
    EXPECT_EQ(run.echo(), head + "\n\n" + "P field generation: 1/n" + echoed_flow_files + "\n\n");

    run.Ksolver = 0;
    EXPECT_EQ(run.echo(), head + "\n\n" + "\n\n");

    run.Ksolver = 3;
    run.gwnwrite = 0;
    EXPECT_EQ(run.echo(), head + echoed_noise + "\n\n" + "\n\n");
}

TEST(Debuginput, ACovarianceWithoutStructuresOrANameNeverReadStillEchoes) {
    EchoedRun run;
    run.targets.variogram.Nvario = 0;
    std::free(run.targets.filename[0]);
    run.targets.filename[0] = nullptr;
    const std::string out = run.echo();
    EXPECT_NE(out.find("Number of structures for the variogram: 0\n"
                       "Mean of the output realization:"),
              std::string::npos);
    EXPECT_NE(out.find("output filename for Gaussian white noise: (null)\n"), std::string::npos);
}
