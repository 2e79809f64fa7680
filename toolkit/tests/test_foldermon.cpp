/*
 * Runs the folder monitor against real temporary folders and checks which changes on disk reach
 * its callbacks. A typical test adds a monitor, waits until its watch is set up, and only then
 * touches the disk, since an earlier change could go unseen. Callbacks come from the monitor's own
 * thread, so they are counted under a mutex and waited for through a condition variable. Monitors
 * and intervals are shared by the whole process, which is why the fixture clears them after each
 * test.
 */
#include "toolkit/kx_foldermon.h"

#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace kx;
using kx::test::WriteAll;

namespace {

// Counts callbacks; waits for them on real events (never for time to pass:
// the limit only guards against a hang).
struct TCalls {
    std::mutex lock;
    std::condition_variable cv;
    // The total since construction, not reset by waiting. The path and flag below hold the latest
    // call only.
    int count = 0;
    QString path;
    bool recurse = false;

    TFolderChangeCallback Callback() {
        return [this](const QString& p, bool r) {
            std::lock_guard g(lock);
            ++count;
            path = p;
            recurse = r;
            cv.notify_all();
        };
    }
    // Returns at once if the total has already reached atLeast, and false after 20 seconds.
    // Callers therefore read Count() before a change and pass that value plus one. More callbacks
    // than asked for also satisfy it, so a test that wants an exact number compares Count()
    // afterwards.
    bool WaitFor(int atLeast) {
        std::unique_lock g(lock);
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return count >= atLeast; });
    }
    int Count() {
        std::lock_guard g(lock);
        return count;
    }
};

// Polls the monitor's state until its watch is set up (a hang guard only).
bool WaitWatching(const QString& path, bool recurse, int atLeast = 1) {
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(20000));
    // The count is 0 for a monitor that has no watch yet and -1 for an unknown one. Both are below
    // atLeast, so the loop goes on until the limit.
    while (FolderMonitorWatchCount(path, recurse) < atLeast) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

class FolderMonitor : public ::testing::Test {
protected:
    // Also runs when an ASSERT has left the test early, so neither a monitor nor a shortened
    // interval carries over into the next test.
    void TearDown() override {
        StopAllFolderMonitors();
        SetFolderMonitorIntervals(5000, 10000);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FolderMonitor, NameChangesCallBackContentChangesDoNot) {
    const QString folder = dir.path();
    ASSERT_TRUE(WriteAll(folder + "/existing.txt", "1"));
    TCalls calls;
    AddFolderMonitor(folder, false, calls.Callback());
    ASSERT_TRUE(WaitWatching(folder, false));

    // The order matters: rename needs the file from create, delete needs the renamed one, and the
    // folder from mkdir is used again at the end of the test.
    struct {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"create", [&] { WriteAll(folder + "/new.txt", "x"); }},
        {"rename", [&] { QFile::rename(folder + "/new.txt", folder + "/renamed.txt"); }},
        {"delete", [&] { QFile::remove(folder + "/renamed.txt"); }},
        {"mkdir", [&] { QDir().mkdir(folder + "/sub"); }},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Read before acting, or a quick callback would already be in the count and the wait would
        // ask for one too many.
        const int before = calls.Count();
        s.act();
        ASSERT_TRUE(calls.WaitFor(before + 1));
        EXPECT_EQ(calls.path, folder);
        EXPECT_FALSE(calls.recurse);
    }

    // Writing into an existing file, then a name change: the write alone
    // must not have called back, so exactly one more callback arrives.
    const int before = calls.Count();
    {
        QFile f(folder + "/existing.txt");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
        // Gets the bytes into the file now. Left for close(), the write would set the modification
        // time back to the present.
        f.flush();
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        f.close();
    }
    ASSERT_TRUE(WriteAll(folder + "/sentinel.txt", "s"));
    ASSERT_TRUE(calls.WaitFor(before + 1));
    EXPECT_EQ(calls.Count(), before + 1);

    // Not recursive: changes inside a subfolder are not reported.
    ASSERT_TRUE(WriteAll(folder + "/sub/inner.txt", "i"));
    // A callback that must not come cannot be waited for, so a second file in the watched folder
    // supplies one that must. Had inner.txt been reported too, the count would go past before + 2.
    ASSERT_TRUE(WriteAll(folder + "/sentinel2.txt", "s"));
    ASSERT_TRUE(calls.WaitFor(before + 2));
    EXPECT_EQ(calls.Count(), before + 2);
}

TEST_F(FolderMonitor, RemovingAWaitingMonitorEndsItWithoutCallback) {
    TCalls calls;
    AddFolderMonitor(dir.path(), true, calls.Callback());
    ASSERT_TRUE(WaitWatching(dir.path(), true));
    EXPECT_EQ(FolderMonitorCount(), 1);
    RemoveFolderMonitor(dir.path(), true);
    EXPECT_EQ(FolderMonitorCount(), 0);
    // -1 means there is no such monitor, unlike the 0 of one still waiting for its folder.
    EXPECT_EQ(FolderMonitorWatchCount(dir.path(), true), -1);
    WriteAll(dir.filePath("after.txt"), "x"); // nobody listens any more
    EXPECT_EQ(calls.Count(), 0);
    RemoveFolderMonitor(dir.path(), true); // removing again: nothing happens
}

TEST_F(FolderMonitor, OneMonitorPerKey) {
    TCalls first, second, other;
    AddFolderMonitor(dir.path(), false, first.Callback());
    ASSERT_TRUE(WaitWatching(dir.path(), false));
    AddFolderMonitor(dir.path(), false, second.Callback()); // replaces the first
    AddFolderMonitor(dir.path(), true, other.Callback());   // another key
    // Three adds leave two monitors, because the key is the path together with the recurse flag.
    EXPECT_EQ(FolderMonitorCount(), 2);
    ASSERT_TRUE(WaitWatching(dir.path(), false));
    ASSERT_TRUE(WaitWatching(dir.path(), true));
    WriteAll(dir.filePath("x.txt"), "x");
    ASSERT_TRUE(second.WaitFor(1));
    ASSERT_TRUE(other.WaitFor(1));
    // Checked only after both live monitors have reported the change, so the replaced one has had
    // its chance to be called.
    EXPECT_EQ(first.Count(), 0);
    EXPECT_TRUE(other.recurse);
}

TEST_F(FolderMonitor, RecursiveTreeWithLoopAndFifo) {
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/a/b"));
    // The target is relative to the link's own folder, so a/b/loop leads back to a. A walk that
    // followed it would go a/b/loop/b/loop and so on.
    ASSERT_EQ(symlink("..", QFile::encodeName(root + "/a/b/loop").constData()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so a walk that opened each
    // entry would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/a/pipe").constData(), 0600), 0);
    TCalls calls;
    AddFolderMonitor(root, true, calls.Callback());
    ASSERT_TRUE(WaitWatching(root, true));

    WriteAll(root + "/a/b/deep.txt", "x");
    ASSERT_TRUE(calls.WaitFor(1));
    // A folder made after the start is watched too.
    ASSERT_TRUE(QDir().mkpath(root + "/a/new"));
    ASSERT_TRUE(calls.WaitFor(2));
    const int before = calls.Count();
    WriteAll(root + "/a/new/file.txt", "x");
    ASSERT_TRUE(calls.WaitFor(before + 1));
}

TEST_F(FolderMonitor, MissingFolderIsRetriedAndAVanishedOneWatchedAgain) {
    SetFolderMonitorIntervals(20, 50);
    const QString folder = dir.filePath("later");
    TCalls calls;
    AddFolderMonitor(folder, false, calls.Callback());
    // The monitor is accepted although its folder does not exist. It counts 0 until a retry finds
    // the folder.
    EXPECT_EQ(FolderMonitorWatchCount(folder, false), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(WaitWatching(folder, false, 1));
    WriteAll(folder + "/a.txt", "x");
    ASSERT_TRUE(calls.WaitFor(1));

    const int before = calls.Count();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(calls.WaitFor(before + 1)); // the folder's removal is a change
    ASSERT_TRUE(QDir().mkdir(folder));
    // The count grows with each set-up and does not drop when the folder vanishes: 1 after the
    // first mkdir, 2 after this one. Waiting for 1 would return at once, and b.txt could be
    // written before the new watch exists.
    ASSERT_TRUE(WaitWatching(folder, false, 2));
    const int again = calls.Count();
    WriteAll(folder + "/b.txt", "x");
    ASSERT_TRUE(calls.WaitFor(again + 1));
}

TEST_F(FolderMonitor, PollingSeesNameChangesOnly) {
    SetFolderMonitorIntervals(20, 20);
    const QString folder = dir.path();
    ASSERT_TRUE(WriteAll(folder + "/existing.txt", "1"));
    TCalls calls;
    AddFolderMonitor(folder, true, calls.Callback(), TFolderMonitorMode::Poll);
    // The starting state must be taken before new.txt is written. Were the file already in the
    // first listing, polling would see no difference.
    ASSERT_TRUE(WaitWatching(folder, true));
    WriteAll(folder + "/new.txt", "x");
    ASSERT_TRUE(calls.WaitFor(1));
    // A content change does not change the listing; the rename after it
    // is one more callback.
    WriteAll(folder + "/existing.txt", "longer content");
    QFile::rename(folder + "/new.txt", folder + "/renamed.txt");
    ASSERT_TRUE(calls.WaitFor(2));
    EXPECT_EQ(calls.Count(), 2);
}

namespace {
int Entries(const char* dir) {
    // QDir::System is needed because many descriptors are links to pipes, sockets or anonymous
    // inodes, which QDir otherwise leaves out. Listing /proc/self/fd opens a descriptor of its
    // own. It is in each result, so it cancels out when two results are compared.
    return int(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}
} // namespace

// A program watching many folders all day keeps one thread and two
// descriptors for all of them, and gives them back with the last monitor.
TEST_F(FolderMonitor, ManyFoldersShareOneThreadAndTheirLastRemovalEndsIt) {
    const int threads = Entries("/proc/self/task"), fds = Entries("/proc/self/fd");
    // Held by pointer because each callback keeps the address of its TCalls, which must not move
    // when the vector grows. The mutex inside also rules out moving.
    std::vector<std::unique_ptr<TCalls>> calls;
    for (int i = 0; i < 12; ++i) {
        const QString folder = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
        calls.push_back(std::make_unique<TCalls>());
        // Even numbers recurse. So 4 hears of a file in 4/sub, while 7 gets its file directly in
        // the folder.
        AddFolderMonitor(folder, i % 2 == 0, calls.back()->Callback());
        ASSERT_TRUE(WaitWatching(folder, i % 2 == 0));
    }
    EXPECT_EQ(FolderMonitorCount(), 12);
    EXPECT_EQ(Entries("/proc/self/task"), threads + 1);
    EXPECT_EQ(Entries("/proc/self/fd"), fds + 2);

    // Each still reports its own folder only.
    WriteAll(dir.filePath("7/x.txt"), "x");
    ASSERT_TRUE(calls[7]->WaitFor(1));
    WriteAll(dir.filePath("4/sub/x.txt"), "x"); // recursive
    ASSERT_TRUE(calls[4]->WaitFor(1));
    for (int i = 0; i < 12; ++i) {
        if (i != 7 && i != 4) {
            EXPECT_EQ(calls[i]->Count(), 0) << i;
        }
    }

    for (int i = 0; i < 12; ++i)
        RemoveFolderMonitor(dir.filePath(QString::number(i)), i % 2 == 0);
    EXPECT_EQ(FolderMonitorCount(), 0);
    // Read right after the last removal without waiting, so the thread must have ended and the
    // descriptors must be closed when that call returns.
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    EXPECT_EQ(Entries("/proc/self/fd"), fds);
}

// Two monitors over one folder (a tree and a folder inside it) share the
// kernel's watch: removing one leaves the other hearing its changes.
TEST_F(FolderMonitor, MonitorsSharingAFolderKeepItWatchedUntilTheLastGoes) {
    const QString root = dir.path(), inner = dir.filePath("inner");
    ASSERT_TRUE(QDir().mkpath(inner));
    TCalls tree, folder;
    AddFolderMonitor(root, true, tree.Callback());
    AddFolderMonitor(inner, false, folder.Callback());
    ASSERT_TRUE(WaitWatching(root, true));
    ASSERT_TRUE(WaitWatching(inner, false));
    WriteAll(inner + "/a.txt", "x");
    ASSERT_TRUE(tree.WaitFor(1));
    ASSERT_TRUE(folder.WaitFor(1));

    RemoveFolderMonitor(inner, false);
    const int before = tree.Count();
    WriteAll(inner + "/b.txt", "x");
    ASSERT_TRUE(tree.WaitFor(before + 1));

    // Now the other way round: the inner folder joins again and the tree leaves, so the shared
    // watch must outlive either of them.
    AddFolderMonitor(inner, false, folder.Callback());
    ASSERT_TRUE(WaitWatching(inner, false));
    RemoveFolderMonitor(root, true);
    const int seen = folder.Count();
    WriteAll(inner + "/c.txt", "x");
    ASSERT_TRUE(folder.WaitFor(seen + 1));
}
