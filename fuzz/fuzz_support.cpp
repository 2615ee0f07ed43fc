#include "fuzz_support.h"

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zorvel_fuzz {
namespace {

// Error ends the process; in the fuzzer that is an ordinary outcome, so the
// exit of a run is turned into an exception (the targets link with
// --wrap=exit). Outside a run, exit is the real one: libFuzzer ends with it.
thread_local bool run_in_progress = false;

// Blocks allocated minus blocks released, on the fuzzing thread during a run.
thread_local long live_blocks = 0;

void count_malloc(const volatile void *, std::size_t) {
    if (run_in_progress) ++live_blocks;
}

void count_free(const volatile void *block) {
    if (run_in_progress && block != nullptr) --live_blocks;
}

void remove_scratch_directory();

// Kept to the end of the process: the exit handler that removes it runs after
// the destructors of function-local statics.
const std::string &scratch_directory() {
    static const std::string *directory = [] {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto *pattern = new std::string(std::string(base) + "/zorvel_fuzz_XXXXXX");
        if (mkdtemp(pattern->data()) == nullptr) std::abort();
        std::atexit(remove_scratch_directory);
        return pattern;
    }();
    return *directory;
}

void remove_scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_directory(), ignored);
}

}  // namespace

namespace detail {

void begin_run() {
    static const bool hooks_installed =
        __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free) != 0;
    require(hooks_installed, "allocation hooks installed");
    live_blocks = 0;
    run_in_progress = true;
}

long end_run() {
    run_in_progress = false;
    return live_blocks;
}

}  // namespace detail

void require(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::string text_of(const std::uint8_t *data, std::size_t size) {
    const auto *chars = reinterpret_cast<const char *>(data);
    return std::string(chars, strnlen(chars, size));
}

std::vector<std::string> pieces_of(const std::uint8_t *data, std::size_t size, std::size_t parts) {
    std::vector<std::string> pieces(parts);
    std::size_t piece = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && piece + 1 < parts) {
            ++piece;
        } else {
            pieces[piece].push_back(static_cast<char>(data[i]));
        }
    }
    return pieces;
}

std::string scratch_file(const char *name, std::string_view contents) {
    const std::string path = scratch_directory() + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "scratch file created");
    require(std::fwrite(contents.data(), 1, contents.size(), file) == contents.size(),
            "scratch file written");
    std::fclose(file);
    return path;
}

}  // namespace zorvel_fuzz

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (!zorvel_fuzz::run_in_progress) __real_exit(status);
    zorvel_fuzz::run_in_progress = false;
    throw zorvel_fuzz::detail::ProcessEnd{status};
}

// A parameter file may ask for any number of cells or structures. Blocks above
// 1 GiB fail at once, as on a machine without the memory, so that GetBlock's
// "No memory available" is reached quickly instead of ASan touching the shadow
// of a many-gigabyte block; a failed allocation returns null to GetBlock.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=0";
}
