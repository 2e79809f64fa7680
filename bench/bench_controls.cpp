// Toolkit control figures: moving the now-playing bar's cursor while a track
// plays (one repaint of an 800 × 47 bar with its layers cached) against a
// plain blit of an equal ARGB image; and expanding a folder of 10,000 files
// in the folder tree, from the expand to the nodes shown, against `find DIR
// -maxdepth 1` listing the same folder, with the longest main-thread stall
// during the expand (in its own CPU time, so other load on the machine does
// not count) against a bare QTreeWidget given the same folder's names by a
// worker thread in one hand-over, the same loop measuring it.
#include "bench/kx_bench.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBarWidth = 800;
constexpr int kBarHeight = 47;
constexpr int kFiles = 10000;

// ---- the now-playing bar's cursor

struct TBar {
    kx::TNowPlayingBarLogic bar;
    QImage target{kBarWidth, kBarHeight, QImage::Format_ARGB32_Premultiplied};
    TBar() {
        bar.SetSize({kBarWidth, kBarHeight});
        bar.SetLen(int64_t(kBarWidth) * 1000); // one column per second
        bar.Intro = 15000;
        bar.Outro = 20000;
        bar.FadeOut = 8000;
        bar.MixPoint = 5000;
        bar.WF.resize(48000);
        for (size_t i = 0; i < bar.WF.size(); ++i)
            bar.WF[i] =
                int8_t(std::lround(110 * std::sin(double(i) * 0.7) * std::fabs(std::sin(double(i) / 3000))));
        bar.SetVisMode(kx::TNPVisMode::visWave);
        bar.SetTitle("Artist - Title");
        (void)bar.StaticLayers();
    }
};

TBar& Bar() {
    static TBar b;
    return b;
}

void BM_NpbarCursorRepaint(benchmark::State& state) {
    TBar& b = Bar();
    int64_t pos = 0;
    for (auto _ : state) {
        pos = (pos + 1000) % (int64_t(kBarWidth) * 1000); // the cursor moves one column
        b.bar.SetPos(pos);
        QPainter p(&b.target);
        b.bar.Paint(p, false);
    }
    if (b.bar.StaticRedraws() != 1) state.SkipWithError("the cached layers were drawn again");
}
BENCHMARK(BM_NpbarCursorRepaint)->Unit(benchmark::kMicrosecond);

// Reference: the same target painted with a plain blit of an equal image.
void BM_BlitCachedImage(benchmark::State& state) {
    TBar& b = Bar();
    const QImage image = b.bar.StaticLayers().copy();
    for (auto _ : state) {
        QPainter p(&b.target);
        p.drawImage(0, 0, image);
    }
}
BENCHMARK(BM_BlitCachedImage)->Unit(benchmark::kMicrosecond);

// ---- the folder tree

// CPU time of the calling thread in ms: what the main thread itself spends,
// whatever else the machine runs meanwhile.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The longest step of the main thread's loop, in its own CPU time: End()
// closes a step and opens the next.
struct TStepMeter {
    double Longest = 0, Step = ThreadCpuMs();
    void End() {
        const double now = ThreadCpuMs();
        Longest = std::max(Longest, now - Step);
        Step = now;
    }
    // Runs the loop's events and queue, a step each, until done.
    template <class F> void LoopUntil(F&& done) {
        while (!done()) {
            End();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            End();
            kx::ProcessMainThreadQueue();
        }
        End();
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void TreeFigures() {
    QTemporaryDir dir;
    auto makeFolder = [&](const QString& name, int files) {
        const QString folder = QDir::cleanPath(dir.path()) + "/" + name;
        QDir().mkpath(folder);
        for (int i = 0; i < files; ++i) {
            const QByteArray file = QFile::encodeName(folder) + "/Track " + QByteArray::number(i) + ".mp3";
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) ::close(fd);
        }
        return folder;
    };
    const QString folder = makeFolder("Folder", kFiles);
    // A small folder of the same files, opened first: the icon theme's
    // files for them are read once, whatever the folder's size.
    const QString warmUp = makeFolder("Small", 100);
    kx::ShellTreeExtFilter() = {"mp3", "flac", "m3u", "lnk"};
    kx::TKxShellTreeView tree;
    tree.resize(400, 600);
    tree.show();
    tree.InitTree(QDir::cleanPath(dir.path()));
    auto settled = [&] {
        return kx::EnumCount() == 0 && kx::ShellEnumThreadsAlive() == 0 && !tree.WalkPending();
    };
    kx::MainThreadWaitFor(settled, 60000);
    auto findNode = [&](const QString& path) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            if (auto* n = dynamic_cast<kx::TShellTreeNode*>(*it); n && n->Item()->Path == path) return n;
        return nullptr;
    };
    auto settle = [&] {
        kx::MainThreadWaitFor([&] { return settled() && tree.IconThread()->Idle(); }, 60000);
        QCoreApplication::processEvents();
    };
    if (QTreeWidgetItem* small = findNode(warmUp)) {
        tree.expandItem(small);
        settle();
        tree.collapseItem(small);
    }
    QTreeWidgetItem* node = findNode(folder);
    if (!node) {
        kxbench::Fail("shelltree_expand_10k: the folder node did not appear");
    }
    // The bare way: a worker lists the folder and queues one closure that
    // adds every name as a child node of a shown tree.
    auto bareStall = [&] {
        QTreeWidget bare;
        bare.resize(400, 600);
        bare.show();
        auto* root = new QTreeWidgetItem(&bare, QStringList{folder});
        QCoreApplication::processEvents();
        TStepMeter steps;
        bare.expandItem(root);
        std::thread lister([&] {
            const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
            kx::QueueInMainThread([root, names] {
                QList<QTreeWidgetItem*> items;
                items.reserve(names.size());
                for (const QString& n : names)
                    items.append(new QTreeWidgetItem(QStringList{n}));
                root->addChildren(items);
            });
        });
        steps.LoopUntil([&] { return root->childCount() >= kFiles; });
        bare.repaint();
        steps.End();
        lister.join();
        return steps.Longest;
    };
    std::vector<double> ours, ref;
    double longestStall = 0, bareLongest = 0;
    for (int run = 0; run < 7; ++run) {
        tree.collapseItem(node);
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        TStepMeter steps;
        tree.expandItem(node);
        steps.LoopUntil([&] { return node->childCount() == kFiles && settled(); });
        tree.repaint(); // shown
        steps.End();
        ours.push_back(t.nsecsElapsed() / 1e6);
        longestStall = std::max(longestStall, steps.Longest);

        QElapsedTimer f;
        f.start();
        QProcess find;
        find.start("find", {folder, "-maxdepth", "1"});
        find.waitForFinished(-1);
        const QByteArray out = find.readAllStandardOutput();
        ref.push_back(find.exitCode() == 0 && out.count('\n') > kFiles ? f.nsecsElapsed() / 1e6 : -1);
        bareLongest = std::max(bareLongest, bareStall());
    }
    if (std::count(ref.begin(), ref.end(), -1.0) > 0)
        kxbench::Fail("shelltree_expand_10k: find did not list the folder");
    ours.erase(ours.begin()); // the first run of each side warms the caches
    ref.erase(ref.begin());
    kxbench::Print(
        "shelltree_expand_10k", Median(ours), Median(ref), "ms",
        "\"find -maxdepth 1 process (start included) listing the same folder; wall time, median of 6\"");
    // The main thread must never stall for a frame (16 ms) while the nodes arrive.
    kxbench::Print(
        "shelltree_expand_10k_longest_stall", longestStall, bareLongest, "ms",
        "longest main-thread CPU step of a bare QTreeWidget given the same folder's names by a worker "
        "thread in one hand-over, the same loop, worst of 7");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rc = kxbench::Main(argc, argv,
                                 {{"npbar_cursor_repaint", "BM_NpbarCursorRepaint", "BM_BlitCachedImage",
                                   "us", "\"plain blit of the cached image\""}});
    TreeFigures();
    return rc;
}
