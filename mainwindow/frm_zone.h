#pragma once
// TZoneFrm: the zone window, the "Additional" work zone D on a window of
// its own (an operator may put it on a second screen). One tab strip over
// one page control, worked through the shared TZoneHandler bound to zone D;
// its position is kept in section "OV.ZoneD" of the profile's ".notespos"
// file. Without the right to move the interface it can neither be closed
// (refusal message) nor moved (a window-manager move is undone), except by
// the shutdown, which sets Tag to 1 first. Keys typed in it reach the main
// window's hot keys (the main window's key filter serves this window too).
// Main thread only.

#include "mainwindow/ov_zoneui.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace kx {

class TKxPosSave;

class TZoneFrm : public QWidget {
    Q_OBJECT
public:
    // handler: the zones' command object; mainWindow: where the translated
    // captions of the shared menu items come from (may be null).
    TZoneFrm(TZoneHandler& handler, QWidget* mainWindow);
    ~TZoneFrm() override;

    QWidget* Panel14 = nullptr;
    TZoneArea* Zone = nullptr;         // rkSmartTabs3 over Panel25 with pcZone2
    std::unique_ptr<TZoneMenus> Menus; // pmZone and pmAddPlaylist2
    TKxPosSave* KxPosSave1 = nullptr;
    int Tag = 0;

    // RequestProfileSave of the program.
    std::function<void()> OnRequestSave;
    // FormClose: the main window unticks "Additional" and hides the window.
    std::function<void()> OnClosed;

    void Init();
    void Translate();
    void ChangeUIUserRights();
    bool PosHandlerEnabled() const { return FEnablePosHandler; }
    // The ".notespos" file of the current profile.
    static QString PositionFile();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void AddClick();

    TZoneHandler& FH;
    QWidget* FMain;
    bool FEnablePosHandler = false;
    bool FRestoring = false;
    bool FHasPos = false;
    QPoint FPos;
};

} // namespace kx
