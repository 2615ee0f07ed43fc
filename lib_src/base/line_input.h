// The pieces behind ReadLine and the console number dialogue, shared with the
// console parameter input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

#include "genlib.h"

namespace zorvel {

// A line being read: starts with room for 120 characters and doubles its room
// whenever a character arrives at a full buffer.
class LineBuffer {
public:
    LineBuffer();
    ~LineBuffer();
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;

    void append(char ch);
    std::size_t size() const { return count_; }
    std::size_t capacity() const { return capacity_; }
    // The characters so far as a block of exactly size() + 1 bytes, owned by the caller.
    string exact_copy() const;

private:
    char *chars_;
    std::size_t capacity_;
    std::size_t count_;
};

// One answer of the console dialogue: at most `longest` characters of a line.
// A longer line is not taken whole: its first `longest` characters make a
// `too_long` answer and the rest is left for the next reads, so that endless
// input without line ends (a NUL device) ends the dialogue instead of filling
// memory.
struct AnswerLine {
    enum class Kind { line, too_long, end } kind = Kind::end;
    string text = nullptr;  // the line, owned by the caller, when kind is line
};
AnswerLine read_answer_line(std::FILE *input, std::size_t longest);

// The longest answer the dialogue takes: a file name or a number.
constexpr std::size_t kLongestAnswer = 4096;

// The retry dialogue on standard input: asks again until one line holds just a
// number. Empty when standard input ends first.
std::optional<int> ask_integer();
std::optional<long> ask_long();
std::optional<double> ask_real();

}  // namespace zorvel
