/*
 * Builds the tab pages of the work zones, copies what their frames hold to and from the tab
 * collections, and carries out the tab menu's commands. Each zone has a tab collection, a strip
 * and a page control that are matched by index, so adding, deleting or moving a tab has to be done
 * in all three. Loading builds the pages first and then hands the saved values to the frames;
 * saving reads the frames back into the collections. Frames are reached through the interface of
 * their kind, and a page without one is skipped, which leaves its tab's fields unchanged.
 */
#include "mainwindow/ov_zones.h"

#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/frm_rename.h"
#include "shell/frm_main.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace kx {

namespace {

// The cart set item of a CART tab whose kind has no frame yet: kept with its
// page, so the tab saves what it loaded.
class TKeptCartItem : public QObject {
public:
    // The page owns this object, so the kept item goes away with the page.
    explicit TKeptCartItem(QObject* page) : QObject(page) { setObjectName(QStringLiteral("kxKeptCart")); }
    TCartPanelSetItem Item;
};

// Searches the page's direct children by object name. It uses dynamic_cast because TKeptCartItem
// has no Q_OBJECT macro, which qobject_cast would need. The result is null for a null page or one
// with nothing kept.
TKeptCartItem* KeptCart(QWidget* page) {
    return page ? dynamic_cast<TKeptCartItem*>(
                      page->findChild<QObject*>(QStringLiteral("kxKeptCart"), Qt::FindDirectChildrenOnly))
                : nullptr;
}

// Places a component on its page, filling it.
void Place(QWidget* page, QWidget* component, int margin = 0) {
    // A widget holds one layout at a time, so a box layout already on the page is used again.
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    if (!layout) {
        layout = new QVBoxLayout(page);
        layout->setSpacing(0);
    }
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(component);
    // PageComponent recognises the frame by this property; without it CreateZoneWebTabs would add
    // a second browser to the page.
    component->setProperty("kxPageComponent", true);
    component->show();
}

QWidget* FromRegistry(int kind, QWidget* page, TPlaylistTab& tab, int index, bool noTreeRefresh = false,
                      int margin = 0) {
    const TZoneFrameBuilder& b = ZoneFrameBuilder(kind);
    // A kind without a builder leaves the page empty, and the caller gets null.
    if (!b) return nullptr;
    QWidget* frame = b(TZoneBuildArgs{page, &tab, index, noTreeRefresh});
    if (frame) Place(page, frame, margin);
    return frame;
}

template <class F> void ForPages(TPlaylistTabs& tabs, const TKxPageControl2& pages, int kind, F f) {
    // Stops at the shorter of the two, so f gets an index that is valid in both: with 5 tabs and 3
    // pages it visits 0 to 2.
    const int n = std::min(tabs.Count(), pages.PageCount());
    for (int i = 0; i < n; ++i)
        if (tabs[i].TabType() == kind) f(tabs[i], i);
}

} // namespace

// ---------------------------------------------------------------- pages

QWidget* PageComponent(const TKxPageControl2& pages, int index) {
    QWidget* page = pages.GetPage(index);
    if (!page) return nullptr;
    for (QObject* o : page->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->property("kxPageComponent").toBool()) return w;
    return nullptr;
}

TKxListView* AddPlaylistListView(QWidget* page, TKxListView* templateList) {
    auto* lv = new TKxListView(page);
    if (templateList)
        templateList->AssignTo(*lv);
    else
        AddPlaylistColumns(*lv);
    lv->DragInsideList = true;
    Place(page, lv);
    return lv;
}

QWidget* AddWebBrowserFrame(QWidget* page, TPlaylistTab& tab, int index) {
    return FromRegistry(tkWEB, page, tab, index);
}

QWidget* AddCartFrame(QWidget* page, TPlaylistTab& tab, int index) {
    QWidget* f = FromRegistry(tkCART, page, tab, index);
    if (f) f->setObjectName(QStringLiteral("CM%1").arg(index));
    return f;
}

QWidget* AddSearchFrame(QWidget* page, TPlaylistTab& tab, int index) {
    return FromRegistry(tkSEARCH, page, tab, index);
}

QWidget* AddSchedulerFrame(QWidget* page, TPlaylistTab& tab, int index) {
    return FromRegistry(tkSCHEDULER, page, tab, index);
}

QWidget* AddFileExplorerFrame(QWidget* page, TPlaylistTab& tab, int index, bool noTreeRefresh) {
    return FromRegistry(tkFILE, page, tab, index, noTreeRefresh);
}

QWidget* AddAuxPlayerFrame(QWidget* page, TPlaylistTab& tab, int index) {
    return FromRegistry(tkAUX, page, tab, index);
}

QWidget* AddNotepadFrame(QWidget* page, TPlaylistTab& tab, int index) {
    return FromRegistry(tkNOTE, page, tab, index);
}

QWidget* AddStatsFrame(QWidget* page, TPlaylistTab& tab, int index) {
    // The false stands for noTreeRefresh, which is meant for FILE tabs, and is passed here to
    // reach the margin of 8.
    return FromRegistry(tkSTATS, page, tab, index, false, 8);
}

// Adds the strip entry and the page for a tab that is already in the collection. Both are
// appended, so index has to be the position right after the pages built so far; otherwise strip,
// pages and collection no longer line up. An index outside the collection does nothing.
void BuildZoneTab(TPlaylistTabs& tabs, TKxTabStrip& strip, TKxPageControl2& pages, int index,
                  TKxListView* templateList, bool createWebFrame, bool noTreeRefresh) {
    if (index < 0 || index >= tabs.Count()) return;
    // The first tab of an empty zone replaces its placeholder.
    if (strip.TabCount() > 0 && tabs.Count() == 1) strip.ClearTabs();
    TPlaylistTab& tab = tabs[index];
    strip.AddTab(tab.Caption());
    QWidget* page = pages.AddTab();
    switch (tab.TabType()) {
    case tkPL:
        AddPlaylistListView(page, templateList);
        tab.FileName = QString();
        break;
    case tkWEB:
        // Without the frame the page stays empty until CreateZoneWebTabs fills it.
        if (createWebFrame) AddWebBrowserFrame(page, tab, index);
        break;
    case tkCART:
        AddCartFrame(page, tab, index);
        break;
    case tkSEARCH:
        AddSearchFrame(page, tab, index);
        break;
    case tkSCHEDULER:
        AddSchedulerFrame(page, tab, index);
        break;
    case tkFILE:
        AddFileExplorerFrame(page, tab, index, noTreeRefresh);
        break;
    case tkAUX:
        AddAuxPlayerFrame(page, tab, index);
        break;
    case tkNOTE:
        AddNotepadFrame(page, tab, index);
        break;
    case tkSTATS:
        AddStatsFrame(page, tab, index);
        break;
    default:
        break; // an unknown kind keeps an empty page
    }
}

void LoadZoneTabs(TPlaylistTabs& tabs, TKxTabStrip& strip, TKxPageControl2& pages, TKxListView* templateList,
                  bool createWebFrames) {
    strip.ClearTabs();
    while (pages.PageCount() > 0)
        pages.DeleteTab(0);
    // The last argument leaves the folder trees empty; UpdateZoneExplorerTrees is the call that
    // fills them.
    for (int i = 0; i < tabs.Count(); ++i)
        BuildZoneTab(tabs, strip, pages, i, templateList, createWebFrames, true);
    // An empty zone shows one blank strip entry with no tab and no page behind it. BuildZoneTab
    // clears it when the first tab arrives.
    if (tabs.Count() == 0) strip.AddTab(QString());
}

// ---------------------------------------------------------------- savers

void SaveZoneWebAddresses(TPlaylistTabs& tabs, const TKxPageControl2& pages) {
    ForPages(tabs, pages, tkWEB, [&](TPlaylistTab& t, int i) {
        if (auto* f = PageFrame<IWebTabFrame>(pages, i)) t.FileName = f->LastNavAddress();
    });
}

// Adds one item for every tab, of whatever kind, because LoadZoneCartPanels matches items to tabs
// by position. Items are appended, so the caller clears the set first, as SaveAllZones does. A
// cart with a frame is read from that frame; a cart without one gives back the item kept at load.
void SaveZoneCartPanels(TPlaylistTabs& tabs, const TKxPageControl2& pages, TCartPanelSet& set) {
    for (int i = 0; i < tabs.Count(); ++i) {
        TCartPanelSetItem& item = set.Add();
        item.Caption = QString();
        // Marks a tab with no cart panel; the loader takes up items of type 0 and passes over the
        // rest.
        item.PanelType = -1;
        if (tabs[i].TabType() != tkCART) continue;
        if (auto* cp = PageFrame<ICartTabFrame>(pages, i)) {
            item.PanelType = 0;
            item.Cols = cp->ColCount();
            item.Rows = cp->RowCount();
            item.CartItems->Clear();
            for (int c = 0; c < cp->CartCount(); ++c)
                cp->GetCart(c, item.CartItems->Add());
            item.HotKeyBase = cp->HotKeyBase();
            item.OneAtATime = cp->OneAtATime();
        } else if (TKeptCartItem* kept = KeptCart(pages.GetPage(i))) {
            item.Assign(kept->Item);
        }
    }
}

void SaveZoneSearchTabs(TPlaylistTabs& tabs, const TKxPageControl2& pages) {
    ForPages(tabs, pages, tkSEARCH, [&](TPlaylistTab& t, int i) {
        auto* f = PageFrame<ISearchTabFrame>(pages, i);
        if (!f) return;
        t.SearchIdx = f->SearchFieldIndex();
        t.SearchSortDir = f->SearchSortDir();
        // The name is stored, not the position, so the choice survives a change in the order of
        // the libraries.
        t.BaseName = f->LibraryText();
        t.ReadInfo = f->ReadInfo();
        t.SortResults = f->SortResults();
        t.SourceType = f->FolderSource() ? 1 : 0;
        t.Folder = f->Folder();
        f->StoreColumns(*t.Cols);
    });
}

void SaveZoneExplorerDirs(TPlaylistTabs& tabs, const TKxPageControl2& pages) {
    ForPages(tabs, pages, tkFILE, [&](TPlaylistTab& t, int i) {
        auto* f = PageFrame<IExplorerTabFrame>(pages, i);
        if (!f) return;
        const QString path = f->SelectedPath();
        // With nothing selected the tab keeps the folder it had.
        if (path.isEmpty()) return;
        const QFileInfo fi(path);
        // A selected file is reduced to its folder: "C:/Music/a.mp3" is stored as "C:/Music".
        t.FileName = fi.isDir() ? path : fi.path();
    });
}

namespace {
void SaveTabSettings(TPlaylistTabs& tabs, const TKxPageControl2& pages, int kind) {
    ForPages(tabs, pages, kind, [&](TPlaylistTab& t, int i) {
        if (auto* f = PageFrame<ITabSettingsFrame>(pages, i)) {
            // Binding comes first so that the frame writes to the tab now at this index;
            // SwapWithNext can have put a new object there since the frame was built.
            f->SetTab(&t);
            f->SaveSettings();
        }
    });
}
void LoadTabSettings(TPlaylistTabs& tabs, TKxPageControl2& pages, int kind) {
    ForPages(tabs, pages, kind, [&](TPlaylistTab& t, int i) {
        if (auto* f = PageFrame<ITabSettingsFrame>(pages, i)) {
            f->SetTab(&t);
            f->LoadSettings();
        }
    });
}
} // namespace

void SaveZoneAuxPlayers(TPlaylistTabs& tabs, const TKxPageControl2& pages) {
    SaveTabSettings(tabs, pages, tkAUX);
}

void SaveZoneNotepads(TPlaylistTabs& tabs, const TKxPageControl2& pages) {
    SaveTabSettings(tabs, pages, tkNOTE);
}

void SaveZoneStatsPeriods(TPlaylistTabs& tabs, const TKxPageControl2& pages) {
    ForPages(tabs, pages, tkSTATS, [&](TPlaylistTab& t, int i) {
        if (auto* f = PageFrame<IStatsTabFrame>(pages, i)) t.StatPeriodIndex = f->StatPeriodIdx();
    });
}

// ---------------------------------------------------------------- loaders

void LoadZoneCartPanels(TPlaylistTabs& tabs, TKxPageControl2& pages, const TCartPanelSet& set) {
    // The same position in the set, the collection and the page control means the same tab, so the
    // shortest of the three sets the limit.
    const int n = std::min({set.Count(), tabs.Count(), pages.PageCount()});
    for (int i = 0; i < n; ++i) {
        const TCartPanelSetItem& item = set[i];
        if (item.PanelType() != 0) continue;
        auto* cp = PageFrame<ICartTabFrame>(pages, i);
        if (!cp) {
            // No cart wall to show it yet: the tab keeps what it loaded.
            if (tabs[i].TabType() == tkCART) {
                QWidget* page = pages.GetPage(i);
                TKeptCartItem* kept = KeptCart(page);
                // A second load reuses the kept object, so its item is replaced instead of a
                // second one being added.
                if (!kept) kept = new TKeptCartItem(page);
                kept->Item.Assign(item);
            }
            continue;
        }
        // The grid comes first because it decides how many carts the panel has.
        cp->SetGrid(item.Cols(), item.Rows());
        // Surplus items or cells are left alone: a 4 by 3 grid with 20 stored items takes the
        // first 12, and with 8 items the last 4 cells are not set.
        const int carts = std::min(item.CartItems->Count(), cp->CartCount());
        for (int c = 0; c < carts; ++c)
            cp->SetCart(c, (*item.CartItems)[c]);
        cp->SetHotKeyBase(item.HotKeyBase());
        cp->SetOneAtATime(item.OneAtATime());
    }
}

void LoadZoneNotepads(TPlaylistTabs& tabs, TKxPageControl2& pages) {
    LoadTabSettings(tabs, pages, tkNOTE);
}

void LoadZoneAuxPlayers(TPlaylistTabs& tabs, TKxPageControl2& pages) {
    LoadTabSettings(tabs, pages, tkAUX);
}

void LoadZoneSearchTabs(TPlaylistTabs& tabs, TKxPageControl2& pages) {
    ForPages(tabs, pages, tkSEARCH, [&](TPlaylistTab& t, int i) {
        auto* f = PageFrame<ISearchTabFrame>(pages, i);
        if (!f) return;
        f->SetSearchFieldIndex(t.SearchIdx());
        f->SetSearchSortDir(t.SearchSortDir());
        // indexOf gives -1 for a library that is gone, which max turns into 0, the first in the
        // list. ApplySearchPanel differs here and leaves the choice as it is.
        f->SetLibraryIndex(std::max<int>(0, int(f->Libraries().indexOf(t.BaseName()))));
        f->SetReadInfo(t.ReadInfo());
        f->SetSortResults(t.SortResults());
        if (t.SourceType() == 1) f->ClickFolderSource();
        f->SetFolder(t.Folder());
        f->ApplyColumns(*t.Cols);
    });
}

void LoadZoneStatsPeriods(TPlaylistTabs& tabs, TKxPageControl2& pages) {
    ForPages(tabs, pages, tkSTATS, [&](TPlaylistTab& t, int i) {
        if (auto* f = PageFrame<IStatsTabFrame>(pages, i)) f->SetStatPeriodIdx(t.StatPeriodIndex());
    });
}

void CreateZoneWebTabs(TPlaylistTabs& tabs, TKxPageControl2& pages) {
    ForPages(tabs, pages, tkWEB, [&](TPlaylistTab& t, int i) {
        // Pages that already hold a frame are passed over, so calling this again adds nothing to
        // them.
        if (!PageComponent(pages, i)) AddWebBrowserFrame(pages.GetPage(i), t, i);
    });
}

void UpdateZoneExplorerTrees(TPlaylistTabs& tabs, TKxPageControl2& pages) {
    ForPages(tabs, pages, tkFILE, [&](TPlaylistTab&, int i) {
        if (auto* f = PageFrame<IExplorerTabFrame>(pages, i)) f->UpdateTree();
    });
}

// ---------------------------------------------------------------- the zones of a window

TPlaylistTabs& ZoneTabs(TProfileStd& p, TZoneId zone) {
    // zoneArea has no case of its own and takes the default. ZoneCartSet has to keep the same
    // mapping, as SaveAllZones uses both for one zone.
    switch (zone) {
    case zone2:
        return *p.Zone2Tabs;
    case zone3:
        return *p.Zone3Tabs;
    case zoneD:
        return *p.ZoneDTabs;
    default:
        return *p.PlaylistTabs;
    }
}

TCartPanelSet& ZoneCartSet(TProfileStd& p, TZoneId zone) {
    switch (zone) {
    case zone2:
        return *p.CartPanelSetZ2;
    case zone3:
        return *p.CartPanelSetZ3;
    case zoneD:
        return *p.CartPanelSetZD;
    default:
        return *p.CartPanelSet;
    }
}

// Copies the state of the valid zones into the profile, one kind of frame after another. A zone
// that is not valid is skipped in each pass, so its collection and cart set keep their former
// contents.
void SaveAllZones(TProfileStd& p, const TZoneView& area, const TZoneView& z2, const TZoneView& z3,
                  const TZoneView& zd) {
    const std::pair<TZoneId, const TZoneView*> all[] = {
        {zoneArea, &area}, {zone2, &z2}, {zone3, &z3}, {zoneD, &zd}};
    for (const auto& [id, v] : all)
        if (v->valid()) SaveZoneWebAddresses(ZoneTabs(p, id), *v->PageCtrl);
    for (const auto& [id, v] : all) {
        if (!v->valid()) continue;
        const int shown = v->TabCtrl->ActiveTab();
        if (id == zone2) p.Zone2TabIndex = shown;
        if (id == zone3) p.Zone3TabIndex = shown;
        if (id == zoneD) p.ZoneDTabIndex = shown;
        TCartPanelSet& set = ZoneCartSet(p, id);
        // SaveZoneCartPanels appends, so without this each save would add another round of items
        // and the positions would no longer match the tabs.
        set.Clear();
        SaveZoneCartPanels(ZoneTabs(p, id), *v->PageCtrl, set);
    }
    // From here on zoneArea is left out, and the statistics pass leaves out zoneD as well; tabs of
    // these kinds there keep the values already in the collection.
    for (const auto& [id, v] : all)
        if (v->valid() && id != zoneArea) SaveZoneSearchTabs(ZoneTabs(p, id), *v->PageCtrl);
    for (const auto& [id, v] : all)
        if (v->valid() && id != zoneArea) SaveZoneExplorerDirs(ZoneTabs(p, id), *v->PageCtrl);
    for (const auto& [id, v] : all)
        if (v->valid() && id != zoneArea) SaveZoneAuxPlayers(ZoneTabs(p, id), *v->PageCtrl);
    for (const auto& [id, v] : all)
        if (v->valid() && id != zoneArea) SaveZoneNotepads(ZoneTabs(p, id), *v->PageCtrl);
    for (const auto& [id, v] : all)
        if (v->valid() && (id == zone2 || id == zone3)) SaveZoneStatsPeriods(ZoneTabs(p, id), *v->PageCtrl);
}

// ---------------------------------------------------------------- moving tabs

namespace {
// Tab i of the collection and its right neighbour change places.
void SwapWithNext(TPlaylistTabs& tabs, int i) {
    // Insert puts a new tab at i and pushes the pair to i + 1 and i + 2. The new tab takes over
    // the contents of the second, which is then deleted. With A, B, C and i = 0 the steps are _ A
    // B C, then B A B C, then B A C. The caller has to make sure that i + 1 exists.
    TPlaylistTab& moved = tabs.Insert(i);
    moved.Assign(tabs[i + 2]);
    tabs.Delete(i + 2);
}
} // namespace

namespace {
// Swaps the strip's right-clicked tab with its neighbour (dir −1 left, +1
// right) in collection, pages and strip and shows it; nothing at the ends.
void MoveTab(TKxPageControl2& pages, TPlaylistTabs& tabs, TKxTabStrip& strip, int dir) {
    const int i = strip.RightClickTabIdx();
    const int j = i + dir;
    // Both ends are checked against the collection, so the first tab cannot go left, the last
    // cannot go right, and the blank entry of an empty zone stays put.
    if (i < 0 || j < 0 || i >= tabs.Count() || j >= tabs.Count()) return;
    // Moving left is the same swap seen from the neighbour: i = 2 and j = 1 swap tabs 1 and 2.
    SwapWithNext(tabs, std::min(i, j));
    pages.ExchangePages(i, j);
    strip.ExchangeTabs(i, j);
    pages.SetPageIndex(j);
    // SetPageIndex has already switched the page, so the flag is raised before the strip follows.
    // CmdAddTab and CmdDelete keep the same order.
    strip.SkipTabChangeEvent = true;
    strip.SetActiveTab(j);
}
} // namespace

void MoveTabLeft(TKxPageControl2& pages, TPlaylistTabs& tabs, TKxTabStrip& strip) {
    MoveTab(pages, tabs, strip, -1);
}

void MoveTabRight(TKxPageControl2& pages, TPlaylistTabs& tabs, TKxTabStrip& strip) {
    MoveTab(pages, tabs, strip, +1);
}

// ---------------------------------------------------------------- the command object

void TZoneHandler::UpdateTabVars(int i) {
    // Throws before any member changes, so a bad index leaves the handler bound to its former
    // zone.
    if (i < 0 || i > 2) throw std::invalid_argument("Invalid zone index.");
    FZone = TZoneId(i);
    const TZoneView v = FHost.Zone(FZone);
    TabCtrl = v.TabCtrl;
    PageCtrl = v.PageCtrl;
    Tabs = &ZoneTabs(Profile(), FZone);
}

int TZoneHandler::Idx() const {
    return TabCtrl ? TabCtrl->RightClickTabIdx() : -1;
}

ICartTabFrame* TZoneHandler::CP() const {
    // Null when the page holds no cart frame, even if the tab is of kind CART, so callers test the
    // result after IdxIsCart.
    return PageCtrl ? PageFrame<ICartTabFrame>(*PageCtrl, Idx()) : nullptr;
}

bool TZoneHandler::IdxIsCart() const {
    if (!Bind()) return false;
    const int i = Idx();
    // Strip and collection are both checked because their counts differ in an empty zone: a right
    // click on its blank entry gives index 0 with one strip entry but no tab, and the answer is
    // false.
    return i >= 0 && i < TabCtrl->TabCount() && i < Tabs->Count() && (*Tabs)[i].TabType() == tkCART;
}

void TZoneHandler::CmdAddTab(int inTabType) {
    if (!Bind() || !UAC().HasPerm(ucAddDelTabs, true)) return;
    // Suggests the kind word and the current number of tabs, such as "CART3" in a zone with three
    // tabs. The same name can come up again after a deletion, which does no harm here because tabs
    // are addressed by index.
    QString caption = TabKindWord(inTabType) + QString::number(Tabs->Count());
    if (ShowRenameQuery(QStringLiteral("New tab"), QString(), caption)) {
        TPlaylistTab& t = Tabs->Add();
        t.Caption = caption;
        t.TabType = inTabType;
        const int index = Tabs->Count() - 1;
        // The tab had to be added and filled in first, as BuildZoneTab reads it from the
        // collection. AfterInitDone decides whether a web tab gets its browser now or waits for
        // CreateZoneWebTabs.
        BuildZoneTab(*Tabs, *TabCtrl, *PageCtrl, index, FHost.TemplateList(), FHost.AfterInitDone(), false);
        FHost.UpdateInterfaceFromProfile();
        PageCtrl->SetPageIndex(index);
        TabCtrl->SkipTabChangeEvent = true;
        TabCtrl->SetActiveTab(index);
    }
    FHost.LoadButtonStyles(false);
}

void TZoneHandler::CmdRename() {
    if (!Bind() || !UAC().HasPerm(ucAddDelTabs, true)) return;
    const int i = Idx();
    if (i < 0 || i >= TabCtrl->TabCount() || i >= Tabs->Count()) return;
    QString text = (*Tabs)[i].Caption();
    if (!ShowRenameQuery(QStringLiteral("Rename tab"), QString(), text)) return;
    // The caption is held in the strip and in the collection, and both have to change:
    // LoadZoneTabs rebuilds the strip from the collection.
    TabCtrl->SetCaption(i, text);
    (*Tabs)[i].Caption = text;
    TabCtrl->Invalidate();
}

void TZoneHandler::CmdDelete() {
    if (!Bind() || !UAC().HasPerm(ucAddDelTabs, true)) return;
    const int i = Idx();
    if (i < 0 || i >= TabCtrl->TabCount() || i >= Tabs->Count()) return;
    if (!FHost.ConfirmDelete(LangStr(31), QStringLiteral("Delete tab"))) return;
    // Picks the first other playlist tab to show afterwards, counted as the tabs stand before the
    // deletion; 0 when there is none.
    int replacement = 0;
    for (int k = 0; k < Tabs->Count(); ++k)
        if (k != i && (*Tabs)[k].TabType() == tkPL) {
            replacement = k;
            break;
        }
    if (i < PageCtrl->PageCount()) PageCtrl->DeleteTab(i);
    TabCtrl->DeleteTab(i);
    Tabs->Delete(i);
    // The old index now belongs to the next tab or to none, so it is cleared to keep a later
    // command from acting on the wrong tab.
    TabCtrl->SetRightClickTabIdx(-1);
    // Tabs after the deleted one move down by one. With PL, CART, PL, deleting tab 0 finds
    // replacement 2 and shows 1, while deleting tab 1 finds 0 and shows 0.
    const int shown = i < replacement ? replacement - 1 : replacement;
    PageCtrl->SetPageIndex(shown);
    TabCtrl->SkipTabChangeEvent = true;
    TabCtrl->SetActiveTab(shown);
    TabCtrl->Invalidate();
    // Puts back the blank entry that stands for an empty zone, as LoadZoneTabs does.
    if (Tabs->Count() == 0) TabCtrl->AddTab(QString());
}

void TZoneHandler::CmdMoveLeft() {
    if (!Bind() || !UAC().HasPerm(ucAddDelTabs, true)) return;
    MoveTabLeft(*PageCtrl, *Tabs, *TabCtrl);
}

void TZoneHandler::CmdMoveRight() {
    if (!Bind() || !UAC().HasPerm(ucAddDelTabs, true)) return;
    MoveTabRight(*PageCtrl, *Tabs, *TabCtrl);
}

void TZoneHandler::CmdGridResize() {
    if (IdxIsCart())
        if (ICartTabFrame* cp = CP()) cp->ShowResizeCartDialog();
}

void TZoneHandler::CmdHotKeyModifier(int m) {
    if (IdxIsCart())
        if (ICartTabFrame* cp = CP()) cp->SetHotKeyBase(m);
}

void TZoneHandler::CmdOneCartAtTime(bool b) {
    if (IdxIsCart())
        if (ICartTabFrame* cp = CP()) cp->SetOneAtATime(b);
}

void TZoneHandler::CmdLoad() {
    CartFile(false);
}

void TZoneHandler::CmdSave() {
    CartFile(true);
}

void TZoneHandler::CartFile(bool save) {
    TProfileStd& p = Profile();
    const std::optional<QString> chosen =
        FHost.ChooseCartFile(save, p.CartWallSaveDir(), QStringLiteral("Cart wall (*.cart)|*.cart"));
    if (!chosen || chosen->isEmpty()) return;
    const QFileInfo fi(*chosen);
    // The last extension gives way to .cart: "wall.txt" and "wall" both become "wall.cart", and
    // "my.set.cart" keeps its inner dot.
    const QString file = fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".cart");
    if (IdxIsCart())
        if (ICartTabFrame* cp = CP()) save ? cp->SaveCartSet(file) : cp->LoadCartSet(file);
    p.CartWallSaveDir = QDir::toNativeSeparators(fi.path());
}

TZoneMenuState ZoneMenuState(const TZoneHandler& h) {
    TZoneMenuState s;
    s.CartItemsEnabled = UAC().HasPerm(ucCartWall, false);
    if (!h.IdxIsCart()) return s;
    s.CartItemsVisible = true;
    if (ICartTabFrame* cp = h.CP()) {
        const int base = cp->HotKeyBase();
        // The comparisons bind tighter than ?:, so 0, 1 and 3 pass through and another base, such
        // as 2 (Alt), gives -1 and ticks no item.
        s.HotKeyTicked = base == 0 || base == 1 || base == 3 ? base : -1;
        s.OneAtATimeTicked = cp->OneAtATime();
    }
    return s;
}

TPlaylistTabMenuState PlaylistTabMenuState(const TPlaylistTabs& tabs, int i, int stripCount, int activeTab2,
                                           const ICartTabFrame* cp) {
    TPlaylistTabMenuState s;
    s.CartItemsEnabled = UAC().HasPerm(ucCartWall, false);
    // An index that fits no tab returns the struct's defaults with the cart permission filled in.
    if (i < 0 || i >= stripCount || i >= tabs.Count()) return s;
    const TPlaylistTab& t = tabs[i];
    // Cleared first and switched on again for the matching kind. DeletePlayedVisible and
    // OneAtATimeVisible are not reset here, so for other kinds they keep the struct's defaults.
    s.NonPlayableVisible = s.SetActiveVisible = s.CartItemsVisible = false;
    if (t.TabType() == tkPL) {
        s.NonPlayableVisible = s.SetActiveVisible = s.DeletePlayedVisible = true;
        s.NonPlayableTicked = t.NonPlayable();
        s.DeletePlayedTicked = t.QueueMode();
        s.SetActiveEnabled = i != activeTab2;
    } else if (t.TabType() == tkCART) {
        s.CartItemsVisible = s.OneAtATimeVisible = true;
        if (cp) {
            const int base = cp->HotKeyBase();
            s.HotKeyTicked = base == 0 || base == 1 || base == 3 ? base : -1;
            s.OneAtATimeTicked = cp->OneAtATime();
        }
    }
    return s;
}

// ---------------------------------------------------------------- layout

TWorkZoneLayout WorkZoneLayout(int workZones, int clientWidth, int leftWidth, int rightWidth) {
    TWorkZoneLayout l;
    l.LeftWidth = leftWidth;
    // Applies when the middle would be narrower than the right column. With client 1000, left 400
    // and right 350 the middle has 250, so the left panel shrinks to 1000 - 700 = 300 and the
    // middle grows to 350, equal to the right. With client 900 the wanted width is 200, below the
    // limit, and the left panel stays at 400.
    if (workZones >= 2 && clientWidth - leftWidth - rightWidth < rightWidth) {
        const int wanted = clientWidth - 2 * rightWidth;
        // The left panel refuses 245 pixels or less.
        if (wanted >= 246) l.LeftWidth = wanted;
    }
    l.ZoneColumn = workZones >= 2;
    l.Zone3 = workZones == 3;
    return l;
}

int ClampedLeftPanelWidth(int overflow, int leftWidth) {
    // Takes the overflow off the left panel but stops at 246: with an overflow of 50, a width of
    // 400 becomes 350 and 280 becomes 246. A panel of 246 or less is returned as it is.
    if (overflow > 0 && leftWidth > 246) return std::max(leftWidth - overflow, 246);
    return leftWidth;
}

} // namespace kx
