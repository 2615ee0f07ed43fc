// Drives code that reads standard input: a child process whose standard input
// is a pipe holding the given text, then its end.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "test_support.h"

namespace zorvel_test {

// The text must fit in a pipe's buffer (64 KiB on Linux), as test inputs do.
inline ChildResult run_with_input(const std::string &input, const std::function<void()> &body) {
    int fds[2];
    if (pipe(fds) != 0) return ChildResult{};
    const ssize_t written = write(fds[1], input.data(), input.size());
    close(fds[1]);
    if (written != static_cast<ssize_t>(input.size())) {
        close(fds[0]);
        return ChildResult{};
    }
    ChildResult result = run_in_child([&] {
        dup2(fds[0], 0);
        close(fds[0]);
        body();
    });
    close(fds[0]);
    return result;
}

}  // namespace zorvel_test
