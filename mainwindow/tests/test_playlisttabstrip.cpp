// The tab strips of the on-air window driven as an operator drives them:
// the playlist strip over playlist, web and cart pages (clicks, the tab menu
// of each kind, delete, move, rename), the heights every strip takes from
// the profile, the left strip with its keys and the schedule page's
// buttons, the log strip with an overlay page, and rows dragged with the
// mouse onto another tab's strip entry on a real X server.
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_users.h"
#include "mainwindow/frm_zone.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_tabstrips.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/tests/form_fixture.h"
#include "mainwindow/tests/zone_fakes.h"
#include "playout/frm_resizecart.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_xvfb.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <initializer_list>

namespace kx::test {
namespace {

// The rename dialog, answered as the test wants.
class TRenamePanel : public IPlaylistPanelServices {
public:
    QString Answer;
    QStringList Asked;
    bool RenameQuery(const QString& caption, const QString&, QString& text) override {
        Asked << caption + "|" + text;
        text = Answer;
        return true;
    }
};

// An overlay's frame on the log strip: counts the presses of its "Cancel".
class TFakeOverlayFr : public QWidget, public IOverlayPageFrame {
public:
    int Cancels = 0;
    void ClickCancel() override { ++Cancels; }
};

class TabStripTest : public ShellTest {
public:
    TFakeZoneFrames Frames;
    TZoneFrameRegistration Web{tkWEB, [](const TZoneBuildArgs& a) -> QWidget* {
                                   auto* f = new TFakeWebFr(a.Page);
                                   f->Address = a.Tab->FileName();
                                   return f;
                               }};
    TRenamePanel Panel;
    std::unique_ptr<TForm1> Form;

    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }
    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, nullptr, QSize(1300, 800),
                       [this](TForm1& f) { f.SetPanelServices(&Panel); });
        H->Advance(200); // the after-start-up pass: web pages may start
    }
    void TearDown() override { StopShownForm(*this, Form); }

    // A profile whose playlist area holds these tabs (kind, caption), the
    // cart wall of a CART tab with Ctrl hot keys, the last used tab given.
    QString WriteAreaProfile(const std::vector<std::pair<int, QString>>& tabs, int lastTab) {
        TProfileStd p;
        p.PlaylistTabs->Clear();
        for (const auto& [kind, caption] : tabs) {
            TPlaylistTab& t = p.PlaylistTabs->Add();
            t.TabType = kind;
            t.Caption = caption;
            if (kind == tkWEB) t.FileName = "http://radio.example/";
            TCartPanelSetItem& c = p.CartPanelSet->Add();
            c.PanelType = kind == tkCART ? 0 : -1;
            c.Cols = 2;
            c.Rows = 2;
            c.HotKeyBase = 1;
        }
        p.LastPlaylistTabIndex = lastTab;
        QDir().mkpath(DataFolder() + "Profile");
        const QString file = DataFolder() + "Profile/Area.prf";
        p.Save(file);
        return file;
    }
    void Load(const QString& file) {
        Shell->LoadProfile(file);
        H->Advance(100); // the deferred restore
    }
    // Music (PL), Web, Wall (CART), News (PL); News shown and playing.
    void LoadMixedArea() {
        Load(WriteAreaProfile({{tkPL, "Music"}, {tkWEB, "Web"}, {tkCART, "Wall"}, {tkPL, "News"}}, 3));
    }

    TKxListView* List(int page) const { return dynamic_cast<TKxListView*>(Form->PageList(page)); }
    TKxTabStrip& Strip() const { return *Form->rkSmartTabs1; }

    static void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    void ClickTab(int tab) { Click(&Strip(), Strip().tabRect(tab).center()); }
    // A right click on tab `tab`: the tab menu opens on it (and is closed again).
    void RightClickTab(int tab) {
        Click(&Strip(), Strip().tabRect(tab).center(), Qt::RightButton);
        Form->pmPlaylistControl->hide();
    }
    // A tab-menu item chosen on tab `tab`.
    void Choose(int tab, QAction* item) {
        RightClickTab(tab);
        item->trigger();
    }
};

TEST_F(TabStripTest, PagesOfEveryKindOnTheStripAndLVStaysOnTheLastPlaylistShown) {
    LoadMixedArea();
    EXPECT_EQ(Strip().Tabs(), (QStringList{"Music", "Web", "Wall", "News"}));
    ASSERT_EQ(Form->pcPlaylist->PageCount(), 4);
    EXPECT_TRUE(Form->pcPlaylist->findChildren<QTabBar*>().isEmpty())
        << "the pages show no tab bar of their own";
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 3) << "the last used playlist tab is shown again";
    EXPECT_EQ(Strip().ActiveTab(), 3);
    EXPECT_EQ(Form->LVM(), List(3));
    EXPECT_EQ(Strip().ActiveTab2(), 3) << "the playing tab is marked";
    ASSERT_NE(PageFrame<TFakeWebFr>(*Form->pcPlaylist, 1), nullptr);
    EXPECT_EQ(PageFrame<TFakeWebFr>(*Form->pcPlaylist, 1)->Address, "http://radio.example/");
    auto* cart = PageFrame<ICartTabFrame>(*Form->pcPlaylist, 2);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->ColCount(), 2);
    EXPECT_EQ(cart->HotKeyBase(), 1) << "the cart wall gets its stored settings";

    // Clicks on the strip: a web page or cart wall leaves LV on the last list shown.
    const struct {
        int tab, lv;
        bool web;
    } clicks[] = {{1, 3, true}, {2, 3, false}, {0, 0, false}, {1, 0, true}, {3, 3, false}};
    for (const auto& c : clicks) {
        ClickTab(c.tab);
        EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), c.tab) << c.tab;
        EXPECT_EQ(Form->LV(), List(c.lv)) << c.tab;
        EXPECT_EQ(Shell->MainPlaylist()->LV(), List(c.lv)) << c.tab;
        EXPECT_EQ(Form->CurPlaylistIdx(), c.lv) << c.tab;
        EXPECT_EQ(Form->InWebBrowser(), c.web) << c.tab;
    }
    // The pages shown by the program take the strip with them.
    Form->pcPlaylist->SetPageIndex(0);
    EXPECT_EQ(Strip().ActiveTab(), 0);
    EXPECT_FALSE(Strip().SkipTabChangeEvent) << "the skip is spent on the strip's own change";

    // Saving the profile keeps what the web page and the cart wall hold.
    cart->SetHotKeyBase(3);
    PageFrame<TFakeWebFr>(*Form->pcPlaylist, 1)->Address = "http://other.example/";
    const QString saved = DataFolder() + "Profile/Saved.prf";
    Shell->SaveProfile(saved, true);
    TProfileStd back;
    ASSERT_TRUE(back.Read(saved));
    ASSERT_EQ(back.CartPanelSet->Count(), 4);
    const int types[] = {-1, -1, 0, -1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*back.CartPanelSet)[i].PanelType(), types[i]) << i;
    EXPECT_EQ((*back.CartPanelSet)[2].HotKeyBase(), 3);
    EXPECT_EQ((*back.PlaylistTabs)[1].FileName(), "http://other.example/");
}

TEST_F(TabStripTest, TheTabMenuShowsTheItemsOfTheRightClickedTabsKindAndActsOnThatTab) {
    LoadMixedArea();
    TForm1::TTabMenuItems& m = Form->TabMenuItems();
    const struct {
        int tab;
        bool nonPlayable, setActive, setActiveEnabled, deletePlayed, cart, oneAtATime;
    } rows[] = {
        {0, true, true, true, true, false, false},   // a playlist
        {3, true, true, false, true, false, false},  // the playing playlist
        {2, false, false, true, false, true, true},  // a cart wall
        {1, false, false, true, false, false, false} // a web page
    };
    for (const auto& r : rows) {
        RightClickTab(r.tab);
        EXPECT_EQ(Strip().RightClickTabIdx(), r.tab);
        EXPECT_EQ(m.Nonplayableplaylist1->isVisible(), r.nonPlayable) << r.tab;
        EXPECT_EQ(m.SetActiveplaylist1->isVisible(), r.setActive) << r.tab;
        if (r.setActive) {
            EXPECT_EQ(m.SetActiveplaylist1->isEnabled(), r.setActiveEnabled) << r.tab;
        }
        EXPECT_EQ(m.cbDelPlayedTracks->isVisible(), r.deletePlayed) << r.tab;
        for (QAction* a : {m.Load2, m.Save2, m.Changegridsize2, m.Hotkeymodifier2})
            EXPECT_EQ(a->isVisible(), r.cart) << r.tab << " " << a->objectName().toStdString();
        EXPECT_EQ(m.Playonlyonecartatatime2->isVisible(), r.oneAtATime) << r.tab;
    }

    // The cart items act on the right-clicked cart wall.
    auto* cart = PageFrame<ICartTabFrame>(*Form->pcPlaylist, 2);
    ASSERT_NE(cart, nullptr);
    int resized = 0;
    SetResizeCartRunner([&](TResizeCartFrm& d) {
        ++resized;
        d.UpDown1->setValue(3);
        d.UpDown2->setValue(4);
        return true;
    });
    RightClickTab(2);
    EXPECT_TRUE(m.Ctrl1->isChecked()) << "the wall's hot key modifier is ticked";
    EXPECT_FALSE(m.Playonlyonecartatatime2->isChecked());
    m.Shift1->trigger();
    EXPECT_EQ(cart->HotKeyBase(), 3);
    m.Playonlyonecartatatime2->trigger();
    EXPECT_TRUE(cart->OneAtATime());
    m.Changegridsize2->trigger();
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(cart->ColCount(), 3);
    EXPECT_EQ(cart->RowCount(), 4);
    EXPECT_TRUE(Shell->tmrProfileSaver().Enabled());
    // On another kind of tab they change no wall.
    Choose(0, m.Changegridsize2);
    EXPECT_EQ(resized, 1);
    SetResizeCartRunner({});

    // A playlist tab made non-playable turns italic; the playing one refuses.
    Choose(0, m.Nonplayableplaylist1);
    EXPECT_TRUE((*Profile().PlaylistTabs)[0].NonPlayable());
    EXPECT_TRUE(Strip().TabFont(0).italic());
    EXPECT_FALSE(Strip().TabFont(3).italic());
    Choose(3, m.Nonplayableplaylist1);
    EXPECT_TRUE(Dlg.AskedFor("Unable to set \"non-playable\" for an active playlist."));
    EXPECT_FALSE(m.Nonplayableplaylist1->isChecked()) << "a refused tick is taken back";
    EXPECT_FALSE((*Profile().PlaylistTabs)[3].NonPlayable());
    Choose(0, m.cbDelPlayedTracks);
    EXPECT_TRUE((*Profile().PlaylistTabs)[0].QueueMode());
    // "Set Active playlist" on tab 0: it plays next, is marked and playable again.
    Choose(0, m.SetActiveplaylist1);
    EXPECT_EQ(Form->LVM(), List(0));
    EXPECT_EQ(Strip().ActiveTab2(), 0);
    EXPECT_FALSE((*Profile().PlaylistTabs)[0].NonPlayable());
    EXPECT_EQ(Profile().LastPlaylistTabIndex(), 0);

    // Without the cart-wall right the cart items are disabled, without a message.
    ASSERT_TRUE(LoginPlaylistEditorOnly());
    const size_t asked = Dlg.Asked().size();
    RightClickTab(2);
    for (QAction* a : {m.Load2, m.Save2, m.Changegridsize2, m.Hotkeymodifier2, m.Playonlyonecartatatime2})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_EQ(Dlg.Asked().size(), asked);
    // Tab commands need the tab right: refused with its message, nothing changes.
    Choose(3, m.Delete2);
    EXPECT_EQ(Strip().TabCount(), 4);
    EXPECT_GT(Dlg.Asked().size(), asked);
}

TEST_F(TabStripTest, DeleteMoveAndRenameKeepStripPagesAndTabsInStep) {
    // Wall (CART), A (PL, playing), Web, B (PL).
    Load(WriteAreaProfile({{tkCART, "Wall"}, {tkPL, "A"}, {tkWEB, "Web"}, {tkPL, "B"}}, 1));
    TForm1::TTabMenuItems& m = Form->TabMenuItems();
    ASSERT_EQ(Form->LVM(), List(1));
    TKxListView* a = List(1);
    TKxListView* b = List(3);
    Fill(a, {Tone(500, 1), Tone(600, 1)});
    TPlaybackQueue::Add(a, a->_items.Get(1));

    // Deleting the playing tab 1: the first other playlist (3) is shown as
    // tab 2, it plays next, and the deleted list's queue entries go.
    Dlg.Answers = {dbYes};
    Choose(1, m.Delete2);
    EXPECT_TRUE(Dlg.AskedFor(LangStr(31)));
    EXPECT_EQ(Strip().Tabs(), (QStringList{"Wall", "Web", "B"}));
    EXPECT_EQ(Profile().PlaylistTabs->Count(), 3);
    EXPECT_EQ(Form->pcPlaylist->PageCount(), 3);
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 2);
    EXPECT_EQ(Form->LV(), b);
    EXPECT_EQ(Form->LVM(), b);
    EXPECT_EQ(Strip().ActiveTab2(), 2);
    EXPECT_EQ(TPlaybackQueue::Count(), 0);

    // The last playlist tab stays; answering No keeps a tab.
    Choose(2, m.Delete2);
    EXPECT_TRUE(Dlg.AskedFor("Can not delete last playlist page"));
    Dlg.Answers = {dbNo};
    Choose(0, m.Delete2);
    EXPECT_EQ(Strip().TabCount(), 3);
    // Deleting the cart tab 0: its replacement (2) is shown as tab 1.
    Dlg.Answers = {dbYes};
    Choose(0, m.Delete2);
    EXPECT_EQ(Strip().Tabs(), (QStringList{"Web", "B"}));
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 1);
    EXPECT_EQ(Strip().ActiveTab2(), 1);
    EXPECT_EQ(Form->PageList(1), b);

    // Move left on the first tab and right on the last change nothing, but
    // still ask for a save.
    Shell->tmrProfileSaver().SetEnabled(false);
    Choose(0, m.Moveleft1);
    Choose(1, m.Moveright1);
    EXPECT_EQ(Strip().Tabs(), (QStringList{"Web", "B"}));
    EXPECT_TRUE(Shell->tmrProfileSaver().Enabled());
    // Move right on tab 0: tabs, pages and lists swap; the moved tab is shown
    // and the marker follows the playing list.
    Choose(0, m.Moveright1);
    EXPECT_EQ(Strip().Tabs(), (QStringList{"B", "Web"}));
    EXPECT_EQ((*Profile().PlaylistTabs)[0].Caption(), "B");
    EXPECT_EQ((*Profile().PlaylistTabs)[1].TabType(), tkWEB);
    EXPECT_EQ(Form->PageList(0), b);
    EXPECT_NE(PageFrame<TFakeWebFr>(*Form->pcPlaylist, 1), nullptr);
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 1);
    EXPECT_EQ(Strip().ActiveTab(), 1);
    EXPECT_EQ(Strip().ActiveTab2(), 0);
    EXPECT_TRUE(Form->InWebBrowser());
    EXPECT_EQ(Form->LV(), b);

    // Rename: strip and profile take the text, an empty one too.
    for (const QString& name : {QStringLiteral("Evening"), QString()}) {
        Panel.Answer = name;
        Choose(0, m.Rename1);
        EXPECT_EQ(Strip().Caption(0), name);
        EXPECT_EQ((*Profile().PlaylistTabs)[0].Caption(), name);
    }
    EXPECT_TRUE(Panel.Asked.contains("Rename tab|B"));

    // The add button's menu adds a tab of its kind.
    Panel.Answer = "Jingles";
    Strip().ClickAddButton();
    EXPECT_TRUE(Form->pmAddPlaylist->isVisible());
    Form->pmAddPlaylist->hide();
    Form->TabMenuItems().Cartmachine1->trigger();
    EXPECT_EQ(Strip().Tabs(), (QStringList{"", "Web", "Jingles"}));
    EXPECT_NE(PageFrame<ICartTabFrame>(*Form->pcPlaylist, 2), nullptr);
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 2);
}

TEST_F(TabStripTest, StripHeightsFollowTheProfileAndTheFramesBelowMoveWithThem) {
    Profile().WorkZones = 3;
    Form->ApplyWorkZones(true);
    QApplication::processEvents();
    TZoneFrm& zf = *Form->Zones().ZoneFrm;
    zf.show();
    QApplication::processEvents();
    struct TPair {
        TKxTabStrip* strip;
        QWidget* frame;
    };
    const TPair pairs[] = {{Form->rkSmartTabs2, Form->Panel9},
                           {Form->rkSmartTabs5, Form->lvReport},
                           {Form->rkSmartTabs1, Form->Panel21},
                           {Form->rkSmartTabs3, Form->findChild<QWidget*>("Panel25")},
                           {Form->rkSmartTabs4, Form->findChild<QWidget*>("Panel17")},
                           {zf.Zone->Strip, zf.Zone->Frame}};
    auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    };
    settle();
    std::vector<QRect> before;
    for (const TPair& p : pairs) {
        ASSERT_NE(p.frame, nullptr);
        EXPECT_EQ(p.strip->height(), 27);
        before.push_back(p.frame->geometry());
    }
    // The same size moves nothing.
    Profile().TabSize = 27;
    Form->UpdateTabHeights();
    settle();
    for (size_t i = 0; i < std::size(pairs); ++i)
        EXPECT_EQ(pairs[i].frame->geometry(), before[i]) << i;
    // From 27 to 31: every frame lies one pixel under its strip, 4 lower and 4 shorter.
    Profile().TabSize = 31;
    Form->UpdateTabHeights();
    settle();
    for (size_t i = 0; i < std::size(pairs); ++i) {
        EXPECT_EQ(pairs[i].strip->height(), 31) << i;
        EXPECT_EQ(pairs[i].frame->y(), pairs[i].strip->y() + 32) << i;
        EXPECT_EQ(pairs[i].frame->y(), before[i].y() + 4) << i;
        EXPECT_EQ(pairs[i].frame->height(), before[i].height() - 4) << i;
    }
    zf.hide();
}

TEST_F(TabStripTest, LeftStripPagesTheirKeysAndTheScheduleButtons) {
    TKxTabStrip& left = *Form->rkSmartTabs2;
    ASSERT_EQ(left.TabCount(), 4);
    const QString hints[] = {"File Explorer", "Search", "Schedule", "FX"};
    const char* pages[] = {"TabSheet1", "TabSheet2", "TabSheet4", "TabSheet5"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(left.Caption(i), "") << "pictures, no captions";
        EXPECT_EQ(left.TabHint(i), hints[i]);
    }
    // The keys F2 to F4 show their pages; a click on the strip shows the first one.
    Form->activateWindow();
    QApplication::setActiveWindow(Form.get());
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_F3, 2}, {Qt::Key_F4, 3}, {Qt::Key_F2, 1}};
    for (const auto& [key, page] : keys) {
        const QKeySequence seq(key);
        int bound = 0;
        for (QAction* a : Form->actions())
            if (a->shortcut() == seq) {
                ++bound;
                a->trigger();
            }
        EXPECT_EQ(bound, 1) << seq.toString().toStdString();
        EXPECT_EQ(Form->PageControl1->currentWidget()->objectName(), pages[page]) << page;
        EXPECT_EQ(left.ActiveTab(), page);
        EXPECT_EQ(Profile().LeftTabIdx(), page);
    }
    Click(&left, left.tabRect(0).center());
    EXPECT_EQ(Form->PageControl1->currentWidget()->objectName(), "TabSheet1");
    EXPECT_EQ(Profile().LeftTabIdx(), 0);
    Form->FileExplorer1->trigger();
    EXPECT_EQ(left.ActiveTab(), 0);
    Form->Schedule1->trigger();
    EXPECT_EQ(QApplication::focusWidget(), Form->sdlist) << "the schedule list takes the focus";

    // The schedule page's four buttons share its width, at most 75 wide.
    const struct {
        int width, button;
        std::array<int, 4> lefts;
    } widths[] = {{200, 45, {3, 53, 103, 153}}, {400, 75, {3, 83, 163, 243}}, {18, 0, {3, 8, 13, 18}}};
    const char* buttons[] = {"btsadd", "btsedit", "btsdel", "bts_listedit"};
    for (const auto& w : widths) {
        Form->TabSheet4->resize(w.width, Form->TabSheet4->height());
        for (int i = 0; i < 4; ++i) {
            auto* b = Form->TabSheet4->findChild<QWidget*>(buttons[i]);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->x(), w.lefts[size_t(i)]) << w.width << " " << i;
            EXPECT_EQ(b->width(), w.button) << w.width << " " << i;
        }
    }
}

TEST_F(TabStripTest, TheLogStripSwitchesBetweenTheLogAndOverlayPages) {
    TKxTabStrip& log = *Form->rkSmartTabs5;
    EXPECT_EQ(log.Tabs(), QStringList{"Log"});
    EXPECT_TRUE(Form->lvReport->isVisible());
    EXPECT_FALSE(Form->KxPanel2->isVisible());
    auto* overlay = new TFakeOverlayFr;
    Form->AddOverlayPage("Overlay: news.mp3", overlay);
    EXPECT_EQ(log.Tabs(), (QStringList{"Log", "Overlay: news.mp3"}));
    Click(&log, log.tabRect(1).center());
    EXPECT_FALSE(Form->lvReport->isVisible());
    EXPECT_TRUE(Form->KxPanel2->isVisible());
    EXPECT_TRUE(overlay->isVisible());
    // The close button ends the overlay; the strip never drops the tab itself.
    auto* close = qobject_cast<QAbstractButton*>(log.tabButton(1, QTabBar::RightSide));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(overlay->Cancels, 1);
    EXPECT_EQ(log.TabCount(), 2);
    bool drop = true;
    log.OnCloseTab(0, drop);
    EXPECT_FALSE(drop) << "the log tab stays";
    EXPECT_EQ(overlay->Cancels, 1);
    // The overlay's code removes its page: the log shows again.
    Form->RemoveOverlayPage(overlay);
    EXPECT_EQ(log.Tabs(), QStringList{"Log"});
    EXPECT_TRUE(Form->lvReport->isVisible());
    EXPECT_FALSE(Form->KxPanel2->isVisible());
}

// ---------------------------------------------------------------- on a real X server

class PlaylistTabStripX11 : public TabStripTest {};

// Tells when an object is sent events of some types.
class TEventSeen : public QObject {
public:
    TEventSeen(QObject* target, std::initializer_list<QEvent::Type> types) : FTypes(types) {
        target->installEventFilter(this);
    }
    bool Seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (FTypes.contains(e->type())) Seen = true;
        return false;
    }

private:
    QList<QEvent::Type> FTypes;
};

// Rows dragged with the mouse from one playlist onto the strip entry of
// another tab show that tab; released over its list they land there.
TEST_F(PlaylistTabStripX11, RowsDraggedOntoAnotherTabsStripEntryLandInItsList) {
    KX_NEED_X11();
    Form->activateWindow();
    QWindow* window = Form->windowHandle();
    ASSERT_NE(window, nullptr);
    // The drag finds its target through the X server: the window is mapped
    // there first.
    QElapsedTimer wait;
    wait.start();
    while (!window->isExposed() && wait.elapsed() < RealTimeMs(20000))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(window->isExposed());
    ClickTab(0);
    TKxListView* from = List(0);
    TKxListView* to = List(1);
    Fill(from, {Tone(440, 1), Tone(550, 1), Tone(660, 1)});
    from->SelectOnly(0);
    from->SetSelected(2, true);
    QApplication::processEvents();
    // Rows leave their list when the press lies in the first column.
    const QPoint start = from->viewport()->mapTo(Form.get(), QPoint(8, from->ItemRect(0).center().y()));
    const QPoint overTab = Strip().mapTo(Form.get(), Strip().tabRect(1).center());
    auto move = [window](QPoint at, QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), window->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(window, &e);
    };
    // The mouse as a user moves it once the drag has begun: onto the tab
    // until the window shows that tab's page, then down into the list it
    // showed until the list is dragged over, and release. Each step waits
    // for the window to have seen the one before, not for a time; the moves
    // are repeated (a pixel apart) until it has.
    bool shownDuringDrag = false, late = false;
    TEventSeen listDraggedOver(to->viewport(), {QEvent::DragEnter, QEvent::DragMove});
    QPoint inList;
    int step = 0, tick = 0;
    QElapsedTimer limit;
    limit.start();
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!from->findChild<QDrag*>()) return; // not begun yet
        late = limit.elapsed() > RealTimeMs(30000);
        const QPoint jiggle(tick++ % 2, 0);
        if (step == 0 && Form->pcPlaylist->ActivePageIndex() == 1) {
            shownDuringDrag = true;
            inList = to->viewport()->mapTo(Form.get(), QPoint(20, 5));
            step = 1;
        }
        if (step == 0 && !late) {
            move(overTab + QPoint(-3, 0) + jiggle, QEvent::MouseMove, Qt::LeftButton);
            move(overTab + jiggle, QEvent::MouseMove, Qt::LeftButton);
        } else if (step == 1 && !listDraggedOver.Seen && !late) {
            // the page just shown may not be laid out at the first step:
            // the list's place is read again at every move
            inList = to->viewport()->mapTo(Form.get(), QPoint(20, 5));
            move(inList + jiggle, QEvent::MouseMove, Qt::LeftButton);
        } else {
            driver.stop();
            move(inList.isNull() ? overTab : inList, QEvent::MouseButtonRelease, Qt::NoButton);
        }
    });
    driver.start();
    move(start, QEvent::MouseButtonPress, Qt::LeftButton);
    move(start + QPoint(0, 30), QEvent::MouseMove, Qt::LeftButton); // starts the drag, returns after the drop
    driver.stop();
    EXPECT_FALSE(late) << "the window saw every step of the drag";
    EXPECT_TRUE(shownDuringDrag) << "the tab under the drag was shown";
    EXPECT_TRUE(listDraggedOver.Seen);
    ASSERT_EQ(to->Count(), 2);
    EXPECT_EQ(std::as_const(*to->_items.Get(0)).SubItems[5], Tone(440, 1));
    EXPECT_EQ(std::as_const(*to->_items.Get(1)).SubItems[5], Tone(660, 1));
    EXPECT_EQ(from->Count(), 3) << "the source keeps its rows";
}

} // namespace
} // namespace kx::test
