// Pre-listen start: the main thread's time of pre-listening a file in the
// open window (the track's information read, the engine made and the file
// opened and playing on the pre-listen device), against
// opening and playing the same file with a bare engine of the same options
// on the same device.
// The device is the null sink of a private PulseAudio server. The first
// pre-listen, which makes the window, is its own figure, against making and
// showing a bare QWidget and opening and playing the same file with a bare
// engine, done once before it.
#include "audio/AudioEngine.h"
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "playout/frm_prelisten.h"
#include "tests/support/kx_pulseserver.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

using namespace kx;

class TNoOwner : public IAudioEngineOwner {
public:
    int EngineEnded(TAudioEngine*) override { return 1; }
    int EnginePosition(TAudioEngine*, int) override { return 1; }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    kxbench::InitBenchTrackDatabase(dir);
    kx::test::TPulseServer pulse;
    if (!pulse.Start()) kxbench::Fail("no private PulseAudio server (pulseaudio missing?)");

    const QString tone = kxbench::MakeBenchTone(dir, "tone.wav", 30);

    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    TAudioInit::AudioInit(TAudioInitConfig{});
    TAudioInit::InitMixerChannel();
    // The pre-listen output on the server's sink (the default device).
    TOutputDevice& pfl = (*SystemIni().OutputDevice)[2];
    pfl.Method = 0;
    pfl.DevType = odRegular;
    pfl.DeviceID = ":default";
    const int dev = pfl.GetDeviceIdx();
    if (dev < 1 || OpenPrelistenDevice() != 0) kxbench::Fail("the pre-listen device did not open");
    PrelistenDialogs().DeviceWarning = [](const QString& t) { kxbench::Fail(t.toStdString()); };
    PrelistenDialogs().PlayError = [](const QString& t) -> bool { kxbench::Fail(t.toStdString()); };

    TNoOwner owner;
    auto bareEngine = [&] {
        TAudioEngine e(QStringLiteral("REF"), &owner);
        e.SetDeviceIDX(dev);
        e.AddOptions(eoKeepStream | eoGapKiller); // the options of the window's engine
        e.CreateChannel(tone, nullptr);
        e.Play();
        if (e.EngineState() != esPlay) kxbench::Fail("the bare engine did not play");
        e.Stop();
        BASS_SetDevice(0);
    };
    // The first pre-listen makes the window: timed on its own, after the
    // first bare window and engine (which pay Qt's first-window costs).
    double t = kxbench::WallSeconds();
    {
        QWidget bare;
        bare.resize(400, 200);
        bare.show();
        bareEngine();
    }
    const double firstRef = kxbench::WallSeconds() - t;
    t = kxbench::WallSeconds();
    if (!ShowPrelisten(tone, false, psrcNone)) kxbench::Fail("the pre-listen window did not play");
    const double first = kxbench::WallSeconds() - t;
    // The operator's next pre-listens reuse it.
    const kxbench::TPair pair = kxbench::Alternate(
        15, false,
        [&] {
            if (!ShowPrelisten(tone, false, psrcNone)) kxbench::Fail("the pre-listen window did not play");
        },
        bareEngine);
    ClosePrelisten();
    QCoreApplication::processEvents();
    TAudioInit::FreeMixerChannel();
    if (BASS_SetDevice(DWORD(dev))) BASS_Free();
    BASS_SetDevice(0);
    BASS_Free();
    kxbench::Print("prelisten_start", pair.ours * 1000, pair.ref * 1000, "ms",
                   "opening and playing the same file with a bare engine");
    kxbench::Print(
        "prelisten_first_start", first * 1000, firstRef * 1000, "ms",
        "making and showing a bare QWidget and opening and playing the same file with a bare engine, "
        "the first time");
    return 0;
}
