#pragma once
// TKxShellTreeView: the file browser tree of the explorer zone and the file
// explorer frames. Its root is the Desktop, which lists the places (the
// file system "/", each mounted volume, the home folder, the music folder)
// and then the desktop folder's entries; below them folders and the files
// whose extensions the program plays. Folders are listed by background
// threads ("ShEnum", one listing at a time) so slow drives never block the
// window; icons are found by another thread ("ShellTreeThrd") for the nodes
// on screen and one screen below; InitTree opens a target folder level by
// level as the listings arrive. Shortcuts are symbolic links and ".desktop"
// files of Type=Link with a file: address.
//
// Main thread only, except where a function says otherwise.

#include "toolkit/kx_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QIcon>
#include <QtWidgets/QTreeWidget>

namespace kx {

class TKxShellTreeView;
class TShellTreeNode;

// A failed folder listing: "Shell error: %.8x" (the errno) or "Enum failed".
class EShellException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static EShellException FromError(int code);
};

// ---- Module state (process-wide, as the folder trees share it) -------------

// Lower-case extensions without the dot of the files shown besides folders;
// "lnk" also shows ".desktop" links. Filled by the owner at start-up; each
// listing works on its own copy. Main thread.
QStringList& ShellTreeExtFilter();
// Held around every file-system query made off the main thread. Any thread.
std::mutex& ShellLock();
// Lets one listing thread list at a time: Enter waits until it is free (or
// stop is set: false), Leave frees it. Any thread.
class TEnumLock {
public:
    bool Enter(const std::atomic<bool>& stop);
    void Leave();

private:
    std::mutex FLock; // guards FBusy
    std::condition_variable FFree;
    bool FBusy = false;
};
TEnumLock& EnumLock();
// Listings in progress; while it is not 0 no node may be expanded. Any thread.
std::atomic<int>& EnumCount();
// Listing threads alive (waiting or listing). Any thread.
int ShellEnumThreadsAlive();
// For tests: called by a listing thread with the folder's path once it holds
// EnumLock and has counted itself in EnumCount, before it lists. Any thread.
void SetShellTreeEnumHook(std::function<void(const QString& path)> hook);

// The shared image list of the trees: one icon per icon name, from the
// desktop's icon theme (the style's generic icons when the theme has none).
class TShellImageList {
public:
    // The index of the icon for an icon name, added on first use; a name the
    // theme lacks gets the generic name's icon, else the style's generic file
    // or folder icon (and is not asked again).
    int IndexOf(const QString& iconName, const QString& genericName, bool folder);
    QIcon Icon(int index) const;
    int Count() const { return int(FIcons.size()); }

private:
    std::vector<QIcon> FIcons;
    QHash<QString, int> FByName;
};
TShellImageList& SysImageList();

// One result of a listing.
struct TEnumListItem {
    QString Path;        // full path
    QString DisplayName; // shown text
    bool IsFolder = false;
    QString IconName; // a place's icon name; empty: by content type
};

// Lists a folder: its folders and regular files (links followed; nothing
// else, so a FIFO or device is never offered to playout), dot entries
// hidden, files only when their extension (up to 20 characters after the
// dot, lower case) is in extFilter. The Desktop (isRoot) lists the places,
// then the desktop folder's entries. Results are appended to out as they are
// found; an unreadable folder throws EShellException after what was found.
// Folders come before files, each in natural order by path (the places keep
// their order). Any thread.
void ListShellFolder(const QString& path, bool isRoot, const QStringList& extFilter,
                     std::vector<TEnumListItem>& out, const std::atomic<bool>* terminated = nullptr);

// The target of a shortcut: a symbolic link (its target made absolute) or a
// ".desktop" file of Type=Link whose URL is a file: address. False with an
// empty target for anything else. Any thread.
bool ResolveShortcut(const QString& fileName, QString& target);

// The icon name for a path by its name only (no disk access): the place's
// own name, "folder", or the content type's icon (generic in genericName).
// Any thread.
QString ShellIconName(const QString& path, bool isFolder, const QString& placeIcon,
                      QString* genericName = nullptr);

// A part of a listing handed to the main thread: the entries in order, the
// listing's size, and whether this is its first and its last part.
struct TListingSlice {
    std::vector<TEnumListItem> Entries;
    int Total = 0;
    bool First = true;
    bool Last = true;
};

// A listing in flight, shared by the item and its thread.
struct TShellEnumJob {
    std::atomic<bool> Terminated{false};
    // Main thread only: the item listed (null once it is freed) and its tree.
    class TShellItem* Item = nullptr;
    QPointer<TKxShellTreeView> Tree;
};

// One node's item.
class TShellItem {
public:
    // The Desktop item.
    TShellItem();
    explicit TShellItem(const TEnumListItem& entry);
    // Tells a running listing to stop (not waited for).
    ~TShellItem();
    TShellItem(const TShellItem&) = delete;
    TShellItem& operator=(const TShellItem&) = delete;

    QString DisplayName;
    QString Path; // empty for none
    int IconIndex = -1;
    TShellTreeNode* TreeNode = nullptr;
    bool IsRoot = false;
    bool IsFolder = false;
    QString IconName; // a place's icon
    const uint64_t Id;
    // The listing running for this item, or null.
    std::shared_ptr<TShellEnumJob> FThrd;
};

// A node of the tree; owns its item.
class TShellTreeNode : public QTreeWidgetItem {
public:
    TShellTreeNode(TKxShellTreeView* tree, std::unique_ptr<TShellItem> item);
    ~TShellTreeNode() override;
    TShellItem* Item() const { return FItem.get(); }

private:
    TKxShellTreeView* FTree;
    std::unique_ptr<TShellItem> FItem;
};

// The listing thread of one item.
class TKxShellTreeEnumThread final : public TThread {
public:
    TKxShellTreeEnumThread(std::shared_ptr<TShellEnumJob> job, const QString& path, bool isRoot);
    ~TKxShellTreeEnumThread() override;

protected:
    void Execute() override;

private:
    // Returns once the main thread's event loop has turned (or the listing
    // was told to stop).
    void WaitForEventLoopTurn();

    std::shared_ptr<TShellEnumJob> FJob;
    QString FPath;
    bool FIsRoot;
    QStringList ExtFilter;
};

// The icon thread of a tree.
class TKxShellTreeUpdateThread final : public TThread {
public:
    explicit TKxShellTreeUpdateThread(TKxShellTreeView* tree);
    // Wakes the thread (an automatically resetting event). Any thread.
    void Wake();
    // Waiting for a wake with none pending. Any thread.
    bool Idle() const;
    // Icon queries made. Any thread.
    int64_t Queries() const { return FQueries.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override { Wake(); }

private:
    TKxShellTreeView* L;
    mutable std::mutex FEventLock; // guards the two flags below
    std::condition_variable FEventCv;
    bool FSignalled = false;
    bool FWaiting = false;
    std::atomic<int64_t> FQueries{0};
};

class TKxShellTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TKxShellTreeView(QWidget* parent = nullptr);
    ~TKxShellTreeView() override;

    // Rebuilds the tree from the Desktop and opens the way to path level by
    // level as the listings arrive; the folder itself is selected when
    // reached. An empty path opens nothing; a missing one stops at its last
    // existing level. Paths compare by whole components, exact case.
    void InitTree(const QString& path);
    // The path of the selected node's item; empty when none.
    QString SelectedPath() const;
    // The paths of the selected nodes (in no set order), placeholders and
    // nodes without a path left out.
    QStringList SelectedPaths() const;
    // Mime type of a drag of nodes to another control of this program; the
    // drag also carries the paths as file addresses for other programs.
    static constexpr const char* NodesMimeType = "application/x-kx-shelltree-nodes";
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);

    // Asked before a node expands (allow starts true).
    std::function<void(QTreeWidgetItem* node, bool& allow)> OnExpanding;
    std::function<void(QTreeWidgetItem* node)> OnCollapsed;

    // For tests and the owner's status: the icon thread, the node of an item id.
    TKxShellTreeUpdateThread* IconThread() const { return Thrd.get(); }
    TShellTreeNode* NodeById(uint64_t id) const;
    // Whether a listing's result or a walk step waits for the main thread.
    bool WalkPending() const { return !FPath.isEmpty(); }

    // ---- Main-thread steps of the threads (the tree's private messages)
    // A part of a listing arrived for the item (discarded when the item is
    // gone); the last part scrolls the new nodes into view.
    void ListingArrived(TShellItem* item, TListingSlice slice);
    // The next step of the walk towards InitTree's path.
    void ContinueWalk();
    // The icon thread's next item: the first node on screen or one screen
    // below that has no icon yet.
    struct TIconRequest {
        uint64_t Id = 0;
        QString Path;
        bool IsFolder = false;
        QString PlaceIcon;
    };
    bool PickNextIconItem(TIconRequest& request);
    void ApplyIcon(uint64_t id, const QString& iconName, const QString& genericName);

protected:
    void paintEvent(QPaintEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    // Nodes are only ever copied out: a drop taken as a move must not take
    // them out of the tree.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    friend class TShellTreeNode;
    void NodeExpanded(QTreeWidgetItem* node);
    void NodeCollapsed(QTreeWidgetItem* node);
    void ReplaceByPlaceholder(QTreeWidgetItem* node);
    void StartListing(TShellItem* item);
    void WakeIconThread();
    void Register(TShellTreeNode* node);
    void Unregister(TShellTreeNode* node);

    QString FPath; // the target still to be opened, cleaned; empty when none
    int FItemHeight = 21;
    uint64_t FNextExpandNode = 0; // item id of the node to open next; 0 none
    std::unique_ptr<TKxShellTreeUpdateThread> Thrd;
    int PathInitCnt = 0;
    bool FRefusing = false; // collapsing a node whose expansion was refused
    bool FDestroying = false;
    std::unordered_map<uint64_t, TShellTreeNode*> FNodes;
};

} // namespace kx
