// The playlist panel's two bulk operations. "Show duplicates" marks the rows
// of a 20,000-row playlist whose entry texts repeat (letter case aside),
// against what `sort -f | uniq -di` does, done in this process on the same
// texts. Adding a folder of 10,000 files to a shown list view (walk, sort,
// one row per file through the playlist controller, the list repainted),
// against `find DIR -type f` listing the same files (a floor: the walk
// only); the main thread's
// longest pause between two turns of its event loop during the add is
// printed too and must stay under 50 ms.
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "mainwindow/ov_playlistedit.h"
#include "playout/ov_playlistfolder.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 20000;
constexpr int kFiles = 10000;

class TBenchHost : public kx::IPlaylistHost {
public:
    kx::IPlayoutStreams* Streams() override { return nullptr; }
    int PageCount() const override { return 0; }
    kx::TKxListModel* PageList(int) const override { return nullptr; }
    void PostMessage(uint32_t, intptr_t, intptr_t) override {}
    void RepaintList(kx::TKxListModel*) override {}
    int GetMinOverlayVolume() override { return 100; }
};

QTemporaryDir& Station() {
    static QTemporaryDir dir;
    return dir;
}

// Entry texts of the playlist: every 10th repeats an earlier one in other case.
const QStringList& EntryTexts() {
    static const QStringList texts = [] {
        QStringList t;
        for (int i = 0; i < kRows; ++i) {
            if (i % 10 == 9)
                t << QStringLiteral("/MUSIC/ARTIST %1/TRACK %2.MP3").arg((i - 9) % 500).arg(i - 9);
            else
                t << QStringLiteral("/music/Artist %1/Track %2.mp3").arg(i % 500).arg(i);
        }
        return t;
    }();
    return texts;
}

const QString& Folder() {
    static const QString dir = [] {
        const QString d = Station().filePath("music");
        for (int a = 0; a < 100; ++a) {
            const QByteArray folder = QFile::encodeName(d) + "/Album " + QByteArray::number(a);
            QDir().mkpath(QFile::decodeName(folder));
            for (int i = 0; i < kFiles / 100; ++i) {
                const QByteArray name = folder + "/" + QByteArray::number(i) + " - Title.mp3";
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
        return d;
    }();
    return dir;
}

void BM_ShowDuplicates20k(benchmark::State& state) {
    kx::TKxListModel list;
    std::vector<kx::TVirtualItemData> rows(static_cast<size_t>(kRows));
    std::vector<const kx::TVirtualItemData*> ptrs;
    for (int i = 0; i < kRows; ++i) {
        rows[size_t(i)].SubItems[5] = EntryTexts()[i];
        ptrs.push_back(&rows[size_t(i)]);
    }
    list.InsertRows(0, ptrs);
    int marked = 0;
    for (auto _ : state) {
        if (!kx::MarkDuplicates(list)) {
            state.SkipWithError("refused");
            return;
        }
        marked = 0;
        for (int i = 0; i < list.Count(); ++i)
            marked += list._items.Get(i)->Flags.Has(kx::TKxItemFlag::ifDuplicate);
    }
    if (marked != kRows / 10 * 2) state.SkipWithError("wrong number of duplicates");
    state.counters["marked"] = marked;
}
BENCHMARK(BM_ShowDuplicates20k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What `sort -f | uniq -di` does, in this process on the same texts as
// UTF-8, with no process started: the C library's case-blind comparison
// sorts them, and one pass over neighbours counts the repeated texts.
void BM_CaseBlindSortUniq(benchmark::State& state) {
    std::vector<std::string> texts;
    texts.reserve(size_t(kRows));
    for (const QString& t : EntryTexts())
        texts.push_back(t.toStdString());
    std::vector<const char*> order(texts.size());
    int repeated = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < texts.size(); ++i)
            order[i] = texts[i].c_str();
        std::sort(order.begin(), order.end(),
                  [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
        repeated = 0;
        for (size_t k = 1; k < order.size(); ++k)
            if (strcasecmp(order[k], order[k - 1]) == 0 &&
                (k == 1 || strcasecmp(order[k - 1], order[k - 2]) != 0))
                ++repeated;
        benchmark::DoNotOptimize(repeated);
    }
    if (repeated != kRows / 10) state.SkipWithError("wrong number of repeated texts");
    state.counters["repeated"] = repeated;
}
BENCHMARK(BM_CaseBlindSortUniq)->Unit(benchmark::kMillisecond)->MinTime(1.0);

double gLongestPauseMs = 0;

void BM_AddFolder10k(benchmark::State& state) {
    TBenchHost host;
    kx::TPlaylist pl(&host);
    const QString dir = Folder();
    int rows = 0;
    for (auto _ : state) {
        kx::TKxListView lv;
        lv.resize(800, 600);
        lv.show();
        pl.SetLV(&lv);
        pl.AddMode = -1;
        // A 5 ms beat on the main thread: the longest gap between two beats
        // is the longest time the add held the event loop up.
        QElapsedTimer beat;
        beat.start();
        double longest = 0;
        QTimer t;
        t.setInterval(5);
        QObject::connect(&t, &QTimer::timeout, [&] {
            longest = std::max(longest, double(beat.nsecsElapsed()) / 1e6);
            beat.restart();
        });
        t.start();
        kx::TFolderAddOptions o;
        o.AddFile = [&](const QString& f) { pl.AddFile(f, kx::kImageNormal, &lv, true); };
        lv.Lock();
        kx::AddFolderFiles(dir, o);
        pl.PlaylistChanged();
        lv.Unlock();
        lv.repaint();
        t.stop();
        gLongestPauseMs = std::max(gLongestPauseMs, longest);
        rows = lv.Count();
        pl.SetLV(nullptr);
    }
    if (rows != kFiles) state.SkipWithError("not every file was added");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_AddFolder10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindFolder(benchmark::State& state) {
    const QString dir = Folder();
    int lines = 0;
    for (auto _ : state) {
        const kxbench::TToolRun r = kxbench::RunTool("find", {dir, "-type", "f"});
        if (!r.Ok()) {
            state.SkipWithError("find failed");
            return;
        }
        lines = int(r.out.count('\n'));
    }
    if (lines != kFiles) state.SkipWithError("find listed another number of files");
    state.counters["files"] = lines;
}
BENCHMARK(BM_FindFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QApplication app(argc, argv);
    kxbench::InitBenchStation(Station());
    const int rc = kxbench::Main(
        argc, argv,
        {{"show_duplicates_20k", "BM_ShowDuplicates20k/min_time:1.000", "BM_CaseBlindSortUniq/min_time:1.000",
          "ms",
          "sort -f | uniq -di done in this process on the same texts (strcasecmp sort, one pass over "
          "neighbours; no process started)"},
         {"add_folder_10k", "BM_AddFolder10k/iterations:5", "BM_FindFolder/iterations:5", "ms",
          "floor: find listing the same files (the walk only; no sort, no rows, no repaint)"}});
    std::fprintf(stderr, "add_folder_10k: the main thread's longest pause was %.1f ms\n", gLongestPauseMs);
    if (rc == 0 && gLongestPauseMs > 50) {
        std::fprintf(stderr, "the folder add held the main thread up for more than 50 ms\n");
        return 1;
    }
    return rc;
}
