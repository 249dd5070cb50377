// The byte sink of writegif and the writer of writegifpicture as the gifout
// tests and the gifout fuzzer fake them: each keeps what it accepts, refuses
// its failat-th call (counting from 1; 0 never) with a code of the test's,
// and notes what a caller must never do: a call after the refusal, a byte
// outside 0..255, a write of nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace capture {
inline std::vector<uint8_t> written;
inline long calls = 0;
inline long failat = 0;
inline int16_t failcode = -4;
inline bool calledafterfailure = false;
inline bool badbyte = false;   // a value outside 0..255 was handed over

inline void reset(long fail = 0, int16_t code = -4)
{
    written.clear();
    calls = 0;
    failat = fail;
    failcode = code;
    calledafterfailure = false;
    badbyte = false;
}

inline int16_t sink(int16_t byte)
{
    calls++;
    if (byte < 0 || byte > 255)
        badbyte = true;
    if (failat && calls > failat)
        calledafterfailure = true;
    if (failat && calls >= failat)
        return failcode;
    written.push_back(uint8_t(byte));
    return 0;
}
}  // namespace capture

struct writerlog {
    std::vector<uint8_t> out;
    std::vector<size_t> sizes;   // of every call
    long failat = 0;
    int failcode = -4;           // gifwritefailed
    bool calledafterfailure = false;
    bool emptywrite = false;     // a call with no bytes
};

inline int logwriter(void *context, const uint8_t *data, size_t count)
{
    auto *log = static_cast<writerlog *>(context);
    if (count == 0)
        log->emptywrite = true;
    log->sizes.push_back(count);
    long call = long(log->sizes.size());
    if (log->failat && call > log->failat)
        log->calledafterfailure = true;
    if (log->failat && call >= log->failat)
        return log->failcode;
    log->out.insert(log->out.end(), data, data + count);
    return 0;
}
