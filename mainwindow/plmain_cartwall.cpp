// The window's side of the cart walls: the CART tab kind of the work zones
// and the playlist strip (its page is the cart wall frame, and the zone
// savers and loaders reach the panel through ICartTabFrame), and the main
// window as the cart walls' host (command carts, the deferred profile save,
// the playlists' dragged rows).

#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "playout/fr_cartmachine.h"
#include "playout/frm_resizecart.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {

// The page component of a CART tab: the frame, and its panel's state.
class TCartTabPage final : public QFrame, public ICartTabFrame {
public:
    explicit TCartTabPage(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("CartTabPage"));
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        Frame = new TCartMachineFr(this);
        v->addWidget(Frame);
        Frame->Init();
    }
    int ColCount() const override { return Frame->CP->ColCount(); }
    int RowCount() const override { return Frame->CP->RowCount(); }
    void SetGrid(int cols, int rows) override {
        // a damaged profile must not make a huge grid
        Frame->CP->SetColCount(std::clamp(cols, 0, kMaxCartGrid));
        Frame->CP->SetRowCount(std::clamp(rows, 0, kMaxCartGrid));
    }
    int CartCount() const override { return Frame->CP->ItemCount(); }
    void GetCart(int index, TCartItem& out) const override { Frame->CP->Item(index).StoreTo(out); }
    void SetCart(int index, const TCartItem& in) override { Frame->CP->Item(index).LoadFrom(in); }
    int HotKeyBase() const override { return Frame->CP->HotKeyBase(); }
    void SetHotKeyBase(int base) override { Frame->CP->SetHotKeyBase(base); }
    bool OneAtATime() const override { return Frame->CP->OneAtATime(); }
    void SetOneAtATime(bool on) override { Frame->CP->SetOneAtATime(on); }
    void ShowResizeCartDialog() override { kx::ShowResizeCartDialog(*Frame->CP); }
    void LoadCartSet(const QString& fileName) override { kx::LoadCartSet(fileName, *Frame->CP); }
    void SaveCartSet(const QString& fileName) override { kx::SaveCartSet(fileName, *Frame->CP); }

    TCartMachineFr* Frame;
};

class TWindowCartHost final : public ICartWallHost {
public:
    explicit TWindowCartHost(TForm1& f) : F(f) {}
    void ExecCmd(const QString& command) override {
        if (F.Shell()) F.Shell()->ExecCmd(command, -1, TCmdOrigin::Cart);
    }
    void RequestProfileSave() override {
        if (F.Shell()) F.Shell()->RequestProfileSave();
    }
    QString SelectedListFile(TKxListView* view) override {
        TKxListModel* list = view;
        return list ? RowFileName(list, list->FirstSelected()) : QString();
    }

private:
    TForm1& F;
};

// Lives as long as the window: the CART kind's registration and the host.
class TCartWallSetup final : public QObject {
public:
    explicit TCartWallSetup(TForm1& f)
        : QObject(&f), Host(f), Kind(tkCART, [](const TZoneBuildArgs& a) -> QWidget* {
              return new TCartTabPage(a.Page);
          }) {
        SetCartWallHost(&Host);
    }
    ~TCartWallSetup() override {
        if (CartWallHost() == &Host) SetCartWallHost(nullptr);
    }

private:
    TWindowCartHost Host;
    TZoneFrameRegistration Kind;
};

} // namespace

void SetUpCartWalls(TForm1& form) {
    new TCartWallSetup(form); // owned by the window
}

} // namespace kx
