#include "util/report.h"

#include <cstdio>

namespace zorvel {

void print_message(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void report_unopenable(const char *filename, const char *purpose) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorvel: cannot open %s for %s\n", filename ? filename : "(null)",
                 purpose);
}

}  // namespace zorvel
