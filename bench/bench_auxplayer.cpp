// The auxiliary player adding a folder of 5,000 tracks (its "Add folder":
// the walk, each file's tags and stored parameters read and its row made,
// the progress window served), against ReadTrackInfo of the same 5,000
// files in a plain loop. A timer of the main thread ticks every 10 ms
// meanwhile: the longest gap between two ticks is the longest stall the
// operator sees, a figure of its own against the same timer while a plain
// worker thread reads the same files with ReadTrackInfo and hands them over
// a hundred at a time, each batch copied into a shown bare QListWidget.
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "foundation/BaseType.h"
#include "foundation/ov_datafolder.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_sound.h"
#include "playout/fr_AuxPlayer.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The longest gap between the ticks of a 10 ms timer of the main thread,
// in seconds, from Start() to Stop().
class TGapMeter {
public:
    double Longest = 0;
    void Start() {
        FLast = kxbench::WallSeconds();
        QObject::connect(&FTick, &QTimer::timeout, [this] { Note(); });
        FTick.start(10);
    }
    void Stop() {
        Note();
        FTick.stop();
    }

private:
    void Note() {
        const double now = kxbench::WallSeconds();
        Longest = std::max(Longest, now - FLast);
        FLast = now;
    }
    QTimer FTick;
    double FLast = 0;
};

// The plain add: the longest gap of a 10 ms timer, in seconds.
double PlainAddStall(const QStringList& files) {
    QListWidget list;
    list.resize(600, 400);
    list.show();
    TGapMeter gaps;
    gaps.Start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        auto batch = std::make_shared<std::vector<kx::TPlaylistEntry>>();
        for (int i = 0; i < files.size(); ++i) {
            kx::TPlaylistEntry e;
            e.filename = files[i];
            kx::ReadTrackInfo(files[i], e, 1);
            batch->push_back(e);
            if (batch->size() == 100 || i + 1 == files.size()) {
                kx::QueueInMainThread([&list, batch] {
                    for (const kx::TPlaylistEntry& e : *batch)
                        list.addItem(e.artist + QStringLiteral(" - ") + e.title + QStringLiteral(" ") +
                                     e.filename);
                });
                batch = std::make_shared<std::vector<kx::TPlaylistEntry>>();
            }
        }
        done = true;
    });
    while (!done || kx::PendingMainThreadClosures() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        kx::ProcessMainThreadQueue();
    }
    worker.join();
    gaps.Stop();
    if (list.count() != files.size()) kxbench::Fail("the plain add did not list every file");
    return gaps.Longest;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    kxbench::InitBenchTrackDatabase(dir);
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);

    const QString tone = kxbench::MakeBenchTone(dir, "tone.wav", 0.2);
    const QString folder = dir.filePath("music");
    QStringList files;
    for (int d = 0; d < 50; ++d) {
        const QString sub = folder + QStringLiteral("/%1").arg(d, 2, 10, QLatin1Char('0'));
        QDir().mkpath(sub);
        for (int i = 0; i < 100; ++i) {
            const QString f = sub + QStringLiteral("/Track %1.wav").arg(i, 3, 10, QLatin1Char('0'));
            if (!QFile::copy(tone, f)) kxbench::Fail("cannot copy the test tone");
            files << f;
        }
    }

    double stall = 0, plainStall = 0;
    // Ours and the reference take turns, so both meet the same caches. Only
    // the add itself is timed: making the frame before it and freeing its
    // 5,000 rows after it are no part of adding a folder.
    std::vector<double> ours, ref;
    for (int round = 0; round < 9; ++round) {
        {
            kx::TAuxPlayerFr frame;
            frame.Init();
            frame.Dialogs.ChooseFolder = [&] { return folder; };
            const double t0 = kxbench::WallSeconds();
            TGapMeter gaps;
            gaps.Start();
            frame.AddFolderClick();
            gaps.Stop();
            const double t1 = kxbench::WallSeconds();
            stall = std::max(stall, gaps.Longest);
            ours.push_back(t1 - t0);
            if (frame.LV->Count() != files.size())
                kxbench::Fail("the folder's 5,000 files were not all added");
        }
        const double t0 = kxbench::WallSeconds();
        int read = 0;
        for (const QString& f : files) {
            kx::TPlaylistEntry e;
            e.filename = f;
            kx::ReadTrackInfo(f, e, 1);
            read += !e.filename.isEmpty();
        }
        ref.push_back(kxbench::WallSeconds() - t0);
        if (read != files.size()) kxbench::Fail("ReadTrackInfo did not read every file");
        if (round < 3) plainStall = std::max(plainStall, PlainAddStall(files));
    }
    const kxbench::TPair pair{kxbench::Median(ours), kxbench::Median(ref)};
    BASS_Free();
    kxbench::Print("aux_add_folder_5k", pair.ours, pair.ref, "s",
                   "ReadTrackInfo of the same 5,000 files in a plain loop");
    kxbench::Print(
        "aux_add_folder_5k_stall", stall * 1000, plainStall * 1000, "ms",
        "longest gap of the same 10 ms timer while a plain worker thread reads the same files with "
        "ReadTrackInfo and hands them over 100 at a time into a shown bare QListWidget");
    return 0;
}
