// The window's side of the auxiliary players and the pre-listen window: the
// AUX tab kind of the work zones (its page keeps the frame's state in the
// zone tab), and the main window as the pre-listen window's host (the shown
// playlist as its source list, the mute switch, the device settings).

#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/frm_prelisten.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_settypes.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

// The page component of an AUX tab: the frame, and the tab's state through
// the zone savers and loaders.
class TAuxTabPage final : public QFrame, public ITabSettingsFrame {
public:
    TAuxTabPage(QWidget* parent, TPlaylistTab* tab) : QFrame(parent) {
        setObjectName(QStringLiteral("AuxTabPage"));
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        Frame = new TAuxPlayerFr(this);
        Frame->T = tab;
        v->addWidget(Frame);
        Frame->Init();
    }
    void SetTab(TPlaylistTab* tab) override { Frame->T = tab; }
    void LoadSettings() override { Frame->LoadSettings(); }
    void SaveSettings() override { Frame->SaveSettings(); }

    TAuxPlayerFr* Frame;
};

class TWindowPrelistenHost final : public IPrelistenHost {
public:
    explicit TWindowPrelistenHost(TForm1& f) : F(f) {}
    TKxListModel* VisiblePlaylist() override { return F.LV(); }
    QString PlaylistRowFile(int row) override {
        TKxListModel* lv = F.LV();
        return lv ? RowTrackFile(RowFileName(lv, row)) : QString();
    }
    bool PlaylistMuted() override { return F.Muting(); }
    void ToggleMute() override { F.ToggleMute(); }
    void OpenDeviceSettings() override {
        if (F.Shell()) F.Shell()->PostMessage(WM_OPEN_DEVICE_SETTINGS, 0, 0);
    }
    QWidget* MainWindow() override { return &F; }

private:
    TForm1& F;
};

// Lives as long as the window: the AUX kind's registration and the host.
class TAuxPlayersSetup final : public QObject {
public:
    explicit TAuxPlayersSetup(TForm1& f)
        : QObject(&f), Host(f), Kind(tkAUX, [](const TZoneBuildArgs& a) -> QWidget* {
              return new TAuxTabPage(a.Page, a.Tab);
          }) {
        SetPrelistenHost(&Host);
    }
    ~TAuxPlayersSetup() override {
        ClosePrelisten();
        if (PrelistenHost() == &Host) SetPrelistenHost(nullptr);
    }

private:
    TWindowPrelistenHost Host;
    TZoneFrameRegistration Kind;
};

} // namespace

void SetUpAuxPlayers(TForm1& form) {
    new TAuxPlayersSetup(form); // owned by the window
}

} // namespace kx
