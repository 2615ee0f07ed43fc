// How the library reports trouble that does not end the process.
#pragma once

namespace zorvel {

// Writes a documented message to standard output exactly as given (the caller
// includes any line end the message has) and flushes, so that it appears in
// order with what follows on either stream.
void print_message(const char *text);

// One line on standard error for a file that could not be opened:
// "zorvel: cannot open <file> for <purpose>".
void report_unopenable(const char *filename, const char *purpose);

}  // namespace zorvel
