// The reading shared by the parameter-file readers and the console dialogue:
// items one at a time from some source, and the blocks (grid, structures,
// statistics, gradient) that every parameter set holds in the same order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "geostat.h"
#include "pressure.h"
#include "base/file_handle.h"

namespace zorvel {

// The bytes a structure takes in the five arrays of the record.
constexpr std::size_t kStructureBytes = sizeof(int) + 13 * sizeof(double);

struct Item {
    const char *label;             // names the item in messages
    const char *prompt = nullptr;  // console question; null: a further answer to the last one
};

// Where the items come from. A source that cannot give an item ends the process
// through Error with a message naming the item, so no target is left unset.
class ItemSource {
public:
    virtual int integer(const Item &item) = 0;
    virtual double real(const Item &item) = 0;
    virtual string text(const Item &item) = 0;  // a new string owned by the caller
    virtual void begin_structure(int /*structure*/, int /*count*/) {}
    virtual void end_structures() {}
    // A count of structures below 1, or beyond memory: ends the process
    // through Error naming where it came from.
    [[noreturn]] virtual void refuse_structure_count(int count);
    [[noreturn]] virtual void refuse_structure_memory(int count);

protected:
    ~ItemSource() = default;
};

// One open parameter or data file, one item per line. A carriage return before
// a line's end is not part of the line and a UTF-8 byte-order mark at the start
// of the file is skipped (files written on Windows read the same); a NUL, a
// control character or a byte-order mark elsewhere ends through Error naming
// the file and the line. A number item must end at white space or the line's
// end: a file that holds "10x0" or "0,7" where a number is due ends through
// Error, naming the file, the line and the item. Data files are stricter: each
// value a finite number, alone on its line or between blanks, and exactly as
// many as needed.
class ParameterFile final : public ItemSource {
public:
    ParameterFile(std::FILE *stream, const char *path, const char *program = "zorvel")
        : stream_(stream), path_(path), program_(program) {}

    int integer(const Item &item) override;
    double real(const Item &item) override;
    string text(const Item &item) override;
    void begin_structure(int structure, int count) override {
        structure_ = structure + 1;
        structures_ = count;
    }
    void end_structures() override { structure_ = 0; }
    void refuse_structure_count(int count) override;
    void refuse_structure_memory(int count) override;

    // What may follow the values a data file must hold: nothing (a field file),
    // or further values left unread (a white-noise file, whose further values
    // are the noise of the padding's nodes when a driver pads the grid).
    enum class Rest { refused, left };
    // count values, one per line, into a new block.
    double *values_one_per_line(std::int64_t count, Rest rest);
    // count values separated by any white space, several to a line, into a new block.
    double *values_blank_separated(std::int64_t count, Rest rest);

private:
    string next_line(const Item &item);
    // " of structure S of the N it announces" while a structure is read; "" otherwise.
    std::string in_structure() const;
    void warn_no_number(const char *line, const Item &item) const;
    // The next line, or null at the end of the file.
    string read_line();
    // The number item on `line`, which it releases; `block` is released too
    // before a refused item ends the process.
    template <class Value>
    Value number(string line, const Item &item, const char *kind, void *block = nullptr);
    [[noreturn]] void too_few_values(std::int64_t read, std::int64_t count) const;
    [[noreturn]] void refuse_value(void *block, const std::string &what);
    [[noreturn]] void refuse_more_values(void *block, std::int64_t count);

    FileHandle stream_;
    const char *path_;
    const char *program_;  // the prefix of its warnings
    long long line_number_ = 0;
    int structure_ = 0;   // from 1 while reading a structure
    int structures_ = 0;  // the count the file announces
};

struct ParameterTargets {
    long *seed;
    grid_mod *grid;
    string *filename;
    vario_mod *variogram;
    statistic_mod *stat;
    pressure_mod *pression;
};

struct RunTargets {
    int *Ksolver;
    int *genere;
    int *gwnwrite;
    int *format_file;  // null: the run file holds no format line
    int *Psolver;      // null: the run file holds no placement-mode line
    realization_mod *Kfield;
    realization_mod *gwnoise;
};

// The one parameter set of a single file or of the console: seed, grid,
// white-noise name, structures, statistics, permeability name, gradient and
// the five flow file names.
void read_parameter_set(ItemSource &source, const ParameterTargets &targets);

// The run, covariance, flow and data files named by a driver's argv.
void read_run_files(string *argv, const ParameterTargets &targets, const RunTargets &run);

}  // namespace zorvel
