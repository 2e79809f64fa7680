// Overlay start: the wall time of opening an overlay over a 100-item M3U
// playlist (its items built, its frame made, its first item opened and
// playing on the no-sound device), against reading the same playlist with
// LoadM3UFast. The start counts only when the first item plays.
#include "audio/AudioEngine.h"
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "foundation/BaseType.h"
#include "foundation/ov_schedule.h"
#include "library/m3u_playlist.h"
#include "playout/fr_overlay.h"
#include "toolkit/kx_clock.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <string>
#include <vector>

namespace {

using namespace kx;

// The main window as far as an overlay needs one: no playlist, no strip.
class THost : public IOverlayHost {
public:
    IOverlayStrip* OverlayStrip() override { return nullptr; }
    void PostOverlaysChanged() override {}
    void SlidePlaylistVol(int, int) override {}
    bool PlaylistPlaying() override { return false; }
    bool PlaylistPaused() override { return false; }
    void PauseAction() override {}
    int64_t MarkedRow() override { return -1; }
    int CurrentCategory() override { return 1; }
    QString RunGetFile(const QString&) override { return {}; }
    void MarkGetfileForDeletion(const QString&) override {}
    const TSchedule* EventById(const QString&) override { return nullptr; }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);

    const QString tone = dir.filePath("tone.wav");
    QProcess sox;
    sox.start("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "30", "sine", "1000"});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0 || !QFile::exists(tone))
        kxbench::Fail("sox could not make the test tone");
    const QString list = dir.filePath("overlay.m3u");
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly)) kxbench::Fail("cannot write the playlist");
        for (int i = 0; i < 100; ++i) {
            const QString item = dir.filePath(QStringLiteral("item%1.wav").arg(i));
            QFile::copy(tone, item);
            f.write(("#EXTINF:30,Artist - Title " + QString::number(i) + "\n" + item + "\n").toUtf8());
        }
    }

    TVirtualClock clock;
    TScopedClock scope(clock);
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    TAudioInit::AudioInit(TAudioInitConfig{});
    TAudioInit::InitMixerChannel();
    THost host;
    SetOverlayHost(&host);

    std::vector<double> ours, ref;
    for (int round = 0; round < 15; ++round) {
        double t = kxbench::WallSeconds();
        TOverlayEvent ev;
        TOverlayPlaybackFr* fr =
            CreateOverlayPlayer(list, "Schedule: overlay.m3u", 50, 600, TStreamType::stSchedule, 0, &ev);
        const double opened = kxbench::WallSeconds() - t;
        if (!fr || fr->Items().size() != 100 || !fr->D() || fr->D()->EngineState() != esPlay)
            kxbench::Fail("the overlay did not start its first item");
        ours.push_back(opened * 1000);
        StopOverlayPlayers();

        t = kxbench::WallSeconds();
        TPlaylistEntryArr entries;
        const int n = LoadM3UFast(list, entries);
        ref.push_back((kxbench::WallSeconds() - t) * 1000);
        if (n != 100) kxbench::Fail("LoadM3UFast did not read 100 items");
    }
    SetOverlayHost(nullptr);
    TAudioInit::FreeMixerChannel();
    BASS_Free();
    kxbench::Print("overlay_start", kxbench::Median(ours), kxbench::Median(ref), "ms",
                   "floor: LoadM3UFast of the same 100-item playlist (ours also makes the frame "
                   "and opens and plays its first item)");
    return 0;
}
