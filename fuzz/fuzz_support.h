// What every fuzz target shares: the process end of Error turned into an
// exception the target catches, scratch files for the readers that take file
// names, and a count of the blocks a run leaves allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel_fuzz {

// How a run of the code under test ended.
struct Outcome {
    bool ended_process = false;  // through exit (Error, or a reader's open failure)
    int exit_status = 0;
    long blocks_left = 0;  // blocks allocated during the run and not released
};

// Runs body with exit trapped and the blocks it allocates counted. A run that
// ends the process may leave blocks behind: the process would have ended.
template <class Body>
Outcome run_guarded(Body &&body);

// Ends the fuzzing run with a crash report when `holds` is false.
void require(bool holds, const char *what);

// The fuzz input as text: the bytes up to the first zero byte.
std::string text_of(const std::uint8_t *data, std::size_t size);

// Up to `parts` pieces of the input separated by zero bytes; missing ones empty.
std::vector<std::string> pieces_of(const std::uint8_t *data, std::size_t size, std::size_t parts);

// Writes `contents` to a file of this process's scratch directory; returns its path.
std::string scratch_file(const char *name, std::string_view contents);

// The number the C library's scan with `format` (" %d %c", " %lg %c") finds
// in text when it finds that number alone.
template <class T>
std::optional<T> scanned_alone(const std::string &text, const char *format) {
    T value{};
    char after = 0;
    if (std::sscanf(text.c_str(), format, &value, &after) != 1) return std::nullopt;
    return value;
}

// A string-to-number conversion of the library on `text`: it gives `expected`
// (compared with `same`) when there is one, and ends through Error otherwise.
template <class T, class Same>
void check_conversion(std::string &text, T (*convert)(char *), std::optional<T> expected,
                      Same same);

namespace detail {
struct ProcessEnd {
    int status;
};
void begin_run();
long end_run();  // blocks left since begin_run
}  // namespace detail

template <class Body>
Outcome run_guarded(Body &&body) {
    Outcome outcome;
    detail::begin_run();
    try {
        body();
    } catch (const detail::ProcessEnd &end) {
        outcome.ended_process = true;
        outcome.exit_status = end.status;
    }
    outcome.blocks_left = detail::end_run();
    return outcome;
}

template <class T, class Same>
void check_conversion(std::string &text, T (*convert)(char *), std::optional<T> expected,
                      Same same) {
    T converted{};
    const Outcome outcome = run_guarded([&] { converted = convert(text.data()); });
    require(outcome.blocks_left == 0 || outcome.ended_process, "nothing leaked");
    if (expected) {
        require(!outcome.ended_process, "a number alone is accepted");
        require(same(converted, *expected), "the number's value");
    } else {
        require(outcome.ended_process && outcome.exit_status == 1,
                "anything but a number alone ends through Error");
    }
}

}  // namespace zorvel_fuzz
