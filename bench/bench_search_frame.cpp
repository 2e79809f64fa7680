// The search panel: a search that lists all 100,000 entries of a library
// file, shown in the panel's result list (the window shown offscreen), against
// the same search by the search engine alone with nothing shown. The longest
// single piece of main-thread work while the panel searches is printed too:
// the panel must never hold the main thread up for more than a frame (16 ms).
#include "bench/kx_bench.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseSearch.h"
#include "library/fr_search.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kEntries = 100000;

// Times every event the main thread handles while measuring is on.
class TTimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool Measuring = false;
    double LongestMs = 0;
    bool notify(QObject* receiver, QEvent* e) override {
        if (!Measuring) return QApplication::notify(receiver, e);
        QElapsedTimer t;
        const double wait0 = kx::test::RunQueueWaitMs();
        t.start();
        const bool r = QApplication::notify(receiver, e);
        // Time spent waiting for a processor (a busy machine) is no stall.
        const double ms = double(t.nsecsElapsed()) / 1e6 - (kx::test::RunQueueWaitMs() - wait0);
        LongestMs = std::max(LongestMs, ms);
        return r;
    }
};

struct TSetup {
    QTemporaryDir Dir;
    QString File;
    std::unique_ptr<kx::TSearchFr> Frame;
    std::unique_ptr<kx::TBaseSearch> Engine;
    size_t EngineFound = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApp app(argc, argv);
    TSetup s;
    QDir().mkpath(s.Dir.filePath("prog"));
    kx::InitSettingsModule({s.Dir.filePath("prog"), "player", s.Dir.filePath("xdg"), s.Dir.filePath("all")});
    s.File = s.Dir.filePath("lib.xml");
    {
        kx::TPlaylistEntryArr list(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            list[i].filename = QStringLiteral("/music/%1/%2.mp3").arg(i / 100).arg(i);
            list[i].title = QStringLiteral("Song %1").arg(i);
            list[i].artist = QStringLiteral("Artist %1").arg(i % 977);
            list[i].album = QStringLiteral("Album %1").arg(i % 311);
            list[i].time = 180000 + i;
        }
        kx::TTrackBase::SaveBase(s.File, list);
    }

    // The panel on a page of a window, as the player places it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    s.Frame = std::make_unique<kx::TSearchFr>(&window);
    layout->addWidget(s.Frame.get());
    s.Frame->Init(true);
    window.resize(900, 600);
    window.show();
    kx::TSearchFrLogic& logic = s.Frame->Logic();
    logic.SetFolderMode(true); // the source is the library file itself
    logic.SetFolder(s.File);
    s.Frame->cbFindIndex->setCurrentIndex(kx::sfArtist);
    s.Engine =
        std::make_unique<kx::TBaseSearch>(s.File, [&](const std::vector<kx::TPlaylistEntry>& r, int code) {
            if (code == -1) s.EngineFound = r.size();
        });

    // Both sides search for everything, driven by the event loop as in the
    // program; the panel's rows are painted as they come.
    auto loopUntil = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (t.elapsed() > 120000) kxbench::Fail("a search did not end within two minutes");
        }
    };
    const QString finished = QStringLiteral("%1 tracks").arg(kEntries);
    auto ours = [&] {
        logic.StartSearch();
        loopUntil([&] { return logic.Status() == finished; });
        QCoreApplication::processEvents();
        if (s.Frame->LVFindResult->Count() != kEntries) kxbench::Fail("the panel did not list every entry");
    };
    auto ref = [&] {
        s.EngineFound = 0;
        s.Engine->Search(QString(), kx::sfArtist);
        loopUntil([&] { return s.EngineFound != 0; });
        if (s.EngineFound != size_t(kEntries)) kxbench::Fail("the engine did not find every entry");
    };
    ours(); // loads the library file into the process-wide cache
    ref();
    app.Measuring = true;
    const kxbench::TPair t = kxbench::Alternate(7, false, ours, ref);
    app.Measuring = false;
    kxbench::Print("search_frame_100k", t.ours, t.ref, "s", "the same search by TBaseSearch with no frame");
    kxbench::Print("search_frame_100k_stall", app.LongestMs, -1, "ms",
                   "the longest single piece of main-thread work while the panel searched (target 16 ms)");
    // With "Sort search results" on, the 100,000 rows arrive sorted by the
    // artist column; sorting them must not hold up the main thread either.
    s.Frame->SetSortResults(true);
    ours();
    app.LongestMs = 0;
    app.Measuring = true;
    double sortedSeconds = 0;
    for (int i = 0; i < 3; ++i) {
        const double t0 = kxbench::WallSeconds();
        ours();
        sortedSeconds += kxbench::WallSeconds() - t0;
    }
    app.Measuring = false;
    if (s.Frame->LVFindResult->SortColumn() != kx::scArtist) kxbench::Fail("the sorted search was not sorted by artist");
    kxbench::Print("search_frame_100k_sorted_stall", app.LongestMs, -1, "ms",
                   "the longest single piece of main-thread work while the panel searched and sorted (target 16 ms)");
    std::printf("sorted search of 100,000 rows: %.3f s\n", sortedSeconds / 3);
    s.Frame.reset();
    s.Engine.reset();
    kx::FinalizeSettingsModule();
    return 0;
}
