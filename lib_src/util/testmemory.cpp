#include "toolsIO.h"
#include "util/report.h"

extern "C" void testmemory(double *realint) {
    if (realint == nullptr) zorvel::print_message("Testmemory:  No memory available \n");
}
