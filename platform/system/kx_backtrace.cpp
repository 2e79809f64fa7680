#include "platform/system/kx_backtrace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace kx::sys {

namespace {

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

struct TLocalTime {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

TLocalTime Now(long utcOffset) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t t = int64_t(ts.tv_sec) + utcOffset;
    int64_t days = t / 86400;
    int64_t secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    TLocalTime r{};
    CivilFromDays(days, &r.year, &r.month, &r.day);
    r.hour = unsigned(secs / 3600);
    r.minute = unsigned(secs / 60 % 60);
    r.second = unsigned(secs % 60);
    return r;
}

// Looks the function holding addr up in the symbol table of the module's
// file (a program built without exported symbols still names its own
// functions this way). Reads with pread into buffers on the stack: nothing
// is allocated. False when the file has no such table or no symbol fits.
bool FileSymbol(const char* file, uintptr_t addr, uintptr_t base, char* name, size_t nameSize,
                uintptr_t* start) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    ElfW(Ehdr) eh{};
    if (pread(fd, &eh, sizeof eh, 0) == ssize_t(sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
        eh.e_shentsize == sizeof(ElfW(Shdr))) {
        const uintptr_t target = eh.e_type == ET_DYN ? addr - base : addr;
        ElfW(Shdr) symtab{}, strtab{};
        bool haveTable = false;
        for (unsigned i = 0; i < eh.e_shnum && !haveTable; ++i) {
            ElfW(Shdr) sh{};
            if (pread(fd, &sh, sizeof sh, off_t(eh.e_shoff + i * sizeof sh)) != ssize_t(sizeof sh)) break;
            if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(ElfW(Sym))) continue;
            if (pread(fd, &strtab, sizeof strtab, off_t(eh.e_shoff + sh.sh_link * sizeof sh)) ==
                ssize_t(sizeof strtab)) {
                symtab = sh;
                haveTable = true;
            }
        }
        ElfW(Sym) chunk[256];
        const uint64_t count = haveTable ? symtab.sh_size / sizeof(ElfW(Sym)) : 0;
        for (uint64_t at = 0; at < count && !found;) {
            const uint64_t want = std::min<uint64_t>(count - at, std::size(chunk));
            const ssize_t got = pread(fd, chunk, want * sizeof(ElfW(Sym)), off_t(symtab.sh_offset + at * sizeof(ElfW(Sym))));
            if (got <= 0) break;
            const uint64_t n = uint64_t(got) / sizeof(ElfW(Sym));
            for (uint64_t k = 0; k < n; ++k) {
                const ElfW(Sym)& sym = chunk[k];
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0) continue;
                if (target < sym.st_value || target >= sym.st_value + std::max<uint64_t>(sym.st_size, 1)) continue;
                const ssize_t len = pread(fd, name, nameSize - 1, off_t(strtab.sh_offset + sym.st_name));
                if (len <= 0) continue;
                name[len] = '\0';
                *start = eh.e_type == ET_DYN ? base + sym.st_value : sym.st_value;
                found = name[0] != '\0';
                break;
            }
            at += n;
        }
    }
    ::close(fd);
    return found;
}

} // namespace

void TSafeText::Put(const char* s) {
    while (*s && FLength < FSize - 1) FBuf[FLength++] = *s++;
    FBuf[FLength] = '\0';
}

void TSafeText::PutChar(char c) {
    if (FLength < FSize - 1) FBuf[FLength++] = c;
    FBuf[FLength] = '\0';
}

void TSafeText::PutDec(uint64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < width; ++i) PutChar('0');
    while (n) PutChar(buf[--n]);
}

void TSafeText::PutHex(uintptr_t v) {
    char buf[20];
    int n = 0;
    do {
        buf[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    Put("0x");
    while (n) PutChar(buf[--n]);
}

void TSafeText::PutLabel(const char* name) {
    Put(name);
    for (size_t i = std::strlen(name); i < 19; ++i) PutChar(' ');
    Put(": ");
}

void TSafeText::PutDateTime(long utcOffset) {
    const TLocalTime t = Now(utcOffset);
    PutDec(uint64_t(t.year), 4);
    PutChar('-');
    PutDec(t.month, 2);
    PutChar('-');
    PutDec(t.day, 2);
    Put(", ");
    PutDec(t.hour, 2);
    PutChar(':');
    PutDec(t.minute, 2);
    PutChar(':');
    PutDec(t.second, 2);
}

void TSafeText::PutFrames(void* const* frames, int count, bool firstIsPc) {
    for (int i = 0; i < count; ++i) {
        const uintptr_t addr = uintptr_t(frames[i]);
        // Return addresses point after the call; look up the call itself.
        const uintptr_t look = (i == 0 && firstIsPc) ? addr : addr - 1;
        Put("  #");
        PutDec(uint64_t(i), 2);
        Put(" ");
        PutHex(addr);
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(look), &info) && info.dli_fname) {
            Put(" ");
            Put(info.dli_fname);
            Put(" + ");
            PutHex(addr - uintptr_t(info.dli_fbase));
            char symbol[1024];
            uintptr_t start = 0;
            if (FileSymbol(info.dli_fname, look, uintptr_t(info.dli_fbase), symbol, sizeof symbol, &start)) {
                Put(" ");
                Put(symbol);
                Put(" + ");
                PutHex(addr - start);
            } else if (info.dli_sname) {
                Put(" ");
                Put(info.dli_sname);
                Put(" + ");
                PutHex(addr - uintptr_t(info.dli_saddr));
            }
        }
        PutChar('\n');
    }
}

int OpenTimedReport(const char* prefix, long utcOffset) {
    const TLocalTime t = Now(utcOffset);
    for (int attempt = 0; attempt < 10; ++attempt) {
        char path[4096 + 64];
        TSafeText p(path, sizeof path);
        p.Put(prefix);
        p.PutDec(uint64_t(t.year), 4);
        p.PutDec(t.month, 2);
        p.PutDec(t.day, 2);
        p.PutChar('-');
        p.PutDec(t.hour, 2);
        p.PutDec(t.minute, 2);
        p.PutDec(t.second, 2);
        if (attempt > 0) {
            p.PutChar('-');
            p.PutDec(uint64_t(attempt + 1));
        }
        p.Put(".txt");
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void WriteAllSafe(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

} // namespace kx::sys
