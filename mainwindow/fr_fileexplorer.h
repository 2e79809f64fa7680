#pragma once
// TFileExplorerFr: the frame of a FILE tab of the work zones, a folder tree
// from which files go into the shown playlist or the pre-listen window,
// with a search box under it. The main window's own explorer tree (left
// panel) shares the tree's set-up, its keys and clicks, the double click and
// the search (SetUpExplorerTree, TExplorerTreeEvents, FileTreeDblClick,
// FindInTree). Main thread only.

#include "mainwindow/ov_zoneframes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QFrame>

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QTreeWidget;

namespace kx {

class TKxShellTreeView;

// Selects the first visible node (all its parents expanded) after the
// selected one (fromNext) or from the top whose caption contains text in any
// letter case and is not "..."; the selection stays when none does. True
// when a node was selected.
bool FindInTree(QTreeWidget* tree, const QString& text, bool fromNext);

// The extensions the folder trees list: the playable ones (with video when
// video is on), "cmd", "m3u", "m3u8", "in" and desktop shortcuts.
QStringList ShellTreeExtensions(const QStringList& playable);

// A shortcut of the desktop (".lnk" kept for stored names, ".desktop").
bool IsShortcutFile(const QString& path);

// The double click on a tree node: a shortcut to a folder shows that folder;
// a shortcut to anything else, a folder node and no selection do nothing;
// any other file goes to insert. True when something happened.
bool FileTreeDblClick(TKxShellTreeView* tree, const std::function<void(const QString& file)>& insert);

// What both kinds of folder tree share: several nodes selectable with Ctrl
// and Shift, nodes dragged out (never dropped in), and the menu at a right
// click, which selects the node under it first.
void SetUpExplorerTree(TKxShellTreeView* tree, QMenu* menu);

// The keys and clicks of a folder tree and of the search box under it:
// Insert without Shift, Ctrl or Alt runs Insert; a mouse press on a node
// reports the node's path (any button); a key released in the search box
// goes to SearchKeyUp; a click that puts the focus into the search box runs
// SearchActivated first.
class TExplorerTreeEvents : public QObject {
public:
    TExplorerTreeEvents(TKxShellTreeView* tree, QLineEdit* search);
    std::function<void()> Insert;
    std::function<void(const QString& path)> Pressed;
    std::function<void(int key)> SearchKeyUp;
    std::function<void()> SearchActivated;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TKxShellTreeView* FTree;
    QLineEdit* FSearch;
};

class TFileExplorerFr : public QFrame, public IExplorerTabFrame {
    Q_OBJECT
public:
    explicit TFileExplorerFr(QWidget* parent = nullptr);
    ~TFileExplorerFr() override;

    TKxShellTreeView* KxShellTreeView1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *Addtoplaylist1 = nullptr, *Refresh1 = nullptr, *Prelisten1 = nullptr;

    // The folder the tree is to show (the tab's FileName).
    QString Dir;
    // The path of the node under the last mouse press.
    const QString& FN() const { return FFN; }

    // ---- What the frame needs of the main window.
    // AddTracksFromFileExplorerToPlaylist with this tree (checks the right).
    std::function<void(TKxShellTreeView* tree)> AddTracks;
    // InsertAfterSelected into the shown playlist (no right check here).
    std::function<void(const QString& file)> InsertFile;
    // ShowPrelisten without extra controls and without a list row.
    std::function<void(const QString& file)> Prelisten;
    // The item height of the main window's explorer tree (0: keep).
    std::function<int()> MainTreeItemHeight;
    // The tree's and the search box's colours (ListsColor or the style's).
    std::function<QColor()> TreeColor;
    std::function<QColor()> ListsColor;
    // Menu captions from [Form1.MenuItems] of the language file.
    std::function<void(QWidget* frame)> Translate;

    void Init();
    void UpdateColors();
    void UpdateTree() override;
    // The selected node's path (a folder or a file), empty when none.
    QString SelectedPath() const override;

    // Handlers.
    void Addtoplaylist1Click();
    void Prelisten1Click();
    void Refresh1Click();
    void KxShellTreeView1DblClick();
    void Edit1KeyUp(int key);
    void Edit1MouseActivate();

private:
    QString FFN;
};

} // namespace kx
