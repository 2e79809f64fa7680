#pragma once
// The track editor (the outside program "Cuebench" of the program folder)
// started for one file, waited for on a thread of its own. When the editor
// ends with exit code 1 it has changed the track: WM_TRACK_EDITED (Idx,
// Ref_Item) then reaches the caller's receiver as a queued call on the main
// thread, so the caller reads the row again. Several editors may run at once.
//
// The "handle" on the editor's command line is the reply endpoint id (the
// player's process id, negated when the editor may not step to other rows);
// 0 means none. A start failure goes to the event log through ReportError
// ("Unable to start Cuebench. Error code: %d" with errno); no message box is
// shown from the thread.

#include "toolkit/kx_threads.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>

namespace kx {

// The editor's argument list: program, file, "--profile=<profile>",
// "--handle=<reply handle>". Each reaches the program unchanged.
QStringList CuebenchCommand(const QString& programFolder, const QString& audioFile,
                            const QString& profileFile, int64_t replyHandle);

// The WM_TRACK_EDITED handler of a receiver: idx is the row index or -2 for
// a launch without a list, refItem the caller's row token, passed back
// unchanged (the launcher never reads it). Main thread.
using TTrackEditedHandler = std::function<void(int idx, const void* refItem)>;

class TCuebenchLauncherThrd final : public TThread {
public:
    // A thread that frees itself when it has ended. The caller fills the
    // fields and calls Start() (main thread).
    TCuebenchLauncherThrd();

    int64_t Wnd = -1;               // reply handle (endpoint id); -1: none given
    QString FN;                     // the audio file to edit
    int Idx = -2;                   // row index in the caller's list; -2: no list
    const void* Ref_Item = nullptr; // the caller's row, passed back unchanged
    QString Prf;                    // the running player's profile file
    // Where WM_TRACK_EDITED goes; nothing is delivered without a Receiver
    // or once it is gone.
    QPointer<QObject> Receiver;
    TTrackEditedHandler OnTrackEdited;

    // A launch for one file with no list: the file and the main window are
    // remembered, the editor gets the handle 0, and after exit code 1 the
    // main window's handler gets (-2, nullptr). Main thread.
    static void StartSimple(const QString& FN);

    // The main window: its reply handle (endpoint id, read at each simple
    // launch, since the endpoint may open later) and its handler of
    // WM_TRACK_EDITED for simple launches. A null window unregisters.
    // Main thread.
    static void SetMainWindow(QObject* window, std::function<int64_t()> handle, TTrackEditedHandler handler);
    // The file of the last simple launch. Main thread.
    static QString LastSimpleFile();

protected:
    void Execute() override;

private:
    int64_t FSimpleHandle = 0; // the main window's handle for a simple launch
};

} // namespace kx
