#include "platform/system/kx_crash.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace kx::sys {

namespace {

// Everything the handler reads is prepared here beforehand: it is the
// process's crash state and lives as long as the process.
constexpr size_t kTextMax = 4096;
constexpr size_t kStyleMax = 512;
constexpr int kMaxFrames = 64;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

char gPathPrefix[kTextMax];  // "<folder>/bugreport_"
char gProgramLine[kTextMax]; // "program            : ..." + '\n'
char gExtraLines[kTextMax];  // further header lines, each ending in '\n'
long gUtcOffset = 0;         // local time - UTC in seconds, taken at installation
std::atomic<bool> gWatchdog{false};

// Two buffers for the style name: a setter fills the idle one and flips the
// index, so the handler never reads a half-written name.
char gStyle[2][kStyleMax];
std::atomic<int> gStyleIndex{0};
std::mutex gStyleMutex;

char gWhat[kTextMax]; // the uncaught exception's message
std::atomic<bool> gHaveWhat{false};

std::atomic<pid_t> gReporter{0}; // the thread writing a report

char gReport[64 * 1024];
size_t gLength = 0;

void CopyText(char* to, size_t size, const QByteArray& from) {
    const size_t n = std::min(size - 1, size_t(from.size()));
    std::memcpy(to, from.constData(), n);
    to[n] = '\0';
}

QByteArray Label(const char* name) {
    // A label left-justified in 19 characters, then ": ".
    return QByteArray(name).leftJustified(19, ' ') + ": ";
}

// Appending to the report without allocating or locking.
void Put(const char* s) {
    while (*s && gLength < sizeof gReport - 1) gReport[gLength++] = *s++;
}
void PutChar(char c) {
    if (gLength < sizeof gReport - 1) gReport[gLength++] = c;
}
void PutDec(uint64_t v, int width = 0) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < width; ++i) PutChar('0');
    while (n) PutChar(buf[--n]);
}
void PutHex(uintptr_t v) {
    char buf[20];
    int n = 0;
    do {
        buf[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    Put("0x");
    while (n) PutChar(buf[--n]);
}
void PutLabel(const char* name) {
    Put(name);
    for (size_t i = std::strlen(name); i < 19; ++i) PutChar(' ');
    Put(": ");
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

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

TLocalTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t t = int64_t(ts.tv_sec) + gUtcOffset;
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

uintptr_t FaultingPc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

// Looks the function holding addr up in the symbol table of the module's
// file (a program built without exported symbols still names its own
// functions this way). Reads with pread into static buffers: nothing is
// allocated. False when the file has no such table or no symbol fits.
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
        static ElfW(Sym) chunk[4096];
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

void PutBacktrace(void* context) {
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    // Frames before the interrupted code belong to the handler itself.
    int first = 0;
    const uintptr_t pc = FaultingPc(context);
    for (int i = 0; i < n && pc; ++i) {
        if (uintptr_t(frames[i]) == pc) {
            first = i;
            break;
        }
    }
    Put("\nbacktrace:\n");
    for (int i = first; i < n; ++i) {
        const uintptr_t addr = uintptr_t(frames[i]);
        // Return addresses point after the call; look up the call itself.
        const uintptr_t look = (i == first && pc) ? addr : addr - 1;
        Put("  #");
        PutDec(uint64_t(i - first), 2);
        Put(" ");
        PutHex(addr);
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(look), &info) && info.dli_fname) {
            Put(" ");
            Put(info.dli_fname);
            Put(" + ");
            PutHex(addr - uintptr_t(info.dli_fbase));
            static char symbol[1024];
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

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

// Opens a new report file named after the time; a report of the same second
// is never overwritten (a suffix is added instead). -1 when none can be made.
int OpenReport(const TLocalTime& t) {
    char path[kTextMax + 64];
    for (int attempt = 0; attempt < 10; ++attempt) {
        size_t len = 0;
        auto add = [&](const char* s) {
            while (*s && len < sizeof path - 1) path[len++] = *s++;
        };
        auto addDec = [&](uint64_t v, int width) {
            char buf[24];
            int k = 0;
            do {
                buf[k++] = char('0' + v % 10);
                v /= 10;
            } while (v);
            for (int i = k; i < width; ++i) add("0");
            while (k && len < sizeof path - 1) path[len++] = buf[--k];
        };
        add(gPathPrefix);
        addDec(uint64_t(t.year), 4);
        addDec(t.month, 2);
        addDec(t.day, 2);
        add("-");
        addDec(t.hour, 2);
        addDec(t.minute, 2);
        addDec(t.second, 2);
        if (attempt > 0) {
            add("-");
            addDec(uint64_t(attempt + 1), 1);
        }
        add(".txt");
        path[len] = '\0';
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void BuildReport(int sig, const siginfo_t* info, void* context) {
    gLength = 0;
    const TLocalTime t = Now();
    PutLabel("date/time");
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
    PutChar('\n');
    Put(gProgramLine);
    PutLabel("style name");
    Put(gStyle[gStyleIndex.load(std::memory_order_acquire)]);
    PutChar('\n');
    PutLabel("process id");
    PutDec(uint64_t(getpid()));
    PutChar('\n');
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    PutLabel("thread");
    PutDec(uint64_t(syscall(SYS_gettid)));
    Put(" \"");
    Put(name);
    Put(getpid() == pid_t(syscall(SYS_gettid)) ? "\" (main thread)\n" : "\"\n");
    Put(gExtraLines);
    PutLabel("signal");
    Put(SignalName(sig));
    Put(", code ");
    if (info && info->si_code < 0) {
        PutChar('-');
        PutDec(uint64_t(-int64_t(info->si_code)));
    } else {
        PutDec(info ? uint64_t(info->si_code) : 0);
    }
    PutChar('\n');
    if (info && info->si_code <= 0) {
        // Sent by a process (kill, abort), not raised by a fault.
        PutLabel("sent by process");
        PutDec(uint64_t(info->si_pid));
        PutChar('\n');
    } else if (info) {
        PutLabel("fault address");
        PutHex(uintptr_t(info->si_addr));
        PutChar('\n');
    }
    if (gHaveWhat.load(std::memory_order_acquire)) {
        PutLabel("exception message");
        Put(gWhat);
        PutChar('\n');
    }
    if (gWatchdog.load(std::memory_order_relaxed)) Put("Program will be restarted because of fatal error.\n");
    PutBacktrace(context);
    gReport[gLength] = '\0';
}

void OnCrashSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const pid_t self = pid_t(syscall(SYS_gettid));
    pid_t none = 0;
    if (!gReporter.compare_exchange_strong(none, self)) {
        // Another thread is writing its report and will end the process;
        // this one waits for that (the same thread here cannot write twice).
        if (none != self)
            for (;;) pause();
    } else {
        BuildReport(sig, info, context);
        const int fd = OpenReport(Now());
        if (fd >= 0) {
            WriteAll(fd, gReport, gLength);
            fsync(fd);
            ::close(fd);
        }
        WriteAll(STDERR_FILENO, gReport, gLength);
    }
    // End by the signal's default action: raised again while it is blocked,
    // then unblocked so that it is delivered here and now.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    syscall(SYS_tgkill, getpid(), self, sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    errno = savedErrno;
    _exit(128 + sig); // not reached
}

void OnTerminate() {
    // Not a signal context: the message can be taken with ordinary calls.
    QByteArray what = "terminate called without an active exception";
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = QByteArray("uncaught exception: ") + x.what();
        } catch (...) {
            what = "uncaught exception of unknown type";
        }
    }
    CopyText(gWhat, sizeof gWhat, what.replace('\n', ' '));
    gHaveWhat.store(true, std::memory_order_release);
    std::abort();
}

struct TAltStack {
    std::unique_ptr<char[]> memory;
    ~TAltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
};

} // namespace

void PrepareCrashStackForThread() {
    thread_local TAltStack stack;
    if (stack.memory) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
        return; // the thread has one of its own (e.g. from a sanitizer)
    auto memory = std::make_unique<char[]>(kAltStackSize);
    stack_t ss{};
    ss.ss_sp = memory.get();
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) == 0) stack.memory = std::move(memory);
}

void SetCrashStyleName(const QString& name) {
    const std::lock_guard lock(gStyleMutex);
    const int next = 1 - gStyleIndex.load(std::memory_order_relaxed);
    CopyText(gStyle[next], kStyleMax, name.toUtf8().replace('\n', ' '));
    gStyleIndex.store(next, std::memory_order_release);
}

void SetCrashWatchdog(bool on) {
    gWatchdog.store(on, std::memory_order_relaxed);
}

void InstallCrashHandler(const TCrashSetup& setup) {
    QString folder = setup.reportFolder;
    if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
    CopyText(gPathPrefix, sizeof gPathPrefix, QFile::encodeName(folder + QStringLiteral("bugreport_")));
    CopyText(gProgramLine, sizeof gProgramLine, Label("program") + setup.programLine.toUtf8() + '\n');
    QByteArray extra;
    for (const QString& line : setup.extraLines) extra += line.toUtf8().replace('\n', ' ') + '\n';
    CopyText(gExtraLines, sizeof gExtraLines, extra);
    SetCrashStyleName(setup.styleName);
    SetCrashWatchdog(setup.watchdog);

    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    gUtcOffset = local.tm_gmtoff;

    // The first backtrace() loads the unwinder; that must not happen inside
    // the handler.
    void* warm[2];
    backtrace(warm, 2);

    PrepareCrashStackForThread();
    struct sigaction sa{};
    sa.sa_sigaction = OnCrashSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // While one report is written, a second fault of the same thread ends
    // the process at once instead of running the handler again.
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
    std::set_terminate(OnTerminate);
}

} // namespace kx::sys
