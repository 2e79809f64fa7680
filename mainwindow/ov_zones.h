#pragma once
// The work zones: zone 2 and zone 3 of the main window and zone D of the
// zone window (and, for the savers, the playlist area). A zone is a tab
// strip over a page control over a collection of profile tabs: strip
// caption i, page i and tab i are the same tab. A zone without tabs keeps
// one strip tab with an empty caption and no page.
//
// Here: building a zone's pages from its tabs by kind, the savers that copy
// each frame's state into its tab before the profile is written and the
// loaders that put it back, moving tabs, and TZoneHandler, the commands of
// the zone menus (add, rename, delete, move, cart settings, cart files) on
// the zone they are bound to. Main thread only.

#include "mainwindow/ov_zoneframes.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

class QWidget;

namespace kx {

class TCartPanelSet;
class TKxListView;
class TKxPageControl2;
class TKxTabStrip;
class TPlaylistTabs;
class TProfileStd;

// ---------------------------------------------------------------- pages

// The component a page holds (its list view or frame), null for an empty
// page or an index outside the pages.
QWidget* PageComponent(const TKxPageControl2& pages, int index);
template <class T> T* PageFrame(const TKxPageControl2& pages, int index) {
    return dynamic_cast<T*>(PageComponent(pages, index));
}

// Clears strip and pages and builds one page per tab (tree refresh off);
// the placeholder tab when there are none.
void LoadZoneTabs(TPlaylistTabs& tabs, TKxTabStrip& strip, TKxPageControl2& pages, TKxListView* templateList,
                  bool createWebFrames);
// Adds tab index's caption and page, filled by its kind.
void BuildZoneTab(TPlaylistTabs& tabs, TKxTabStrip& strip, TKxPageControl2& pages, int index,
                  TKxListView* templateList, bool createWebFrame, bool noTreeRefresh);

// The page builders (each owned by the page, filling it).
TKxListView* AddPlaylistListView(QWidget* page, TKxListView* templateList);
QWidget* AddWebBrowserFrame(QWidget* page, TPlaylistTab& tab, int index);
QWidget* AddCartFrame(QWidget* page, TPlaylistTab& tab, int index);
QWidget* AddSearchFrame(QWidget* page, TPlaylistTab& tab, int index);
QWidget* AddSchedulerFrame(QWidget* page, TPlaylistTab& tab, int index);
QWidget* AddFileExplorerFrame(QWidget* page, TPlaylistTab& tab, int index, bool noTreeRefresh);
QWidget* AddAuxPlayerFrame(QWidget* page, TPlaylistTab& tab, int index);
QWidget* AddNotepadFrame(QWidget* page, TPlaylistTab& tab, int index);
QWidget* AddStatsFrame(QWidget* page, TPlaylistTab& tab, int index);

// ---------------------------------------------------------------- savers and loaders

void SaveZoneWebAddresses(TPlaylistTabs& tabs, const TKxPageControl2& pages);
void SaveZoneCartPanels(TPlaylistTabs& tabs, const TKxPageControl2& pages, TCartPanelSet& set);
void SaveZoneSearchTabs(TPlaylistTabs& tabs, const TKxPageControl2& pages);
void SaveZoneExplorerDirs(TPlaylistTabs& tabs, const TKxPageControl2& pages);
void SaveZoneAuxPlayers(TPlaylistTabs& tabs, const TKxPageControl2& pages);
void SaveZoneNotepads(TPlaylistTabs& tabs, const TKxPageControl2& pages);
void SaveZoneStatsPeriods(TPlaylistTabs& tabs, const TKxPageControl2& pages);

void LoadZoneCartPanels(TPlaylistTabs& tabs, TKxPageControl2& pages, const TCartPanelSet& set);
void LoadZoneNotepads(TPlaylistTabs& tabs, TKxPageControl2& pages);
void LoadZoneSearchTabs(TPlaylistTabs& tabs, TKxPageControl2& pages);
void LoadZoneAuxPlayers(TPlaylistTabs& tabs, TKxPageControl2& pages);
void LoadZoneStatsPeriods(TPlaylistTabs& tabs, TKxPageControl2& pages);
void CreateZoneWebTabs(TPlaylistTabs& tabs, TKxPageControl2& pages);
void UpdateZoneExplorerTrees(TPlaylistTabs& tabs, TKxPageControl2& pages);

// ---------------------------------------------------------------- the zones of a window

// One zone as the savers see it.
struct TZoneView {
    TKxTabStrip* TabCtrl = nullptr;
    TKxPageControl2* PageCtrl = nullptr;
    bool valid() const { return TabCtrl && PageCtrl; }
};

enum TZoneId { zoneArea = -1, zone2 = 0, zone3 = 1, zoneD = 2 };

// The profile's tabs, cart set and shown-tab index of a zone.
TPlaylistTabs& ZoneTabs(TProfileStd& profile, TZoneId zone);
TCartPanelSet& ZoneCartSet(TProfileStd& profile, TZoneId zone);

// Runs the savers in their order over the zones of the profile that the
// window has (an invalid view is skipped and its profile keys stay as
// read), storing each zone's shown tab.
void SaveAllZones(TProfileStd& profile, const TZoneView& area, const TZoneView& z2, const TZoneView& z3,
                  const TZoneView& zd);

// ---------------------------------------------------------------- moving tabs

// Swap the strip's right-clicked tab with its neighbour in collection, pages
// and strip and show it; nothing at the ends.
void MoveTabLeft(TKxPageControl2& pages, TPlaylistTabs& tabs, TKxTabStrip& strip);
void MoveTabRight(TKxPageControl2& pages, TPlaylistTabs& tabs, TKxTabStrip& strip);

// ---------------------------------------------------------------- the command object

// What the zone commands need of the window around them.
class IZoneHost {
public:
    virtual ~IZoneHost() = default;
    virtual TZoneView Zone(TZoneId zone) = 0;
    // The template of new playlist lists (lv_master), null: a plain list.
    virtual TKxListView* TemplateList() { return nullptr; }
    // True once the after-start-up pass has run (web frames may start).
    virtual bool AfterInitDone() { return true; }
    virtual void UpdateInterfaceFromProfile() {}
    virtual void LoadButtonStyles(bool force) { (void)force; }
    // "Delete tab" confirmation (Yes → true).
    virtual bool ConfirmDelete(const QString& text, const QString& caption) = 0;
    // The cart file dialog: a chosen file, or nothing when cancelled.
    virtual std::optional<QString> ChooseCartFile(bool save, const QString& folder,
                                                  const QString& filter) = 0;
};

class TZoneHandler {
public:
    explicit TZoneHandler(IZoneHost& host) : FHost(host) {}

    // Binds the handler: 0 zone 2, 1 zone 3, 2 zone D; any other value
    // throws std::invalid_argument "Invalid zone index.".
    void UpdateTabVars(int i);
    TZoneId Bound() const { return FZone; }

    TKxTabStrip* TabCtrl = nullptr;
    TPlaylistTabs* Tabs = nullptr;
    TKxPageControl2* PageCtrl = nullptr;

    // The strip's right-clicked tab (-1 none) and its cart panel.
    int Idx() const;
    ICartTabFrame* CP() const;
    // True when tab Idx exists in strip and collection and is a CART tab.
    bool IdxIsCart() const;

    void CmdAddTab(int inTabType);
    void CmdRename();
    void CmdDelete();
    void CmdMoveLeft();
    void CmdMoveRight();
    void CmdGridResize();
    void CmdHotKeyModifier(int m);
    void CmdOneCartAtTime(bool b);
    void CmdLoad();
    void CmdSave();

private:
    bool Bind() const { return TabCtrl && Tabs && PageCtrl; }
    void CartFile(bool save);

    IZoneHost& FHost;
    TZoneId FZone = zone2;
};

// The zone-menu state for a right-clicked tab: which cart items show and
// what they tick.
struct TZoneMenuState {
    bool CartItemsEnabled = false; // ucCartWall
    bool CartItemsVisible = false; // a CART tab
    int HotKeyTicked = -1;         // 0, 1 or 3; -1 none
    bool OneAtATimeTicked = false;
};
TZoneMenuState ZoneMenuState(const TZoneHandler& handler);

// The playlist strip's tab menu (pmPlaylistControl) for its right-clicked
// tab i (fPopup): which items show, what they tick. Items not named keep
// their state when i is outside the strip.
struct TPlaylistTabMenuState {
    bool CartItemsEnabled = false; // "Load...", "Save...", grid, hot key, one at a time
    bool NonPlayableVisible = true, SetActiveVisible = true, CartItemsVisible = true;
    bool DeletePlayedVisible = false, OneAtATimeVisible = false;
    bool NonPlayableTicked = false, DeletePlayedTicked = false, SetActiveEnabled = true;
    int HotKeyTicked = -1; // 0, 1 or 3 on a CART tab
    bool OneAtATimeTicked = false;
};
TPlaylistTabMenuState PlaylistTabMenuState(const TPlaylistTabs& tabs, int i, int stripCount, int activeTab2,
                                           const ICartTabFrame* cp);

// ---------------------------------------------------------------- layout

// The work-zone layout of the main window as numbers (ApplyWorkZones).
struct TWorkZoneLayout {
    int LeftWidth = 0; // new width of pnLeft (unchanged when no room)
    bool ZoneColumn = false;
    bool Zone3 = false;
};
TWorkZoneLayout WorkZoneLayout(int workZones, int clientWidth, int leftWidth, int rightWidth);
// The left panel's width after the window's main panel overflowed the form
// by overflow pixels (ClampLeftPanelWidth).
int ClampedLeftPanelWidth(int overflow, int leftWidth);

} // namespace kx
