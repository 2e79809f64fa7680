// Zones 2, 3 and D in the real main window and the program shell: a profile
// holding tabs of every kind written, read and written again; the zone
// window's position file, its refused close and move, its keys; the rename
// dialog; the layout of the work zones; and pictures for reviewers.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_users.h"
#include "library/fr_search.h"
#include "mainwindow/fr_WebBrowser.h"
#include "mainwindow/fr_notepad.h"
#include "mainwindow/frm_rename.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/tests/form_fixture.h"
#include "mainwindow/tests/inert_services.h"
#include "mainwindow/tests/zone_fakes.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/fr_cartmachine.h"
#include "playout/frm_resizecart.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_xvfb.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tabstrip.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextEdit>

#include <set>

namespace kx::test {
namespace {

// Stands in for the window's services and notes each overlay jingle by its bare file name, so
// "/j/three.wav" is kept as "three.wav". The two numbers passed along are ignored.
class TJingleServices : public TInertWindowServices {
public:
    QStringList Calls;
    void PlayJingleOverlay(const QString& f, int, int) override { Calls << QFileInfo(f).fileName(); }
};

// GetCart fills an item that the caller supplies, so the title is read from a local one made anew
// for each call.
QString CartTitle(ICartTabFrame* w, int i) {
    TCartItem c;
    w->GetCart(i, c);
    return c.Title();
}

// A profile whose zone 2 holds a CART tab (2 × 2, Ctrl, one at a time), the
// strip a playlist and a CART tab (3 × 1, Shift, one at a time).
QString WriteWallsProfile(const QString& profileDir) {
    // Tabs and cart panel items are matched by position: item i of a panel set belongs to tab i of
    // the same zone. Zone 2 needs one of each here, the strip two of each.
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
    // Emptied first so that "Music" is tab 0 and "Wall" is tab 1 whatever a new profile starts
    // with. The cart wall test looks for the strip's wall on page 1.
    p.PlaylistTabs->Clear();
    p.CartPanelSet->Clear();
    p.PlaylistTabs->Add().Caption = "Music";
    TPlaylistTab& w = p.PlaylistTabs->Add();
    w.TabType = tkCART;
    w.Caption = "Wall";
    // A filler for the "Music" tab, which has no carts. Without it the wall's settings would sit
    // at index 0 and no longer line up with tab 1.
    p.CartPanelSet->Add().PanelType = -1;
    TCartPanelSetItem& ss = p.CartPanelSet->Add();
    ss.Cols = 3;
    ss.Rows = 1;
    ss.HotKeyBase = 3;
    ss.OneAtATime = true;
    for (const char* t : {"Laugh", "Horn", "Drum"})
        ss.CartItems->Add().Title = QString::fromLatin1(t);
    const QString file = profileDir + "Walls.prf";
    p.Save(file);
    return file;
}

// Runs each test against a shown main window inside the shell fixture. The members' order matters:
// Form is given a pointer to Svc, and members are destroyed from the last to the first, so Svc and
// Fakes outlive the window.
class ZoneWindowTest : public ShellTest {
public:
    TFakeZoneFrames Fakes;
    TJingleServices Svc;
    std::unique_ptr<TForm1> Form;
    QString ProfileDir;

    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }
    // The shell part comes first, since the window and the data folder are used after it. The
    // profile folder is made here because the tests save their files straight into it.
    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, &Svc, QSize(1300, 800));
        ProfileDir = DataFolder() + "Profile/";
        QDir().mkpath(ProfileDir);
    }
    void TearDown() override { StopShownForm(*this, Form); }
    TZoneFrm& ZoneFrm() { return *Form->Zones().ZoneFrm; }

    // Sets only the kind and the caption. Callers fill in the rest through the tab's index, so the
    // order of the AddTab calls fixes the indexes used after them.
    static void AddTab(TPlaylistTabs& tabs, int kind, const QString& caption) {
        TPlaylistTab& t = tabs.Add();
        t.TabType = kind;
        t.Caption = caption;
    }
    // A profile with tabs of every kind in zones 2, 3 and D.
    QString WriteRichProfile(bool withWeb = true) {
        TProfileStd p;
        p.WorkZones = 3;
        p.WorkZone2Size = 40; // what a window as wide as the test screen (800) leaves
        p.WorkZone3Size = 260;
        AddTab(*p.Zone2Tabs, tkNOTE, "Script");
        (*p.Zone2Tabs)[0].NotepadContents = RichEditNoteText();
        AddTab(*p.Zone2Tabs, tkCART, "Jingles");
        AddTab(*p.Zone2Tabs, tkSEARCH, "Find");
        // The library file has to exist before the profile is loaded: the search tab restores "Lib
        // B" by name from this folder, and a library that is not there would leave the choice
        // unchanged.
        QDir().mkpath(MusicLibraryFolderPath());
        test::WriteAll(MusicLibraryFolderPath() + "Lib B.xml", "<library/>");
        (*p.Zone2Tabs)[2].SearchIdx = 2;
        (*p.Zone2Tabs)[2].BaseName = "Lib B";
        (*p.Zone2Tabs)[2].SourceType = 1;
        (*p.Zone2Tabs)[2].Folder = "/music";
        AddTab(*p.Zone2Tabs, tkFILE, "Files");
        (*p.Zone2Tabs)[3].FileName = Media;
        // Tab 2 is "Find", the search tab, so the load must also bring a page other than the first
        // to the front.
        p.Zone2TabIndex = 2;
        // Tab 0 is a note, so its place in the panel set gets a filler and the grid below lands at
        // index 1 with "Jingles". Tabs 2 and 3 get no item at all; a save by the window later
        // writes four.
        TCartPanelSetItem& none = p.CartPanelSetZ2->Add();
        none.PanelType = -1;
        TCartPanelSetItem& c = p.CartPanelSetZ2->Add();
        c.PanelType = 0;
        c.Cols = 2;
        c.Rows = 2;
        c.HotKeyBase = 1;
        c.CartItems->Add().Title = "Station ID";
        // This cart has a file but no title, and the 2 × 2 grid has two more cells with no item,
        // so partly filled walls are covered too.
        c.CartItems->Add().FN = "/carts/bed.wav";
        // The list text holds one path per line, so the two lines below must show as two rows in
        // the player.
        AddTab(*p.Zone3Tabs, tkAUX, "AUX");
        (*p.Zone3Tabs)[0].PlaylistContents = "/m/a.mp3\r\n/m/b.mp3";
        (*p.Zone3Tabs)[0].AuxVolume = 700;
        AddTab(*p.Zone3Tabs, tkSTATS, "Listeners");
        (*p.Zone3Tabs)[1].StatPeriodIndex = 2;
        AddTab(*p.Zone3Tabs, tkSCHEDULER, "Events");
        // The picture test leaves this tab out and puts a web tab of its own in zone D.
        if (withWeb) {
            AddTab(*p.Zone3Tabs, tkWEB, "Web");
            (*p.Zone3Tabs)[3].FileName = "http://radio.example/";
        }
        AddTab(*p.ZoneDTabs, tkPL, "PL0");
        // A kind the window has no frame for. It must give a page without a component, and its
        // number must survive a save.
        AddTab(*p.ZoneDTabs, 99, "Odd");
        AddTab(*p.ZoneDTabs, tkNOTE, "Phone");
        (*p.ZoneDTabs)[2].NotepadContents = "555-0199";
        // No item goes into zone D's cart panel set for this tab, so the wall is built without
        // stored settings. The round trip test then expects the save to write an item for it at
        // index 3.
        AddTab(*p.ZoneDTabs, tkCART, "Wall");
        // The strip has tabs 0 to 3, so 9 selects none of them and the window must fall back to
        // page 0.
        p.ZoneDTabIndex = 9; // past the strip
        const QString file = ProfileDir + "Rich.prf";
        p.Save(file);
        return file;
    }
    // Reading as Latin-1 turns each byte into one character, so the RTF source reaches the profile
    // unaltered.
    static QString RichEditNoteText() {
        return QString::fromLatin1(
            ReadAll(QStringLiteral(KX_SOURCE_DIR) + "/toolkit/tests/fixtures/note_richedit.rtf"));
    }
    // Checks on restored state belong after this call, not after LoadProfile alone: the search
    // tab's library, for one, is filled in only by the deferred pass.
    void LoadAndSettle(const QString& file) {
        Shell->LoadProfile(file);
        H->Advance(100); // the deferred restore
    }
};

TEST_F(ZoneWindowTest, ProfileWithTabsOfEveryKindRoundTrips) {
    LoadAndSettle(WriteRichProfile());
    EXPECT_EQ(Form->rkSmartTabs3->Tabs(), (QStringList{"Script", "Jingles", "Find", "Files"}));
    EXPECT_EQ(Form->pcZone2->ActivePageIndex(), 2);
    EXPECT_EQ(ZoneFrm().Zone->Pages->ActivePageIndex(), 0) << "an index past the strip shows page 0";
    EXPECT_TRUE(Form->pnlZ2->isVisible());
    EXPECT_TRUE(Form->pnlZ3->isVisible());
    // The window's own cart wall, with the tab's grid, carts and modifier.
    auto* cart = PageFrame<ICartTabFrame>(*Form->pcZone2, 1);
    // Asserted, not just expected, because the pointer is used below. The next line looks for the
    // real cart machine inside the page, which a fake frame would not contain.
    ASSERT_NE(cart, nullptr);
    ASSERT_NE(PageComponent(*Form->pcZone2, 1)->findChild<TCartMachineFr*>(), nullptr);
    EXPECT_EQ(cart->ColCount(), 2);
    TCartItem first;
    cart->GetCart(0, first);
    EXPECT_EQ(first.Title(), "Station ID");
    EXPECT_EQ(cart->HotKeyBase(), 1);
    // The window's own search panel, on the libraries of the music library folder.
    auto* search = PageFrame<ISearchTabFrame>(*Form->pcZone2, 2);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->LibraryText(), "Lib B") << "restored by the deferred pass";
    EXPECT_EQ(search->SearchFieldIndex(), 2);
    EXPECT_TRUE(search->FolderSource());
    EXPECT_EQ(search->Folder(), "/music");
    // The window's own auxiliary player, with the tab's list and volume.
    auto* aux = PageComponent(*Form->pcZone3, 0)->findChild<TAuxPlayerFr*>();
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->tbVol->value(), 700);
    EXPECT_EQ(aux->LV->Count(), 2);
    EXPECT_EQ(PageFrame<TFakeStatsFr>(*Form->pcZone3, 1)->Period, 2);
    auto* note = PageFrame<TNotepadFr>(*Form->pcZone2, 0);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->RichEdit1->toPlainText().startsWith("Morning show"));
    EXPECT_EQ(PageFrame<TNotepadFr>(*ZoneFrm().Zone->Pages, 2)->RichEdit1->toPlainText(), "555-0199");
    // The tab still counts as a page in the strip; only the component on it is missing.
    EXPECT_EQ(PageComponent(*ZoneFrm().Zone->Pages, 1), nullptr) << "kind 99: an empty page";
    // The after-start-up pass has run: web tabs get their frame at once.
    ASSERT_TRUE(Form->AfterInitDone());
    ASSERT_NE(PageFrame<TWebBrowserFr>(*Form->pcZone3, 3), nullptr);
    EXPECT_EQ(PageFrame<TWebBrowserFr>(*Form->pcZone3, 3)->LastNavAddress(), "http://radio.example/");

    // The comparison is between two files the window wrote, not with Rich.prf, since the first
    // save changes the form of some values: the plain note "555-0199" becomes RTF, and zone 2's
    // two panel items become four. From B on, nothing may change any more.
    const QString b = ProfileDir + "B.prf", c = ProfileDir + "C.prf";
    Shell->SaveProfile(b, true, TProfileSaveTrigger::Operator);
    LoadAndSettle(b);
    Shell->SaveProfile(c, true, TProfileSaveTrigger::Operator);
    const QByteArray bytesB = ReadAll(b), bytesC = ReadAll(c);
    // Two files that could not be read might both give empty data and compare equal, so this check
    // keeps the next one meaningful.
    EXPECT_FALSE(bytesB.isEmpty());
    EXPECT_EQ(bytesB, bytesC) << "written, read back and written again: the same file";
    TProfileStd back;
    ASSERT_TRUE(back.Read(b));
    EXPECT_EQ((*back.Zone2Tabs)[2].BaseName(), "Lib B");
    EXPECT_EQ((*back.Zone2Tabs)[3].FileName(), Media);
    EXPECT_EQ((*back.Zone3Tabs)[0].AuxVolume(), 700);
    EXPECT_EQ((*back.Zone3Tabs)[3].FileName(), "http://radio.example/");
    EXPECT_EQ((*back.ZoneDTabs)[1].TabType(), 99);
    EXPECT_EQ((*back.ZoneDTabs)[2].NotepadContents().left(6), "{\\rtf1");
    // One item per tab, fillers included: zone 2 has four tabs, so the wall stays at index 1.
    ASSERT_EQ(back.CartPanelSetZ2->Count(), 4);
    EXPECT_EQ((*back.CartPanelSetZ2)[1].PanelType(), 0);
    // The profile was written with two carts, but the whole 2 × 2 grid is saved, empty cells too:
    // 2 × 2 = 4.
    EXPECT_EQ((*back.CartPanelSetZ2)[1].CartItems->Count(), 4);
    ASSERT_EQ(back.CartPanelSetZD->Count(), 4);
    EXPECT_EQ((*back.CartPanelSetZD)[3].PanelType(), 0);
    EXPECT_EQ(back.Zone2TabIndex(), 2);
    EXPECT_EQ(back.WorkZone2Size(), 40);
    EXPECT_EQ(back.WorkZone3Size(), 260);
}

// "Search" (Ctrl+F) with the focus in an auxiliary player opens that
// player's own search bar, emptied; elsewhere the playlist's.
TEST_F(ZoneWindowTest, SearchInAnAuxiliaryPlayerOpensItsOwnBar) {
    LoadAndSettle(WriteRichProfile());
    auto* aux = PageComponent(*Form->pcZone3, 0)->findChild<TAuxPlayerFr*>();
    ASSERT_NE(aux, nullptr);
    QAction* search = Form->findChild<QAction*>(QStringLiteral("N27"));
    ASSERT_NE(search, nullptr);
    // Qt reports a focus widget only within the active window, and the search action is to be
    // tried with the focus in the player, so the window is made active first.
    QApplication::setActiveWindow(Form.get());
    // Old text and an old result are put in so that the checks can tell an emptied bar from one
    // that was never filled.
    aux->edSearch->setText(QStringLiteral("old"));
    aux->lbSearchResult->setText(QStringLiteral("3 of 9"));
    aux->LV->setFocus();
    // Confirms the starting point: the focus is somewhere inside the player, be it the list itself
    // or a child of it.
    ASSERT_TRUE(aux->isAncestorOf(QApplication::focusWidget()));
    search->trigger();
    // Asks whether the bar would show if the player did, so the answer does not depend on the
    // state of the widgets around the player.
    EXPECT_TRUE(aux->Panel20->isVisibleTo(aux));
    EXPECT_TRUE(aux->edSearch->text().isEmpty());
    EXPECT_NE(aux->lbSearchResult->text(), "3 of 9") << "the last result is gone";
    EXPECT_EQ(QApplication::focusWidget(), aux->edSearch);
    EXPECT_FALSE(Form->Panel20->isVisibleTo(Form.get())) << "the playlist's bar stays closed";
    // The focus on the playlist: its own bar opens and the player's is left alone.
    aux->edSearch->setText(QStringLiteral("kept"));
    Form->LV()->setFocus();
    search->trigger();
    EXPECT_TRUE(Form->Panel20->isVisibleTo(Form.get()));
    EXPECT_EQ(aux->edSearch->text(), "kept");
}

// The left strip's search panel: its choices and result columns go into the
// profile on a save and come back after a load; a layout of another column
// count and a library that is gone change nothing.
TEST_F(ZoneWindowTest, LeftSearchPanelKeepsItsChoicesInTheProfile) {
    QDir().mkpath(MusicLibraryFolderPath());
    for (const char* lib : {"Lib A", "Lib B"})
        test::WriteAll(MusicLibraryFolderPath() + lib + ".xml", "<library/>");
    ASSERT_NE(Form->SearchFr, nullptr);
    TSearchFr& panel = *Form->SearchFr;
    // The list is filled after the two files are written, so that "Lib B" is there to be chosen
    // when the profile is loaded.
    panel.FillLibraryList();
    TKxListView& lv = *panel.LVFindResult;
    const int n = lv.ColumnCount();
    // The test swaps columns 0 and 1 and resizes column 2, so it needs at least three.
    ASSERT_GE(n, 3);

    TProfileStd p;
    // Item i gives the place in the order, Idx the column shown there and Width that column's
    // width. Item 0 has Idx 1 and width 50, item 1 has Idx 0 and width 60. So column 1 must be 50
    // wide and come first, and column 0 must be 60 wide.
    for (int i = 0; i < n; ++i) {
        TMyColumn& c = p.Col_FindResult->Add();
        c.Width = 50 + 10 * i;
        c.Idx = i < 2 ? 1 - i : i; // the first two columns swapped
    }
    p.LastSearchIndex = 2;
    p.LastSearchDirection = -1;
    p.LastSearchBase = "Lib B";
    p.SearchSourceType = 1;
    p.SearchFolder = "/music";
    p.SearchReadAddInfo = true;
    p.SearchSort = true;
    p.Save(ProfileDir + "Search.prf");
    LoadAndSettle(ProfileDir + "Search.prf");
    EXPECT_EQ(panel.cbFindIndex->currentIndex(), 2);
    EXPECT_EQ(panel.SearchSortDir(), -1);
    EXPECT_EQ(panel.cbLibrary->currentText(), "Lib B");
    EXPECT_TRUE(panel.FolderSource());
    EXPECT_EQ(panel.Folder(), "/music");
    EXPECT_TRUE(panel.Readadditionaltrackinformation1->isChecked());
    EXPECT_TRUE(panel.Sortsearchresults1->isChecked());
    EXPECT_EQ(lv.Columns().at(1).Width, 50) << "the width of the item that names the column";
    EXPECT_EQ(lv.Columns().at(0).Width, 60);
    EXPECT_EQ(lv.ColumnOrder().at(0), 1);

    // Column 2 was not swapped, so its index and its place are the same and the new width must
    // turn up at position 2 of the saved array.
    lv.SetColumnWidth(2, 77);
    const QString b = ProfileDir + "B.prf";
    Shell->SaveProfile(b, true, TProfileSaveTrigger::Operator);
    TProfileStd back;
    ASSERT_TRUE(back.Read(b));
    EXPECT_EQ(back.LastSearchIndex(), 2);
    EXPECT_EQ(back.LastSearchDirection(), -1);
    EXPECT_EQ(back.LastSearchBase(), "Lib B");
    EXPECT_EQ(back.SearchSourceType(), 1);
    EXPECT_EQ(back.SearchFolder(), "/music");
    EXPECT_TRUE(back.SearchReadAddInfo());
    EXPECT_TRUE(back.SearchSort());
    ASSERT_EQ(back.Col_FindResult->Count(), n);
    EXPECT_EQ(back.Col_FindResult->GetWidthArray().at(2), 77);
    EXPECT_EQ(back.Col_FindResult->GetOrderArray().at(0), 1);

    // Loaded on top of the state above, so what should be left alone has known values: width 77
    // from the resize and "Lib B" from the first load.
    TProfileStd odd;
    odd.Col_FindResult->Add().Width = 7;
    odd.LastSearchBase = "Gone";
    odd.Save(ProfileDir + "Odd.prf");
    LoadAndSettle(ProfileDir + "Odd.prf");
    EXPECT_EQ(lv.Columns().at(2).Width, 77) << "one entry for " << n << " columns: not applied";
    EXPECT_EQ(panel.cbLibrary->currentText(), "Lib B") << "a library that is gone changes nothing";
}

TEST_F(ZoneWindowTest, PositionFileAndTheRefusedCloseAndMove) {
    LoadAndSettle(WriteRichProfile());
    TZoneFrm& z = ZoneFrm();
    Form->DZone->setChecked(true);
    // The handler is called directly, after the box is checked, so that it finds the new state as
    // it would after a real click.
    Form->DZoneClick();
    ASSERT_TRUE(z.isVisible());
    EXPECT_TRUE(Profile().WorkZoneD());
    z.move(140, 90);
    z.resize(520, 410);
    // Saving the profile also writes the zone window's position, into a file named after the
    // current profile: Rich.prf gives Rich.notespos.
    Shell->SaveProfile(CurrentProfilePath(), true, TProfileSaveTrigger::Operator);
    const QString pos = TZoneFrm::PositionFile();
    EXPECT_TRUE(pos.endsWith("Rich.notespos"));
    // Python's own parser reads the file, so the check does not lean on the program's reader. By
    // default configparser turns key names to lower case; setting optionxform to str keeps X, Y,
    // W, H and S as written.
    const auto r =
        RunTool("python3", {"-c",
                            "import configparser,sys\n"
                            "c=configparser.ConfigParser(); c.optionxform=str; c.read(sys.argv[1])\n"
                            "s=c['OV.ZoneD']; print(s['X'], s['Y'], s['W'], s['H'], s['S'])",
                            pos});
    EXPECT_EQ(r.out.trimmed(), QByteArray("140 90 520 410 0")) << r.err.toStdString();

    // A position on no screen comes back centred; a zero size becomes 200.
    WriteAll(pos, "[OV.ZoneD]\r\nX=-30000\r\nY=-30000\r\nW=0\r\nH=0\r\nS=0\r\n");
    z.Init();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(z.geometry().center())) << z.x() << "," << z.y();
    EXPECT_GE(z.width(), 200);
    EXPECT_GE(z.height(), 200);

    // Without the right to move the interface: no close, no move.
    ASSERT_TRUE(LoginPlaylistEditorOnly());
    // Earlier steps may have asked something already, so the refusal is recognised by the count
    // growing and not by its value.
    const size_t asked = Dlg.Asked().size();
    EXPECT_FALSE(z.close());
    EXPECT_TRUE(z.isVisible());
    EXPECT_GT(Dlg.Asked().size(), asked) << "the refusal is shown";
    const QPoint at = z.pos();
    z.move(at + QPoint(50, 50));
    // Lets pending events run before the position is read, so a move that is undone from the event
    // loop counts as well.
    QApplication::processEvents();
    EXPECT_EQ(z.pos(), at) << "a move is undone";
    // With the tag set, the close goes through even though the user still lacks the right. It also
    // has to clear the menu's check mark and the profile's flag, as the next checks show.
    z.Tag = 1; // the shutdown's close
    EXPECT_TRUE(z.close());
    EXPECT_FALSE(Form->DZone->isChecked());
    EXPECT_FALSE(Profile().WorkZoneD());
}

TEST_F(ZoneWindowTest, KeysInTheZoneWindowReachTheHotKeys) {
    // Ten entries, and only index 3 has a file. Key 3 must therefore pick index 3; a choice one
    // place off would meet an empty value and "three.wav" would not be noted.
    Profile().Jingles->Clear();
    for (int i = 0; i < 10; ++i)
        Profile().Jingles->Add().Value = i == 3 ? QStringLiteral("/j/three.wav") : QString();
    TPlaylistTabs& d = *Profile().ZoneDTabs;
    d.Clear();
    AddTab(d, tkCART, "Wall");
    Form->LoadZoneTabs(true);
    ZoneFrm().show();
    ZoneFrm().activateWindow();
    ZoneFrm().Zone->Strip->setFocus();
    // If the window did not become active there is no focus widget, and the key goes straight to
    // the tab strip.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : ZoneFrm().Zone->Strip;
    // A key sent to a widget of the main window would prove nothing about the zone window.
    ASSERT_EQ(target->window(), &ZoneFrm());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
    QApplication::sendEvent(target, &press);
    // The release is sent too, and the list is compared whole, so a jingle started a second time
    // on release would fail the test.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier, "3");
    QApplication::sendEvent(target, &release);
    EXPECT_EQ(Svc.Calls, QStringList{"three.wav"});
}

TEST_F(ZoneWindowTest, WorkZonesLayout) {
    // The steps go from one zone to three and then to two, so panels are both brought in and taken
    // away again.
    Profile().WorkZones = 1;
    Form->ApplyWorkZones(true);
    EXPECT_FALSE(Form->pnlZ2->isVisible());
    // In a QSplitter, handle(1) is the one between the first and second widget; handle(0) is
    // hidden in any case.
    EXPECT_FALSE(Form->splz12->handle(1)->isVisible());
    EXPECT_FALSE(Form->splz23->handle(1)->isVisible());
    Profile().WorkZones = 3;
    Form->ApplyWorkZones(true);
    EXPECT_TRUE(Form->pnlZ2->isVisible());
    EXPECT_TRUE(Form->pnlZ3->isVisible());
    EXPECT_GT(Form->pnlZ3->geometry().top(), Form->findChild<QWidget*>("pnlZ2Tabs")->geometry().top())
        << "zone 3 below zone 2 in the same column";
    Profile().WorkZones = 2;
    Form->ApplyWorkZones(true);
    EXPECT_FALSE(Form->pnlZ3->isVisible());
}

// The rename dialog itself: its size and its answers, through its buttons.
TEST(RenameDialog, SizeAndAnswers) {
    TRenameFrm f;
    EXPECT_EQ(f.height(), 87);
    EXPECT_EQ(f.minimumWidth(), 200);
    EXPECT_EQ(f.maximumHeight(), 87);
    // Each row goes through both functions. ShowRenameQuery returns whether OK was pressed and
    // changes the caption only then; ShowRenameDialog returns the text, or the default on Cancel.
    // An empty text with OK is a valid answer and must not be taken for Cancel.
    const struct {
        const char* typed; // null: Cancel
        bool ok;
        const char* caption;
        const char* dialog;
    } cases[] = {
        {nullptr, false, "Old", "Default"}, {"", true, "", ""}, {"New name", true, "New name", "New name"}};
    for (const auto& c : cases) {
        // Runs while the dialog is open, so it finds the dialog as the active modal widget and
        // presses a real button to end it.
        auto answer = [&c] {
            auto* dlg = qobject_cast<TRenameFrm*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            if (!c.typed) {
                dlg->Button2->click();
                return;
            }
            dlg->edString->setText(QString::fromUtf8(c.typed));
            if (*c.typed) SaveScreenshot(dlg->grab().toImage(), QStringLiteral("RenameForm"));
            dlg->Button1->click();
        };
        QString caption = "Old";
        // The dialog call blocks until it is answered, so the answer is queued beforehand and
        // fires once the dialog's own event loop runs. A single shot serves one dialog, hence a
        // second one below.
        QTimer::singleShot(0, answer);
        EXPECT_EQ(ShowRenameQuery("Rename tab", "", caption), c.ok);
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        QTimer::singleShot(0, answer);
        EXPECT_EQ(ShowRenameDialog("Rename", "", "Default"), QString::fromUtf8(c.dialog));
    }
}

// Pictures for reviewers, on a real X server: the main window with zones 2
// and 3 and the zone window with a notes tab, a web tab (the web page
// program inside it) and an empty kind.
class ZoneWindowX11 : public ZoneWindowTest {};

TEST_F(ZoneWindowX11, Screenshots) {
    KX_NEED_X11();
    // The link puts the web page program in the test's program folder, so that the web tab can
    // start it. If it cannot be made, the test stops here.
    ASSERT_TRUE(QFile::link(QStringLiteral(KX_BUILD_DIR "/programs/orvalis_webbrowser"),
                            Program + "/orvalis_webbrowser"));
    // A child process inherits the environment as it is when started, so this is set before any
    // web tab exists.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    LoadAndSettle(WriteRichProfile(false));
    TPlaylistTabs& d = *Profile().ZoneDTabs;
    d.Clear();
    AddTab(d, tkNOTE, "Notes");
    d[0].NotepadContents = RichEditNoteText();
    AddTab(d, tkWEB, "Web");
    AddTab(d, 42, "Empty");
    // The tabs are built first and their contents loaded after, since the note's text needs a
    // frame to go into.
    Form->LoadZoneTabs(true);
    Form->LoadZoneContents(Profile());
    auto* web = PageFrame<TWebBrowserFr>(*ZoneFrm().Zone->Pages, 1);
    ASSERT_NE(web, nullptr);
    const QString folder = QStringLiteral(KX_BUILD_DIR) + "/screenshots";
    QDir().mkpath(folder);
    // The window is enlarged before the layout is applied, so there is room for the wider zones
    // that replace the small sizes of the loaded profile.
    Form->resize(1280, 860);
    Profile().WorkZone2Size = 380;
    Profile().WorkZone3Size = 240;
    Form->ApplyZoneLayout(Profile());
    Form->pcZone2->SetPageIndex(0);
    QApplication::processEvents();
    const QImage main = Form->grab().toImage();
    ASSERT_FALSE(main.isNull());
    EXPECT_TRUE(main.save(folder + "/Form1_zones.png"));
    Form->hide(); // only the zone window on the screen for its picture
    ZoneFrm().show();
    ZoneFrm().resize(520, 420);
    ZoneFrm().Zone->Pages->SetPageIndex(0);
    QApplication::processEvents();
    const QImage zone = ZoneFrm().grab().toImage();
    EXPECT_TRUE(zone.save(folder + "/ZoneFrm.png"));
    // The web tab, with the program's window in it (X draws it, so the
    // picture comes from the screen).
    ZoneFrm().Zone->Strip->SetActiveTab(1);
    QElapsedTimer t;
    t.start();
    // Waits for the other program's window with a time limit, so a program that never starts fails
    // the check below and does not hang the run. Both the Qt events and the main thread's queue
    // have to be served meanwhile.
    while (web->ChildWindow() == 0 && t.elapsed() < RealTimeMs(10000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ProcessMainThreadQueue();
    }
    EXPECT_NE(web->ChildWindow(), 0);
    // The pages of the zones built before have closed; the page is sized.
    web->FrameResize();
    // The window's existence does not mean the page has been drawn, so events are served for a
    // fixed time before the screen is copied.
    t.restart();
    while (t.elapsed() < RealTimeMs(1500)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ProcessMainThreadQueue();
    }
    QGuiApplication::primaryScreen()->grabWindow(ZoneFrm().winId()).save(folder + "/ZoneFrm_web.png");
    // Looks at every seventh pixel each way, which for a picture of 520 × 420 means 75 × 60 = 4500
    // samples. More than three different colours are wanted. The sample is the notes picture, not
    // the web one.
    std::set<QRgb> colours;
    for (int y = 0; y < zone.height(); y += 7)
        for (int x = 0; x < zone.width(); x += 7)
            colours.insert(zone.pixel(x, y));
    EXPECT_GT(colours.size(), 3u) << "not blank";
}

TEST_F(ZoneWindowTest, F2PutsTheKeyboardInTheSearchBox) {
    ASSERT_NE(Form->SearchFr, nullptr);
    EXPECT_EQ(Form->SearchFr->parentWidget()->objectName(), "TabSheet2");
    Form->Search1->trigger();
    // Lets pending events run, so a focus change that is put off until the event loop has taken
    // place before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->SearchFr->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Form->SearchFr->edFindText);
}

// The cart walls: a CART tab of zone 2 and one of the playlist strip keep
// their grid, carts, hot-key modifier and one-at-a-time through a profile
// save and load, and the zone menu's grid, save and load items act on the
// zone's wall.
TEST_F(ZoneWindowTest, CartWallsOfZoneTwoAndTheStripKeepTheirStateAndTheZoneMenuActsOnThem) {
    // A load can replace the frames on the pages, so the walls are looked up through these
    // functions again after a load, not kept in old pointers.
    auto ZoneWall = [&] { return PageFrame<ICartTabFrame>(*Form->pcZone2, 0); };
    auto StripWall = [&] { return PageFrame<ICartTabFrame>(*Form->pcPlaylist, 1); };
    // The runner is shared beyond this test. A destructor clears it even when a failed assertion
    // leaves the test early.
    struct TRunnerReset {
        ~TRunnerReset() { SetResizeCartRunner({}); }
    } runnerReset;
    LoadAndSettle(WriteWallsProfile(ProfileDir));
    ICartTabFrame* zone = ZoneWall();
    ICartTabFrame* strip = StripWall();
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(strip, nullptr);
    struct TWant {
        ICartTabFrame* wall;
        int cols, rows, hot;
        QString first, last;
    };
    // Compares the grid, the hot-key number and the titles of the first and last cell. One at a
    // time is expected to be on for both walls at each call.
    auto check = [&](const TWant& w, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(w.wall->ColCount(), w.cols);
        EXPECT_EQ(w.wall->RowCount(), w.rows);
        EXPECT_EQ(w.wall->HotKeyBase(), w.hot);
        EXPECT_TRUE(w.wall->OneAtATime());
        EXPECT_EQ(CartTitle(w.wall, 0), w.first);
        EXPECT_EQ(CartTitle(w.wall, w.wall->CartCount() - 1), w.last);
    };
    check({zone, 2, 2, 1, "Station ID", "News in"}, "zone 2 as loaded");
    check({strip, 3, 1, 3, "Laugh", "Drum"}, "strip as loaded");

    // The zone menu on zone 2's tab: the grid grows to 3 × 3, the carts
    // keep their rows and columns.
    TMainZones& z = Form->Zones();
    Form->rkSmartTabs3->SetRightClickTabIdx(0);
    z.pmZone2ControlTag = 0;
    emit z.Menus->Zone->aboutToShow(); // the zone menu opening
    // Takes the place of the modal dialog: it sets both numbers and returns true, as if OK had
    // been pressed.
    SetResizeCartRunner([](TResizeCartFrm& d) {
        d.UpDown1->setValue(3);
        d.UpDown2->setValue(3);
        return true;
    });
    z.Menus->Changegridsize->trigger();
    EXPECT_EQ(zone->ColCount(), 3);
    EXPECT_EQ(zone->RowCount(), 3);
    EXPECT_EQ(CartTitle(zone, 0), "Station ID");
    // Carts are numbered row by row, so a wider grid moves them. "Bed" at row 2, column 1 had
    // index 2 with two columns and has 3 with three; "News in" beside it goes from 3 to 4.
    EXPECT_EQ(CartTitle(zone, 3), "Bed") << "row 2, column 1";
    EXPECT_EQ(CartTitle(zone, 4), "News in");

    // Save writes the wall as a cart file; Load brings it back.
    const QString cartFile = ProfileDir + "morning.cart";
    std::optional<QString> answer = ProfileDir + "morning";
    // The function holds a reference to answer, so a new value there changes what the next Save or
    // Load is given. The first name has no extension; the second is the full file name.
    z.CartFileDialog = [&](bool, const QString&, const QString&) { return answer; };
    z.Menus->Save->trigger();
    ASSERT_TRUE(QFile::exists(cartFile)) << "the extension is added";
    TCartItem changed;
    // Both a title and the grid are spoilt, so the load has to bring back the carts and the size
    // of the wall.
    changed.Title = "Other";
    zone->SetCart(0, changed);
    zone->SetGrid(1, 1);
    answer = cartFile;
    z.Menus->Load->trigger();
    EXPECT_EQ(zone->ColCount(), 3);
    EXPECT_EQ(zone->RowCount(), 3);
    EXPECT_EQ(CartTitle(zone, 0), "Station ID");
    EXPECT_EQ(CartTitle(zone, 4), "News in");
    // Removed as soon as it is no longer needed, because it refers to a local variable of this
    // test.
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
    LoadAndSettle(WriteWallsProfile(ProfileDir)); // something else in between
    zone = ZoneWall();
    // Makes the wall differ from the saved one once more, so a load that did nothing could not
    // pass.
    zone->SetGrid(1, 1);
    LoadAndSettle(saved);
    zone = ZoneWall();
    strip = StripWall();
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(strip, nullptr);
    // The last of the nine cells, index 8, came with the larger grid and never got a cart, so its
    // title is empty.
    check({zone, 3, 3, 1, "Station ID", QString()}, "zone 2 after the round trip");
    EXPECT_EQ(CartTitle(zone, 4), "News in");
    check({strip, 3, 1, 3, "Laugh", "Drum"}, "strip after the round trip");
}

} // namespace
} // namespace kx::test
