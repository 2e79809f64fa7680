// Cart wall: the render time per second of audio with 100 carts playing at
// once on a 10 × 10 wall (no-sound device, each cart a distinct tone, each
// through its own engine and volume step into the music mixer), against
// sox mixing the same 100 files; and the main-thread time of one 50 ms
// position tick of the 100 playing cells, against 100 bare label and
// progress bar pairs set from the same playing channels' positions.
#include "audio/AudioEngine.h"
#include "audio/audio_init.h"
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "playout/KxCartPanel.h"
#include "toolkit/kx_clock.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <algorithm>
#include <vector>

using namespace kx;

// Makes 100 tone files, plays them all on a cart panel and takes two measurements in each of three
// rounds: rendering ten seconds of the mix, then 20 position ticks of the cells next to 20 updates
// of plain widgets. Sound moves on only when BASS_NoSoundPump is called, so the code decides how
// far the carts have played. The sox reference runs after the panel and the mixer are gone, and
// medians of the samples are printed.
int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, because Qt picks its platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    constexpr int kCarts = 100;
    constexpr double kSeconds = 10;
    QStringList files;
    for (int i = 0; i < kCarts; ++i) {
        const QString f = dir.filePath(QStringLiteral("cart%1.wav").arg(i));
        QProcess sox;
        // Frequencies run from 200 Hz to 5150 Hz. At -45 dB each tone peaks near 0.0056, so even
        // 100 peaks falling together reach about 0.56 and the mix stays below full scale. The
        // files last 12 s because a round uses 11 s: 10 s of rendering and 20 ticks of 50 ms.
        sox.start("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", f, "synth", "12", "sine",
                          QString::number(200 + 50 * i), "gain", "-45"});
        if (!sox.waitForFinished(60000) || sox.exitCode() != 0) kxbench::Fail("sox could not make the carts");
        files << f;
    }

    TVirtualClock clock;
    TScopedClock scope(clock);
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    TAudioInit::AudioInit(TAudioInitConfig{});
    TAudioInit::InitMixerChannel();
    // The splitter is what device 0 plays; each pump pulls the main mix through it, and with it
    // the carts.
    const HSTREAM out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
    BASS_ChannelPlay(out, FALSE);

    std::vector<double> ours, ticks, plainTicks;
    for (int round = 0; round < 3; ++round) {
        QWidget page;
        // The page owns the panel, so each round ends by destroying the wall and the next starts
        // with new cells.
        auto* p = new TCartPanel(&page);
        p->resize(800, 600);
        p->CreateWnd();
        p->SetColCount(10);
        p->SetRowCount(10);
        for (int i = 0; i < kCarts; ++i) {
            p->Item(i).SetFN(files[i]);
            p->Item(i).SetLen(12000);
            p->Item(i).SetVolume(i % 2 ? 50 : 100);
        }
        for (int i = 0; i < kCarts; ++i)
            p->Cell(i)->PanelMouseUp(Qt::LeftButton);
        // Checked before the clock starts, since a silent cart would make the render look cheaper
        // than it is.
        for (int i = 0; i < kCarts; ++i)
            if (!p->Cell(i)->Playing() || p->Cell(i)->Engine()->EngineState() != esPlay)
                kxbench::Fail("a cart did not start");
        const double t = kxbench::WallSeconds();
        // 200 pumps of 50 ms render the 10 s as fast as the machine can; the division below turns
        // this into seconds of work per second of audio.
        for (int ms = 0; ms < kSeconds * 1000; ms += 50)
            BASS_NoSoundPump(50);
        ours.push_back((kxbench::WallSeconds() - t) / kSeconds);
        // The plain cells: a label and a progress bar each, on a page made
        // like the wall's.
        QWidget plainPage;
        auto* grid = new QGridLayout(&plainPage);
        std::vector<QLabel*> labels;
        std::vector<QProgressBar*> bars;
        for (int i = 0; i < kCarts; ++i) {
            labels.push_back(new QLabel(QStringLiteral("0:12.0")));
            bars.push_back(new QProgressBar);
            bars.back()->setRange(0, 12000);
            // Each row of carts takes two grid rows, label above bar: i = 37 puts the label at row
            // 6, column 7 and its bar at row 7.
            grid->addWidget(labels.back(), i / 10 * 2, i % 10);
            grid->addWidget(bars.back(), i / 10 * 2 + 1, i % 10);
        }
        plainPage.resize(800, 600);
        for (int k = 0; k < 20; ++k) {
            double t0 = kxbench::WallSeconds();
            for (int i = 0; i < kCarts; ++i)
                p->Cell(i)->PositionTick();
            ticks.push_back((kxbench::WallSeconds() - t0) * 1000);
            t0 = kxbench::WallSeconds();
            for (int i = 0; i < kCarts; ++i) {
                const DWORD chan = p->Cell(i)->Engine()->OutputChannel();
                const int64_t pos = int64_t(
                    BASS_ChannelBytes2Seconds(chan, BASS_ChannelGetPosition(chan, BASS_POS_BYTE)) * 1000);
                // Time left, held at zero. At pos = 10350 it is 1650 ms, which the label shows as
                // "0:01.6".
                const int64_t left = std::max<int64_t>(0, 12000 - pos);
                labels[size_t(i)]->setText(QStringLiteral("%1:%2.%3")
                                               .arg(left / 60000)
                                               .arg(left / 1000 % 60, 2, 10, QLatin1Char('0'))
                                               .arg(left / 100 % 10));
                bars[size_t(i)]->setValue(int(pos));
            }
            plainTicks.push_back((kxbench::WallSeconds() - t0) * 1000);
            // Moves playback on by 50 ms outside both timings, so the next pass has new positions
            // to show.
            BASS_NoSoundPump(50);
        }
    }
    // The splitter reads from the main mix, so it is freed before the mixer.
    BASS_StreamFree(out);
    TAudioInit::FreeMixerChannel();
    BASS_Free();

    std::vector<double> ref;
    for (int round = 0; round < 3; ++round) {
        QStringList args = {"-m"};
        args += files;
        // trim stops at 10 s, the length rendered above, although the files last 12 s.
        args += {"-t",        "wav",  "-e", "floating-point",         "-b", "32",
                 "/dev/null", "trim", "0",  QString::number(kSeconds)};
        QProcess sox;
        const double t = kxbench::WallSeconds();
        sox.start("sox", args);
        if (!sox.waitForFinished(120000) || sox.exitCode() != 0)
            kxbench::Fail("sox -m failed: " + sox.readAllStandardError().toStdString());
        ref.push_back((kxbench::WallSeconds() - t) / kSeconds);
    }
    kxbench::Print("cart_wall_100", kxbench::Median(ours), kxbench::Median(ref), "s",
                   "sox -m of the same 100 files, per second of audio");
    kxbench::Print(
        "cart_wall_tick_100", kxbench::Median(ticks), kxbench::Median(plainTicks), "ms",
        "100 bare QLabel and QProgressBar pairs set from the same playing channels' positions (budget 5)");
    return 0;
}
