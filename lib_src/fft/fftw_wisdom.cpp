#include "fft/fftw_wisdom.h"

#ifdef ZORVEL_HAVE_FFTW

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <fftw3.h>

#include "base/environment.h"

namespace zorvel {

namespace {

// Wisdom files are a few kilobytes; anything far larger is not one.
constexpr off_t kLargestWisdom = 64 << 20;

struct Wisdom {
    bool resolved = false;
    bool loaded = false;    // the file was looked for
    bool measured = false;  // measured wisdom may be in the planner
    std::string last;       // the planner's wisdom as last read or written
    WisdomState state;
};

Wisdom &wisdom() {
    static Wisdom w;
    return w;
}

// "fftw-3.3.10-sse2-avx" -> "fftw-3.3.10-sse2-avx-double.wisdom": one file per
// version, build and precision (FFTW refuses wisdom of another anyway).
std::string file_name() {
    std::string name;
    for (const char *c = fftw_version; *c != '\0'; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '.' || *c == '-' || *c == '_';
        name.push_back(plain ? *c : '_');
    }
    return name + "-double.wisdom";
}

void resolve() {
    Wisdom &w = wisdom();
    if (w.resolved) return;
    w.resolved = true;
    const std::string location = wisdom_location();
    w.state.file = location.empty() || location.back() != '/' ? location : location + file_name();
}

void append_char(char c, void *text) { static_cast<std::string *>(text)->push_back(c); }

std::string planner_wisdom() {
    std::string text;
    fftw_export_wisdom(append_char, &text);
    return text;
}

// A wisdom text's lines, sorted: FFTW writes one solution a line, in the
// order of its hash table, which re-importing (around estimate plans) reshuffles.
std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// True when the planner holds no solution that `known` lacks: nothing was
// learnt, and the file is left as it is.
bool nothing_new(const std::string &own, const std::string &known) {
    if (own == known) return true;
    const std::vector<std::string> mine = sorted_lines(own), theirs = sorted_lines(known);
    return std::includes(theirs.begin(), theirs.end(), mine.begin(), mine.end());
}

// The whole of a regular file; false when it is missing or cannot be read.
bool read_file(const std::string &path, std::string &text, bool &missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestWisdom;
    text.clear();
    char buffer[1 << 14];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        ok = static_cast<off_t>(text.size()) <= kLargestWisdom;
    }
    ::close(fd);
    return ok;
}

bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The directory of the file and its missing parents, private to the user.
bool make_directories(const std::string &file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string directory = file.substr(0, slash);
    for (std::size_t at = directory.find('/', 1);; at = directory.find('/', at + 1)) {
        const std::string part = directory.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return true;
    }
}

// FFTW's wisdom, the file's first and the planner's own over it.
std::string merged_with_file(const std::string &own, const std::string &path) {
    std::string theirs;
    bool missing = false;
    if (!read_file(path, theirs, missing) || theirs.empty() || theirs == wisdom().last) return own;
    fftw_forget_wisdom();
    if (fftw_import_wisdom_from_string(theirs.c_str()) == 0) fftw_forget_wisdom();
    fftw_import_wisdom_from_string(own.c_str());
    return planner_wisdom();
}

// Written beside the file and renamed over it, holding the lock file, so that
// readers see the old wisdom or the new and writers take turns.
bool write_wisdom(const std::string &own, std::string &written) {
    const std::string &path = wisdom().state.file;
    if (!make_directories(path)) return false;
    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) {
            ::close(lock);
            return false;
        }
    written = merged_with_file(own, path);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    bool ok = fd >= 0;
    if (ok) {
        ok = write_all(fd, written) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) ::unlink(temporary.c_str());
    }
    ::close(lock);  // releases the lock
    return ok;
}

}  // namespace

void load_wisdom_once() {
    Wisdom &w = wisdom();
    resolve();
    if (w.loaded) return;
    w.loaded = true;
    // Estimate planning left its own choices in the planner: not worth keeping.
    fftw_forget_wisdom();
    w.measured = true;
    if (w.state.file.empty()) return;
    std::string text;
    bool missing = false;
    if (!read_file(w.state.file, text, missing)) {
        w.state.ignored = !missing;
        return;
    }
    if (fftw_import_wisdom_from_string(text.c_str()) == 0) {
        fftw_forget_wisdom();  // nothing half-read stays
        w.state.ignored = true;
        return;
    }
    w.state.read = true;
    w.last = planner_wisdom();
}

bool planner_holds_measured_wisdom() { return wisdom().measured; }

void save_new_wisdom() {
    Wisdom &w = wisdom();
    if (w.state.file.empty()) return;
    const std::string own = planner_wisdom();
    if (nothing_new(own, w.last)) return;
    std::string written;
    if (write_wisdom(own, written)) {
        w.state.saved = true;
        w.last = written;
    } else {
        w.state.failed = true;
        w.last = own;  // not tried again until there is more
    }
}

WisdomState wisdom_state() {
    resolve();
    return wisdom().state;
}

const char *wisdom_file() {
    resolve();
    return wisdom().state.file.c_str();  // set once, for the process
}

}  // namespace zorvel

#else

namespace zorvel {
void load_wisdom_once() {}
bool planner_holds_measured_wisdom() { return false; }
void save_new_wisdom() {}
WisdomState wisdom_state() { return {}; }
const char *wisdom_file() { return ""; }
}  // namespace zorvel

#endif
