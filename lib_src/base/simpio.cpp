// Whole lines of any length, and numbers read from the console.
#include "simpio.h"

#include <cstring>

#include <unistd.h>

#include "base/line_input.h"
#include "base/number_text.h"

namespace zorvel {

namespace {
constexpr std::size_t initial_line_capacity = 120;
// Answers read from a file or a pipe have nobody to correct them: after this
// many bad ones in a row the dialogue ends as at the end of the input.
constexpr int retries_without_terminal = 100;
}

LineBuffer::LineBuffer()
    : chars_(static_cast<char *>(GetBlock(initial_line_capacity + 1))),
      capacity_(initial_line_capacity),
      count_(0) {}

LineBuffer::~LineBuffer() { FreeBlock(chars_); }

void LineBuffer::append(char ch) {
    if (count_ == capacity_) {
        const std::size_t grown = 2 * capacity_;
        char *larger = static_cast<char *>(GetBlock(grown + 1));
        std::memcpy(larger, chars_, count_);
        FreeBlock(chars_);
        chars_ = larger;
        capacity_ = grown;
    }
    chars_[count_++] = ch;
}

AnswerLine read_answer_line(std::FILE *input, std::size_t longest) {
    LineBuffer line;
    int ch;
    while ((ch = std::getc(input)) != EOF && ch != '\n') {
        if (line.size() == longest) {
            std::ungetc(ch, input);
            return {AnswerLine::Kind::too_long, nullptr};
        }
        line.append(static_cast<char>(ch));
    }
    if (ch == EOF && line.size() == 0) return {};
    return {AnswerLine::Kind::line, line.exact_copy()};
}

string LineBuffer::exact_copy() const {
    string copy = static_cast<string>(GetBlock(count_ + 1));
    std::memcpy(copy, chars_, count_);
    copy[count_] = '\0';
    return copy;
}

namespace {

// One dialogue for the three number kinds; `please` is printed when the line
// holds no number at all.
template <class T>
std::optional<T> ask_number(ScannedNumber<T> (*scan)(const char *), const char *please) {
    for (int retries = 0;; ++retries) {
        std::fflush(stdout);
        if (retries == retries_without_terminal && !isatty(STDIN_FILENO)) {
            std::printf("\n%d bad answers in a row from a file or a pipe: the dialogue ends here\n",
                        retries);
            return std::nullopt;
        }
        const AnswerLine line = read_answer_line(stdin, kLongestAnswer);
        if (line.kind == AnswerLine::Kind::end) return std::nullopt;
        if (line.kind == AnswerLine::Kind::too_long) {
            std::printf("The answer is longer than %zu characters\n", kLongestAnswer);
            std::printf("Retry: ");
            continue;
        }
        const ScannedNumber<T> answer = scan(line.text);
        FreeBlock(line.text);
        if (answer.shape == NumberShape::alone) return answer.value;
        if (answer.shape == NumberShape::followed) {
            std::printf("Unexpected character: '%c'\n", answer.next);
        } else {
            std::printf("%s\n", please);
        }
        std::printf("Retry: ");
    }
}

constexpr const char *please_integer = "Please enter an integer";

// The bare routines do not know which answer was awaited; name the kind.
template <class T>
T answer_or_end(std::optional<T> answer, const char *kind) {
    if (!answer) Error("End of standard input while waiting for %s", kind);
    return *answer;
}

}  // namespace

std::optional<int> ask_integer() { return ask_number<int>(scan_int, please_integer); }
std::optional<long> ask_long() { return ask_number<long>(scan_long, please_integer); }
std::optional<double> ask_real() {
    return ask_number<double>(scan_real, "Please enter a real number");
}

}  // namespace zorvel

extern "C" string ReadLine(FILE *infile) {
    if (infile == nullptr) return nullptr;
    zorvel::LineBuffer line;
    int ch;
    while ((ch = std::getc(infile)) != EOF && ch != '\n') line.append(static_cast<char>(ch));
    if (ch == EOF && line.size() == 0) return nullptr;
    return line.exact_copy();
}

extern "C" string GetLine(void) { return ReadLine(stdin); }

extern "C" int GetInteger(void) {
    return zorvel::answer_or_end(zorvel::ask_integer(), "an integer");
}

extern "C" long GetLong(void) { return zorvel::answer_or_end(zorvel::ask_long(), "an integer"); }

extern "C" double GetReal(void) {
    return zorvel::answer_or_end(zorvel::ask_real(), "a real number");
}
