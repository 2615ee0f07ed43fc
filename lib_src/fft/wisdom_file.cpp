#include "fft/wisdom_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvel {

namespace {

// Wisdom files are a few kilobytes; anything far larger is not one.
constexpr off_t kLargestWisdom = 64 << 20;

std::string sentence(const std::string &path, const char *what) { return path + " " + what; }

}  // namespace

std::string distrust(const struct stat &info, const std::string &path) {
    if (info.st_uid != ::geteuid()) return sentence(path, "belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return sentence(path, "is writable by group or others");
    return "";
}

std::string directory_of_file(const std::string &file) {
    const std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// The directory itself may be reached through a link (a home or cache moved
// elsewhere): what counts is the directory the link leads to.
std::string distrust_directory(const std::string &file, bool &exists) {
    const std::string directory = directory_of_file(file);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    exists = fd >= 0 || errno != ENOENT;
    if (fd < 0) return exists ? sentence(directory, "cannot be opened as a directory") : "";
    struct stat info;
    const bool stated = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!stated) return sentence(directory, "cannot be examined");
    return distrust(info, directory);
}

int open_entry(const std::string &path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

WisdomRead read_wisdom_file(const std::string &path, std::string &text, std::string &why) {
    text.clear();
    why.clear();
    const int fd = open_entry(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return WisdomRead::kMissing;
        // O_NOFOLLOW's refusal of a link (FreeBSD says EMLINK).
        if (errno == ELOOP || errno == EMLINK) {
            why = sentence(path, "is a symbolic link, not a regular file");
            return WisdomRead::kNotRegular;
        }
        why = sentence(path, "cannot be opened: ") + std::strerror(errno);
        return WisdomRead::kUnreadable;
    }
    struct stat info;
    WisdomRead result = WisdomRead::kRead;
    if (::fstat(fd, &info) != 0) {
        why = sentence(path, "cannot be examined");
        result = WisdomRead::kUnreadable;
    } else if (!S_ISREG(info.st_mode)) {
        why = sentence(path, "is not a regular file");
        result = WisdomRead::kNotRegular;
    } else if (!(why = distrust(info, path)).empty()) {
        result = WisdomRead::kUntrusted;
    } else if (info.st_size > kLargestWisdom) {
        why = sentence(path, "is far too large to be FFTW wisdom");
        result = WisdomRead::kUnreadable;
    }
    char buffer[1 << 14];
    while (result == WisdomRead::kRead) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got < 0) {
            why = sentence(path, "cannot be read: ") + std::strerror(errno);
            result = WisdomRead::kUnreadable;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
            if (static_cast<off_t>(text.size()) > kLargestWisdom) {  // grew while read
                why = sentence(path, "is far too large to be FFTW wisdom");
                result = WisdomRead::kUnreadable;
            }
        }
    }
    ::close(fd);
    if (result != WisdomRead::kRead) text.clear();
    return result;
}

}  // namespace zorvel
