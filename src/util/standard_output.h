#ifndef INFPSM_UTIL_STANDARD_OUTPUT_H
#define INFPSM_UTIL_STANDARD_OUTPUT_H

// Flushes std::cout and stdout. Returns 0 when everything written to them
// arrived, otherwise the errno that says why not (EIO when none does). A
// write that failed earlier leaves the stream bad; flushing again still
// tells why when the cause persists (a full disk).
int StandardOutputError();

#endif
