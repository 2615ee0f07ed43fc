// inputfiledata on an arbitrary single parameter file. It either ends through
// Error (status 1) or fills the whole parameter set, file names 0 to 6 but not
// 7, and leaves no block behind that the caller does not own.
#include "fuzz_support.h"
#include "parameter_support.h"
#include "toolsIO.h"

namespace {

using zorvel_fuzz::require;

void check_filled(const zorvel_test::ReaderTargets &t) {
    require(t.stat.nblock_mean == 1 && t.stat.nblock_var == 1, "one mean and one variance");
    require(t.stat.mean != nullptr && t.stat.variance != nullptr, "statistics arrays");
    for (int entry = 0; entry < 7; ++entry) require(t.filename[entry] != nullptr, "file names");
    require(t.filename[7] == nullptr, "no pressure difference file name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string path = zorvel_fuzz::scratch_file(
        "parameters", std::string_view(reinterpret_cast<const char *>(data), size));
    const auto outcome = zorvel_fuzz::run_guarded([&] {
        zorvel_test::ReaderTargets targets;
        inputfiledata(const_cast<string>(path.c_str()), &targets.seed, &targets.grid,
                      targets.filename, &targets.variogram, &targets.stat, &targets.pression);
        check_filled(targets);
    });
    require(!outcome.ended_process || outcome.exit_status == 1, "an end through Error");
    require(outcome.ended_process || outcome.blocks_left == 0, "nothing leaked");
    return 0;
}
