#pragma once
// IShellWindow: what the program shell (TPlayerShell) needs of the main
// window. The shell keeps the logic (start-up, profiles, commands, messages,
// shutdown); the window shows it and owns the widgets: the playlist pages,
// the zones, the menus, the volume slider, the caption and the placement.
//
// The page methods, the profile menu, bringing the window to the front and
// the now-playing bar's fade and mix markers are the window's to serve;
// every other method has a harmless default, so a window implements what it
// shows. The player's window is TForm1 (mainwindow/plmain.h); the shell's
// tests use a bare one (shell/tests/bare_mainform.h) with only the playlist
// pages, the event log and a status bar. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

namespace kx {

class IPlayoutHost;
class TKxListModel;
class TPlaylistTabs;
class TProfileStd;

class IShellWindow {
public:
    virtual ~IShellWindow() = default;

    // ---- Playlist tabs (pcPlaylist): page i belongs to profile playlist tab i
    virtual int PageCount() const = 0;
    // The list of page i when the page holds a list view, else null.
    virtual TKxListModel* PageList(int index) const = 0;
    // Rebuilds the pages from the profile's playlist tabs (LoadPlaylistTabs).
    virtual void LoadPlaylistTabs(const TPlaylistTabs& tabs) = 0;
    // The page shown now (its list is LV), -1 none; and showing one.
    virtual int ActivePageIndex() const = 0;
    virtual void SetActivePage(int index) { (void)index; }
    // The page whose list plays now (its tab shows it), -1 none.
    virtual void MarkPlayingPage(int index) { (void)index; }
    virtual void RepaintList(TKxListModel* list) { (void)list; }

    // ---- Lists of the window that are not playlists
    virtual TKxListModel* LogList() { return nullptr; }      // lvReport
    virtual TKxListModel* ScheduleList() { return nullptr; } // sdlist

    // ---- Zones 2, 3 and D (LoadZoneTabs / the zone savers and loaders)
    virtual void LoadZoneTabs(bool afterInitDone) { (void)afterInitDone; }
    virtual void SaveZones(TProfileStd& profile) { (void)profile; }
    virtual void LoadZoneContents(const TProfileStd& profile) { (void)profile; }
    // The after-start-up pass: the zones' folder trees and web pages.
    virtual void AfterStartZones() {}
    // The shutdown closes the zone window (when shown) without asking.
    virtual void CloseZoneWindow() {}
    // The shutdown closes the notes window, which saves its note.
    virtual void CloseNotesWindow() {}

    // ---- The window's keys of the profile
    // Copies the window's state (placement, columns, buttons, options) into
    // the profile before it is written (SaveProfile).
    virtual void StoreWindowState(TProfileStd& profile) { (void)profile; }
    // Applies the profile's window keys after a load (LoadProfile).
    virtual void ApplyWindowState(const TProfileStd& profile) { (void)profile; }
    // The deferred part of a load (message 0x80D1).
    virtual void DeferredProfileUI(const TProfileStd& profile) { (void)profile; }
    // The load-profile menu (mLoadProfile): one item per name; item i
    // loads the shell's profile i (m_loadprf). Enabled when it has items.
    virtual void SetProfileMenu(const QStringList& names) = 0;

    // ---- Caption, status, translation
    virtual void Set_Caption(const QString& caption) { (void)caption; }
    virtual void UpdateStatusDisplay() {}
    virtual void TranslateForm() {}
    // Fills the Language menu with the program folder's languages (once,
    // at start-up).
    virtual void BuildLanguageMenu() {}

    // ---- Volume slider tbVol (0 … 1000)
    virtual int VolumePosition() const { return FVolume; }
    virtual void SetVolumePosition(int position) { FVolume = position; }
    // Applies the main volume of a slider position to the outputs (with the
    // window's mute and monitor-mute buttons); false: the shell sets every
    // output to (position + 1) div 10.
    virtual bool ApplyMainVolume(int position) {
        (void)position;
        return false;
    }

    // ---- The main timer (100 ms): the window's steps for ticks tenths of a
    // second; returns the interval (ms) the window wants for the next tick
    // (100 while something plays or flashes, more while the window only
    // waits), or 0: the shell saves the resume state every 100th tick itself.
    virtual int MainTimerTick(int ticks) {
        (void)ticks;
        return 0;
    }

    // ---- What the play-next engine shows (now-playing, last-played and
    // next-track bars, intro countdown, silence-detector timer, tray hint):
    // the shell forwards those calls of IPlayoutHost here. Null: not shown.
    virtual IPlayoutHost* PlayoutDisplay() { return nullptr; }

    // ---- Start-up, placement and shutdown
    virtual void ShowLoadingCover(bool shown) { (void)shown; } // pnLoading
    virtual void ShowContent() {}                              // Panel24
    virtual void FocusShownList() {}
    virtual void ScrollLogToEnd() {}
    virtual void Minimize() {}
    virtual bool IsMinimized() const { return false; }
    virtual void RestoreMainWindow() {}
    // Raises the main window and makes it the active one (restored first
    // when minimised).
    virtual void BringToFront() = 0;
    // The now-playing bar's fade-out and mix markers (ms before the end) of
    // the playing item changed; the bar is redrawn.
    virtual void SetNowPlayingFadeMix(int fadeOutMs, int mixMs) = 0;
    virtual void SetInputEnabled(bool enabled) { (void)enabled; }
    // The control panel's height (pnControl), for the WM_SIZE rule.
    // Message 0x80E2 after the left panel was resized: the left panel
    // narrowed when the window became too narrow, room kept below the
    // control panel.
    virtual void CheckControlPanel() {}
    virtual int ControlPanelHeight() const { return 0; }
    virtual void SetControlPanelHeight(int height) { (void)height; }

    // ---- Application events (TApplicationEvents)
    // Every image button recomputes its mouse-over state from the cursor.
    virtual void RefreshImageButtons() {}
    // The on-air label lbOnAir: its width (0 hides it) and its background
    // and text colours (0xRRGGBB).
    virtual int OnAirLabelWidth() const { return FOnAirWidth; }
    virtual void SetOnAirLabelWidth(int width) { FOnAirWidth = width; }
    virtual void SetOnAirLabelColors(uint32_t background, uint32_t text) {
        (void)background;
        (void)text;
    }
    // Recomputes the statistics line of the shown playlist.
    virtual void UpdatePlaylistStats() {}
    // Right-aligns the main-menu items "User" and the update notice.
    virtual void RightAlignMenuItems() {}
    // The text of a status-bar panel (StatusBar1).
    virtual void SetStatusPanelText(int panel, const QString& text) {
        (void)panel;
        (void)text;
    }

    // ---- Commands the shell runs on the window
    virtual void Lock() {}            // Lock1, message 0x80CC
    virtual void ApplyUserRights() {} // message 0x80CB
    virtual void OpenSettingsWindow(int page) { (void)page; }
    virtual void ToggleFullScreen() {} // Fullscreen1
    virtual void SetBroadcastButton(bool down) { (void)down; }
    virtual void UpdateStreamArchiveButton() {}
    virtual void UpdateDeviceButtons() {}

private:
    int FVolume = 1000;
    int FOnAirWidth = 0;
};

} // namespace kx
