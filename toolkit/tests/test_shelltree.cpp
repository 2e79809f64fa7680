// The folder tree on real folders: listings (what is shown and what never
// is), shortcuts, the walk to a target, expanding and collapsing, listings
// held back or made stale, icons for what is on screen, and a folder of
// 10,000 files.
#include "toolkit/KxShellTreeView.h"

#include "controls_testutil.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_timer.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx;

namespace {

// Each test works in its own temporary folder, which QTemporaryDir removes when the fixture goes
// away. The extension filter and the listing hook are not part of the fixture: they are reached
// through free functions, so SetUp sets the one and TearDown clears the other.
class ShellTree : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root;

    void SetUp() override {
        // The filter is assigned through the reference the call returns. It holds no "txt", which
        // is why b.txt is missing from the listing below.
        ShellTreeExtFilter() = {"mp3", "flac", "m3u", "lnk"};
        // Find and the path checks compare strings exactly, so the root needs one normal form
        // before names are appended.
        root = QDir::cleanPath(dir.path());
    }
    void TearDown() override {
        // A hook made by THold captures a pointer to an object local to the test, so it must not
        // stay installed for the next one.
        SetShellTreeEnumHook(nullptr);
        Settle(nullptr);
    }

    // Creates missing parent folders too, so Make("A/one.mp3") works without MakeDir. A failed
    // write is recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QString Make(const QString& rel, const QByteArray& content = "x") {
        const QString path = root + "/" + rel;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(test::WriteAll(path, content));
        return path;
    }
    QString MakeDir(const QString& rel) {
        QDir().mkpath(root + "/" + rel);
        return root + "/" + rel;
    }

    static bool Settle(TKxShellTreeView* tree) { return test::SettleShellTree(tree); }

    // Shows the tree, opens the way to path and waits for the walk.
    static void Open(TKxShellTreeView& tree, const QString& path, QSize size = {300, 400}) {
        // The size is set before the walk because it decides how many rows are on screen, and so
        // which nodes get icons.
        tree.resize(size);
        tree.show();
        tree.InitTree(path);
        // A fatal failure here leaves only Open, not the calling test. Callers therefore still
        // check with ASSERT_NE what Find gives them.
        ASSERT_TRUE(Settle(&tree));
    }

    // Visits collapsed branches as well. Items of other types fail the cast and are skipped; null
    // means that no node has exactly this path.
    static TShellTreeNode* Find(TKxShellTreeView& tree, const QString& path) {
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            if (auto* n = dynamic_cast<TShellTreeNode*>(*it); n && n->Item()->Path == path) return n;
        return nullptr;
    }

    // Names come in display order. A folder not yet listed shows its placeholder child here as
    // "...".
    static QStringList ChildNames(QTreeWidgetItem* node) {
        QStringList names;
        for (int i = 0; i < node->childCount(); ++i)
            names << node->child(i)->text(0);
        return names;
    }
};

// Holds back the listing of one folder until released.
struct THold {
    // Guards held and released, which the listing thread and the main thread share.
    std::mutex lock;
    std::condition_variable cv;
    bool held = false, released = false;
    QString path;
    // The hook keeps a pointer to this object, so the THold must live as long as a listing can
    // still call it. Installing another hook replaces this one.
    void Install(const QString& folder) {
        path = folder;
        SetShellTreeEnumHook([this](const QString& p) {
            if (p != path) return;
            std::unique_lock g(lock);
            held = true;
            // Wakes the main thread in WaitHeld. Its test of held needs the mutex, so it succeeds
            // only once the wait below has let go of it.
            NotifyMainThread();
            // The condition is checked before sleeping, so a Release that comes first is not lost.
            // As released stays true, later listings of the folder pass straight through.
            cv.wait(g, [this] { return released; });
        });
    }
    bool WaitHeld() {
        return MainThreadWaitFor(
            [this] {
                std::lock_guard g(lock);
                return held;
            },
            30000);
    }
    void Release() {
        {
            // Setting the flag under the mutex keeps the change from falling between the waiter's
            // check and its sleep.
            std::lock_guard g(lock);
            released = true;
        }
        cv.notify_all();
    }
};

} // namespace

// Calls the listing function directly, without a tree. Folders come first, then files, both
// ignoring case and comparing numbers by value: sub9 before sub10, track2 before track10.
TEST_F(ShellTree, ListsFoldersAndListedFilesOnly) {
    MakeDir("Sub");
    MakeDir("sub10");
    MakeDir("sub9");
    Make("a.mp3");
    Make("b.txt");
    Make("track10.MP3");
    Make("track2.mp3");
    Make(".hidden.mp3");
    MakeDir(".config");
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/x.mp3").constData(), 0600), 0);       // would block playout
    ASSERT_EQ(::symlink("l2.mp3", QFile::encodeName(root + "/l1.mp3").constData()), 0); // a loop
    ASSERT_EQ(::symlink("l1.mp3", QFile::encodeName(root + "/l2.mp3").constData()), 0);
    // A link to a real file is listed under its own name, unlike the two links above, which lead
    // only to each other.
    ASSERT_EQ(::symlink("a.mp3", QFile::encodeName(root + "/alias.mp3").constData()), 0);
    // Its target is a folder, yet the listing reports the link itself as a file: the expected name
    // has no slash.
    Make("folder.desktop",
         "[Desktop Entry]\nType=Link\nURL=" + QUrl::fromLocalFile(root + "/Sub").toEncoded() + "\n");
    Make("app.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");

    std::vector<TEnumListItem> out;
    ListShellFolder(root, false, ShellTreeExtFilter(), out);
    QStringList names;
    for (const auto& e : out)
        names << QFileInfo(e.Path).fileName() + (e.IsFolder ? "/" : "");
    EXPECT_EQ(names, (QStringList{"Sub/", "sub9/", "sub10/", "a.mp3", "alias.mp3", "folder.desktop",
                                  "track2.mp3", "track10.MP3"}));

    try {
        out.clear();
        // A missing folder throws rather than giving an empty list. The 2 in the message is
        // ENOENT, padded to eight digits.
        ListShellFolder(root + "/missing", false, ShellTreeExtFilter(), out);
        ADD_FAILURE() << "no exception";
    } catch (const EShellException& e) {
        EXPECT_STREQ(e.what(), "Shell error: 00000002");
    }
    EXPECT_STREQ(EShellException("Enum failed").what(), "Enum failed");
}

TEST_F(ShellTree, ResolvesLinksAndDesktopLinksOnly) {
    const QString folder = MakeDir("Target Folder");
    const QString plain = Make("plain.mp3");
    Make("go.desktop",
         "[Desktop Entry]\nName=Go\nType=Link\nURL=" + QUrl::fromLocalFile(folder).toEncoded() + "\n");
    Make("web.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n");
    Make("app.desktop", "[Desktop Entry]\nType=Application\nURL=file:///tmp\n");
    ASSERT_EQ(::symlink("Target Folder", QFile::encodeName(root + "/link").constData()), 0);

    // Starts with text in it to prove that a failed call empties the target instead of leaving the
    // old value.
    QString target = "stale";
    EXPECT_FALSE(ResolveShortcut(plain, target));
    EXPECT_TRUE(target.isEmpty());
    EXPECT_TRUE(ResolveShortcut(root + "/go.desktop", target));
    EXPECT_EQ(target, folder);
    EXPECT_TRUE(ResolveShortcut(root + "/link", target));
    EXPECT_EQ(target, folder);
    // Three refusals: a link that is not a local file, an entry of another type even though its
    // URL is local, and a file that does not exist.
    EXPECT_FALSE(ResolveShortcut(root + "/web.desktop", target));
    EXPECT_FALSE(ResolveShortcut(root + "/app.desktop", target));
    EXPECT_FALSE(ResolveShortcut(root + "/none.desktop", target));
}

// The walk expands every level down to the target and the target itself, then selects it.
TEST_F(ShellTree, InitTreeOpensThreeLevelsDownAndSelectsTheFolder) {
    const QString target = MakeDir("Music/Artist/Album");
    Make("Music/Artist/Album/01.mp3");
    TKxShellTreeView tree;
    Open(tree, target);
    EXPECT_EQ(tree.SelectedPath(), target);
    TShellTreeNode* album = Find(tree, target);
    ASSERT_NE(album, nullptr);
    EXPECT_TRUE(album->isExpanded());
    EXPECT_EQ(ChildNames(album), QStringList{"01.mp3"});
    EXPECT_TRUE(album->parent()->isExpanded());
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "Desktop");
    EXPECT_EQ(tree.topLevelItem(1)->text(0), "File System");

    // A path that goes on below what exists stops at its last existing level.
    tree.InitTree(target + "/missing/deeper");
    ASSERT_TRUE(Settle(&tree));
    // Looked up again, so the test does not depend on nodes surviving a second InitTree.
    album = Find(tree, target);
    ASSERT_NE(album, nullptr);
    EXPECT_TRUE(album->isExpanded());
    // The last existing level is opened but not selected, since it is not the path asked for.
    EXPECT_EQ(tree.SelectedPath(), "");

    // A sibling whose name only starts like the target is not on the way.
    const QString other = MakeDir("Music/Artist/Album2");
    tree.InitTree(other);
    ASSERT_TRUE(Settle(&tree));
    EXPECT_EQ(tree.SelectedPath(), other);
    // "Album" is a prefix of "Album2", so comparing bare path text without the separator would
    // have opened it as well.
    EXPECT_FALSE(Find(tree, target)->isExpanded());
}

TEST_F(ShellTree, CollapseAndExpandListAgainAndExpandingWaitsForListings) {
    const QString a = MakeDir("A");
    const QString b = MakeDir("B");
    Make("A/one.mp3");
    TKxShellTreeView tree;
    Open(tree, a);
    TShellTreeNode* nodeA = Find(tree, a);
    ASSERT_NE(nodeA, nullptr);
    EXPECT_EQ(ChildNames(nodeA), QStringList{"one.mp3"});

    // Written while A is open; the new file appears only after the folder is collapsed and
    // expanded again.
    Make("A/two.mp3");
    tree.collapseItem(nodeA);
    EXPECT_EQ(ChildNames(nodeA), QStringList{"..."}); // listed again when next opened
    tree.expandItem(nodeA);
    ASSERT_TRUE(Settle(&tree));
    EXPECT_EQ(ChildNames(nodeA), (QStringList{"one.mp3", "two.mp3"}));

    // While a listing runs (held back here), no node expands; the main
    // thread keeps serving its timers meanwhile.
    test::TTimeHarness h(10);
    TTimer timer(100);
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.Start();
    THold hold;
    hold.Install(a);
    tree.collapseItem(nodeA);
    tree.expandItem(nodeA);
    ASSERT_TRUE(hold.WaitHeld());
    EXPECT_EQ(EnumCount(), 1);
    h.Advance(1000);
    // 1000 of harness time at an interval of 100 gives 10 ticks, though the listing is still
    // blocked.
    EXPECT_EQ(ticks, 10);
    TShellTreeNode* nodeB = Find(tree, b);
    ASSERT_NE(nodeB, nullptr);
    tree.expandItem(nodeB);
    EXPECT_FALSE(nodeB->isExpanded());
    EXPECT_EQ(ChildNames(nodeA), QStringList{"..."});
    hold.Release();
    ASSERT_TRUE(Settle(&tree));
    EXPECT_EQ(ChildNames(nodeA), (QStringList{"one.mp3", "two.mp3"}));
    // The same call that was refused above works now that no listing is running.
    tree.expandItem(nodeB);
    EXPECT_TRUE(nodeB->isExpanded());
    ASSERT_TRUE(Settle(&tree));
}

TEST_F(ShellTree, AListingForDeletedNodesIsDiscarded) {
    const QString a = MakeDir("A");
    Make("A/one.mp3");
    TKxShellTreeView tree;
    Open(tree, root);
    TShellTreeNode* nodeA = Find(tree, a);
    ASSERT_NE(nodeA, nullptr);
    THold hold;
    hold.Install(a);
    tree.expandItem(nodeA);
    ASSERT_TRUE(hold.WaitHeld());
    // Deletes nodeA while its listing is held, so the pointer must not be used from here on.
    tree.clear();
    hold.Release();
    ASSERT_TRUE(Settle(nullptr));
    EXPECT_EQ(tree.topLevelItemCount(), 0);

    // The same while the tree itself goes away.
    THold again;
    auto tree2 = std::make_unique<TKxShellTreeView>();
    // The first hook is still installed during this walk but holds nothing, because its released
    // flag is set.
    tree2->InitTree(root);
    ASSERT_TRUE(Settle(tree2.get()));
    again.Install(a);
    tree2->expandItem(Find(*tree2, a));
    ASSERT_TRUE(again.WaitHeld());
    tree2.reset();
    again.Release();
    ASSERT_TRUE(Settle(nullptr));

    // A large listing arrives in parts, one per turn of the event loop; the
    // nodes go away after the first part: the rest is not delivered.
    SetShellTreeEnumHook(nullptr);
    const QString many = MakeDir("Many");
    for (int i = 0; i < 1500; ++i)
        Make(QString("Many/%1.mp3").arg(i));
    TKxShellTreeView tree3;
    Open(tree3, root);
    TShellTreeNode* nodeMany = Find(tree3, many);
    ASSERT_NE(nodeMany, nullptr);
    tree3.expandItem(nodeMany);
    // Only the queue of closures is served here, not the event loop: the
    // listing stops after its first part.
    ASSERT_TRUE(MainThreadWaitFor([&] { return nodeMany->childCount() > 1; }, 30000));
    EXPECT_LT(nodeMany->childCount(), 1500);
    // A listing counts as running until its last part is delivered or dropped.
    EXPECT_EQ(EnumCount(), 1);
    tree3.clear();
    ASSERT_TRUE(Settle(nullptr));
    EXPECT_EQ(tree3.topLevelItemCount(), 0);
}

TEST_F(ShellTree, IconsOnlyForNodesOnScreenAndOneScreenBelow) {
    const QString big = MakeDir("Big");
    // Zero-padded to three digits, so child i is the file numbered i.
    for (int i = 0; i < 200; ++i)
        Make(QString("Big/%1.mp3").arg(i, 3, 10, QChar('0')));
    TKxShellTreeView tree;
    // Without a frame the whole height of 210 belongs to the rows.
    tree.setFrameShape(QFrame::NoFrame);
    Open(tree, big, {300, 210}); // ten rows of 21 pixels
    TShellTreeNode* node = Find(tree, big);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->childCount(), 200);
    EXPECT_EQ(tree.itemAt(0, 0), node); // scrolled so the folder is the top row

    int withIcon = 0, lastWithIcon = -1;
    for (int i = 0; i < 200; ++i)
        if (static_cast<TShellTreeNode*>(node->child(i))->Item()->IconIndex >= 0) {
            ++withIcon;
            lastWithIcon = i;
        }
    EXPECT_EQ(withIcon, 20); // the folder's row and 20 below it: two screens
    // 20 icons with the last at index 19 means children 0 to 19 have one, without a gap.
    EXPECT_EQ(lastWithIcon, 19);
    const int64_t asked = tree.IconThread()->Queries();

    tree.scrollToItem(node->child(150), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents(); // the scroll wakes the icon thread
    ASSERT_TRUE(Settle(&tree));
    EXPECT_GE(static_cast<TShellTreeNode*>(node->child(150))->Item()->IconIndex, 0);
    // Rows that were scrolled past without being shown stay at -1.
    EXPECT_EQ(static_cast<TShellTreeNode*>(node->child(100))->Item()->IconIndex, -1);
    // 21 rows again, now all children: 150 at the top and the 20 below it, up to 170.
    EXPECT_EQ(tree.IconThread()->Queries() - asked, 21);
    // Icons of one name share one image.
    EXPECT_EQ(static_cast<TShellTreeNode*>(node->child(150))->Item()->IconIndex,
              static_cast<TShellTreeNode*>(node->child(151))->Item()->IconIndex);
}

TEST_F(ShellTree, TenThousandFilesInOneFolder) {
    const QString big = MakeDir("Huge");
    for (int i = 0; i < 10000; ++i) {
        const QByteArray name = QFile::encodeName(big) + "/" + QByteArray::number(i) + ".mp3";
        // Plain system calls keep the setup quick, and closing each file at once keeps 10,000
        // descriptors from piling up. The files stay empty, which does not keep them out of the
        // listing.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    TKxShellTreeView tree;
    Open(tree, big);
    TShellTreeNode* node = Find(tree, big);
    ASSERT_NE(node, nullptr);
    // Large listings arrive in parts, so the full count also shows that Settle waits for the last
    // one.
    ASSERT_EQ(node->childCount(), 10000);
    EXPECT_EQ(node->child(0)->text(0), "0.mp3");
    EXPECT_EQ(node->child(9999)->text(0), "9999.mp3"); // natural order
    EXPECT_EQ(tree.SelectedPath(), big);
}
