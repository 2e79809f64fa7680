/*
 * Runs the generator from start-up to exit code: it parses the arguments, prepares settings and
 * tag storage, connects the main window to its log and message endpoint, and then works either
 * unattended or in an event loop.
 */
#include "listsmith/ls_program.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "library/TagEdit.h"
#include "listsmith/LSMMain.h"
#include "listsmith/frmLsmLog.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"

#include <QtCore/QFileInfo>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace kx {

int RunListsmith(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvalis"));
    QApplication::setApplicationDisplayName(QStringLiteral("Playlist Generator"));
    // The loop ends through OnClosed below, not because the last visible window went away.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    const TListsmithCommandLine command = ListsmithCommandLine(args.mid(1));

    TDataFolderSetup setup;
    setup.ProgramFolder = QApplication::applicationDirPath();
    setup.ExecutableName = QFileInfo(QApplication::applicationFilePath()).fileName();
    InitSettingsModule(setup);
    // Tags are read from the audio files themselves.
    TDatabaseParams params;
    params.Init();
    InitTrackInfoStorage(TAddInfoStorageType::aiAPE, params);
    ipc::UseToolkitMainThread();

    TListsmithWnd window(command, nullptr);
    TForm3 log;
    SetLogWindow(&log);
    window.SetLogWindow(&log);

    QString error;
    std::unique_ptr<ipc::TIpcEndpoint> endpoint = ConnectWindow(window, 0, &error);
    if (!endpoint) std::fprintf(stderr, "Listsmith: no message endpoint: %s\n", qPrintable(error));
    // QCoreApplication::exit has no effect before exec starts. If the window closes during
    // FormShow, this flag keeps the loop from starting and never ending.
    bool closed = false;
    window.OnClosed = [&closed] {
        closed = true;
        QCoreApplication::exit(0);
    };

    window.FormCreate();
    if (command.Unattended) {
        // No event loop follows here, so the exit code is read as soon as FormShow returns.
        window.FormShow();
    } else {
        // A window of fixed size, in the middle of the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window.move(screen->availableGeometry().center() - window.rect().center());
        window.show();
        window.FormShow();
        if (!closed) QApplication::exec();
    }
    // Released while the window it was connected to still exists.
    endpoint.reset();
    SetLogWindow(nullptr);
    CloseTrackInfoStorage();
    return window.ExitCode();
}

} // namespace kx
