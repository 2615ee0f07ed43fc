// readdata3 on arbitrary run, covariance, flow and data files (the input's
// pieces between zero bytes, written to scratch files). It either ends through
// Error (status 1) or fills every record its run options call for, and leaves
// no block behind that the caller does not own.
#include "fuzz_support.h"
#include "parameter_support.h"
#include "toolsIO.h"

namespace {

using zorvel_fuzz::require;

struct RunOptions {
    int Ksolver = -1, genere = -1, gwnwrite = -1, format_file = -1, Psolver = -1;
};

void check_filled(const zorvel_test::ReaderTargets &t, const RunOptions &run,
                  const realization_mod &Kfield, const realization_mod &gwnoise) {
    require(t.stat.nblock_mean == 1 && t.stat.nblock_var == 1, "one mean and one variance");
    require(t.stat.mean != nullptr && t.stat.variance != nullptr, "statistics arrays");
    require(t.filename[1] != nullptr, "permeability file name");
    require((t.filename[0] != nullptr) == (run.gwnwrite == 0), "noise name only when written");
    const bool flow = run.Ksolver == 1 || run.Ksolver == 2;
    for (int entry = 2; entry < 8; ++entry) {
        require((t.filename[entry] != nullptr) == flow, "flow file names only for a flow run");
    }
    require((Kfield.vector != nullptr) == (run.Ksolver == 1), "a field only for a flow on it");
    const bool noise = run.genere == 1 && (run.Ksolver == 0 || run.Ksolver == 2);
    require((gwnoise.vector != nullptr) == noise, "noise values only when read");
}

void read_files(const std::vector<std::string> &contents) {
    const std::string run_file = zorvel_fuzz::scratch_file("run", contents[0]);
    const std::string covariance_file = zorvel_fuzz::scratch_file("covariance", contents[1]);
    const std::string third_file = zorvel_fuzz::scratch_file("third", contents[2]);
    const std::string fourth_file = zorvel_fuzz::scratch_file("fourth", contents[3]);
    char program[] = "zorvel";
    string argv[] = {program, const_cast<string>(run_file.c_str()),
                     const_cast<string>(covariance_file.c_str()),
                     const_cast<string>(third_file.c_str()),
                     const_cast<string>(fourth_file.c_str()), nullptr};
    const auto outcome = zorvel_fuzz::run_guarded([&] {
        zorvel_test::ReaderTargets targets;
        zorvel_test::OwnedRecord Kfield, gwnoise;
        RunOptions run;
        readdata3(&targets.seed, &targets.grid, targets.filename, &targets.variogram,
                  &targets.stat, &targets.pression, &run.Ksolver, &run.genere, &run.gwnwrite,
                  &run.format_file, &run.Psolver, &Kfield, &gwnoise, argv);
        check_filled(targets, run, Kfield.rec, gwnoise.rec);
    });
    require(!outcome.ended_process || outcome.exit_status == 1, "an end through Error");
    require(outcome.ended_process || outcome.blocks_left == 0, "nothing leaked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    read_files(zorvel_fuzz::pieces_of(data, size, 4));
    return 0;
}
