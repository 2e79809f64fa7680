/*
 * Runs the Cuebench program for one audio file on its own thread and passes an edit back to the
 * main thread. StartSimple fills a new thread object from the registration kept in Simple(); other
 * callers fill the fields themselves. Execute then starts the process, waits for it and queues the
 * handler call.
 */
#include "library/thrd_cuebench.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "platform/system/kx_process.h"

namespace kx {

namespace {

// The main window and the last simple launch: process-wide, main thread.
struct TSimpleLaunch {
    QPointer<QObject> Window;
    std::function<int64_t()> Handle;
    TTrackEditedHandler Handler;
    QString LastFile;
};

TSimpleLaunch& Simple() {
    static TSimpleLaunch s;
    return s;
}

} // namespace

QStringList CuebenchCommand(const QString& programFolder, const QString& audioFile,
                            const QString& profileFile, int64_t replyHandle) {
    return {programFolder + QStringLiteral("Cuebench"), audioFile, QStringLiteral("--profile=") + profileFile,
            QStringLiteral("--handle=") + QString::number(replyHandle)};
}

TCuebenchLauncherThrd::TCuebenchLauncherThrd() : TThread("Cuebench") {
    FreeOnTerminate = true;
}

void TCuebenchLauncherThrd::SetMainWindow(QObject* window, std::function<int64_t()> handle,
                                          TTrackEditedHandler handler) {
    TSimpleLaunch& s = Simple();
    s.Window = window;
    // Without a window both callbacks are dropped, which also frees whatever they captured.
    s.Handle = window ? std::move(handle) : std::function<int64_t()>();
    s.Handler = window ? std::move(handler) : TTrackEditedHandler();
}

QString TCuebenchLauncherThrd::LastSimpleFile() {
    return Simple().LastFile;
}

void TCuebenchLauncherThrd::StartSimple(const QString& FN) {
    TSimpleLaunch& s = Simple();
    s.LastFile = FN;
    auto* t = new TCuebenchLauncherThrd; // frees itself when it has ended
    t->FN = FN;
    t->Prf = CurrentProfilePath();
    t->Idx = -2;
    t->Ref_Item = nullptr;
    t->Wnd = -1;
    t->Receiver = s.Window;
    t->OnTrackEdited = s.Handler;
    // The editor gets no handle; the main window hears of the change.
    t->FSimpleHandle = s.Window && s.Handle ? s.Handle() : 0;
    t->Start();
}

void TCuebenchLauncherThrd::Execute() {
    SetCurrentThreadName("Cuebench" + std::to_string(Idx));
    int64_t wnd = Wnd == -1 ? 0 : Wnd;
    const QStringList args = CuebenchCommand(ProgramFolder(), FN, Prf, wnd);
    // The arguments are already built, so this changes only the local value: the editor was given
    // 0, but the wnd == 0 test below must not discard a simple launch.
    if (wnd == 0 && !Ref_Item && Idx == -2) wnd = FSimpleHandle;

    sys::TSpawnOptions options;
    options.workDir = ProgramFolder();
    int code = 0;
    std::unique_ptr<sys::TChildProcess> child = sys::StartProcess(args, options, &code);
    if (!child) {
        ReportError(QStringLiteral("Unable to start Cuebench. Error code: %1").arg(code));
        return;
    }
    child->Wait();
    if (child->Signaled() || child->ExitCode() != 1 || wnd == 0 || !OnTrackEdited) return;
    // Copies the values instead of capturing this, because the thread object may have freed itself
    // before the call runs. The receiver is tested there, as it can vanish meanwhile.
    QueueInMainThread([receiver = Receiver, handler = OnTrackEdited, idx = Idx, ref = Ref_Item] {
        if (receiver) handler(idx, ref);
    });
}

} // namespace kx
