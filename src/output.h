// Putting a complete file in place of a name, for kovrant's GIF and
// maketmp's .tmp picture alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

constexpr int16_t outputok = 0;
constexpr int16_t outputopenfailed = 1;    // the name cannot be written: errno says why
constexpr int16_t outputwritefailed = 2;   // the bytes could not all be stored: errno says why

// Writes size bytes to the file that name names, its links followed.  Either
// the file ends up holding exactly those bytes, or every existing file is
// left as it was (a file written in place is left cut short; the result says
// so all the same).  input, when not null, is a file the output must never
// be.  prefix names the temporary file made beside the output (".kovrant"),
// which never outlives the call, nor SIGINT, SIGTERM or SIGHUP during it.
int16_t putoutput(const char *name, const uint8_t *bytes, size_t size, const struct stat *input,
                  const char *prefix);

// Writes all size bytes to fd, through short writes and interruptions.
bool writeall(int fd, const uint8_t *bytes, size_t size);
