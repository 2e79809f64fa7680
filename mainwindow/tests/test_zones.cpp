// The work zones without the main window: pages built by kind, the zone
// commands on a strip the way its menus drive them, the savers and loaders
// with frames of every kind (fakes for the kinds other units build), and
// the layout rules.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_users.h"
#include "mainwindow/frm_rename.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/ov_zoneui.h"
#include "mainwindow/tests/zone_fakes.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tabstrip.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>

#include <deque>

namespace kx::test {
namespace {

// Zone 2, zone 3 and zone D as three bare areas over the process profile.
class TZoneHostFake : public IZoneHost {
public:
    TZoneArea Z2{"rkSmartTabs3", "Panel25", "pcZone2"};
    TZoneArea Z3{"rkSmartTabs4", "Panel17", "pcZone3"};
    TZoneArea ZD{"rkSmartTabs3", "Panel25", "pcZone2"};
    std::deque<bool> DeleteAnswers;
    QStringList Asked;
    std::optional<QString> CartFile;
    QString CartFolderSeen;
    int Looks = 0, Styles = 0;
    TZoneView Zone(TZoneId z) override { return z == zone2 ? Z2.View() : z == zone3 ? Z3.View() : ZD.View(); }
    void UpdateInterfaceFromProfile() override { ++Looks; }
    void LoadButtonStyles(bool) override { ++Styles; }
    bool ConfirmDelete(const QString& text, const QString& caption) override {
        Asked << caption + ": " + text;
        if (DeleteAnswers.empty()) return true;
        const bool a = DeleteAnswers.front();
        DeleteAnswers.pop_front();
        return a;
    }
    std::optional<QString> ChooseCartFile(bool, const QString& folder, const QString&) override {
        CartFolderSeen = folder;
        return CartFile;
    }
};

class ZonesTest : public ::testing::Test {
public:
    TFakeZoneFrames Fakes;
    TZoneHostFake Host;
    TZoneHandler H{Host};
    std::deque<std::optional<QString>> RenameAnswers;
    QStringList Proposed; // "caption|text" of every rename query
    TRenameAnswer OldAnswer;

    QTemporaryDir Dir;
    void SetUp() override {
        // The settings objects on a data folder of this test.
        qputenv("XDG_DATA_HOME", Dir.filePath("xdg").toUtf8());
        QDir().mkpath(Dir.filePath("prog"));
        TDataFolderSetup setup;
        setup.ProgramFolder = Dir.filePath("prog");
        setup.ExecutableName = "player";
        setup.AllUsersBase = Dir.filePath("varlib");
        InitSettingsModule(setup);
        Profile().Zone2Tabs->Clear();
        Profile().Zone3Tabs->Clear();
        Profile().ZoneDTabs->Clear();
        OldAnswer =
            SetRenameAnswer([this](const QString& caption, const QString& text) -> std::optional<QString> {
                Proposed << caption + "|" + text;
                if (RenameAnswers.empty()) return text;
                auto a = RenameAnswers.front();
                RenameAnswers.pop_front();
                return a;
            });
    }
    void TearDown() override {
        SetRenameAnswer(std::move(OldAnswer));
        UAC().Settings() = {};
        UAC().ReadUsers(); // nobody logged in: every right
    }

    TPlaylistTabs& Tabs2() { return *Profile().Zone2Tabs; }
    void AddTabs(TPlaylistTabs& tabs, std::initializer_list<int> kinds) {
        for (int k : kinds) {
            TPlaylistTab& t = tabs.Add();
            t.TabType = k;
            t.Caption = TabKindWord(k) + QString::number(tabs.Count() - 1);
        }
    }
    void Load2() { LoadZoneTabs(Tabs2(), *Host.Z2.Strip, *Host.Z2.Pages, nullptr, true); }
    void RightClick(TZoneArea& z, int i) { z.Strip->SetRightClickTabIdx(i); }
};

TEST_F(ZonesTest, PagesAreBuiltByKindAndUnknownKindsStayEmpty) {
    AddTabs(Tabs2(), {tkPL, tkCART, tkSEARCH, tkSCHEDULER, tkFILE, tkAUX, tkSTATS, 99});
    Tabs2()[0].FileName = "gone.m3u";
    Load2();
    const TKxPageControl2& p = *Host.Z2.Pages;
    ASSERT_EQ(p.PageCount(), 8);
    EXPECT_EQ(Host.Z2.Strip->TabCount(), 8);
    EXPECT_NE(PageFrame<TKxListView>(p, 0), nullptr);
    EXPECT_EQ(Tabs2()[0].FileName(), QString()) << "a playlist page forgets its file";
    ASSERT_NE(PageFrame<TFakeCartFr>(p, 1), nullptr);
    EXPECT_EQ(PageComponent(p, 1)->objectName(), "CM1");
    EXPECT_NE(PageFrame<TFakeSearchFr>(p, 2), nullptr);
    EXPECT_NE(PageFrame<TSchedulerFr>(p, 3), nullptr);
    EXPECT_NE(PageFrame<TFakeExplorerFr>(p, 4), nullptr);
    EXPECT_NE(PageFrame<TFakeAuxFr>(p, 5), nullptr);
    ASSERT_NE(PageFrame<TFakeStatsFr>(p, 6), nullptr);
    EXPECT_EQ(p.GetPage(6)->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(PageComponent(p, 7), nullptr) << "kind 99 builds an empty page";
    EXPECT_EQ(PageFrame<TFakeExplorerFr>(p, 4)->Updates, 0) << "no tree refresh while loading";
}

TEST_F(ZonesTest, WebPagesWaitForTheAfterStartPass) {
    TZoneFrameRegistration web(tkWEB, [](const TZoneBuildArgs& a) -> QWidget* {
        auto* w = new TFakeWebFr(a.Page);
        w->Address = a.Tab->FileName();
        return w;
    });
    AddTabs(Tabs2(), {tkNOTE, tkWEB});
    Tabs2()[1].FileName = "http://radio.example/";
    LoadZoneTabs(Tabs2(), *Host.Z2.Strip, *Host.Z2.Pages, nullptr, false);
    TKxPageControl2& p = *Host.Z2.Pages;
    EXPECT_EQ(PageComponent(p, 1), nullptr) << "no web page during start-up";
    CreateZoneWebTabs(Tabs2(), p);
    CreateZoneWebTabs(Tabs2(), p);
    ASSERT_NE(PageFrame<TFakeWebFr>(p, 1), nullptr);
    EXPECT_EQ(p.GetPage(1)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1)
        << "one frame per page";
    PageFrame<TFakeWebFr>(p, 1)->Address = "http://weather.example/";
    SaveZoneWebAddresses(Tabs2(), p);
    EXPECT_EQ(Tabs2()[1].FileName(), "http://weather.example/");
}

TEST_F(ZonesTest, UnregisteredKindsLoadAndSaveUnchanged) {
    TZoneFrameRegistration noCart(tkCART, {});
    AddTabs(Tabs2(), {tkNOTE, tkCART});
    TCartPanelSet set;
    set.Add().PanelType = -1;
    TCartPanelSetItem& c = set.Add();
    c.PanelType = 0;
    c.Cols = 5;
    c.Rows = 2;
    c.HotKeyBase = 3;
    c.CartItems->Add().Title = "Jingle";
    Load2();
    EXPECT_EQ(PageComponent(*Host.Z2.Pages, 1), nullptr);
    LoadZoneCartPanels(Tabs2(), *Host.Z2.Pages, set);
    TCartPanelSet out;
    SaveZoneCartPanels(Tabs2(), *Host.Z2.Pages, out);
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(out[1].PanelType(), 0);
    EXPECT_EQ(out[1].Cols(), 5);
    EXPECT_EQ(out[1].HotKeyBase(), 3);
    ASSERT_EQ(out[1].CartItems->Count(), 1);
    EXPECT_EQ((*out[1].CartItems)[0].Title(), "Jingle");
}

// The edge cases of the zones, one per row.
TEST_F(ZonesTest, EdgeCases) {
    // The placeholder after the last delete; adding replaces it.
    AddTabs(Tabs2(), {tkNOTE});
    Load2();
    H.UpdateTabVars(zone2);
    RightClick(Host.Z2, 0);
    H.CmdDelete();
    EXPECT_EQ(Host.Z2.Strip->Tabs(), QStringList{QString()});
    EXPECT_EQ(Host.Z2.Pages->PageCount(), 0);
    EXPECT_EQ(Tabs2().Count(), 0);
    EXPECT_EQ(Host.Asked, QStringList{"Delete tab: Are you sure?"});
    H.CmdAddTab(tkCART);
    EXPECT_EQ(Host.Z2.Strip->Tabs(), QStringList{"CART0"});
    EXPECT_EQ(Host.Z2.Pages->PageCount(), 1);

    // "NOTE" + the zone's tab count.
    AddTabs(Tabs2(), {tkWEB, tkSEARCH});
    Load2();
    Proposed.clear();
    H.CmdAddTab(tkNOTE);
    EXPECT_EQ(Proposed, QStringList{"New tab|NOTE3"});
    EXPECT_EQ(Tabs2()[3].TabType(), tkNOTE);
    EXPECT_EQ(Host.Z2.Pages->ActivePageIndex(), 3);
    EXPECT_EQ(Host.Z2.Strip->ActiveTab(), 3);
    EXPECT_EQ(Host.Looks, 2);
    RenameAnswers.push_back(std::nullopt);
    H.CmdAddTab(tkAUX);
    EXPECT_EQ(Tabs2().Count(), 4) << "Cancel adds nothing";
    EXPECT_EQ(Host.Styles, 3) << "the button styles follow OK or not";

    // WEB, SEARCH and NOTE: deleting any shows the first tab.
    for (int del : {1, 2}) {
        Tabs2().Clear();
        AddTabs(Tabs2(), {tkWEB, tkSEARCH, tkNOTE});
        Load2();
        Host.Z2.Pages->SetPageIndex(2);
        RightClick(Host.Z2, del);
        H.CmdDelete();
        EXPECT_EQ(Host.Z2.Pages->ActivePageIndex(), 0) << del;
        EXPECT_EQ(Host.Z2.Strip->ActiveTab(), 0) << del;
    }
    // A "No" keeps the tab; a click beside the tabs deletes nothing.
    Host.DeleteAnswers = {false};
    RightClick(Host.Z2, 0);
    H.CmdDelete();
    RightClick(Host.Z2, -1);
    H.CmdDelete();
    EXPECT_EQ(Tabs2().Count(), 2);
}

TEST_F(ZonesTest, CartSetsSaveOnePerTabAndLoadOnlyCartPages) {
    AddTabs(Tabs2(), {tkNOTE, tkSEARCH, tkCART, tkAUX});
    Load2();
    auto* cart = PageFrame<TFakeCartFr>(*Host.Z2.Pages, 2);
    ASSERT_NE(cart, nullptr);
    cart->SetGrid(2, 2);
    cart->Carts[0].Title = "Top of hour";
    cart->Carts[3].FN = "/carts/bed.wav";
    cart->Hot = 3;
    cart->One = true;
    TCartPanelSet set;
    SaveZoneCartPanels(Tabs2(), *Host.Z2.Pages, set);
    ASSERT_EQ(set.Count(), 4);
    std::vector<int> kinds;
    for (const TCartPanelSetItem& i : set)
        kinds.push_back(i.PanelType());
    EXPECT_EQ(kinds, (std::vector<int>{-1, -1, 0, -1}));
    EXPECT_EQ(set[2].Cols(), 2);
    EXPECT_EQ(set[2].CartItems->Count(), 4);
    EXPECT_EQ(set[2].HotKeyBase(), 3);
    EXPECT_TRUE(set[2].OneAtATime());

    // Loading: only page 2 is filled; fewer carts than cells fill the first
    // cells, more than cells are ignored.
    Load2();
    cart = PageFrame<TFakeCartFr>(*Host.Z2.Pages, 2);
    set[2].Cols = 3;
    set[2].Rows = 1;
    set[2].CartItems->Delete(3);
    set[2].CartItems->Delete(2);
    LoadZoneCartPanels(Tabs2(), *Host.Z2.Pages, set);
    EXPECT_EQ(cart->CartCount(), 3);
    EXPECT_EQ(cart->Sets, 2);
    EXPECT_EQ(cart->Carts[0].Title(), "Top of hour");
    set[2].Cols = 1;
    for (int i = 0; i < 4; ++i)
        set[2].CartItems->Add();
    cart->Sets = 0;
    LoadZoneCartPanels(Tabs2(), *Host.Z2.Pages, set);
    EXPECT_EQ(cart->Sets, 1);
}

TEST_F(ZonesTest, SearchExplorerAuxAndStatsRoundTheirTabs) {
    QTemporaryDir dir;
    const QString file = dir.filePath("song.mp3");
    QFile(file).open(QIODevice::WriteOnly);
    AddTabs(Tabs2(), {tkSEARCH, tkSEARCH, tkFILE, tkFILE, tkAUX, tkSTATS});
    TPlaylistTab& s = Tabs2()[0];
    s.SearchIdx = 2;
    s.SearchSortDir = -1;
    s.BaseName = "Lib B";
    s.ReadInfo = true;
    s.SourceType = 1;
    s.Folder = "/music";
    TMyColumn& col = s.Cols->Add();
    col.Idx = 3;
    col.Width = 120;
    Tabs2()[1].BaseName = "Library that was deleted";
    Tabs2()[1].SearchIdx = 1;
    Tabs2()[2].FileName = dir.path();
    Tabs2()[3].FileName = dir.path();
    Tabs2()[4].PlaylistContents = "a.mp3\r\nb.mp3";
    Tabs2()[4].AuxVolume = 640;
    Tabs2()[5].StatPeriodIndex = 3;
    Load2();
    TKxPageControl2& p = *Host.Z2.Pages;
    LoadZoneSearchTabs(Tabs2(), p);
    LoadZoneAuxPlayers(Tabs2(), p);
    LoadZoneStatsPeriods(Tabs2(), p);
    UpdateZoneExplorerTrees(Tabs2(), p);
    auto* s0 = PageFrame<TFakeSearchFr>(p, 0);
    EXPECT_EQ(s0->Field, 2);
    EXPECT_EQ(s0->SortDir, -1);
    EXPECT_EQ(s0->Library, 1);
    EXPECT_TRUE(s0->Read);
    EXPECT_TRUE(s0->FolderSrc);
    EXPECT_EQ(s0->Dir, "/music");
    EXPECT_EQ(s0->ColsText, "3:120");
    EXPECT_EQ(PageFrame<TFakeSearchFr>(p, 1)->Library, 0) << "an unknown library selects the first";
    EXPECT_EQ(PageFrame<TFakeExplorerFr>(p, 2)->Updates, 1);
    EXPECT_EQ(PageFrame<TFakeAuxFr>(p, 4)->Volume, 640);
    EXPECT_EQ(PageFrame<TFakeStatsFr>(p, 5)->Period, 3);

    PageFrame<TFakeSearchFr>(p, 1)->Sort = true;
    PageFrame<TFakeExplorerFr>(p, 3)->Selected = file; // a file: its folder is kept
    PageFrame<TFakeAuxFr>(p, 4)->Volume = 100;
    PageFrame<TFakeStatsFr>(p, 5)->Period = 1;
    SaveZoneSearchTabs(Tabs2(), p);
    SaveZoneExplorerDirs(Tabs2(), p);
    SaveZoneAuxPlayers(Tabs2(), p);
    SaveZoneStatsPeriods(Tabs2(), p);
    EXPECT_EQ(Tabs2()[1].BaseName(), "Main library");
    EXPECT_TRUE(Tabs2()[1].SortResults());
    EXPECT_EQ(Tabs2()[0].SourceType(), 1);
    EXPECT_EQ(Tabs2()[0].Cols->Count(), 1);
    EXPECT_EQ(Tabs2()[3].FileName(), dir.path());
    EXPECT_EQ(Tabs2()[4].AuxVolume(), 100);
    EXPECT_EQ(Tabs2()[4].PlaylistContents(), "a.mp3\r\nb.mp3");
    EXPECT_EQ(Tabs2()[5].StatPeriodIndex(), 1);
}

TEST_F(ZonesTest, MovingSwapsCollectionPagesAndCaptions) {
    AddTabs(Tabs2(), {tkNOTE, tkCART, tkSEARCH});
    Load2();
    QWidget* cartPage = Host.Z2.Pages->GetPage(1);
    H.UpdateTabVars(zone2);
    RightClick(Host.Z2, 1);
    H.CmdMoveLeft();
    EXPECT_EQ(Host.Z2.Strip->Tabs(), (QStringList{"CART1", "NOTE0", "SEARCH2"}));
    EXPECT_EQ(Tabs2()[0].Caption(), "CART1");
    EXPECT_EQ(Tabs2()[0].TabType(), tkCART);
    EXPECT_EQ(Host.Z2.Pages->GetPage(0), cartPage);
    EXPECT_EQ(Host.Z2.Pages->ActivePageIndex(), 0);
    RightClick(Host.Z2, 0);
    H.CmdMoveLeft(); // at the left end: nothing
    RightClick(Host.Z2, 2);
    H.CmdMoveRight(); // at the right end: nothing
    EXPECT_EQ(Host.Z2.Strip->Tabs(), (QStringList{"CART1", "NOTE0", "SEARCH2"}));
    RightClick(Host.Z2, 1);
    H.CmdMoveRight();
    EXPECT_EQ(Host.Z2.Strip->Tabs(), (QStringList{"CART1", "SEARCH2", "NOTE0"}));
    EXPECT_EQ(Tabs2()[2].TabType(), tkNOTE);
    EXPECT_EQ(Host.Z2.Strip->ActiveTab(), 2);
}

TEST_F(ZonesTest, RenameCartCommandsAndTheZoneMenu) {
    AddTabs(Tabs2(), {tkNOTE, tkCART});
    Load2();
    H.UpdateTabVars(zone2);
    EXPECT_THROW(H.UpdateTabVars(3), std::invalid_argument);
    try {
        H.UpdateTabVars(-1);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid zone index.");
    }
    RightClick(Host.Z2, 0);
    RenameAnswers = {QString("Scripts")};
    H.CmdRename();
    EXPECT_EQ(Host.Z2.Strip->Caption(0), "Scripts");
    EXPECT_EQ(Tabs2()[0].Caption(), "Scripts");
    RenameAnswers = {std::nullopt};
    H.CmdRename();
    EXPECT_EQ(Tabs2()[0].Caption(), "Scripts") << "Cancel keeps the caption";
    RenameAnswers = {QString()};
    H.CmdRename();
    EXPECT_EQ(Tabs2()[0].Caption(), QString()) << "OK with an empty edit empties it";

    // Cart commands act on CART tabs only.
    auto* cart = PageFrame<TFakeCartFr>(*Host.Z2.Pages, 1);
    H.CmdHotKeyModifier(1);
    H.CmdGridResize();
    EXPECT_EQ(cart->Hot, 0);
    EXPECT_EQ(cart->Resized, 0);
    TZoneMenus menus(
        &Host.Z2, "pmZone2Control", H, [this] { H.UpdateTabVars(zone2); }, [] {}, true, true);
    menus.ZonePopup();
    EXPECT_FALSE(menus.Load->isVisible());
    RightClick(Host.Z2, 1);
    menus.Shift->trigger();
    menus.Playonlyonecartatatime->setChecked(true);
    menus.Playonlyonecartatatime->trigger(); // ticks itself off: false
    H.CmdGridResize();
    EXPECT_EQ(cart->Hot, 3);
    EXPECT_FALSE(cart->One);
    EXPECT_EQ(cart->Resized, 1);
    cart->One = true;
    menus.ZonePopup();
    EXPECT_TRUE(menus.Load->isVisible());
    EXPECT_TRUE(menus.Load->isEnabled());
    EXPECT_TRUE(menus.Shift->isChecked());
    EXPECT_FALSE(menus.Ctrl->isChecked());
    EXPECT_TRUE(menus.Playonlyonecartatatime->isChecked());
    cart->Hot = 2; // Alt has no item
    menus.ZonePopup();
    EXPECT_FALSE(menus.Shift->isChecked() || menus.Ctrl->isChecked() || menus.Turnoff->isChecked());
    EXPECT_FALSE(menus.AddItem(tkPL)->isVisible());
    EXPECT_FALSE(menus.AddItem(tkSCHEDULER)->isVisible());
    EXPECT_TRUE(menus.AddItem(tkSTATS)->isVisible());

    // Cart files: ".cart" forced; the folder is kept, also for a non-cart tab.
    Profile().CartWallSaveDir = "/old";
    Host.CartFile = std::nullopt;
    H.CmdSave();
    EXPECT_EQ(Profile().CartWallSaveDir(), "/old") << "cancelled";
    Host.CartFile = QString("/walls/morning.txt");
    H.CmdSave();
    EXPECT_EQ(Host.CartFolderSeen, "/old");
    EXPECT_EQ(cart->Files, QStringList{"save /walls/morning.cart"});
    RightClick(Host.Z2, 0);
    Host.CartFile = QString("/other/evening");
    H.CmdLoad();
    EXPECT_EQ(cart->Files.size(), 1);
    EXPECT_EQ(Profile().CartWallSaveDir(), "/other");
}

TEST_F(ZonesTest, WithoutTheTabRightNothingChanges) {
    AddTabs(Tabs2(), {tkNOTE, tkCART});
    Load2();
    H.UpdateTabVars(zone2);
    ASSERT_TRUE(LoginPlaylistEditorOnly());
    RightClick(Host.Z2, 1);
    H.CmdAddTab(tkNOTE);
    H.CmdDelete();
    H.CmdRename();
    H.CmdMoveLeft();
    EXPECT_EQ(Host.Z2.Strip->Tabs(), (QStringList{"NOTE0", "CART1"}));
    EXPECT_TRUE(Proposed.isEmpty());
    TZoneMenus menus(
        &Host.Z2, "pmZone2Control", H, [this] { H.UpdateTabVars(zone2); }, [] {}, true, true);
    menus.ZonePopup();
    EXPECT_TRUE(menus.Load->isVisible());
    EXPECT_FALSE(menus.Load->isEnabled()) << "the cart items need the cart-wall right";
}

TEST_F(ZonesTest, PlaylistTabMenuByKind) {
    TPlaylistTabs tabs;
    AddTabs(tabs, {tkPL, tkCART, tkWEB, tkPL});
    tabs[0].NonPlayable = true;
    tabs[3].QueueMode = true;
    TKxPageControl2 pages;
    QWidget page;
    TFakeCartFr cart(&page);
    cart.Hot = 1;
    cart.One = true;
    const auto pl0 = PlaylistTabMenuState(tabs, 0, 4, 0, nullptr);
    EXPECT_TRUE(pl0.NonPlayableVisible && pl0.SetActiveVisible && pl0.DeletePlayedVisible);
    EXPECT_FALSE(pl0.CartItemsVisible || pl0.OneAtATimeVisible);
    EXPECT_TRUE(pl0.NonPlayableTicked);
    EXPECT_FALSE(pl0.SetActiveEnabled) << "the playing tab";
    const auto pl3 = PlaylistTabMenuState(tabs, 3, 4, 0, nullptr);
    EXPECT_TRUE(pl3.DeletePlayedTicked && pl3.SetActiveEnabled);
    const auto c = PlaylistTabMenuState(tabs, 1, 4, 0, &cart);
    EXPECT_FALSE(c.NonPlayableVisible || c.SetActiveVisible || c.DeletePlayedVisible);
    EXPECT_TRUE(c.CartItemsVisible && c.OneAtATimeVisible && c.OneAtATimeTicked);
    EXPECT_EQ(c.HotKeyTicked, 1);
    const auto w = PlaylistTabMenuState(tabs, 2, 4, 0, nullptr);
    EXPECT_FALSE(w.NonPlayableVisible || w.SetActiveVisible || w.CartItemsVisible || w.OneAtATimeVisible ||
                 w.DeletePlayedVisible);
    const auto none = PlaylistTabMenuState(tabs, -1, 4, 0, nullptr);
    EXPECT_TRUE(none.NonPlayableVisible) << "outside the strip: the items stay as they were";
    EXPECT_FALSE(none.DeletePlayedVisible || none.OneAtATimeVisible);
}

TEST(WorkZoneLayout, ColumnsAndTheLeftPanelClamp) {
    const struct {
        int zones, client, left, right;
        TWorkZoneLayout want;
    } cases[] = {
        {1, 1200, 340, 400, {340, false, false}}, // one zone hides the column
        {2, 1200, 340, 400, {340, true, false}},  {3, 1200, 340, 400, {340, true, true}},
        {2, 1000, 400, 350, {300, true, false}}, // too narrow: the left panel gives way
        {2, 900, 400, 350, {400, true, false}},  // … but never below 246
    };
    for (const auto& c : cases) {
        const TWorkZoneLayout l = WorkZoneLayout(c.zones, c.client, c.left, c.right);
        EXPECT_EQ(l.LeftWidth, c.want.LeftWidth) << c.zones << " " << c.client;
        EXPECT_EQ(l.ZoneColumn, c.want.ZoneColumn);
        EXPECT_EQ(l.Zone3, c.want.Zone3);
    }
    EXPECT_EQ(ClampedLeftPanelWidth(100, 300), 246);
    EXPECT_EQ(ClampedLeftPanelWidth(30, 300), 270);
    EXPECT_EQ(ClampedLeftPanelWidth(100, 246), 246);
    EXPECT_EQ(ClampedLeftPanelWidth(100, 200), 200);
    EXPECT_EQ(ClampedLeftPanelWidth(0, 300), 300);
}

} // namespace
} // namespace kx::test
