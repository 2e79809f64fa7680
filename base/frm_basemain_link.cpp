// The library window's link to the player (export, scheduled library
// update) and to the track editor (start, step requests, end).
#include "base/base_link.h"
#include "base/frm_basemain.h"
#include "base/frm_scheduleupdate.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_taskbar.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QActionGroup>
#include <QtGui/QWindow>
#include <QtWidgets/QMenu>

namespace kx {

// Connects the library window with the player and the track editor. WndProc sorts incoming
// messages: editor steps and finished edits go to the two WM methods, which reread the affected
// row and repaint, and a restore request brings the window forward. In the other direction, the
// export, the scheduled update and the editor start go out with Endpoint, which may be null and is
// tested before use. The list selection ties both sides together, since a step moves it along with
// the editor.
int32_t TMainFrm::WndProc(const ipc::TIpcMessage& m) {
    if (m.CopyData) return 0;
    if (m.Msg == WM_CUEBENCH_STEP) {
        WMCuebenchStep(m.WParam, m.LParam);
        return 0;
    }
    if (m.Msg == WM_TRACK_EDITED) {
        WMTrackEdited(m.WParam);
        return 0;
    }
    // The player's library command while this library runs.
    if (m.Msg == WM_RESTORE_INSTANCE) {
        // Clears just the minimized bit, so a window that was maximized before comes back
        // maximized.
        if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
        // Asked of the window manager too: it may refuse Qt's request as
        // focus stealing while the player has the focus.
        if (QWindow* handle = windowHandle()) AskToActivate(handle);
        // A nonzero reply is given for this command alone; the other paths return 0.
        return 1;
    }
    return 0;
}

// The two checked menu actions map to 1 and 2, and 3 stands for neither being checked. The value
// goes unchanged to SendPlaylistToPlayer.
int TMainFrm::ExportPosition() const {
    if (Action(QStringLiteral("ToEnd1"))->isChecked()) return 1;
    if (Action(QStringLiteral("AfterPlaying1"))->isChecked()) return 2;
    return 3;
}

void TMainFrm::ExportClick() {
    const QString file = DBTempFileName();
    // The folder is created first because opening a file for writing does not create its
    // directories. The playlist must be on disk before the send, which passes no file name.
    QDir().mkpath(QFileInfo(file).absolutePath());
    WriteM3U(file);
    if (Endpoint) SendPlaylistToPlayer(*Endpoint, FCmd.PlWnd, ExportPosition());
}

void TMainFrm::ScheduleUpdateClick() {
    // The update command is built from the library's file name, so a library that was never saved
    // has nothing to refer to.
    if (FLib.BFName.isEmpty()) {
        FDialogs->Message(LangStr(36),
                          QStringLiteral("Library not saved"), TBaseAsk::Error);
        return;
    }
    TScheduleUpdateFrm dlg(FIni, this, WeekStartsMonday());
    dlg.Send = [this](const TScheduleUpdate& s, QString* error) -> int32_t {
        const QString cmd =
            LibraryUpdateCommand(LibraryUpdateName(FLib.BFName, MusicLibraryFolderPath()), s.Folders, error);
        // No command or no link gives 0 without sending anything; LibraryUpdateCommand receives
        // the error pointer to explain a failure.
        if (cmd.isEmpty() || !Endpoint) return 0;
        return SendLibraryUpdate(*Endpoint, FCmd.PlWnd, s.Days, s.Time, cmd);
    };
    dlg.Message = [this](const QString& text, const QString& caption, bool error) {
        FDialogs->Message(text, caption, error ? TBaseAsk::Error : TBaseAsk::Info);
    };
    dlg.exec();
}

bool TMainFrm::StartCuebenchForRow(int row) {
    const TBaseEntry* e = FLib.Row(row);
    if (!e) return false;
    const QString folder = CuebenchFolder.isEmpty() ? ProgramFolder() : CuebenchFolder;
    const QStringList args =
        BaseCuebenchArgs(folder, e->E.filename, FCmd.ProfileFile, Endpoint ? Endpoint->Id() : 0);
    // The row number travels with the start and comes back through the callback, so WMTrackEdited
    // knows which row to reread.
    if (!StartCuebench(args, row, this, [this](int r) { WMTrackEdited(r); })) return false;
    UpdateItemInfo(row);
    FList->viewport()->update();
    return true;
}

// The editor gets one answer per request while the link exists: the neighbouring file or
// WM_CUEBENCH_NOFILE. A step of 0, no selection, no target row or an oversized path all lead to
// the second.
void TMainFrm::WMCuebenchStep(int step, int32_t editor) {
    const int selected = FList->FirstSelected();
    bool sent = false;
    if (selected >= 0 && step != 0) {
        // Reread before moving on, since the editor may just have changed this track.
        UpdateItemInfo(selected);
        const int target = CuebenchStepTarget(selected, step, FLib.RowCount());
        if (target >= 0 && Endpoint) {
            // A path too long for the record is answered as no file.
            sent = CuebenchFileFits(FLib.Row(target)->E.filename);
            if (sent) {
                SendCuebenchFile(*Endpoint, editor, Endpoint->Id(), FLib.Row(target)->E.filename);
                // The selection moves only once a file was sent, so list and editor stay on the
                // same track.
                FList->SelectOnly(target);
                FList->MakeVisible(target);
            }
        }
    }
    if (!sent && Endpoint) Endpoint->Post(editor, WM_CUEBENCH_NOFILE, 0, 0);
    FList->viewport()->update();
}

void TMainFrm::WMTrackEdited(int row) {
    // The row number comes from outside and the list may have shrunk since, so it is checked
    // against the current rows.
    if (row < 0 || row >= FLib.RowCount()) return;
    UpdateItemInfo(row);
    FList->viewport()->update();
}

} // namespace kx
