// The tab strips of the on-air window: the playlist strip (rkSmartTabs1)
// over the playlist pages with its tab menu and add menu, the left strip
// (rkSmartTabs2) over the explorer, search, schedule and FX pages, the log
// strip (rkSmartTabs5) over the event log and the overlay pages, and the
// height every strip takes from the profile. The rules without a display
// live in ov_playlisttabs.h and ov_zones.h.
#include "mainwindow/plmain_tabstrips.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain_menus.h"

#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_users.h"
#include "mainwindow/frm_zone.h"
#include "mainwindow/ov_playlisttabs.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/ov_zoneui.h"
#include "mainwindow/plmain_zones.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxPanel.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QEvent>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>

namespace kx {

namespace {

QAction* CheckItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = MenuItem(menu, name, caption);
    a->setCheckable(true);
    return a;
}

// A strip over what the column adds below it, one pixel apart: the frame
// under the strip lies at the strip's height plus one and gives up what the
// strip takes.
struct TStripColumn {
    QWidget* Host;
    QVBoxLayout* Column;
    TKxTabStrip* Strip;
};
TStripColumn StripColumn(QWidget* parent, const char* hostName, const char* stripName) {
    auto* host = new QWidget(parent);
    host->setObjectName(QString::fromLatin1(hostName));
    auto* v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    auto* strip = new TKxTabStrip(host);
    strip->setObjectName(QString::fromLatin1(stripName));
    // A starting height; UpdateTabHeights replaces it with the profile's TabSize.
    strip->SetStripHeight(27);
    v->addWidget(strip);
    return {host, v, strip};
}

// The pictures of the left strip's tabs (explorer, search, schedule, FX),
// drawn so the strip needs no picture files.
QIcon LeftStripPicture(int which) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    // The number is the tab's index in the left strip, so the cases must stay in the order of its
    // pages; any number but 0, 1 and 2 draws the sliders.
    switch (which) {
    case 0: // a folder
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawLine(QPointF(1.5, 4.5), QPointF(5.5, 2.5));
        break;
    case 1: // a magnifier
        p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case 2: // a clock
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 8));
        break;
    default: // sliders
        for (int x : {4, 8, 12})
            p.drawLine(QPointF(x, 2), QPointF(x, 14));
        p.fillRect(QRectF(2.5, 9, 3, 3), QColor(70, 70, 70));
        p.fillRect(QRectF(6.5, 4, 3, 3), QColor(70, 70, 70));
        p.fillRect(QRectF(10.5, 7, 3, 3), QColor(70, 70, 70));
        break;
    }
    return QIcon(pm);
}

// Runs a handler whenever the watched widget changes size.
class TResizeWatch : public QObject {
public:
    // The watch is a child of the widget it watches, so it is deleted with that widget and the
    // caller need not keep the pointer. The handler must not outlive what it captures.
    TResizeWatch(QWidget* watched, std::function<void()> onResize)
        : QObject(watched), F(std::move(onResize)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Qt sends the resize event after the geometry has changed, so the handler already reads
        // the new width. The event is then passed on, and the widget still handles it itself.
        if (e->type() == QEvent::Resize) F();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> F;
};

// Moves the keyboard focus; a widget that cannot take it (hidden, disabled)
// leaves the focus where it was.
void FocusIfShowing(QWidget* w) {
    // A widget on a hidden page does not count as visible, so callers must switch the page before
    // they ask for the focus. The shortcut reason also makes a QLineEdit select its text, ready to
    // be typed over.
    if (w && w->isVisible() && w->isEnabled()) w->setFocus(Qt::ShortcutFocusReason);
}

} // namespace

// ---------------------------------------------------------------- the playlist strip

QWidget* TForm1::BuildPlaylistArea(QWidget* parent) {
    // The area brings its own strip, frame and pages, and the window keeps plain pointers to them.
    // The two menus are built once here; fPopup then sets the tab menu's items each time it opens,
    // from the tab that was right-clicked.
    auto* area = new TZoneArea(QStringLiteral("rkSmartTabs1"), QStringLiteral("Panel21"),
                               QStringLiteral("pcPlaylist"), parent);
    rkSmartTabs1 = area->Strip;
    Panel21 = area->Frame;
    pcPlaylist = area->Pages;
    pcPlaylist->OnChange = [this] { pcPlaylistChange(); };
    BindPlaylistStrip(*rkSmartTabs1);

    FTabMenu = std::make_unique<TTabMenuItems>();
    TTabMenuItems& m = *FTabMenu;
    pmAddPlaylist = new QMenu(this);
    pmAddPlaylist->setObjectName(QStringLiteral("pmAddPlaylist"));
    m.Addplaylistplayable1 = MenuItem(pmAddPlaylist, "Addplaylistplayable1", QStringLiteral("Playlist"));
    m.Cartmachine1 = MenuItem(pmAddPlaylist, "Cartmachine1", QStringLiteral("Cart machine"));
    m.Webbrowser1 = MenuItem(pmAddPlaylist, "Webbrowser1", QStringLiteral("Web browser"));
    const std::pair<QAction*, int> kinds[] = {
        {m.Addplaylistplayable1, 0}, {m.Cartmachine1, 2}, {m.Webbrowser1, 1}};
    for (const auto& [a, kind] : kinds) {
        a->setData(kind);
        // The init-captures give the lambda its own copies of the action and the kind: the loop's
        // names are gone by the time the item is clicked.
        connect(a, &QAction::triggered, this, [this, a = a, kind = kind] {
            // A kind whose tab frame is not in this program adds no tab.
            if (kind != tkPL && !ZoneFrameBuilder(kind)) {
                NotAvailableYet(a->text());
                return;
            }
            AddPlaylistTab(kind);
        });
    }
    // KxButton13Click: the add button opens the add menu for those who may add tabs.
    rkSmartTabs1->OnAddClick = [this] {
        if (HasPerm(ucAddDelTabs, true)) pmAddPlaylist->popup(rkSmartTabs1->AddBtnPos());
    };

    pmPlaylistControl = new QMenu(this);
    pmPlaylistControl->setObjectName(QStringLiteral("pmPlaylistControl"));
    QMenu* t = pmPlaylistControl;
    m.Rename1 = MenuItem(t, "Rename1", QStringLiteral("Rename..."));
    m.Delete2 = MenuItem(t, "Delete2", QStringLiteral("Delete"));
    t->addSeparator();
    m.Nonplayableplaylist1 = CheckItem(t, "Nonplayableplaylist1", QStringLiteral("Non-playable playlist"));
    m.SetActiveplaylist1 = MenuItem(t, "SetActiveplaylist1", QStringLiteral("Set Active playlist"));
    m.cbDelPlayedTracks =
        CheckItem(t, "cbDelPlayedTracks", QStringLiteral("Delete played tracks from the playlist"));
    t->addSeparator();
    m.Load2 = MenuItem(t, "Load2", QStringLiteral("Load..."));
    m.Save2 = MenuItem(t, "Save2", QStringLiteral("Save..."));
    m.Changegridsize2 = MenuItem(t, "Changegridsize2", QStringLiteral("Change grid size..."));
    auto* hot = new QMenu(QStringLiteral("Hot key modifier"), t);
    hot->setObjectName(QStringLiteral("Hotkeymodifier2"));
    m.Hotkeymodifier2 = t->addMenu(hot);
    m.Hotkeymodifier2->setObjectName(QStringLiteral("Hotkeymodifier2"));
    auto* group = new QActionGroup(hot);
    // At most one modifier is ticked, and none may be. Choosing the ticked entry unticks it but
    // still sends its tag; fPopup sets the ticks afresh from the tab's state at the next opening.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m.Turnoff1 = CheckItem(hot, "Turnoff1", QStringLiteral("Turn off"));
    m.Ctrl1 = CheckItem(hot, "Ctrl1", QStringLiteral("Ctrl"));
    m.Shift1 = CheckItem(hot, "Shift1", QStringLiteral("Shift"));
    // The tags are what Turnoff1Click hands to the cart wall, and fPopup compares HotKeyTicked
    // with the same 0, 1 and 3. Change them in both places or the wrong entry is ticked.
    for (const auto& [a, tag] : {std::pair{m.Turnoff1, 0}, std::pair{m.Ctrl1, 1}, std::pair{m.Shift1, 3}}) {
        a->setData(tag);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag = tag] { Turnoff1Click(tag); });
    }
    m.Playonlyonecartatatime2 =
        CheckItem(t, "Playonlyonecartatatime2", QStringLiteral("Play only one cart at a time"));
    t->addSeparator();
    m.Moveleft1 = MenuItem(t, "Moveleft1", QStringLiteral("Move left"));
    m.Moveright1 = MenuItem(t, "Moveright1", QStringLiteral("Move right"));
    rkSmartTabs1->TabMenu = pmPlaylistControl;

    // Runs before the menu is drawn, so the items match the tab under the mouse. It relies on the
    // strip having noted the right-clicked tab by then.
    connect(t, &QMenu::aboutToShow, this, [this] { fPopup(); });
    // The index is read when the item is chosen, not when it is connected, so one connection
    // serves whichever tab was right-clicked and goes on working after tabs are moved or deleted.
    auto onTab = [this](QAction* a, void (TForm1::*f)(int)) {
        connect(a, &QAction::triggered, this, [this, f] { (this->*f)(rkSmartTabs1->RightClickTabIdx()); });
    };
    onTab(m.Rename1, &TForm1::Rename1Click);
    onTab(m.Delete2, &TForm1::Delete2Click);
    onTab(m.SetActiveplaylist1, &TForm1::SetActiveplaylist1Click);
    // The cart file of the tab right-clicked (a cart tab; any other loads nothing).
    connect(m.Load2, &QAction::triggered, this, [this] { Load2Click(rkSmartTabs1->RightClickTabIdx()); });
    connect(m.Save2, &QAction::triggered, this, [this] { Save2Click(rkSmartTabs1->RightClickTabIdx()); });
    onTab(m.Moveleft1, &TForm1::Moveleft1Click);
    onTab(m.Moveright1, &TForm1::Moveright1Click);
    // Qt flips the tick before it sends triggered, so a refused change has to put the old tick
    // back. setChecked sends toggled but not triggered, so this handler is not entered again.
    connect(m.Nonplayableplaylist1, &QAction::triggered, this, [this](bool checked) {
        if (!Nonplayableplaylist1Click(rkSmartTabs1->RightClickTabIdx(), checked))
            FTabMenu->Nonplayableplaylist1->setChecked(!checked);
        rkSmartTabs1->Invalidate();
    });
    // cbDelPlayedTracksClick: the tab drops its rows once played.
    connect(m.cbDelPlayedTracks, &QAction::triggered, this, [this](bool checked) {
        if (!HasPerm(ucEditPlaylist, true)) {
            FTabMenu->cbDelPlayedTracks->setChecked(!checked);
            return;
        }
        TPlaylistTabs& tabs = *Profile().PlaylistTabs;
        const int i = rkSmartTabs1->RightClickTabIdx();
        // The index is checked against the profile's collection because the menu may have been
        // opened with no tab under the mouse.
        if (i >= 0 && i < tabs.Count()) tabs[i].QueueMode = checked;
        if (FShell) FShell->RequestProfileSave();
    });
    connect(m.Changegridsize2, &QAction::triggered, this, [this] { Changegridsize2Click(); });
    connect(m.Playonlyonecartatatime2, &QAction::triggered, this, [this] { Playonlyonecartatatime2Click(); });
    return area;
}

namespace {
// The cart wall of playlist-area tab i, null when it is no cart tab or has none.
ICartTabFrame* PlaylistCart(const TKxPageControl2& pages, int i) {
    // Relies on page i and profile tab i being the same tab. The type is checked before the page
    // is asked for its frame, so callers need test only for null, which also covers an index of
    // -1.
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    if (i < 0 || i >= tabs.Count() || tabs[i].TabType() != tkCART) return nullptr;
    return PageFrame<ICartTabFrame>(pages, i);
}
} // namespace

// PlaylistTabMenuState decides from the profile, the strip and the cart wall, if there is one,
// what the menu offers; this method just carries the answer over to the items.
void TForm1::fPopup() {
    TTabMenuItems& m = *FTabMenu;
    const int i = rkSmartTabs1->RightClickTabIdx();
    const TPlaylistTabMenuState s =
        PlaylistTabMenuState(*Profile().PlaylistTabs, i, rkSmartTabs1->TabCount(), rkSmartTabs1->ActiveTab2(),
                             PlaylistCart(*pcPlaylist, i));
    for (QAction* a : {m.Load2, m.Save2, m.Changegridsize2, m.Hotkeymodifier2, m.Playonlyonecartatatime2})
        a->setEnabled(s.CartItemsEnabled);
    m.cbDelPlayedTracks->setVisible(s.DeletePlayedVisible);
    m.Playonlyonecartatatime2->setVisible(s.OneAtATimeVisible);
    // Opened off any tab, the menu has by now had its cart items enabled or disabled and two items
    // shown or hidden. The rest keep the visibility and ticks of the last opening, as there is no
    // tab to take them from.
    if (i < 0 || i >= rkSmartTabs1->TabCount()) return;
    m.Nonplayableplaylist1->setVisible(s.NonPlayableVisible);
    m.SetActiveplaylist1->setVisible(s.SetActiveVisible);
    for (QAction* a : {m.Load2, m.Save2, m.Changegridsize2, m.Hotkeymodifier2})
        a->setVisible(s.CartItemsVisible);
    m.Nonplayableplaylist1->setChecked(s.NonPlayableTicked);
    m.cbDelPlayedTracks->setChecked(s.DeletePlayedTicked);
    m.SetActiveplaylist1->setEnabled(s.SetActiveEnabled);
    m.Turnoff1->setChecked(s.HotKeyTicked == 0);
    m.Ctrl1->setChecked(s.HotKeyTicked == 1);
    m.Shift1->setChecked(s.HotKeyTicked == 3);
    m.Playonlyonecartatatime2->setChecked(s.OneAtATimeTicked);
}

void TForm1::Changegridsize2Click() {
    if (ICartTabFrame* cp = PlaylistCart(*pcPlaylist, rkSmartTabs1->RightClickTabIdx()))
        cp->ShowResizeCartDialog();
    if (FShell) FShell->RequestProfileSave();
}

// Takes the tag set up in BuildPlaylistArea; a tab without a cart wall ignores it.
void TForm1::Turnoff1Click(int tag) {
    if (ICartTabFrame* cp = PlaylistCart(*pcPlaylist, rkSmartTabs1->RightClickTabIdx()))
        cp->SetHotKeyBase(tag);
}

void TForm1::Playonlyonecartatatime2Click() {
    // The item ticks itself when it is chosen; the cart wall takes the tick.
    if (ICartTabFrame* cp = PlaylistCart(*pcPlaylist, rkSmartTabs1->RightClickTabIdx()))
        cp->SetOneAtATime(FTabMenu->Playonlyonecartatatime2->isChecked());
}

// ---------------------------------------------------------------- playlist pages

void TForm1::AddPlaylistPage(int index) {
    // The tab must already be in the profile's collection; this adds its caption, its page and its
    // entry in FLists. Rebuilding calls it with rising indices, as LoadPlaylistTabs does, so that
    // the three stay in step. An index outside the collection adds nothing.
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    if (index < 0 || index >= tabs.Count()) return;
    TPlaylistTab& tab = tabs[index];
    rkSmartTabs1->AddTab(tab.Caption());
    QWidget* page = pcPlaylist->AddTab();
    TKxListView* lv = nullptr;
    switch (tab.TabType()) {
    case tkPL:
        lv = AddPlaylistListView(page, nullptr);
        lv->setObjectName(QStringLiteral("LV%1").arg(index));
        SetupPlaylistListView(*lv);
        tab.FileName = QString();
        break;
    case tkWEB:
        // Web pages start once start-up is done (CreateZoneWebTabs).
        if (FAfterInitDone) AddWebBrowserFrame(page, tab, index);
        break;
    case tkCART:
        AddCartFrame(page, tab, index);
        break;
    default:
        break; // no other kind lives in the playlist area: an empty page
    }
    // Tabs without a list get a null entry, so that FLists can be indexed by page: playlist, web,
    // playlist gives list, null, list. Anyone reading FLists must expect null. The position is
    // capped at the end of the vector, since inserting past it would be undefined.
    FLists.insert(FLists.begin() + std::min<ptrdiff_t>(index, ptrdiff_t(FLists.size())), lv);
}

// Takes the page, its caption and its list entry away together; dropping just one of them would
// shift the others against it. The profile's own collection is not touched here and is left to the
// caller.
void TForm1::RemovePlaylistPage(int index) {
    if (index < 0 || index >= pcPlaylist->PageCount()) return;
    pcPlaylist->DeleteTab(index);
    rkSmartTabs1->DeleteTab(index);
    if (index < int(FLists.size())) FLists.erase(FLists.begin() + index);
    // Keeps the number on the same playlist after the pages close up. With 3 as the current one,
    // removing page 1 makes it 2, removing page 3 makes it -1 for none, and removing page 5 leaves
    // it at 3.
    if (FCurPlaylistIdx == index)
        FCurPlaylistIdx = -1;
    else if (FCurPlaylistIdx > index)
        --FCurPlaylistIdx;
}

bool TForm1::InWebBrowser() const {
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    const int i = pcPlaylist->ActivePageIndex();
    return i >= 0 && i < tabs.Count() && tabs[i].TabType() == tkWEB;
}

void TForm1::pcPlaylistChange() {
    // Runs when the shown page changes and brings the shell, the information panel and the strip
    // into line with it. Everything that needs a list is skipped for web pages and cart walls.
    const int i = pcPlaylist->ActivePageIndex();
    if (i < 0 || i >= pcPlaylist->PageCount()) return;
    TKxListView* lv = i < int(FLists.size()) ? FLists[size_t(i)] : nullptr;
    // A web page or cart wall leaves LV on the last playlist shown.
    if (lv) {
        FCurPlaylistIdx = i;
        if (FShell) FShell->ActivePageChanged(i);
    }
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    // With no LVM set, as after LoadPlaylistTabs has cleared it, the controller's current list
    // takes that place too. This comes after ActivePageChanged, so that the shell has heard of the
    // new page before LV is read.
    if (pl && !pl->LVM() && pl->LV()) {
        pl->SetLVM(pl->LV());
        SelectLVMTab();
    }
    if (auto* info = findChild<QWidget*>(QStringLiteral("Panel11")))
        info->setVisible(lv && Profile().ShowInformation());
    if (lv) {
        FPanelSvc->UpdateFileInfo(false, -1);
        UpdateStatusDisplay();
        if (pl) pl->UpdateNum(0);
        lv->viewport()->update();
    }
    // The page has already changed and the strip merely follows. The flag goes up first, so that
    // SetActiveTab does not report the move as a tab change of its own.
    rkSmartTabs1->SkipTabChangeEvent = true;
    rkSmartTabs1->SetActiveTab(i);
}

// ---------------------------------------------------------------- the left strip

QWidget* TForm1::BuildLeftPages(QWidget* parent) {
    const auto [host, v, strip] = StripColumn(parent, "pnLeftPages", "rkSmartTabs2");
    rkSmartTabs2 = strip;
    rkSmartTabs2->TabMaxWidth = 48;
    for (int i = 0; i < 4; ++i) {
        rkSmartTabs2->Images << LeftStripPicture(i);
        // The tabs carry pictures without captions; their names appear through OnHint below.
        rkSmartTabs2->AddTab(QString());
    }
    rkSmartTabs2->OnGetImageIndex = [](int index) { return index; };
    auto* frame = new TKxPanel(host);
    frame->setObjectName(QStringLiteral("Panel9"));
    Panel9 = frame;
    auto* f = new QVBoxLayout(frame);
    f->setContentsMargins(0, 0, 0, 0);
    auto* pages = new TKxPageControl(frame);
    pages->setObjectName(QStringLiteral("PageControl1"));
    PageControl1 = pages;
    // The order fixes the numbers used elsewhere: 0 explorer, 1 search, 2 schedule, 3 FX.
    // BuildSearchPage fills widget(1), the schedule is taken from widget(2), and the View items
    // carry the same numbers as tags.
    for (const char* name : {"TabSheet1", "TabSheet2", "TabSheet4", "TabSheet5"}) {
        auto* page = new QWidget(pages);
        page->setObjectName(QString::fromLatin1(name));
        pages->addTab(page, QString::fromLatin1(name));
    }
    pages->Loaded();
    f->addWidget(pages);
    v->addWidget(frame, 1);

    // The schedule page: the list over its four buttons.
    TabSheet4 = pages->widget(2);
    auto* sl = new QVBoxLayout(TabSheet4);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(2);
    sdlist = new TKxListView(TabSheet4);
    sdlist->setObjectName(QStringLiteral("sdlist"));
    sl->addWidget(sdlist, 1);
    auto* buttons = new QWidget(TabSheet4);
    buttons->setObjectName(QStringLiteral("pnScheduleButtons"));
    buttons->setFixedHeight(26);
    const std::pair<const char*, QString> names[] = {{"btsadd", QStringLiteral("Add...")},
                                                     {"btsedit", QStringLiteral("Edit...")},
                                                     {"btsdel", QStringLiteral("Delete")},
                                                     {"bts_listedit", QStringLiteral("List")}};
    for (const auto& [name, caption] : names) {
        auto* b = new QPushButton(caption, buttons);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedHeight(24);
        // All four start at the left edge, one pixel down; TabSheet4Resize spreads them out as
        // soon as the page gets a size.
        b->move(0, 1);
    }
    sl->addWidget(buttons);
    new TResizeWatch(TabSheet4, [this] { TabSheet4Resize(); });

    // The handlers are set last, when the page control and the schedule list they use exist.
    rkSmartTabs2->OnTabChange = [this] { rkSmartTabs2TabChange(); };
    rkSmartTabs2->OnHint = [this](int index, QString& hint) {
        // The actions are looked up at each hint because BuildTabStripMenus creates them
        // separately; while one is still null the hint is empty. Taking the text from the item
        // keeps both wordings the same, less the & that marks its access key.
        const QAction* items[] = {FileExplorer1, Search1, Schedule1, FX1};
        hint =
            index >= 0 && index < 4 && items[index] ? QString(items[index]->text()).remove(u'&') : QString();
    };
    return host;
}

void TForm1::rkSmartTabs2TabChange() {
    // The index goes into the profile, from which ApplyWindowState shows the same page again. The
    // page is switched before the search box is asked to take the focus, as a hidden box would be
    // passed over.
    const int i = rkSmartTabs2->ActiveTab();
    Profile().LeftTabIdx = i;
    PageControl1->setCurrentIndex(i);
    // The search page's box takes the focus when it is showing.
    if (i == 1)
        if (QWidget* search = PageControl1->widget(1)->findChild<QWidget*>(QStringLiteral("SearchFr")))
            FocusIfShowing(search->findChild<QLineEdit*>(QStringLiteral("edFindText")));
}

// Shared by the four View items, with the page number as tag. Switching the strip comes first so
// that the page is showing when its main control is offered the focus; the FX page, 3, has no such
// control.
void TForm1::FileExplorer1Click(int tag) {
    rkSmartTabs2->SetActiveTab(tag);
    QWidget* page = PageControl1->widget(tag);
    if (tag == 0 && page) FocusIfShowing(page->findChild<TKxShellTreeView*>());
    if (tag == 1 && page) FocusIfShowing(page->findChild<QWidget*>(QStringLiteral("SearchFr")));
    if (tag == 2) FocusIfShowing(sdlist);
}

void TForm1::TabSheet4Resize() {
    // The names must stand in the same order as the places returned for them. Only left edge and
    // width follow the page; the y set when the buttons were built is kept.
    const auto places = ScheduleButtonPlaces(TabSheet4->width());
    const char* names[] = {"btsadd", "btsedit", "btsdel", "bts_listedit"};
    for (int i = 0; i < 4; ++i)
        if (auto* b = TabSheet4->findChild<QWidget*>(QString::fromLatin1(names[i]))) {
            b->move(places[size_t(i)].Left, b->y());
            b->setFixedWidth(places[size_t(i)].Width);
        }
}

// ---------------------------------------------------------------- the log strip

QWidget* TForm1::BuildLogArea(QWidget* parent) {
    const auto [host, v, strip] = StripColumn(parent, "pnLog", "rkSmartTabs5");
    rkSmartTabs5 = strip;
    rkSmartTabs5->AddTab(QStringLiteral("Log"));
    lvReport = new TKxListView(host);
    lvReport->setObjectName(QStringLiteral("lvReport"));
    // The log may shrink to a row under its strip, so the control panel
    // above keeps the height the operator gives it.
    lvReport->setMinimumHeight(16);
    v->addWidget(lvReport, 1);
    // The log and this panel share the space under the strip, and rkSmartTabs5TabChange shows one
    // of them at a time. The panel starts hidden because the log is the first tab.
    auto* frame = new TKxPanel(host);
    frame->setObjectName(QStringLiteral("KxPanel2"));
    KxPanel2 = frame;
    auto* f = new QVBoxLayout(frame);
    f->setContentsMargins(0, 0, 0, 0);
    pcOverlay = new TKxPageControl2(frame);
    pcOverlay->setObjectName(QStringLiteral("pcOverlay"));
    f->addWidget(pcOverlay);
    v->addWidget(frame, 1);
    frame->hide();
    rkSmartTabs5->OnTabChange = [this] { rkSmartTabs5TabChange(); };
    rkSmartTabs5->OnCloseTab = [this](int index, bool& close) { rkSmartTabs5CloseTab(index, close); };
    return host;
}

void TForm1::rkSmartTabs5TabChange() {
    // Tab 0 is the log and any other number an overlay, so a single index decides what is visible.
    // It can be called again at any time, which the overlay methods do to bring the display into
    // line.
    const int i = rkSmartTabs5->ActiveTab();
    pcOverlay->SetPageIndex(i);
    lvReport->setVisible(i == 0);
    KxPanel2->setVisible(i != 0);
    pcOverlay->setVisible(i != 0);
}

void TForm1::rkSmartTabs5CloseTab(int index, bool& close) {
    // The strip never drops a tab itself: the overlay ends, and its code
    // removes the page.
    close = false;
    // Tab 0 is the log and cannot be closed. A page whose frame is not an IOverlayPageFrame
    // ignores the click.
    if (index <= 0 || index >= pcOverlay->PageCount()) return;
    if (auto* frame = dynamic_cast<IOverlayPageFrame*>(PageComponent(*pcOverlay, index)))
        frame->ClickCancel();
}

void TForm1::AddOverlayPage(const QString& caption, QWidget* frame) {
    // Page 0 stands for the log, so page i and tab i stay the same overlay.
    if (pcOverlay->PageCount() == 0) pcOverlay->AddTab();
    QWidget* page = pcOverlay->AddTab();
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    // Giving a widget a new parent hides it, hence the show() below. From here on the page owns
    // the frame, and deleting the page deletes the frame if it is still there. The overlay is
    // added but not brought to the front; ShowOverlayPage does that.
    frame->setParent(page);
    frame->setProperty("kxPageComponent", true);
    l->addWidget(frame);
    frame->show();
    rkSmartTabs5->AddTab(caption);
    rkSmartTabs5->SetShowCloseButtons(true);
}

void TForm1::ShowOverlayPage(QWidget* frame) {
    for (int i = 1; i < pcOverlay->PageCount(); ++i) {
        if (PageComponent(*pcOverlay, i) != frame) continue;
        rkSmartTabs5->SetActiveTab(i);
        // Called directly as well, so the overlay appears even if the strip sends no change
        // because the tab was already active.
        rkSmartTabs5TabChange();
        break;
    }
}

void TForm1::RemoveFinishedOverlays() {
    DropFinishedOverlays();
}

void TForm1::RemoveOverlayPage(QWidget* frame) {
    for (int i = 1; i < pcOverlay->PageCount(); ++i) {
        if (PageComponent(*pcOverlay, i) != frame) continue;
        // Read before anything is deleted, because afterwards number i may belong to the next
        // overlay. With Log, A and B, removing A puts B at 1. If the removed overlay was the one
        // shown, the log takes its place.
        const bool shown = rkSmartTabs5->ActiveTab() == i;
        pcOverlay->DeleteTab(i);
        rkSmartTabs5->DeleteTab(i);
        if (shown) rkSmartTabs5->SetActiveTab(0);
        // Indices behind the removed page have moved, so the page and the visibility are set again
        // from the strip. The loop must end here, as its index no longer fits the pages.
        rkSmartTabs5TabChange();
        break;
    }
    // With just the log left the count is 1 and the close buttons go.
    rkSmartTabs5->SetShowCloseButtons(rkSmartTabs5->TabCount() > 1);
}

// ---------------------------------------------------------------- heights

void TForm1::UpdateTabHeights() {
    const int T = Profile().TabSize();
    // The left strip speaks for all of them: if it already has the profile's height, no strip is
    // touched. A strip that is set apart from the others would therefore not be caught up here.
    if (rkSmartTabs2->height() == T) return;
    // The frames under the strips sit one pixel below them and give up the
    // height the strips take: the strip columns' layouts place them.
    rkSmartTabs2->SetStripHeight(T);
    rkSmartTabs5->SetStripHeight(T);
    lvReport->viewport()->update();
    rkSmartTabs1->SetStripHeight(T);
    // These two strips and the zone frame below may not exist, so each is tested first.
    for (TKxTabStrip* s : {rkSmartTabs3, rkSmartTabs4})
        if (s) s->SetStripHeight(T);
    if (FZones && FZones->ZoneFrm) FZones->ZoneFrm->Zone->Strip->SetStripHeight(T);
}

// ---------------------------------------------------------------- the View items

void TForm1::BuildTabStripMenus() {
    QMenu* view = nullptr;
    // The menu is found by its English caption without the &. If it is not found the four actions
    // are still made and keep their keys, but appear in no menu.
    for (QAction* a : MainMenuXP1->actions())
        if (a->menu() && a->text().remove(u'&') == QLatin1String("View")) view = a->menu();
    // F1 stays the help key; the other three pages have their keys.
    const struct {
        const char* name;
        QString caption;
        QKeySequence key;
        QAction** item;
    } items[] = {{"FileExplorer1", QStringLiteral("File Explorer"), {}, &FileExplorer1},
                 {"Search1", QStringLiteral("Search"), QKeySequence(Qt::Key_F2), &Search1},
                 {"Schedule1", QStringLiteral("Schedule"), QKeySequence(Qt::Key_F3), &Schedule1},
                 {"FX1", QStringLiteral("FX"), QKeySequence(Qt::Key_F4), &FX1}};
    if (view) view->addSeparator();
    int tag = 0;
    for (const auto& it : items) {
        auto* a = new QAction(it.caption, this);
        a->setObjectName(QString::fromLatin1(it.name));
        a->setShortcut(it.key);
        a->setData(tag);
        // The tag is captured by value, so each action keeps its own number while the loop counts
        // on: Search1 keeps 1, Schedule1 keeps 2.
        connect(a, &QAction::triggered, this, [this, tag] { FileExplorer1Click(tag); });
        // A shortcut works only while its action belongs to a widget; adding it to the window
        // makes F2 to F4 work without the View menu.
        addAction(a);
        if (view) view->addAction(a);
        *it.item = a;
        ++tag;
    }
}

} // namespace kx
