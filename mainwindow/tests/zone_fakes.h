#pragma once
// Frames of the kinds other units build (cart wall, search, file explorer,
// auxiliary player, statistics), as small recording fakes that implement the
// state interface of their kind, and their registration for one test.
#include "foundation/ov_settypes.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_zoneframes.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace kx::test {

// The number of carts follows the grid: a new frame starts at 4 by 3 and so holds 12. Resized,
// Sets and Files record calls rather than state, so they only grow until a test resets them.
class TFakeCartFr : public QWidget, public ICartTabFrame {
public:
    explicit TFakeCartFr(QWidget* parent) : QWidget(parent) { SetGrid(4, 3); }
    int Cols = 0, Rows = 0, Hot = 0, Resized = 0, Sets = 0;
    bool One = false;
    TCartItemsColl Carts;
    QStringList Files; // "load x" / "save x"
    int ColCount() const override { return Cols; }
    int RowCount() const override { return Rows; }
    // Carts are added and removed at the end, so those that fit the new grid keep their contents.
    // Going from 4 by 3 to 2 by 2 deletes carts 11 down to 4 and leaves 0 to 3 as they were.
    void SetGrid(int cols, int rows) override {
        Cols = cols;
        Rows = rows;
        while (Carts.Count() < cols * rows)
            Carts.Add();
        while (Carts.Count() > cols * rows)
            Carts.Delete(Carts.Count() - 1);
    }
    int CartCount() const override { return Carts.Count(); }
    void GetCart(int i, TCartItem& out) const override { out.Assign(Carts[i]); }
    // Copies into the existing cart, so i must already lie within the grid; the call does not
    // enlarge it.
    void SetCart(int i, const TCartItem& in) override {
        Carts[i].Assign(in);
        ++Sets;
    }
    int HotKeyBase() const override { return Hot; }
    void SetHotKeyBase(int b) override { Hot = b; }
    bool OneAtATime() const override { return One; }
    void SetOneAtATime(bool on) override { One = on; }
    void ShowResizeCartDialog() override { ++Resized; }
    void LoadCartSet(const QString& f) override { Files << "load " + f; }
    void SaveCartSet(const QString& f) override { Files << "save " + f; }
};

class TFakeSearchFr : public QWidget, public ISearchTabFrame {
public:
    explicit TFakeSearchFr(QWidget* parent) : QWidget(parent) {}
    int Field = 0, SortDir = 1, Library = 0;
    QStringList Libs{"Main library", "Lib B"};
    bool Read = false, Sort = false, FolderSrc = false;
    QString Dir;
    QString ColsText; // "order:width,…"
    int SearchFieldIndex() const override { return Field; }
    void SetSearchFieldIndex(int i) override { Field = i; }
    int SearchSortDir() const override { return SortDir; }
    void SetSearchSortDir(int d) override { SortDir = d; }
    QStringList Libraries() const override { return Libs; }
    // An index outside Libs gives an empty string, because QStringList::value checks the range.
    // With the default list, index 1 gives "Lib B" and index 2 gives nothing.
    QString LibraryText() const override { return Libs.value(Library); }
    void SetLibraryIndex(int i) override { Library = i; }
    bool ReadInfo() const override { return Read; }
    void SetReadInfo(bool on) override { Read = on; }
    bool SortResults() const override { return Sort; }
    void SetSortResults(bool on) override { Sort = on; }
    bool FolderSource() const override { return FolderSrc; }
    // Switches the source on and does not toggle: a second click leaves it on. A test that needs
    // it off again clears FolderSrc itself.
    void ClickFolderSource() override { FolderSrc = true; }
    QString Folder() const override { return Dir; }
    void SetFolder(const QString& f) override { Dir = f; }
    // Turns ColsText into columns, in text order, after dropping what the caller's collection
    // held. "2:80,0:120" gives index 2 with width 80, then index 0 with width 120. Empty text
    // gives no columns, and a part without a number gives 0 for it.
    void StoreColumns(TMyColumns& cols) const override {
        cols.Clear();
        for (const QString& c : ColsText.split(u',', Qt::SkipEmptyParts)) {
            TMyColumn& col = cols.Add();
            col.Idx = c.section(u':', 0, 0).toInt();
            col.Width = c.section(u':', 1, 1).toInt();
        }
    }
    // The reverse of StoreColumns, in the same format, so a stored layout can be compared as one
    // string.
    void ApplyColumns(const TMyColumns& cols) override {
        QStringList parts;
        for (const TMyColumn& c : cols)
            parts << QStringLiteral("%1:%2").arg(c.Idx()).arg(c.Width());
        ColsText = parts.join(u',');
    }
};

class TFakeExplorerFr : public QWidget, public IExplorerTabFrame {
public:
    // The selection starts at dir and then changes only when a test assigns Selected; UpdateTree
    // just counts.
    TFakeExplorerFr(QWidget* parent, const QString& dir) : QWidget(parent), Selected(dir) {}
    QString Selected;
    int Updates = 0;
    QString SelectedPath() const override { return Selected; }
    void UpdateTree() override { ++Updates; }
};

// Contents and Volume are a working copy of the tab's values. SetTab must come first with a real
// tab, since loading and saving both go through T unchecked. Saving without loading writes the
// defaults, empty contents and volume 0, over the tab's values.
class TFakeAuxFr : public QWidget, public ITabSettingsFrame {
public:
    explicit TFakeAuxFr(QWidget* parent) : QWidget(parent) {}
    TPlaylistTab* T = nullptr;
    QString Contents;
    int Volume = 0;
    void SetTab(TPlaylistTab* tab) override { T = tab; }
    void LoadSettings() override {
        Contents = T->PlaylistContents();
        Volume = T->AuxVolume();
    }
    void SaveSettings() override {
        T->PlaylistContents = Contents;
        T->AuxVolume = Volume;
    }
};

class TFakeStatsFr : public QWidget, public IStatsTabFrame {
public:
    explicit TFakeStatsFr(QWidget* parent) : QWidget(parent) {}
    int Period = 0;
    int StatPeriodIdx() const override { return Period; }
    void SetStatPeriodIdx(int i) override { Period = i; }
};

// TFakeZoneFrames has no member for this frame, so holding that object does not register it.
class TFakeWebFr : public QWidget, public IWebTabFrame {
public:
    explicit TFakeWebFr(QWidget* parent) : QWidget(parent) {}
    QString Address;
    QString LastNavAddress() const override { return Address; }
};

// Logs in a user "Guest" who may only edit playlists (no tab, cart-wall or
// interface rights). True when the log-in worked.
inline bool LoginPlaylistEditorOnly() {
    TUACUser& u = UAC().Users().Add();
    u.Username = "Guest";
    // Set before the password, so that the count is in place when SetUserPassword runs.
    UAC().HashIterations = 1000;
    UAC().SetUserPassword(u, "g");
    u.Permissions = UACPermBit(ucEditPlaylist);
    return UAC().Login("Guest", "g");
}

// The fakes registered for their kinds while the object lives.
struct TFakeZoneFrames {
    TZoneFrameRegistration Cart{tkCART,
                                [](const TZoneBuildArgs& a) -> QWidget* { return new TFakeCartFr(a.Page); }};
    TZoneFrameRegistration Search{
        tkSEARCH, [](const TZoneBuildArgs& a) -> QWidget* { return new TFakeSearchFr(a.Page); }};
    // The path is read from the tab once, when the frame is built; a later change of the tab's
    // file name does not reach Selected.
    TZoneFrameRegistration File{tkFILE, [](const TZoneBuildArgs& a) -> QWidget* {
                                    return new TFakeExplorerFr(a.Page, a.Tab->FileName());
                                }};
    TZoneFrameRegistration Aux{tkAUX,
                               [](const TZoneBuildArgs& a) -> QWidget* { return new TFakeAuxFr(a.Page); }};
    TZoneFrameRegistration Stats{
        tkSTATS, [](const TZoneBuildArgs& a) -> QWidget* { return new TFakeStatsFr(a.Page); }};
};

} // namespace kx::test
