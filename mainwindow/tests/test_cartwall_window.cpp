// The cart walls in the real main window: a CART tab of zone 2 and one of
// the playlist strip keep their grid, carts, hot-key modifier and
// one-at-a-time through a profile save and load, and the zone menu's grid,
// save and load items act on the zone's wall.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/tests/form_fixture.h"
#include "mainwindow/tests/inert_services.h"
#include "playout/frm_resizecart.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QSpinBox>

namespace kx::test {
namespace {

class CartWindowTest : public ShellTest {
public:
    TInertWindowServices Svc;
    std::unique_ptr<TForm1> Form;
    QString ProfileDir;

    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }
    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, &Svc, QSize(1300, 800));
        ProfileDir = DataFolder() + "Profile/";
        QDir().mkpath(ProfileDir);
    }
    void TearDown() override {
        SetResizeCartRunner({});
        StopShownForm(*this, Form);
    }
    void LoadAndSettle(const QString& file) {
        Shell->LoadProfile(file);
        H->Advance(100); // the deferred restore
    }
    ICartTabFrame* ZoneWall() { return PageFrame<ICartTabFrame>(*Form->pcZone2, 0); }
    ICartTabFrame* StripWall() { return PageFrame<ICartTabFrame>(*Form->pcPlaylist, 1); }
    static QString Title(ICartTabFrame* w, int i) {
        TCartItem c;
        w->GetCart(i, c);
        return c.Title();
    }
    // Zone 2 holds a CART tab (2 × 2, Ctrl, one at a time), the strip a
    // playlist and a CART tab (3 × 1, Shift, one at a time).
    QString WriteProfile() {
        TProfileStd p;
        p.WorkZones = 3;
        TPlaylistTab& z = p.Zone2Tabs->Add();
        z.TabType = tkCART;
        z.Caption = "Jingles";
        TCartPanelSetItem& zs = p.CartPanelSetZ2->Add();
        zs.PanelType = 0;
        zs.Cols = 2;
        zs.Rows = 2;
        zs.HotKeyBase = 1;
        zs.OneAtATime = true;
        for (const char* t : {"Station ID", "Sweeper", "Bed", "News in"})
            zs.CartItems->Add().Title = QString::fromLatin1(t);
        p.PlaylistTabs->Clear();
        p.CartPanelSet->Clear();
        p.PlaylistTabs->Add().Caption = "Music";
        TPlaylistTab& w = p.PlaylistTabs->Add();
        w.TabType = tkCART;
        w.Caption = "Wall";
        p.CartPanelSet->Add().PanelType = -1;
        TCartPanelSetItem& ss = p.CartPanelSet->Add();
        ss.Cols = 3;
        ss.Rows = 1;
        ss.HotKeyBase = 3;
        ss.OneAtATime = true;
        for (const char* t : {"Laugh", "Horn", "Drum"})
            ss.CartItems->Add().Title = QString::fromLatin1(t);
        const QString file = ProfileDir + "Walls.prf";
        p.Save(file);
        return file;
    }
};

TEST_F(CartWindowTest, ZoneAndStripWallsKeepTheirStateThroughTheProfileAndTheZoneMenuActsOnThem) {
    LoadAndSettle(WriteProfile());
    ICartTabFrame* zone = ZoneWall();
    ICartTabFrame* strip = StripWall();
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(strip, nullptr);
    struct TWant {
        ICartTabFrame* wall;
        int cols, rows, hot;
        QString first, last;
    };
    auto check = [&](const TWant& w, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(w.wall->ColCount(), w.cols);
        EXPECT_EQ(w.wall->RowCount(), w.rows);
        EXPECT_EQ(w.wall->HotKeyBase(), w.hot);
        EXPECT_TRUE(w.wall->OneAtATime());
        EXPECT_EQ(Title(w.wall, 0), w.first);
        EXPECT_EQ(Title(w.wall, w.wall->CartCount() - 1), w.last);
    };
    check({zone, 2, 2, 1, "Station ID", "News in"}, "zone 2 as loaded");
    check({strip, 3, 1, 3, "Laugh", "Drum"}, "strip as loaded");

    // The zone menu on zone 2's tab: the grid grows to 3 × 3, the carts
    // keep their rows and columns.
    TMainZones& z = Form->Zones();
    Form->rkSmartTabs3->SetRightClickTabIdx(0);
    z.pmZone2ControlTag = 0;
    Form->pmZone2ControlPopup();
    SetResizeCartRunner([](TResizeCartFrm& d) {
        d.UpDown1->setValue(3);
        d.UpDown2->setValue(3);
        return true;
    });
    z.Menus->Changegridsize->trigger();
    EXPECT_EQ(zone->ColCount(), 3);
    EXPECT_EQ(zone->RowCount(), 3);
    EXPECT_EQ(Title(zone, 0), "Station ID");
    EXPECT_EQ(Title(zone, 3), "Bed") << "row 2, column 1";
    EXPECT_EQ(Title(zone, 4), "News in");

    // Save writes the wall as a cart file; Load brings it back.
    const QString cartFile = ProfileDir + "morning.cart";
    std::optional<QString> answer = ProfileDir + "morning";
    z.CartFileDialog = [&](bool, const QString&, const QString&) { return answer; };
    z.Menus->Save->trigger();
    ASSERT_TRUE(QFile::exists(cartFile)) << "the extension is added";
    TCartItem changed;
    changed.Title = "Other";
    zone->SetCart(0, changed);
    zone->SetGrid(1, 1);
    answer = cartFile;
    z.Menus->Load->trigger();
    EXPECT_EQ(zone->ColCount(), 3);
    EXPECT_EQ(zone->RowCount(), 3);
    EXPECT_EQ(Title(zone, 0), "Station ID");
    EXPECT_EQ(Title(zone, 4), "News in");
    z.CartFileDialog = nullptr;

    // A profile save and load keeps both walls as they are now.
    const QString saved = ProfileDir + "Saved.prf";
    Shell->SaveProfile(saved, true);
    TProfileStd back;
    ASSERT_TRUE(back.Read(saved));
    ASSERT_EQ(back.CartPanelSetZ2->Count(), 1);
    EXPECT_TRUE((*back.CartPanelSetZ2)[0].OneAtATime());
    ASSERT_EQ(back.CartPanelSet->Count(), 2);
    EXPECT_TRUE((*back.CartPanelSet)[1].OneAtATime());
    LoadAndSettle(WriteProfile()); // something else in between
    zone = ZoneWall();
    zone->SetGrid(1, 1);
    LoadAndSettle(saved);
    zone = ZoneWall();
    strip = StripWall();
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(strip, nullptr);
    check({zone, 3, 3, 1, "Station ID", QString()}, "zone 2 after the round trip");
    EXPECT_EQ(Title(zone, 4), "News in");
    check({strip, 3, 1, 3, "Laugh", "Drum"}, "strip after the round trip");
}

} // namespace
} // namespace kx::test
