// Putting a complete file in place of a name, for kovrant's GIF and
// maketmp's .tmp picture alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

constexpr int16_t outputok = 0;
constexpr int16_t outputopenfailed = 1;    // the name cannot be written: errno says why
constexpr int16_t outputwritefailed = 2;   // the bytes could not all be stored: errno says why

// Writes size bytes to the file that name names, its links followed, the
// name walked from the folder start (AT_FDCWD: the working folder) as
// findplace (paths.h) walks it.  Either the file ends up holding exactly
// those bytes, or every existing file is left as it was (a file written in
// place is left cut short; the result says so all the same).  input, when
// not null, is a file the output must never be.  Another user's named pipe
// or regular file in a sticky folder that others may write is refused, as
// the kernel's protected_fifos and protected_regular rules have it at their
// strictest (EACCES).  prefix names the temporary file made beside the
// output (".kovrant"), which never outlives the call, nor a signal during
// it that ends the program by default (but SIGKILL); the program's other
// threads keep those signals blocked.
int16_t putoutputat(int start, const char *name, const uint8_t *bytes, size_t size, const struct stat *input,
                    const char *prefix);

// The same from the working folder.
int16_t putoutput(const char *name, const uint8_t *bytes, size_t size, const struct stat *input,
                  const char *prefix);

// Writes all size bytes to fd, through short writes and interruptions.
bool writeall(int fd, const uint8_t *bytes, size_t size);
