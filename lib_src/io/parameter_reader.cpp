#include "io/parameter_reader.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/extended_grid.h"
#include "simpio.h"
#include "base/number_text.h"

namespace zorvel {

namespace {

constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

bool starts_with_mark(const std::string &bytes, std::size_t at) {
    return bytes.size() >= at + 3 && std::memcmp(bytes.data() + at, kByteOrderMark, 3) == 0;
}

}  // namespace

// Lines are read byte by byte, so that a NUL, which would end a C string early
// and hide the rest of the line, is seen. A UTF-8 byte-order mark at the start
// of the file is skipped (editors on Windows add one); anywhere else it, a NUL
// or another control character (tab and a final carriage return aside) is no
// part of any item: the process ends through Error naming the file and line.
string ParameterFile::read_line() {
    std::string bytes;
    int ch;
    while ((ch = getc_unlocked(stream_.get())) != EOF && ch != '\n') bytes.push_back(static_cast<char>(ch));
    if (ch == EOF && bytes.empty()) return nullptr;
    ++line_number_;
    if (line_number_ == 1 && starts_with_mark(bytes, 0)) bytes.erase(0, 3);
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\0') Error("File %s, line %lld: a NUL byte at column %zu", path_, line_number_, i + 1);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            Error("File %s, line %lld: the control character 0x%02X at column %zu", path_, line_number_,
                  static_cast<unsigned>(c), i + 1);
        if (starts_with_mark(bytes, i))
            Error("File %s, line %lld: a byte-order mark at column %zu (one is skipped only at the "
                  "start of the file)", path_, line_number_, i + 1);
    }
    string line = static_cast<string>(GetBlock(bytes.size() + 1));
    std::memcpy(line, bytes.c_str(), bytes.size() + 1);
    return line;
}

std::string ParameterFile::in_structure() const {
    if (structure_ == 0) return {};
    return " of structure " + std::to_string(structure_) + " of the " + std::to_string(structures_) +
           " it announces";
}

string ParameterFile::next_line(const Item &item) {
    string line = read_line();
    if (line == nullptr) Error("File %s ends before the %s%s", path_, item.label, in_structure().c_str());
    return line;
}

void ItemSource::refuse_structure_count(int count) {
    Error("The number of structures is %d, the covariance needs at least one structure", count);
}

void ItemSource::refuse_structure_memory(int count) {
    Error("No memory for the %d structures announced (%.3g GB)", count, static_cast<double>(count) * kStructureBytes / 1e9);
}

void ParameterFile::refuse_structure_count(int count) {
    Error("File %s, line %lld: the number of structures is %d, the covariance needs at least one structure", path_, line_number_, count);
}

void ParameterFile::refuse_structure_memory(int count) {
    Error("File %s, line %lld: no memory for the %d structures it announces (%.3g GB)", path_, line_number_, count,
          static_cast<double>(count) * kStructureBytes / 1e9);
}

namespace {

ItemValue<int> item_value(const char *text, int *) { return item_int(text); }
ItemValue<double> item_value(const char *text, double *) { return item_real(text); }

}  // namespace

// A line without any number keeps its documented value 0; a number that does
// not end where an item must, or that is beyond the type's range, is refused.
template <class Value>
Value ParameterFile::number(string line, const Item &item, const char *kind, void *block) {
    const ItemValue<Value> parsed = item_value(line, static_cast<Value *>(nullptr));
    if (parsed.outcome == ItemNumber::not_ended || parsed.outcome == ItemNumber::out_of_range)
        FreeBlock(block);  // the process ends: nothing is to be left allocated
    if (parsed.outcome == ItemNumber::not_ended) {
        Error("File %s, line %lld: the %s%s must be %s ending at a blank or at the end of the "
              "line, not '%s'", path_, line_number_, item.label, in_structure().c_str(), kind, line);
    }
    if (parsed.outcome == ItemNumber::out_of_range) {
        Error("File %s, line %lld: the %s%s '%s' is out of range for %s", path_, line_number_,
              item.label, in_structure().c_str(), line, kind);
    }
    if (parsed.outcome == ItemNumber::absent) warn_no_number(line, item);
    FreeBlock(line);
    return parsed.value;
}

// The documented reading of a line without a number is 0, kept for the files
// written to it; but "forty" for a length is more often a slip than a zero.
void ParameterFile::warn_no_number(const char *line, const Item &item) const {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: warning: %s, line %lld: '%s' holds no number: 0 is read for the %s%s\n",
                 program_, path_, line_number_, line, item.label, in_structure().c_str());
}

int ParameterFile::integer(const Item &item) {
    return number<int>(next_line(item), item, "an integer");
}

double ParameterFile::real(const Item &item) {
    return number<double>(next_line(item), item, "a number");
}

string ParameterFile::text(const Item &item) { return next_line(item); }

void ParameterFile::too_few_values(std::int64_t read, std::int64_t count) const {
    Error("File %s holds only %lld of the %lld values needed", path_,
          static_cast<long long>(read), static_cast<long long>(count));
}

namespace {

// One value of a data file: a number alone but for blanks, finite and within
// the range of a double. What is wrong with it, worded after "the value ", or
// empty when nothing is.
std::string data_value(const char *text, double &value) {
    char *end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    const std::string quoted = std::string("'") + text + "'";
    if (end == text) return "must be a number, not " + quoted;
    if (!std::isspace(static_cast<unsigned char>(*end)) && *end != '\0')
        return "must be a number ending at a blank or at the end of the line, not " + quoted;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return "must be a number alone on its line, not " + quoted;
    if (std::isinf(value) && errno == ERANGE) return quoted + " is out of range for a number";
    if (!std::isfinite(value)) return quoted + " is not finite";
    return {};
}

bool blank(const char *text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    return *text == '\0';
}

}  // namespace

void ParameterFile::refuse_value(void *block, const std::string &what) {
    FreeBlock(block);  // the process ends: nothing is to be left allocated
    Error("File %s, line %lld: the value %s", path_, line_number_, what.c_str());
}

void ParameterFile::refuse_more_values(void *block, std::int64_t count) {
    FreeBlock(block);
    Error("File %s, line %lld: the file holds more than the %lld values needed", path_, line_number_,
          static_cast<long long>(count));
}

// Exactly count lines of one value each; blank lines may only follow them.
double *ParameterFile::values_one_per_line(std::int64_t count, Rest rest) {
    auto *values = static_cast<double *>(GetBlock(static_cast<std::size_t>(count) * sizeof(double)));
    for (std::int64_t i = 0; i < count; ++i) {
        string line = read_line();
        if (line == nullptr) {
            FreeBlock(values);
            too_few_values(i, count);
        }
        std::string wrong = data_value(line, values[i]);
        if (!wrong.empty()) {
            if (blank(line)) wrong = "is missing: the line is blank";
            FreeBlock(line);
            refuse_value(values, wrong);
        }
        FreeBlock(line);
    }
    for (string line; rest == Rest::refused && (line = read_line()) != nullptr;) {
        const bool empty = blank(line);
        FreeBlock(line);
        if (!empty) refuse_more_values(values, count);
    }
    return values;
}

// Exactly count values, any white space between them.
double *ParameterFile::values_blank_separated(std::int64_t count, Rest rest) {
    auto *values = static_cast<double *>(GetBlock(static_cast<std::size_t>(count) * sizeof(double)));
    std::int64_t read = 0;
    for (string line; !(read == count && rest == Rest::left) && (line = read_line()) != nullptr; FreeBlock(line)) {
        char *cursor = line;
        while (true) {
            while (std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
            if (*cursor == '\0') break;
            char *word_end = cursor;
            while (*word_end != '\0' && !std::isspace(static_cast<unsigned char>(*word_end))) ++word_end;
            const char saved = *word_end;
            *word_end = '\0';
            if (read == count && rest == Rest::left) break;
            if (read == count) {
                FreeBlock(line);
                refuse_more_values(values, count);
            }
            const std::string wrong = data_value(cursor, values[read]);
            if (!wrong.empty()) {
                const std::string word = cursor;
                FreeBlock(line);
                FreeBlock(values);  // the process ends: nothing is to be left allocated
                if (wrong.rfind("must be a number, not", 0) == 0)
                    Error("File %s: value %lld of the %lld needed is not a number", path_,
                          static_cast<long long>(read + 1), static_cast<long long>(count));
                Error("File %s, line %lld: value %lld of the %lld needed, '%s', is not a finite number", path_,
                      line_number_, static_cast<long long>(read + 1), static_cast<long long>(count), word.c_str());
            }
            ++read;
            *word_end = saved;
            cursor = word_end;
        }
    }
    if (read < count) {
        FreeBlock(values);
        too_few_values(read, count);
    }
    return values;
}

namespace {

// count groups of `group` entries; the product is taken in size_t, since a
// number of structures read from a file may be any int.
template <class T>
T *new_array(int count, std::size_t group = 1) {
    const std::size_t elements = count > 0 ? static_cast<std::size_t>(count) * group : 0;
    return static_cast<T *>(GetBlock(elements * sizeof(T)));
}

void read_grid(ItemSource &source, grid_mod &grid) {
    grid.NX = source.integer({"cells along x", "Number of cells along the X axis: "});
    grid.NY = source.integer({"cells along y", "Number of cells along the Y axis: "});
    grid.NZ = source.integer({"cells along z", "Number of cells along the Z axis: "});
    grid.DX = source.real({"cell length along x", "cell length along the X axis: "});
    grid.DY = source.real({"cell length along y", "cell length along the Y axis: "});
    grid.DZ = source.real({"cell length along z", "cell length along the Z axis: "});
}

constexpr std::size_t axis_entries_per_structure = 9;
constexpr std::size_t axis_entries_read = 6;  // first and second axis; the third is derived later
constexpr std::size_t lengths_per_structure = 3;

void read_structure(ItemSource &source, vario_mod &variogram, int structure) {
    const std::size_t s = static_cast<std::size_t>(structure);
    variogram.var[s] = source.real({"weight", "Weight: "});
    variogram.vario[s] = source.integer({"model type", "Type of variogram: "});
    variogram.alpha[s] = source.real({"exponent", "Exponent: "});
    const Item lengths{"correlation lengths", "Correlation lengths (3): "};
    for (std::size_t i = 0; i < lengths_per_structure; ++i) {
        variogram.scf[lengths_per_structure * s + i] =
            source.real(i == 0 ? lengths : Item{lengths.label});
    }
    const Item axes{"axis coordinates",
                    "Coordinates of the first two main axes (first axis first, then second): "};
    double *structure_axes = variogram.ap + axis_entries_per_structure * s;
    for (std::size_t i = 0; i < axis_entries_read; ++i) {
        structure_axes[i] = source.real(i == 0 ? axes : Item{axes.label});
    }
    for (std::size_t i = axis_entries_read; i < axis_entries_per_structure; ++i) {
        structure_axes[i] = 0.0;
    }
}

void read_structures(ItemSource &source, vario_mod &variogram) {
    variogram.Nvario =
        source.integer({"number of structures", "Number of structures for the variogram: "});
    const int count = variogram.Nvario;
    // Read on, the lines of the first structure would be taken for the statistics.
    if (count < 1) source.refuse_structure_count(count);
    // A count no memory holds is told as such, not as a bare allocation failure.
    void *room = std::malloc(static_cast<std::size_t>(count) * kStructureBytes);
    if (room == nullptr) source.refuse_structure_memory(count);
    std::free(room);
    variogram.vario = new_array<int>(count);
    variogram.alpha = new_array<double>(count);
    variogram.var = new_array<double>(count);
    variogram.ap = new_array<double>(count, axis_entries_per_structure);
    variogram.scf = new_array<double>(count, lengths_per_structure);
    for (int s = 0; s < count; ++s) {
        source.begin_structure(s, count);
        read_structure(source, variogram, s);
    }
    source.end_structures();
}

void read_statistics(ItemSource &source, statistic_mod &stat) {
    stat.nblock_mean = 1;
    stat.nblock_var = 1;
    stat.mean = new_array<double>(1);
    stat.variance = new_array<double>(1);
    stat.mean[0] = source.real({"mean", "Mean of the output realization: "});
    stat.variance[0] = source.real({"variance", "Variance of the output realization: "});
    stat.type = source.integer(
        {"field type", "Structure of the field (0-normal case 1-lognormal case 2-log10 case) : "});
}

void read_gradient(ItemSource &source, pressure_mod &pression) {
    pression.x = source.real({"pressure gradient along x", "Macroscopic pressure gradient in x direction: "});
    pression.y = source.real({"pressure gradient along y", "Macroscopic pressure gradient in y direction: "});
    pression.z = source.real({"pressure gradient along z", "Macroscopic pressure gradient in z direction: "});
}

const Item white_noise_name{"white-noise file name", "output filename for Gaussian white noise: "};
const Item permeability_name{"permeability file name",
                             "output filename for permeability realization: "};
const Item pressure_name{"pressure file name", "output filename for pressure realization: "};
const Item total_pressure_name{"total pressure file name",
                               "output filename for total pressure realization: "};
const Item velocity_names[3] = {
    {"x-velocity file name", "output filename for x-velocity realization: "},
    {"y-velocity file name", "output filename for y-velocity realization: "},
    {"z-velocity file name", "output filename for z-velocity realization: "},
};

void read_velocity_names(ItemSource &source, string *filename) {
    for (int axis = 0; axis < 3; ++axis) filename[4 + axis] = source.text(velocity_names[axis]);
}

// --- the files named by argv ---

const char *argument(string *argv, int index, const char *role) {
    if (argv == nullptr || argv[index] == nullptr) {
        Error("Missing command-line argument %d: the %s", index, role);
    }
    return argv[index];
}

// The program's own name, without the folders argv[0] may carry.
const char *program_name(const char *program) {
    const char *slash = std::strrchr(program, '/');
    return slash != nullptr ? slash + 1 : program;
}

ParameterFile open_argument(string *argv, int index, const char *role) {
    const char *program = argument(argv, 0, "program name");
    const char *path = argument(argv, index, role);
    std::FILE *stream = std::fopen(path, "r");
    if (stream == nullptr) {
        std::fflush(stdout);
        // The documented words, then the system's reason.
        std::fprintf(stderr, "%s :impossible d'ouvrir %s: %s\n", program, path, std::strerror(errno));
        std::exit(1);
    }
    return ParameterFile(stream, path, program_name(program));
}

void read_run_file(ParameterFile run, grid_mod &grid, string *filename, const RunTargets &options) {
    *options.Ksolver = run.integer({"run choice"});
    *options.genere = run.integer({"noise source"});
    *options.gwnwrite = run.integer({"noise writing"});
    if (*options.gwnwrite == 0) filename[0] = run.text(white_noise_name);
    if (options.format_file != nullptr) *options.format_file = run.integer({"file format"});
    if (options.Psolver != nullptr) *options.Psolver = run.integer({"placement mode"});
    read_grid(run, grid);
}

void read_covariance_file(ParameterFile covariance, const ParameterTargets &targets) {
    *targets.seed = covariance.integer({"seed"});
    read_structures(covariance, *targets.variogram);
    read_statistics(covariance, *targets.stat);
    targets.filename[1] = covariance.text(permeability_name);
}

void read_flow_file(ParameterFile flow, string *filename, pressure_mod &pression) {
    filename[2] = flow.text(pressure_name);
    filename[3] = flow.text(total_pressure_name);
    read_gradient(flow, pression);
    read_velocity_names(flow, filename);
    filename[7] = flow.text({"pressure difference file name"});
}

std::int64_t data_cell_count(const grid_mod &grid) {
    const std::int64_t cells = checked_cell_count(grid);
    if (cells < 0) {
        Error("A grid of %d x %d x %d cells cannot receive a data file", grid.NX, grid.NY, grid.NZ);
    }
    return cells;
}

enum class RunChoice { permeability = 0, flow_on_field = 1, permeability_then_flow = 2 };

// A data record gets its values and, so that it describes them, their count;
// its stage code is left as it was.
void give_values(realization_mod &record, double *values, const grid_mod &grid) {
    record.vector = values;
    record.n = static_cast<int>(data_cell_count(grid));
}

void read_data_files(string *argv, const ParameterTargets &targets, const RunTargets &run) {
    const bool noise_given = *run.genere == 1;
    switch (static_cast<RunChoice>(*run.Ksolver)) {
        case RunChoice::permeability:
            if (noise_given) {
                ParameterFile noise = open_argument(argv, 3, "white-noise file");
                give_values(*run.gwnoise, noise.values_blank_separated(data_cell_count(*targets.grid), ParameterFile::Rest::left), *targets.grid);
            }
            break;
        case RunChoice::flow_on_field: {
            read_flow_file(open_argument(argv, 3, "flow file"), targets.filename, *targets.pression);
            ParameterFile field = open_argument(argv, 4, "permeability file");
            give_values(*run.Kfield, field.values_one_per_line(data_cell_count(*targets.grid), ParameterFile::Rest::refused), *targets.grid);
            break;
        }
        case RunChoice::permeability_then_flow:
            read_flow_file(open_argument(argv, 3, "flow file"), targets.filename, *targets.pression);
            if (noise_given) {
                ParameterFile noise = open_argument(argv, 4, "white-noise file");
                give_values(*run.gwnoise, noise.values_one_per_line(data_cell_count(*targets.grid), ParameterFile::Rest::left), *targets.grid);
            }
            break;
    }
}

}  // namespace

void read_parameter_set(ItemSource &source, const ParameterTargets &targets) {
    *targets.seed = source.integer({"seed", "Starting seed (integer): "});
    read_grid(source, *targets.grid);
    targets.filename[0] = source.text(white_noise_name);
    read_structures(source, *targets.variogram);
    read_statistics(source, *targets.stat);
    targets.filename[1] = source.text(permeability_name);
    read_gradient(source, *targets.pression);
    targets.filename[2] = source.text(pressure_name);
    targets.filename[3] = source.text(total_pressure_name);
    read_velocity_names(source, targets.filename);
}

void read_run_files(string *argv, const ParameterTargets &targets, const RunTargets &run) {
    read_run_file(open_argument(argv, 1, "run file"), *targets.grid, targets.filename, run);
    read_covariance_file(open_argument(argv, 2, "covariance file"), targets);
    read_data_files(argv, targets, run);
}

}  // namespace zorvel
