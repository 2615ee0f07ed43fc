// The wisdom cache's directory and files, trusted as ssh trusts its own: only
// when owned by the effective user and not writable by group or others, since
// whoever can write them chooses what the planner runs and where a lock file
// is created. Every entry is opened without following a link (a planted link
// cannot redirect a read or a created lock file) and without blocking (a FIFO
// at the path is seen for what it is, never waited on). Nothing here prints.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace zorvel {

// Why an entry of the cache may not be trusted: "" when it may. `path` names
// it in the sentence.
std::string distrust(const struct stat &info, const std::string &path);

// The directory holding `file` ("." for a bare name).
std::string directory_of_file(const std::string &file);

// Why the directory of `file` may not be trusted ("" when it may, or when it
// does not exist: `exists` tells which).
std::string distrust_directory(const std::string &file, bool &exists);

// `path` opened with O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC added to `flags`:
// its descriptor, or -1 with errno set (ELOOP for a link).
int open_entry(const std::string &path, int flags, mode_t mode = 0);

enum class WisdomRead {
    kRead,        // text holds the whole file
    kMissing,     // no entry at the path
    kNotRegular,  // a link, FIFO, directory or device: not opened for reading
    kUntrusted,   // another user's, or writable by group or others
    kUnreadable,  // cannot be opened or read, or far too large to be wisdom
};

// The whole of the wisdom file at `path`, or why not (`why`: a sentence naming
// the file, "" when read or missing).
WisdomRead read_wisdom_file(const std::string &path, std::string &text, std::string &why);

}  // namespace zorvel
