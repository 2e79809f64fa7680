/*
 * Shows folders as a lazily filled tree without blocking the window. Expanding a node puts in a
 * placeholder and starts a listing thread, which reads the folder and hands its entries to
 * ListingArrived on the main thread in slices. A second, long-lived thread asks the main thread
 * for the next row without an icon, finds the icon's name and sends it back by item id. InitTree
 * sets a target path, and after each finished listing ContinueWalk opens one more node towards it.
 * The widget and its items are touched on the main thread; the threads share EnumLock, ShellLock
 * and the job flags.
 */
#include "toolkit/KxShellTreeView.h"

#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSignalBlocker>
#include <QtCore/QStandardPaths>
#include <QtCore/QStorageInfo>
#include <QtCore/QTextStream>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>

namespace kx {

namespace {

constexpr int kMaxWalkSteps = 20;
constexpr size_t kSliceEntries = 500; // nodes added per turn of the main thread's event loop
constexpr int kMaxExtensionLength = 20;
const QString kPlaceholder = QStringLiteral("...");

// Ids start at 1, so 0 in FNextExpandNode can stand for "no node" and NodeById(0) finds nothing.
std::atomic<uint64_t> gNextItemId{1};
std::atomic<int> gEnumThreadsAlive{0};

struct THookSlot {
    std::mutex lock; // guards hook
    std::function<void(const QString&)> hook;
};
THookSlot& HookSlot() {
    static auto* slot = new THookSlot; // never destroyed: listing threads may outlive main()
    return *slot;
}

void RunEnumHook(const QString& path) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard g(HookSlot().lock);
        // The hook is copied under the lock and called outside it, so a hook that blocks, or that
        // installs another hook, does not hold up the slot.
        hook = HookSlot().hook;
    }
    if (hook) hook(path);
}

QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Returns the text after the last dot in lower case, so "Song.Live.MP3" gives "mp3" and a name
// without a dot gives an empty string. Filter entries are compared with this form and must
// therefore be lower case and without the dot.
QString Extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    return name.mid(dot + 1, kMaxExtensionLength).toLower();
}

// Mounted file systems worth offering: block devices and network shares,
// not kernel pseudo file systems, snaps or files bound into place.
bool IsUserVolume(const QStorageInfo& v) {
    if (!v.isValid() || !v.isReady()) return false;
    const QString root = v.rootPath();
    if (root == QLatin1String("/")) return false;
    for (const char* prefix : {"/proc", "/sys", "/dev", "/snap", "/boot", "/var/lib"})
        if (IsPathInside(root, QLatin1String(prefix))) return false;
    // Removable media are mounted below /run/media, which is why that branch is let through while
    // the rest of /run is dropped.
    if (IsPathInside(root, QStringLiteral("/run")) && !IsPathInside(root, QStringLiteral("/run/media")))
        return false;
    const QByteArray device = v.device();
    const QByteArray type = v.fileSystemType();
    const bool block = device.startsWith("/dev/") && !device.startsWith("/dev/loop");
    const bool network = type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" ||
                         type == "smbfs" || type == "fuse.sshfs";
    return (block || network) && QFileInfo(root).isDir();
}

void AppendPlaces(std::vector<TEnumListItem>& out) {
    // The root goes in first and by hand because IsUserVolume rejects "/", so it is not listed
    // twice. The order of these pushes is the order shown: ListShellFolder sorts only what follows
    // the places.
    out.push_back(
        {QStringLiteral("/"), QStringLiteral("File System"), true, QStringLiteral("drive-harddisk")});
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!IsUserVolume(v)) continue;
        QString name = v.name();
        if (name.isEmpty()) name = QFileInfo(v.rootPath()).fileName();
        out.push_back({v.rootPath(), name, true, QStringLiteral("drive-removable-media")});
    }
    const QString home = QDir::homePath();
    out.push_back({home, QStringLiteral("Home"), true, QStringLiteral("user-home")});
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && music != home && QFileInfo(music).isDir())
        out.push_back({music, QFileInfo(music).fileName(), true, QStringLiteral("folder-music")});
}

// Reads the folder's entries into out (unsorted).
void ReadFolder(const QString& path, const QStringList& extFilter, std::vector<TEnumListItem>& out,
                const std::atomic<bool>* terminated) {
    const QByteArray native = QFile::encodeName(path);
    DIR* dir = ::opendir(native.constData());
    // The only throw in this function comes before the directory is open and before anything is
    // appended, so no handle is left behind and out keeps just what the caller had in it.
    if (!dir) throw EShellException::FromError(errno);
    const bool links = extFilter.contains(QStringLiteral("lnk"));
    struct stat st {};
    while (dirent* e = ::readdir(dir)) {
        // A stop request leaves the loop rather than the function, so closedir still runs; out
        // then holds a partial listing.
        if (terminated && terminated->load(std::memory_order_relaxed)) break;
        if (e->d_name[0] == '.') continue; // ".", ".." and hidden entries
        const QString name = QFile::decodeName(e->d_name);
        const QString full = JoinPath(path, name);
        // Links are followed; a loop or a broken link fails here and is left out.
        if (::stat(QFile::encodeName(full).constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            out.push_back({full, name, true, {}});
        } else if (S_ISREG(st.st_mode)) {
            const QString ext = Extension(name);
            QString target;
            // An empty filter lists folders only. A .desktop file gets in either by its own
            // extension or, when the filter contains "lnk", by resolving to a local target, so
            // such files are opened and read during the listing only in that second case.
            if (extFilter.contains(ext) ||
                (links && ext == QLatin1String("desktop") && ResolveShortcut(full, target)))
                out.push_back({full, name, false, {}});
        }
        // FIFOs, sockets and devices are never listed: opening one would block.
    }
    ::closedir(dir);
}

void SortEntries(std::vector<TEnumListItem>::iterator first, std::vector<TEnumListItem>::iterator last) {
    std::stable_sort(first, last, [](const TEnumListItem& a, const TEnumListItem& b) {
        // Folders come before files, then paths in natural order. Entries of one folder share
        // their parent's path, so comparing whole paths there comes down to comparing names.
        if (a.IsFolder != b.IsFolder) return a.IsFolder;
        return CompareNatural(a.Path, b.Path) < 0;
    });
}

// The row height of the tree.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    TItemHeightDelegate(TKxShellTreeView* tree) : QStyledItemDelegate(tree), FTree(tree) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // A height of 0 or less leaves the style's own row height in place.
        if (FTree->ItemHeight() > 0) s.setHeight(FTree->ItemHeight());
        return s;
    }

private:
    TKxShellTreeView* FTree;
};

} // namespace

// ---- module state ----------------------------------------------------------

EShellException EShellException::FromError(int code) {
    char text[32];
    // The code is printed as eight hex digits: errno 13 gives "Shell error: 0000000d", which fits
    // the buffer with its terminator.
    std::snprintf(text, sizeof text, "Shell error: %.8x", unsigned(code));
    return EShellException(text);
}

QStringList& ShellTreeExtFilter() {
    static QStringList list;
    return list;
}

std::mutex& ShellLock() {
    static auto* lock = new std::mutex; // never destroyed: threads may still use it at exit
    return *lock;
}

// Returns true when the caller now holds the lock and must call Leave. False means stop was seen
// while another holder was busy. A free lock is granted without looking at stop, so callers check
// the flag again after entering.
bool TEnumLock::Enter(const std::atomic<bool>& stop) {
    using namespace std::chrono;
    std::unique_lock g(FLock);
    while (FBusy) {
        if (stop) return false;
        // Wakes when freed, and every 100 ms to look at stop (system clock:
        // ThreadSanitizer does not follow waits on the steady clock).
        FFree.wait_until(g, system_clock::now() + milliseconds(100));
    }
    FBusy = true;
    return true;
}

void TEnumLock::Leave() {
    {
        std::lock_guard g(FLock);
        FBusy = false;
    }
    // Every waiter is woken, but each tests FBusy again under FLock, so one gets in and the others
    // go back to waiting.
    FFree.notify_all();
}

TEnumLock& EnumLock() {
    static auto* lock = new TEnumLock; // never destroyed: threads may still use it at exit
    return *lock;
}

std::atomic<int>& EnumCount() {
    static std::atomic<int> count{0};
    return count;
}

int ShellEnumThreadsAlive() {
    return gEnumThreadsAlive.load();
}

void SetShellTreeEnumHook(std::function<void(const QString& path)> hook) {
    std::lock_guard g(HookSlot().lock);
    HookSlot().hook = std::move(hook);
}

int TShellImageList::IndexOf(const QString& iconName, const QString& genericName, bool folder) {
    const QString key =
        iconName.isEmpty() ? (folder ? QStringLiteral("folder") : QStringLiteral("unknown")) : iconName;
    // Each key is resolved once, and the result is kept even if no icon was found. The generic
    // name and the folder flag of the first caller thus decide the fallback for that key. Icons
    // are only appended here, so an index handed out earlier keeps pointing at the same icon.
    if (auto it = FByName.constFind(key); it != FByName.cend()) return *it;
    QIcon icon = QIcon::fromTheme(key);
    if (icon.isNull() && !genericName.isEmpty()) icon = QIcon::fromTheme(genericName);
    if (icon.isNull() && qApp)
        icon = QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    FIcons.push_back(icon);
    const int index = int(FIcons.size()) - 1;
    FByName.insert(key, index);
    return index;
}

QIcon TShellImageList::Icon(int index) const {
    // An item whose icon is not known yet has index -1 and gets an empty icon here.
    return index >= 0 && index < Count() ? FIcons[size_t(index)] : QIcon();
}

TShellImageList& SysImageList() {
    static TShellImageList list;
    return list;
}

// ---- listing ---------------------------------------------------------------

void ListShellFolder(const QString& path, bool isRoot, const QStringList& extFilter,
                     std::vector<TEnumListItem>& out, const std::atomic<bool>* terminated) {
    if (isRoot) {
        AppendPlaces(out);
        // The start of the sortable part is kept as an index because ReadFolder's push_back may
        // reallocate the vector and invalidate iterators.
        const size_t places = out.size();
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!desktop.isEmpty() && desktop != QDir::homePath() && QFileInfo(desktop).isDir()) {
            try {
                ReadFolder(desktop, extFilter, out, terminated);
            } catch (const EShellException&) {
                // If the desktop folder cannot be opened, the places are already in out and stay
                // there; the listing thread catches the exception and still shows them.
                SortEntries(out.begin() + std::ptrdiff_t(places), out.end());
                throw;
            }
        }
        SortEntries(out.begin() + std::ptrdiff_t(places), out.end());
        return;
    }
    const size_t first = out.size();
    try {
        ReadFolder(path, extFilter, out, terminated);
    } catch (const EShellException&) {
        SortEntries(out.begin() + std::ptrdiff_t(first), out.end());
        throw;
    }
    SortEntries(out.begin() + std::ptrdiff_t(first), out.end());
}

// Gives the target of a symbolic link with any name, or of a .desktop file that is a link to a
// local file. target is cleared first, so it is empty whenever the result is false. Whether the
// target exists is not checked.
bool ResolveShortcut(const QString& fileName, QString& target) {
    target.clear();
    const QFileInfo info(fileName);
    if (info.isSymLink()) {
        const QString t = info.symLinkTarget(); // absolute
        if (t.isEmpty()) return false;
        target = t;
        return true;
    }
    if (!fileName.endsWith(QLatin1String(".desktop")) || !info.isFile()) return false;
    QFile f(fileName);
    if (f.size() > 64 * 1024 || !f.open(QIODevice::ReadOnly)) return false;
    QTextStream in(&f);
    bool inEntry = false, isLink = false;
    QString url;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only inside this section, so a URL= line under another heading is
            // ignored. If the section has several, the last one wins.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        if (line == QLatin1String("Type=Link"))
            isLink = true;
        else if (line.startsWith(QLatin1String("URL=")))
            url = line.mid(4);
    }
    if (!isLink || url.isEmpty()) return false;
    const QUrl u(url);
    if (!u.isLocalFile()) return false;
    target = u.toLocalFile();
    return !target.isEmpty();
}

QString ShellIconName(const QString& path, bool isFolder, const QString& placeIcon, QString* genericName) {
    if (genericName) genericName->clear();
    if (!placeIcon.isEmpty()) return placeIcon;
    if (isFolder) return QStringLiteral("folder");
    static const QMimeDatabase db; // thread-safe
    // MatchExtension judges by the file name alone, so no file is opened to find its icon. That
    // keeps the time under ShellLock short, even on slow network shares.
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (genericName) *genericName = type.genericIconName();
    return type.iconName();
}

// ---- items and nodes -------------------------------------------------------

TShellItem::TShellItem()
    : IsRoot(true), IsFolder(true), IconName(QStringLiteral("user-desktop")), Id(gNextItemId++) {
    DisplayName = QStringLiteral("Desktop");
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Without a desktop folder the root item stands for the home directory.
    Path = QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

TShellItem::TShellItem(const TEnumListItem& entry)
    : DisplayName(entry.DisplayName), Path(entry.Path), IsFolder(entry.IsFolder), IconName(entry.IconName),
      Id(gNextItemId++) {}

// Freeing an item is how its listing is cancelled: the worker polls Terminated, and closures
// already on their way to the main thread find Item null and skip it. The job itself is shared, so
// it outlives the item for as long as the thread needs it. Because those closures read Item on the
// main thread, items must be freed there too.
TShellItem::~TShellItem() {
    if (FThrd) {
        FThrd->Terminated = true;
        FThrd->Item = nullptr;
    }
}

TShellTreeNode::TShellTreeNode(TKxShellTreeView* tree, std::unique_ptr<TShellItem> item)
    : FTree(tree), FItem(std::move(item)) {
    setText(0, FItem->DisplayName);
    FItem->TreeNode = this;
    if (FItem->IconIndex >= 0) setIcon(0, SysImageList().Icon(FItem->IconIndex));
    FTree->Register(this);
}

TShellTreeNode::~TShellTreeNode() {
    // Unregister looks the node up by its item's id, so it has to run while FItem is still alive;
    // the unique_ptr frees the item after this body.
    FTree->Unregister(this);
    FItem->TreeNode = nullptr;
}

// ---- threads ---------------------------------------------------------------

TKxShellTreeEnumThread::TKxShellTreeEnumThread(std::shared_ptr<TShellEnumJob> job, const QString& path,
                                               bool isRoot)
    : TThread("ShEnum"), FJob(std::move(job)), FPath(path), FIsRoot(isRoot), ExtFilter(ShellTreeExtFilter()) {
    FreeOnTerminate = true;
    // Counted from construction rather than from Execute, so a thread that was created but has not
    // run yet is already seen as alive.
    ++gEnumThreadsAlive;
}

TKxShellTreeEnumThread::~TKxShellTreeEnumThread() {
    --gEnumThreadsAlive;
    NotifyMainThread();
}

// Runs one listing from start to end: wait for EnumLock, read the folder under ShellLock, hand the
// entries over in slices, release the count and the lock, then queue the next step of the walk. A
// stop request is looked at between these stages, while waiting and while reading.
void TKxShellTreeEnumThread::Execute() {
    if (!EnumLock().Enter(FJob->Terminated)) return;
    struct TEntered { // left whatever happens
        bool held = true;
        void Leave() {
            if (held) EnumLock().Leave();
            held = false;
        }
        ~TEntered() { Leave(); }
    } enumLock;
    struct TCounted { // counted in EnumCount until the result is handed over, whatever happens
        TCounted() { ++EnumCount(); }
        ~TCounted() { --EnumCount(); }
    };
    // Declared after enumLock, so on any early exit the count drops before the lock is left. The
    // optional allows the same order to be carried out by hand further down.
    std::optional<TCounted> counted(std::in_place);
    RunEnumHook(FPath);
    std::vector<TEnumListItem> entries;
    if (!FJob->Terminated) {
        // ShellLock covers the reading only and is free again before the slices go out, so icon
        // lookups can proceed while a long folder is being shown.
        std::lock_guard shell(ShellLock());
        try {
            ListShellFolder(FPath, FIsRoot, ExtFilter, entries, &FJob->Terminated);
        } catch (const EShellException&) {
            // An unreadable folder shows what was found before the failure.
        }
    }
    if (!FJob->Terminated) {
        // Handed over while EnumLock is held, as one listing at a time is
        // shown, in slices: the main thread goes back to its events between
        // them, so a folder of thousands of files never stalls the window.
        auto job = FJob;
        const size_t total = entries.size();
        size_t from = 0;
        // The body runs at least once, so an empty folder still sends one slice, marked both first
        // and last, which removes the placeholder. With 1200 entries the slices hold 500, 500 and
        // 200; each reports a total of 1200, and only the third is marked last.
        do {
            const size_t to = std::min(total, from + kSliceEntries);
            TListingSlice slice{
                std::vector<TEnumListItem>(std::make_move_iterator(entries.begin() + std::ptrdiff_t(from)),
                                           std::make_move_iterator(entries.begin() + std::ptrdiff_t(to))),
                int(total), from == 0, to == total};
            // slice is captured by reference, which relies on RunInMainThread returning only after
            // the closure has run. ListingArrived takes the entries by move; the Last flag is a
            // plain value and can still be read on the next line.
            RunInMainThread([job, &slice] {
                if (job->Item && job->Tree) job->Tree->ListingArrived(job->Item, std::move(slice));
                // Item is tested again because handling the slice may have freed it. Clearing
                // FThrd is what allows StartListing to list this item again.
                if (slice.Last && job->Item && job->Item->FThrd == job) job->Item->FThrd.reset();
            });
            from = to;
            if (from < total) WaitForEventLoopTurn();
        } while (from < total && !FJob->Terminated);
    }
    // The count must be down before ContinueWalk is queued: it expands a node, and NodeExpanded
    // refuses that while EnumCount is not zero.
    counted.reset();
    enumLock.Leave();
    if (!FJob->Terminated) {
        auto job = FJob;
        QueueInMainThread([job] {
            if (job->Tree) job->Tree->ContinueWalk();
        });
    }
}

void TKxShellTreeEnumThread::WaitForEventLoopTurn() {
    using namespace std::chrono_literals;
    // The main thread posts the answer from within its queue of closures, so
    // it arrives once the event loop has handled what the last part caused
    // (the tree's repaint), and the next part comes on another turn.
    auto turn = std::make_shared<std::promise<void>>();
    std::future<void> done = turn->get_future();
    QueueInMainThread([turn] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [turn] { turn->set_value(); }, Qt::QueuedConnection);
        else
            turn->set_value();
    });
    // The wait gives up within about 100 ms of a stop request. The closures share ownership of the
    // promise, so an answer that comes after this function has returned still has something to
    // set.
    while (done.wait_for(100ms) != std::future_status::ready)
        if (FJob->Terminated) return;
}

TKxShellTreeUpdateThread::TKxShellTreeUpdateThread(TKxShellTreeView* tree)
    : TThread("ShellTreeThrd"), L(tree) {}

void TKxShellTreeUpdateThread::Wake() {
    {
        std::lock_guard g(FEventLock);
        // The signal is remembered, so a Wake that arrives during a pass leads to one more pass,
        // and several of them collapse into one.
        FSignalled = true;
    }
    FEventCv.notify_all();
}

bool TKxShellTreeUpdateThread::Idle() const {
    std::lock_guard g(FEventLock);
    // A signal that is set but not yet picked up means work is pending, so the thread does not
    // count as idle although it is still waiting.
    return FWaiting && !FSignalled;
}

void TKxShellTreeUpdateThread::Execute() {
    using namespace std::chrono_literals;
    while (!Terminated()) {
        {
            std::unique_lock g(FEventLock);
            FWaiting = true;
            NotifyMainThread();
            FEventCv.wait(g, [this] { return FSignalled; });
            FSignalled = false; // automatically resetting
            FWaiting = false;
        }
        // Handles one icon per round until no row needs one. The choice and the update run on the
        // main thread; only the name lookup happens here, and ShellLock is released before going
        // back to the main thread.
        while (!Terminated()) {
            TKxShellTreeView::TIconRequest request;
            bool picked = false;
            RunInMainThread([&] { picked = L->PickNextIconItem(request); });
            if (!picked) break;
            QString generic, icon;
            {
                std::lock_guard shell(ShellLock());
                icon = ShellIconName(request.Path, request.IsFolder, request.PlaceIcon, &generic);
            }
            ++FQueries;
            if (Terminated()) return;
            // The item is named by its id, not by a pointer, because the node may have been
            // deleted since it was picked.
            RunInMainThread([&] { L->ApplyIcon(request.Id, icon, generic); });
            // The pause keeps the pace below 100 icons a second, leaving the main thread time for
            // its events.
            std::this_thread::sleep_for(10ms);
        }
    }
}

// ---- the tree --------------------------------------------------------------

TKxShellTreeView::TKxShellTreeView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setItemDelegate(new TItemHeightDelegate(this));
    connect(this, &QTreeWidget::itemExpanded, this, &TKxShellTreeView::NodeExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &TKxShellTreeView::NodeCollapsed);
    Thrd = std::make_unique<TKxShellTreeUpdateThread>(this);
    Thrd->Start();
}

TKxShellTreeView::~TKxShellTreeView() {
    // Set first, so that PickNextIconItem, ApplyIcon, ListingArrived and ContinueWalk return at
    // once if a thread's closure still runs during the teardown.
    FDestroying = true;
    if (Thrd) {
        Thrd->Terminate();
        Thrd->WaitFor();
        Thrd.reset();
    }
    // The nodes leave FNodes while it still exists. A tree being destroyed
    // reports no change of selection: its owner may already be half taken
    // down (the tree goes with its window's children).
    const QSignalBlocker quiet(this);
    clear();
}

void TKxShellTreeView::Register(TShellTreeNode* node) {
    FNodes[node->Item()->Id] = node;
}

void TKxShellTreeView::Unregister(TShellTreeNode* node) {
    FNodes.erase(node->Item()->Id);
}

TShellTreeNode* TKxShellTreeView::NodeById(uint64_t id) const {
    const auto it = FNodes.find(id);
    return it == FNodes.end() ? nullptr : it->second;
}

void TKxShellTreeView::SetItemHeight(int height) {
    FItemHeight = height;
    doItemsLayout();
}

QString TKxShellTreeView::SelectedPath() const {
    const auto* node = dynamic_cast<const TShellTreeNode*>(currentItem());
    // The current item counts only if it is also selected; otherwise the first selected item is
    // used. A placeholder is a plain item, fails the cast and gives an empty path.
    if (!node || !node->isSelected()) {
        const QList<QTreeWidgetItem*> selected = selectedItems();
        node = selected.isEmpty() ? nullptr : dynamic_cast<const TShellTreeNode*>(selected.first());
    }
    return node ? node->Item()->Path : QString();
}

QStringList TKxShellTreeView::SelectedPaths() const {
    QStringList paths;
    for (QTreeWidgetItem* item : selectedItems()) {
        const auto* node = dynamic_cast<const TShellTreeNode*>(item);
        if (node && item->text(0) != kPlaceholder && !node->Item()->Path.isEmpty())
            paths << node->Item()->Path;
    }
    return paths;
}

QMimeData* TKxShellTreeView::mimeData(const QList<QTreeWidgetItem*>& items) const {
    QList<QUrl> urls;
    for (QTreeWidgetItem* item : items)
        if (const auto* node = dynamic_cast<const TShellTreeNode*>(item);
            node && !node->Item()->Path.isEmpty())
            urls << QUrl::fromLocalFile(node->Item()->Path);
    // With no data Qt's startDrag does not begin a drag, so dragging a placeholder does nothing.
    // Otherwise the caller takes ownership of the returned object.
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    mime->setData(QString::fromLatin1(NodesMimeType), QByteArray());
    return mime;
}

void TKxShellTreeView::startDrag(Qt::DropActions supportedActions) {
    // Only copying is offered. After a move Qt's view would remove the dragged rows from the tree.
    if (supportedActions & Qt::CopyAction) QTreeWidget::startDrag(Qt::CopyAction);
}

void TKxShellTreeView::WakeIconThread() {
    // An empty tree (one not filled yet) has no icon to find.
    if (Thrd && !FDestroying && topLevelItemCount() > 0) Thrd->Wake();
}

void TKxShellTreeView::StartListing(TShellItem* item) {
    if (item->FThrd) return; // one listing per item
    auto job = std::make_shared<TShellEnumJob>();
    job->Item = item;
    job->Tree = this;
    // FThrd marks the item as being listed until the last slice has been handled, and it is set
    // before the thread starts so the closures can compare it with their own job.
    item->FThrd = job;
    // Frees itself when done; a freed item only tells it to stop.
    auto* thread = new TKxShellTreeEnumThread(job, item->Path, item->IsRoot);
    thread->Start();
}

void TKxShellTreeView::InitTree(const QString& path) {
    PathInitCnt = 0;
    setUpdatesEnabled(false);
    // Deleting the old nodes frees their items, which also stops any listings still running for
    // them.
    clear();
    // Stored in clean form because ContinueWalk compares it as text with the cleaned path of each
    // node. An empty path means no walk.
    FPath = path.isEmpty() ? QString() : QDir::cleanPath(path);
    auto* desktop = new TShellTreeNode(this, std::make_unique<TShellItem>());
    addTopLevelItem(desktop);
    FNextExpandNode = 0;
    StartListing(desktop->Item());
    setUpdatesEnabled(true);
}

// Deletes the whole subtree, cancelling the listings below it, and leaves one dummy child so that
// the node keeps its expand arrow.
void TKxShellTreeView::ReplaceByPlaceholder(QTreeWidgetItem* node) {
    const QList<QTreeWidgetItem*> children = node->takeChildren();
    qDeleteAll(children);
    node->addChild(new QTreeWidgetItem(QStringList{kPlaceholder}));
}

void TKxShellTreeView::NodeExpanded(QTreeWidgetItem* node) {
    if (FRefusing || !node) return;
    bool allow = EnumCount().load() == 0; // no expanding while any listing runs
    if (allow && OnExpanding) OnExpanding(node, allow);
    if (!allow) {
        // collapseItem emits itemCollapsed at once; the flag stops NodeCollapsed from reporting a
        // collapse to the owner and from replacing the children.
        FRefusing = true;
        collapseItem(node);
        FRefusing = false;
        return;
    }
    ReplaceByPlaceholder(node);
    if (auto* shellNode = dynamic_cast<TShellTreeNode*>(node)) {
        StartListing(shellNode->Item());
        WakeIconThread();
    }
}

void TKxShellTreeView::NodeCollapsed(QTreeWidgetItem* node) {
    if (FRefusing || !node) return;
    if (OnCollapsed) OnCollapsed(node);
    ReplaceByPlaceholder(node); // listed again when next opened
}

void TKxShellTreeView::ListingArrived(TShellItem* item, TListingSlice slice) {
    if (FDestroying || !item->TreeNode || topLevelItemCount() == 0) return;
    TShellTreeNode* target = item->TreeNode;
    const bool topLevel = item->IsRoot;
    // Reset on the first slice only, so a match found in an early slice survives the later ones.
    if (slice.First) FNextExpandNode = 0;
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(qsizetype(slice.Entries.size()));
    bool first = slice.First;
    // Later matches overwrite earlier ones. For the target /home/u/Music/A the first listing
    // offers "/", then /home/u, then /home/u/Music, so the walk goes straight on from the music
    // folder instead of descending from the root.
    for (TEnumListItem& e : slice.Entries) {
        auto* node = new TShellTreeNode(this, std::make_unique<TShellItem>(e));
        const TShellItem* s = node->Item();
        // The last entry on the way to the target is opened next.
        if ((!s->Path.isEmpty() || first) && !FPath.isEmpty() &&
            (s->Path.isEmpty() || IsPathInside(FPath, s->Path)))
            FNextExpandNode = s->Id;
        if (s->IsFolder) node->addChild(new QTreeWidgetItem(QStringList{kPlaceholder}));
        nodes.append(node);
        first = false;
    }
    setUpdatesEnabled(false);
    // The root's entries become siblings of the Desktop node, not its children.
    if (topLevel) {
        addTopLevelItems(nodes);
    } else {
        // The placeholder is recognised by its type: it is the one child that is not a
        // TShellTreeNode. Later slices must not look for it, since real nodes are there by then.
        if (slice.First && target->childCount() > 0 && !dynamic_cast<TShellTreeNode*>(target->child(0)))
            delete target->takeChild(0); // the placeholder
        target->addChildren(nodes);
    }
    setUpdatesEnabled(true);
    if (slice.Last && FItemHeight > 0) {
        // With a viewport of 400 and rows of 20, 20 rows fit: 30 entries put the folder at the
        // top, while 5 entries just bring its last child into view.
        if (viewport()->height() / FItemHeight < slice.Total)
            scrollToItem(target, QAbstractItemView::PositionAtTop);
        else if (target->childCount() > 0)
            scrollToItem(target->child(target->childCount() - 1));
    }
    WakeIconThread();
}

void TKxShellTreeView::ContinueWalk() {
    // The count is tested before it is raised, so one walk takes at most 21 steps, counted from
    // InitTree. This bounds a walk that keeps finding another node to open.
    if (FDestroying || FPath.isEmpty() || PathInitCnt > kMaxWalkSteps) return;
    ++PathInitCnt;
    if (TShellTreeNode* node = NodeById(FNextExpandNode)) {
        // Expanding an open node emits no signal and so would start no listing; it has to be
        // closed first.
        if (node->isExpanded()) {
            FRefusing = true; // a plain collapse: the expansion below lists it again
            collapseItem(node);
            FRefusing = false;
        }
        expandItem(node);
        WakeIconThread();
        // FPath is kept while the target is not reached, because the listing just started calls
        // this method again. At the target, or when no node leads further, it is cleared, so
        // folders opened later by hand do not resume the walk.
        if (QDir::cleanPath(node->Item()->Path) != FPath) return; // the next listing walks on
        setCurrentItem(node);
    }
    FPath.clear();
}

bool TKxShellTreeView::PickNextIconItem(TIconRequest& request) {
    // Without a positive item height no icons are looked up at all; the height is also the divisor
    // below.
    if (FDestroying || FItemHeight <= 0 || topLevelItemCount() == 0) return false;
    QTreeWidgetItem* node = itemAt(0, 0);
    if (!node) node = topLevelItem(0);
    // Looks from the top visible row over about two viewports, so icons just below the visible
    // part are ready before scrolling: 400 high with rows of 20 gives 40, and the loop checks up
    // to 41 rows.
    const int reach = int(RoundHalfEven(viewport()->height() * 2.0 / FItemHeight));
    for (int i = 0; node && i <= reach; ++i, node = itemBelow(node)) {
        auto* shellNode = dynamic_cast<TShellTreeNode*>(node);
        // Placeholders and rows that already have an icon index are skipped but still count
        // towards the reach.
        if (!shellNode || shellNode->Item()->IconIndex != -1) continue;
        const TShellItem* s = shellNode->Item();
        if (s->Path.isEmpty() && s->IconName.isEmpty()) continue;
        request = {s->Id, s->Path, s->IsFolder, s->IconName};
        return true;
    }
    return false;
}

void TKxShellTreeView::ApplyIcon(uint64_t id, const QString& iconName, const QString& genericName) {
    if (FDestroying) return;
    TShellTreeNode* node = NodeById(id);
    if (!node) return;
    TShellItem* s = node->Item();
    // The index is stored even if the icon turned out empty, so the row is not picked again.
    s->IconIndex = SysImageList().IndexOf(iconName, genericName, s->IsFolder);
    node->setIcon(0, SysImageList().Icon(s->IconIndex));
}

void TKxShellTreeView::paintEvent(QPaintEvent* e) {
    QTreeWidget::paintEvent(e);
    // Setting an icon repaints and wakes the thread once more. This settles by itself, since a
    // pass that finds no row without an icon changes nothing.
    WakeIconThread();
}

void TKxShellTreeView::scrollContentsBy(int dx, int dy) {
    QTreeWidget::scrollContentsBy(dx, dy);
    WakeIconThread();
}

} // namespace kx
