#pragma once
// Text of crash and freeze reports, written without allocating or locking,
// so that a signal handler may use it: a fixed buffer that text, numbers and
// backtrace frames are appended to, and the report file named after the
// local time. Used by the crash handler (kx_crash) and the freeze check
// (kx_freeze). Async-signal-safe, except where said.

#include <cstddef>
#include <cstdint>

namespace kx::sys {

// Appends to a caller's buffer; text past its end is dropped.
class TSafeText {
public:
    TSafeText(char* buffer, size_t size) : FBuf(buffer), FSize(size) { Clear(); }
    void Clear() {
        FLength = 0;
        FBuf[0] = '\0';
    }
    void Put(const char* s);
    void PutChar(char c);
    void PutDec(uint64_t v, int width = 0);
    void PutHex(uintptr_t v);
    // A label left-justified in 19 characters, then ": ".
    void PutLabel(const char* name);
    // Local date and time "yyyy-mm-dd, hh:nn:ss" with the given UTC offset.
    void PutDateTime(long utcOffset);
    // One line per frame: index, address, module + offset and the function
    // (from the module's symbol table, else its exported symbols). Frames
    // are return addresses, except the first when firstIsPc is true.
    void PutFrames(void* const* frames, int count, bool firstIsPc);
    const char* Data() const { return FBuf; }
    size_t Length() const { return FLength; }

private:
    char* FBuf;
    size_t FSize;
    size_t FLength = 0;
};

// Opens a new file "<prefix><yyyymmdd-hhnnss>.txt" for writing; a file of
// the same second is never overwritten (a suffix is added). -1 when none
// can be made.
int OpenTimedReport(const char* prefix, long utcOffset);
// Writes everything, retrying after interruptions; gives up on an error.
void WriteAllSafe(int fd, const char* data, size_t size);

} // namespace kx::sys
