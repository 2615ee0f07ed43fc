// The parameter set of a run asked for on the console, one prompt per answer
// or group of answers.
#include "toolsIO.h"

#include <cstdio>
#include <optional>

#include "io/parameter_reader.h"
#include "simpio.h"
#include "base/line_input.h"

namespace {

class ConsoleDialogue final : public zorvel::ItemSource {
public:
    int integer(const zorvel::Item &item) override {
        ask(item);
        return answered(zorvel::ask_integer(), item);
    }
    double real(const zorvel::Item &item) override {
        ask(item);
        return answered(zorvel::ask_real(), item);
    }
    string text(const zorvel::Item &item) override {
        ask(item);
        std::fflush(stdout);
        const zorvel::AnswerLine line = zorvel::read_answer_line(stdin, zorvel::kLongestAnswer);
        if (line.kind == zorvel::AnswerLine::Kind::too_long)
            Error("The answer for the %s is longer than %zu characters", item.label, zorvel::kLongestAnswer);
        if (line.kind == zorvel::AnswerLine::Kind::end) end_of_input(item);
        return line.text;
    }
    void begin_structure(int s, int) override { std::printf("i %d\n", s); }

private:
    static void ask(const zorvel::Item &item) {
        if (item.prompt != nullptr) std::printf("%s\n", item.prompt);
    }
    [[noreturn]] static void end_of_input(const zorvel::Item &item) {
        Error("End of input before the %s", item.label);
    }
    template <class T>
    static T answered(std::optional<T> answer, const zorvel::Item &item) {
        if (!answer) end_of_input(item);
        return *answer;
    }
};

}  // namespace

extern "C" void inputdata(long *seed, grid_mod *grid, string *filename, vario_mod *variogram,
                          statistic_mod *stat, pressure_mod *pression) {
    ConsoleDialogue console;
    zorvel::read_parameter_set(console, {seed, grid, filename, variogram, stat, pression});
}
