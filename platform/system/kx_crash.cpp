#include "platform/system/kx_crash.h"

#include "platform/system/kx_backtrace.h"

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

void CopyText(char* to, size_t size, const QByteArray& from) {
    const size_t n = std::min(size - 1, size_t(from.size()));
    std::memcpy(to, from.constData(), n);
    to[n] = '\0';
}

QByteArray Label(const char* name) {
    // A label left-justified in 19 characters, then ": ".
    return QByteArray(name).leftJustified(19, ' ') + ": ";
}

TSafeText gText(gReport, sizeof gReport);
TSafeText& Report() {
    return gText;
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

void PutBacktrace(TSafeText& r, void* context) {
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
    r.Put("\nbacktrace:\n");
    r.PutFrames(frames + first, n - first, pc != 0);
}

// The lines every report starts with: time, program, style, process and
// the thread that runs this.
void PutHeader(TSafeText& r) {
    r.PutLabel("date/time");
    r.PutDateTime(gUtcOffset);
    r.PutChar('\n');
    r.Put(gProgramLine);
    r.PutLabel("style name");
    r.Put(gStyle[gStyleIndex.load(std::memory_order_acquire)]);
    r.PutChar('\n');
    r.PutLabel("process id");
    r.PutDec(uint64_t(getpid()));
    r.PutChar('\n');
}

void BuildReport(int sig, const siginfo_t* info, void* context) {
    TSafeText& r = Report();
    r.Clear();
    PutHeader(r);
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    r.PutLabel("thread");
    r.PutDec(uint64_t(syscall(SYS_gettid)));
    r.Put(" \"");
    r.Put(name);
    r.Put(getpid() == pid_t(syscall(SYS_gettid)) ? "\" (main thread)\n" : "\"\n");
    r.Put(gExtraLines);
    r.PutLabel("signal");
    r.Put(SignalName(sig));
    r.Put(", code ");
    if (info && info->si_code < 0) {
        r.PutChar('-');
        r.PutDec(uint64_t(-int64_t(info->si_code)));
    } else {
        r.PutDec(info ? uint64_t(info->si_code) : 0);
    }
    r.PutChar('\n');
    if (info && info->si_code <= 0) {
        // Sent by a process (kill, abort), not raised by a fault.
        r.PutLabel("sent by process");
        r.PutDec(uint64_t(info->si_pid));
        r.PutChar('\n');
    } else if (info) {
        r.PutLabel("fault address");
        r.PutHex(uintptr_t(info->si_addr));
        r.PutChar('\n');
    }
    if (gHaveWhat.load(std::memory_order_acquire)) {
        r.PutLabel("exception message");
        r.Put(gWhat);
        r.PutChar('\n');
    }
    if (gWatchdog.load(std::memory_order_relaxed)) r.Put("Program will be restarted because of fatal error.\n");
    PutBacktrace(r, context);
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
        const TSafeText& r = Report();
        const int fd = OpenTimedReport(gPathPrefix, gUtcOffset);
        if (fd >= 0) {
            WriteAllSafe(fd, r.Data(), r.Length());
            fsync(fd);
            ::close(fd);
        }
        WriteAllSafe(STDERR_FILENO, r.Data(), r.Length());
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

void PutCrashReportHeader(TSafeText& text) {
    PutHeader(text);
}

void PutCrashReportExtraLines(TSafeText& text) {
    text.Put(gExtraLines);
}

int OpenCrashReportFile() {
    return gPathPrefix[0] ? OpenTimedReport(gPathPrefix, gUtcOffset) : -1;
}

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
