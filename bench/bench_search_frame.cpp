// The search panel: a search that lists all 100,000 entries of a library
// file, shown in the panel's result list (the window shown offscreen), against
// the same search by the search engine alone with nothing shown. The longest
// single piece of main-thread work while the panel searches is a figure too,
// against the same search by the engine shown the plain Qt way (its results
// put in a table model under a shown QTreeView, sorted by artist with
// std::sort for the sorted figures).
#include "bench/kx_bench.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseSearch.h"
#include "library/fr_search.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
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

// The plain way of showing results: a table model over the result vector.
class TPlainResults : public QAbstractTableModel {
public:
    std::vector<kx::TPlaylistEntry> Rows;
    void Take(const std::vector<kx::TPlaylistEntry>& rows, bool sorted) {
        beginResetModel();
        Rows = rows;
        if (sorted)
            std::stable_sort(
                Rows.begin(), Rows.end(),
                [](const kx::TPlaylistEntry& a, const kx::TPlaylistEntry& b) { return a.artist < b.artist; });
        endResetModel();
    }
    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const kx::TPlaylistEntry& e = Rows[size_t(i.row())];
        return i.column() == 0 ? e.artist : i.column() == 1 ? e.title : e.album;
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
    // The reference's view, shown beside the panel.
    TPlainResults plain;
    QTreeView plainView;
    plainView.setUniformRowHeights(true);
    plainView.setModel(&plain);
    plainView.resize(900, 600);
    plainView.show();
    bool plainOn = false, plainSorted = false;
    s.Engine =
        std::make_unique<kx::TBaseSearch>(s.File, [&](const std::vector<kx::TPlaylistEntry>& r, int code) {
            if (code != -1) return;
            s.EngineFound = r.size();
            if (plainOn) plain.Take(r, plainSorted);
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
    // The longest piece of main-thread work of each side, measured apart.
    double oursStall = 0, refStall = 0;
    auto stallOf = [&](const std::function<void()>& side, double& longest) {
        return [&app, side, &longest] {
            app.LongestMs = 0;
            app.Measuring = true;
            side();
            app.Measuring = false;
            longest = std::max(longest, app.LongestMs);
        };
    };
    auto shownRef = [&] {
        plainOn = true;
        ref();
        plainOn = false;
        plainView.repaint();
        if (plain.Rows.size() != size_t(kEntries)) kxbench::Fail("the plain view did not take every entry");
    };
    ours(); // loads the library file into the process-wide cache
    shownRef();
    const kxbench::TPair t = kxbench::Alternate(7, false, stallOf(ours, oursStall), ref);
    for (int i = 0; i < 3; ++i)
        stallOf(shownRef, refStall)();
    kxbench::Print("search_frame_100k", t.ours, t.ref, "s", "the same search by TBaseSearch with no frame");
    kxbench::Print("search_frame_100k_stall", oursStall, refStall, "ms",
                   "the longest single piece of main-thread work of the same search by TBaseSearch with its "
                   "results put in a plain table model under a shown QTreeView (target 16 ms)");
    // With "Sort search results" on, the 100,000 rows arrive sorted by the
    // artist column; sorting them must not hold up the main thread either.
    s.Frame->SetSortResults(true);
    plainSorted = true;
    ours();
    oursStall = refStall = 0;
    const kxbench::TPair sorted =
        kxbench::Alternate(3, false, stallOf(ours, oursStall), stallOf(shownRef, refStall));
    if (s.Frame->LVFindResult->SortColumn() != kx::scArtist)
        kxbench::Fail("the sorted search was not sorted by artist");
    kxbench::Print("search_frame_100k_sorted_stall", oursStall, refStall, "ms",
                   "the longest single piece of main-thread work of the same search by TBaseSearch with its "
                   "results sorted by artist with std::stable_sort into a plain table model under a shown "
                   "QTreeView (target 16 ms)");
    kxbench::Print(
        "search_frame_100k_sorted", sorted.ours, sorted.ref, "s",
        "the same search by TBaseSearch, its results sorted by artist with std::stable_sort into a "
        "plain table model under a shown QTreeView");
    s.Frame.reset();
    s.Engine.reset();
    kx::FinalizeSettingsModule();
    return 0;
}
