// Small helpers shared by the C++ tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "geostat.h"

namespace zorvel_test {

// A record that frees its vector at the end of the test.
struct OwnedRecord {
    realization_mod rec{0, 0, nullptr};
    OwnedRecord() = default;
    OwnedRecord(const OwnedRecord &) = delete;
    ~OwnedRecord() { std::free(rec.vector); }
    realization_mod *operator&() { return &rec; }
    realization_mod *operator->() { return &rec; }
};

// Each value on a line of its own, written with `format` (one conversion and
// the line end), as the library's text files hold them.
inline std::string lines_of(const std::vector<double> &values, const char *format) {
    std::string text;
    char line[64];
    for (double v : values) {
        std::snprintf(line, sizeof line, format, v);
        text += line;
    }
    return text;
}

inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `body` in a forked child with stdout and stderr captured to files.
struct ChildResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

inline ChildResult run_in_child(const std::function<void()> &body) {
    char out_name[] = "/tmp/zorvel_child_out_XXXXXX";
    char err_name[] = "/tmp/zorvel_child_err_XXXXXX";
    const int out_fd = mkstemp(out_name);
    const int err_fd = mkstemp(err_name);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_fd);
    close(err_fd);
    ChildResult result;
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    result.out = read_file(out_name);
    result.err = read_file(err_name);
    std::remove(out_name);
    std::remove(err_name);
    return result;
}

// A fresh temporary directory made the working directory for the test's life.
struct TempWorkDir {
    std::filesystem::path previous;
    std::filesystem::path path;
    TempWorkDir() {
        previous = std::filesystem::current_path();
        char name[] = "/tmp/zorvel_test_XXXXXX";
        path = mkdtemp(name);
        std::filesystem::current_path(path);
    }
    ~TempWorkDir() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace zorvel_test
