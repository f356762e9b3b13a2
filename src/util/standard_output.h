#ifndef INFPSM_UTIL_STANDARD_OUTPUT_H
#define INFPSM_UTIL_STANDARD_OUTPUT_H

#include <string>

// Flushes std::cout and stdout. Returns 0 when everything written to them
// arrived, otherwise the errno that says why not (EIO when none does). A
// write that failed earlier leaves the stream bad; flushing again still
// tells why when the cause persists (a full disk).
int StandardOutputError();

// StandardOutputError as the libraries report errors: false, with
// "standard output: cannot write: REASON" in error, when anything written
// to standard output was lost. Every program's text on standard output is
// its result, so losing it fails the program with kExitBadOutput.
bool StandardOutputWritten(std::string& error);

#endif
