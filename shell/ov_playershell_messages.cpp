// The main window's messages: one typed handler per number, for messages
// from inside the process and the few admitted from other programs.
#include "shell/ov_playershell.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "platform/ipc/kx_instance.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"

namespace kx {

// Dispatches on the number alone; what a handler returns is the answer to the sender. Most cases
// answer 0, which therefore does not tell a handled message from an unknown one. Messages from
// other programs arrive here only through HandleIpcMessage, which has checked their number first.
int32_t TPlayerShell::WndProc(uint32_t msg, int32_t wParam, int32_t lParam) {
    switch (msg) {
    case WM_SIZE:
        WMSize(wParam);
        return 0;
    case WM_ACTIVATE:
        return WMActivate() ? 1 : 0;
    case WM_QUERYENDSESSION:
        // Log-off or system shutdown: the program closes in order now;
        // refusing would only get it killed unsaved.
        FSessionEnding = true;
        CloseProgram();
        return 1;
    case WM_LOAD_PLAYLIST_FILE:
        WMLoadPlaylistFile(wParam, lParam);
        return 0;
    case WM_PING:
        return kPingAnswer;
    case WM_RESTORE_INSTANCE:
        WMRestoreInstance();
        return 0;
    case WM_ENCODER_CONNECT:
        Broadcast().EncoderConnect(wParam, lParam != 0 ? 1 : 0);
        return 0;
    case WM_PLAYLIST_REFRESH:
        // Any wParam other than 0 or 1 does nothing.
        if (wParam == 0 && FPL) FPL->UpdateNum(0);
        if (wParam == 1) Window().UpdatePlaylistStats();
        return 0;
    case WM_FILE_INFO_UPDATE:
    case WM_SAVE_PLAYED_TRACKS:
    case WM_START_NEXT_TIMER:
    case WM_TRACKLIST_READY:
    case WM_NEXT_TRACK_CHANGED:
    case WM_PLAYING_ITEM_INFO:
    case WM_SAVE_RESUME_STATE:
        // Without an engine these messages are dropped, and the answer is still 0.
        if (FEngine) FEngine->HandleMessage(msg, wParam, lParam);
        return 0;
    case WM_USER_CHANGED:
        Window().ApplyUserRights();
        return 0;
    case WM_LOCK_MAIN_WINDOW:
        Window().Lock();
        return 0;
    case WM_OPEN_DEVICE_SETTINGS:
        Window().OpenSettingsWindow(2);
        return 0;
    case WM_OVERLAY_FINISHED:
        RemoveFinishedOverlays();
        return 0;
    case WM_DEFERRED_PROFILE_UI:
        WMDeferredProfileUI();
        return 0;
    case WM_CUEBENCH_STEP:
        WMCuebenchStep(wParam, lParam);
        return 0;
    case WM_SAVE_PLAYLIST_WINDOW:
        WMSavePlaylistWindow();
        return 0;
    case WM_CHECK_CONTROL_PANEL:
        Window().CheckControlPanel();
        return 0;
    case WM_HEALTH_QUERY:
        return HealthFlag();
    default:
        // Numbers whose parameters are addresses (engine positions, log
        // texts, rows) never travel as numbers: inside the process they are
        // direct calls.
        return 0;
    }
}

// The admission check must stay first, because WndProc itself does not ask where a message came
// from. A copy-data record leaves for WMCopyData, which checks its code and size.
int32_t TPlayerShell::HandleIpcMessage(const ipc::TIpcMessage& m) {
    if (!IsAdmittedFromOtherProcess(m.Msg)) return 0;
    if (m.CopyData) return WMCopyData(m);
    if (m.Msg == WM_COPYDATA) return 0; // a copy-data number without its record
    return WndProc(m.Msg, m.WParam, m.LParam);
}

// On failure FEndpoint stays null, no alias is published and EndpointId answers 0. The handler
// captures this, so the endpoint must not outlive the shell.
bool TPlayerShell::OpenMessageEndpoint(QString* error) {
    FEndpoint = ipc::TIpcEndpoint::Open(
        0, [this](const ipc::TIpcMessage& m) { return HandleIpcMessage(m); }, error);
    if (!FEndpoint) return false;
    FAliasFolder = DataFolder();
    ipc::PublishDataFolderAlias(FAliasFolder, FEndpoint->Id());
    return true;
}

int32_t TPlayerShell::EndpointId() const {
    return FEndpoint ? FEndpoint->Id() : 0;
}

// ---------------------------------------------------------------- window states

void TPlayerShell::WMSize(int sizeKind) {
    if (!FInitialized) return;
    IShellWindow& w = Window();
    // sizeKind carries the Windows values: 0 restored, 1 minimized, 2 maximized. On a restore the
    // panel still has its maximized height, so that is stored before the normal one is applied.
    // With a normal height of 200 and a maximized one of 300, restoring stores 300 and sets 200;
    // maximizing again stores 200 and sets 300.
    if (sizeKind == 0 && !FAfterInitTimer->Enabled()) {
        FMaximizedCPHeight = w.ControlPanelHeight();
        if (FNormalCPHeight != -1) w.SetControlPanelHeight(FNormalCPHeight);
    }
    if (sizeKind == 2) {
        FNormalCPHeight = w.ControlPanelHeight();
        if (FMaximizedCPHeight != -1) w.SetControlPanelHeight(FMaximizedCPHeight);
    } else if (sizeKind == 1) {
        // -1 means no height is remembered, so the next change of state leaves the panel as it is.
        FMaximizedCPHeight = FNormalCPHeight = -1;
    }
}

// The first activation answers false and only sets the flag; later ones answer true.
bool TPlayerShell::WMActivate() {
    if (!FFirstActivateSkipped) {
        FFirstActivateSkipped = true;
        return false;
    }
    return true;
}

void TPlayerShell::WMRestoreInstance() {
    IShellWindow& w = Window();
    if (w.IsMinimized()) w.Minimize();
    w.RestoreMainWindow();
}

// ---------------------------------------------------------------- playlists from other programs

void TPlayerShell::WMLoadPlaylistFile(int32_t wParam, int32_t lParam) {
    if (!UAC().HasPerm(ucEditPlaylist, true)) return;
    TKxListModel* lv = LV();
    if (!lv || !FPL) return;
    // The undo step is taken before the list is cleared or filled, so it holds the rows as they
    // were.
    lv->AddUndo();
    if (wParam == 0) {
        const QString file = DataFolder() + QStringLiteral("Temp/Stack.m3u8");
        // lParam 0 replaces the list; any other value appends. The count is read after the
        // clearing, so the insert position fits both cases.
        if (lParam == 0) FPL->ClearPlaylistWindow(lv);
        AddFilesToListViewAt(lv, file, lv->Count(), 0);
        if (lv == LVM())
            FPL->UpdateOutTime();
        else
            FPL->UpdateStartTimeForTemp();
    } else if (wParam == 1) {
        const QString file = DataFolder() + QStringLiteral("Temp/DBTemp.m3u8");
        // The high word of lParam picks the insert position: 2 is after the marked row, 3 after
        // the first selected row, anything else the end. A 2 or 3 without such a row also falls
        // back to the end. For example, 0x00030000 gives code 3, and with row 4 selected the
        // insert starts at 5.
        const int code = (uint32_t(lParam) >> 16) & 0xFFFF;
        int pos = lv->Count();
        if (code == 2 && lv->iMarked() >= 0 && lv->iMarked() < lv->Count()) pos = lv->iMarked() + 1;
        const int selected = lv->FirstSelected();
        if (code == 3 && selected >= 0) pos = selected + 1;
        const int added = AddFilesToListViewAt(lv, file, pos, 0);
        FPL->UpdateOutTime();
        lv->Lock();
        // Inserting 3 rows at 5 makes 7 the last new row. It becomes the selection, so a following
        // insert with code 3 continues below it. When nothing was added, the selection is left
        // alone.
        const int last = pos + added - 1;
        if (code == 3 && selected >= 0 && added > 0 && last >= 0 && last < lv->Count()) lv->SelectOnly(last);
        lv->Unlock();
    }
}

void TPlayerShell::WMSavePlaylistWindow() {
    if (!LVM()) return;
    try {
        // This saves the list from LVM(), even when LV() returns another one. A standard exception
        // ends here as an error report and does not reach the message dispatch.
        SavePlaylistToM3U(DataFolder() + QStringLiteral("Temp/PlaylistWindow.m3u8"), *LVM(),
                          TPlaylistEncoding::UTF8, false, false);
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("Error loading playlist to Playlist Generator: ") +
                    QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- profile, second stage

void TPlayerShell::WMDeferredProfileUI() {
    // The window loads the auxiliary players and logs that step itself.
    Window().DeferredProfileUI(Profile());
    // The default user is logged in only where no login is required, and before the interface is
    // marked as initialized.
    if (!SystemIni().RequireLogin()) UAC().LoginDefaultUser();
    FUIInitialized = true;
}

} // namespace kx
