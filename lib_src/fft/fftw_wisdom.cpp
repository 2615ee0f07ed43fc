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
#include "fft/wisdom_file.h"
#include "io/atomic_file.h"

namespace zorvel {

namespace {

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

// The first trouble met is the one told: the report says it once.
void note(const std::string &why) {
    if (wisdom().state.reason.empty()) wisdom().state.reason = why;
}

// The cache is off for the rest of the run: neither read nor written again.
void refuse(const std::string &why) {
    note(why + ": the wisdom cache is off for this run");
    wisdom().state.refused = true;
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

// The lock file beside the wisdom, created if missing: never through a link
// (a planted one would create a file wherever it points), and only a regular
// file of the user's own. Its descriptor, or -1 with the reason noted.
int open_lock(const std::string &path) {
    const std::string name = path + ".lock";
    const int lock = open_entry(name, O_RDWR | O_CREAT, 0600);
    if (lock < 0 && errno == ELOOP) {
        refuse(name + " is a symbolic link");
        return -1;
    }
    if (lock < 0) {
        note(name + " cannot be opened: the wisdom was not kept");
        return -1;
    }
    struct stat info;
    std::string why = ::fstat(lock, &info) != 0 ? name + " cannot be examined"
                      : !S_ISREG(info.st_mode) ? name + " is not a regular file"
                                               : distrust(info, name);
    if (!why.empty()) {
        ::close(lock);
        refuse(why);
        return -1;
    }
    return lock;
}

// `text` in a temporary file beside `path` (listed for the signal handlers
// that remove unfinished files), flushed, private, and renamed over it.
bool replace_file(const std::string &path, const std::string &text) {
    std::string temporary;
    int slot = -1;
    const int fd = create_temporary(path, temporary, slot);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (ok)
        flush_directory(path);
    else
        ::unlink(temporary.c_str());
    unlist(slot);
    return ok;
}

enum class Saved { kWritten, kUnchanged, kFailed };

// Written beside the file and renamed over it, holding the lock file, so that
// readers see the old wisdom or the new and writers take turns. The file's
// wisdom comes first and the planner's own over it; a file that would not
// change is left alone.
Saved write_wisdom(const std::string &own, std::string &written) {
    const std::string &path = wisdom().state.file;
    if (!make_directories(path)) {
        note(directory_of_file(path) + " cannot be made: the wisdom was not kept");
        return Saved::kFailed;
    }
    bool exists = false;
    const std::string untrusted = distrust_directory(path, exists);
    if (!untrusted.empty()) {
        refuse(untrusted);
        return Saved::kFailed;
    }
    const int lock = open_lock(path);
    if (lock < 0) return Saved::kFailed;
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) {
            ::close(lock);
            note(path + ".lock cannot be locked: the wisdom was not kept");
            return Saved::kFailed;
        }
    Saved saved = Saved::kWritten;
    std::string theirs, why;
    const WisdomRead found = read_wisdom_file(path, theirs, why);
    if (found == WisdomRead::kUntrusted) {
        refuse(why);
        saved = Saved::kFailed;
    } else if (found == WisdomRead::kNotRegular) {
        note(why + ": neither read nor replaced");
        saved = Saved::kFailed;
    } else {
        written = own;
        if (!theirs.empty() && theirs != wisdom().last) {
            fftw_forget_wisdom();
            if (fftw_import_wisdom_from_string(theirs.c_str()) == 0) fftw_forget_wisdom();
            fftw_import_wisdom_from_string(own.c_str());
            written = planner_wisdom();
        }
        if (found == WisdomRead::kRead && written == theirs) saved = Saved::kUnchanged;
    }
    if (saved == Saved::kWritten && !replace_file(path, written)) {
        note(path + " cannot be written: the wisdom was not kept");
        saved = Saved::kFailed;
    }
    ::close(lock);  // releases the lock
    return saved;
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
    bool exists = false;
    const std::string untrusted = distrust_directory(w.state.file, exists);
    if (!untrusted.empty()) return refuse(untrusted);
    if (!exists) return;
    std::string text, why;
    switch (read_wisdom_file(w.state.file, text, why)) {
    case WisdomRead::kMissing:
        return;
    case WisdomRead::kUntrusted:
        return refuse(why);
    case WisdomRead::kNotRegular:  // a FIFO or link of the user's making
        w.state.ignored = true;
        return note(why + ": neither read nor replaced");
    case WisdomRead::kUnreadable:
        w.state.ignored = true;
        return note(why + ": ignored");
    case WisdomRead::kRead:
        break;
    }
    if (fftw_import_wisdom_from_string(text.c_str()) == 0) {
        fftw_forget_wisdom();  // nothing half-read stays
        w.state.ignored = true;
        return note(w.state.file + " is not FFTW wisdom of this build: ignored");
    }
    w.state.read = true;
    w.last = planner_wisdom();
}

bool planner_holds_measured_wisdom() { return wisdom().measured; }

void save_new_wisdom() {
    Wisdom &w = wisdom();
    if (w.state.file.empty() || w.state.refused) return;
    const std::string own = planner_wisdom();
    if (nothing_new(own, w.last)) return;
    std::string written;
    switch (write_wisdom(own, written)) {
    case Saved::kWritten:
        w.state.saved = true;
        w.last = written;
        break;
    case Saved::kUnchanged:
        w.last = written;
        break;
    case Saved::kFailed:
        w.state.failed = true;
        w.last = own;  // not tried again until there is more
        break;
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
