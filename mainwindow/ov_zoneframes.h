#pragma once
// The nine tab kinds of the work zones and what the zones need of the frame
// a tab holds. A tab's TabType says what its page holds; the frames of the
// cart wall, search, file explorer, auxiliary player and statistics belong
// to other units, which register a builder for their kind and implement the
// small state interface of that kind (the savers and loaders of ov_zones
// read and write the tab's fields through it). A kind without a builder
// builds an empty page; its tab loads and saves unchanged.
// Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QFrame>

#include <functional>

class QWidget;

namespace kx {

class TCartItem;
class TMyColumns;
class TPlaylistTab;

enum TTabKind {
    tkPL = 0,
    tkWEB = 1,
    tkCART = 2,
    tkSEARCH = 3,
    tkSCHEDULER = 4,
    tkFILE = 5,
    tkAUX = 6,
    tkNOTE = 7,
    tkSTATS = 8,
};

// "PL", "WEB", … for kinds 0–8; empty for any other number.
QString TabKindWord(int kind);

// ---------------------------------------------------------------- state per kind

// WEB: the address the page last showed.
class IWebTabFrame {
public:
    virtual ~IWebTabFrame() = default;
    virtual QString LastNavAddress() const = 0;
};

// CART: the cart panel of the frame.
class ICartTabFrame {
public:
    virtual ~ICartTabFrame() = default;
    virtual int ColCount() const = 0;
    virtual int RowCount() const = 0;
    // Makes sure the panel exists as a window, then sets the grid.
    virtual void SetGrid(int cols, int rows) = 0;
    // The panel's carts (one per cell).
    virtual int CartCount() const = 0;
    virtual void GetCart(int index, TCartItem& out) const = 0;
    virtual void SetCart(int index, const TCartItem& in) = 0;
    virtual int HotKeyBase() const = 0; // 0 off, 1 Ctrl, 2 Alt, 3 Shift
    virtual void SetHotKeyBase(int base) = 0;
    virtual bool OneAtATime() const = 0;
    virtual void SetOneAtATime(bool on) = 0;
    // ShowResizeCartDialog on the panel.
    virtual void ShowResizeCartDialog() = 0;
    // LoadCartSet / SaveCartSet of the panel.
    virtual void LoadCartSet(const QString& fileName) = 0;
    virtual void SaveCartSet(const QString& fileName) = 0;
};

// SEARCH: the search frame's choices.
class ISearchTabFrame {
public:
    virtual ~ISearchTabFrame() = default;
    virtual int SearchFieldIndex() const = 0; // cbFindIndex
    virtual void SetSearchFieldIndex(int index) = 0;
    virtual int SearchSortDir() const = 0;
    virtual void SetSearchSortDir(int dir) = 0;
    virtual QStringList Libraries() const = 0; // the items of cbLibrary
    virtual QString LibraryText() const = 0;
    virtual void SetLibraryIndex(int index) = 0;
    virtual bool ReadInfo() const = 0;
    virtual void SetReadInfo(bool on) = 0;
    virtual bool SortResults() const = 0;
    virtual void SetSortResults(bool on) = 0;
    virtual bool FolderSource() const = 0;
    virtual void ClickFolderSource() = 0;
    virtual QString Folder() const = 0;
    virtual void SetFolder(const QString& folder) = 0;
    virtual void StoreColumns(TMyColumns& cols) const = 0;
    virtual void ApplyColumns(const TMyColumns& cols) = 0;
};

// FILE: the folder tree.
class IExplorerTabFrame {
public:
    virtual ~IExplorerTabFrame() = default;
    // The path of the selected node (a folder or a file), empty when none.
    virtual QString SelectedPath() const = 0;
    virtual void UpdateTree() = 0;
};

// AUX and NOTE: frames that keep their state in fields of the tab (T).
class ITabSettingsFrame {
public:
    virtual ~ITabSettingsFrame() = default;
    virtual void SetTab(TPlaylistTab* tab) = 0;
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
};

// STATS: the statistics period.
class IStatsTabFrame {
public:
    virtual ~IStatsTabFrame() = default;
    virtual int StatPeriodIdx() const = 0;
    virtual void SetStatPeriodIdx(int index) = 0;
};

// SCHEDULER: the scheduler's panel lives in the left panel; a tab of this
// kind holds an empty frame and only keeps its place.
class TSchedulerFr : public QFrame {
    Q_OBJECT
public:
    explicit TSchedulerFr(QWidget* parent = nullptr);
};

// ---------------------------------------------------------------- builders

struct TZoneBuildArgs {
    QWidget* Page = nullptr;     // the parent of the frame
    TPlaylistTab* Tab = nullptr; // the tab of the page
    int Index = 0;               // the tab's index in its zone
    bool NoTreeRefresh = false;  // FILE: leave the tree empty for now
};
// Creates the frame of one kind as a child of Page, initialised (Init and
// what the kind needs); the zone places it to fill the page.
using TZoneFrameBuilder = std::function<QWidget*(const TZoneBuildArgs&)>;

// Registers the builder of a kind (CART, SEARCH, FILE, AUX, STATS) for the
// whole run; an empty builder removes it. Returns the previous one.
TZoneFrameBuilder RegisterZoneFrameBuilder(int kind, TZoneFrameBuilder builder);
const TZoneFrameBuilder& ZoneFrameBuilder(int kind);

// A registration for one scope (tests).
class TZoneFrameRegistration {
public:
    TZoneFrameRegistration(int kind, TZoneFrameBuilder builder)
        : FKind(kind), FOld(RegisterZoneFrameBuilder(kind, std::move(builder))) {}
    ~TZoneFrameRegistration() { RegisterZoneFrameBuilder(FKind, std::move(FOld)); }
    TZoneFrameRegistration(const TZoneFrameRegistration&) = delete;
    TZoneFrameRegistration& operator=(const TZoneFrameRegistration&) = delete;

private:
    int FKind;
    TZoneFrameBuilder FOld;
};

} // namespace kx
