// FFTW wisdom of measured planning, kept in one file per FFTW version and
// precision (its place: base/environment.h, wisdom_location) and shared by the
// processes of one user.
//
// The file is read before the process's first measured planning and written
// after each measured planning that added to the planner's wisdom: merged with
// what other processes wrote meanwhile (this process's own choices win, so its
// later plans keep the algorithms of its earlier ones), into a temporary file
// renamed over the old one, under a lock file; a file that would not change is
// left alone. A missing, unreadable or foreign file is ignored (a link, FIFO or
// other entry that is no regular file is neither read nor replaced), and a file
// that cannot be written costs only the reuse. A directory, file or lock file
// that is another user's or writable by group or others turns the cache off for
// the run (fft/wisdom_file.h). Nothing here fails a plan or prints: the state
// says what happened, and why, once.
//
// Every function here runs with the planner lock held (fft/fftw_planner.h).
#pragma once

#include <string>

namespace zorvel {

struct WisdomState {
    std::string file;  // "" when off
    bool read = false, ignored = false, saved = false, failed = false;
    bool refused = false;  // the cache is off for the run: not the user's own, or writable by others
    std::string reason;    // the first trouble met, a sentence naming the file ("" when none)
};

// Before the first measured planning: the file's wisdom read in.
void load_wisdom_once();
// True once measured wisdom may be in the planner (read in or measured).
bool planner_holds_measured_wisdom();
// After a measured planning: the planner's wisdom written when it is new.
void save_new_wisdom();
// The file and what this process did with it (resolves the file's place).
WisdomState wisdom_state();
// The file's name, valid for the process.
const char *wisdom_file();

}  // namespace zorvel
