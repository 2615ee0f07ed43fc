// ReadLine on arbitrary stream contents: the lines it returns, joined by line
// ends, give back the input (up to a zero byte inside a line, where the string
// it returns ends), and it returns null exactly once the input is used up.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "simpio.h"

namespace {

std::string as_c_string(const std::string &line) { return line.substr(0, line.find('\0')); }

void check_lines(const std::string &input) {
    std::FILE *stream = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    zorvel_fuzz::require(stream != nullptr, "memory stream opened");
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        string line = ReadLine(stream);
        zorvel_fuzz::require(line != nullptr, "a line while input remains");
        zorvel_fuzz::require(line == as_c_string(input.substr(start, end - start)),
                             "the line as it stands in the input");
        FreeBlock(line);
        start = end + 1;
    }
    zorvel_fuzz::require(ReadLine(stream) == nullptr, "null at the end of input");
    zorvel_fuzz::require(ReadLine(stream) == nullptr, "null again after the end");
    std::fclose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;  // a memory stream needs at least one byte
    const std::string input(reinterpret_cast<const char *>(data), size);
    const auto outcome = zorvel_fuzz::run_guarded([&] { check_lines(input); });
    zorvel_fuzz::require(!outcome.ended_process, "ReadLine never ends the process");
    zorvel_fuzz::require(outcome.blocks_left == 0, "every line released, nothing leaked");
    return 0;
}
