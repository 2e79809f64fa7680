// The DSP chain frame's work: a chain of LADSPA "hpf" then LV2 "MDA
// Overdrive" rendered over 60 s through the main mix, against applyplugin
// followed by lv2apply on the same file; and a whole 10-item chain started
// on the main thread (StartAllDSPs), which has no reference.
#include "bench/kx_bench.h"

#include "audio/audio_init.h"
#include "audio/ov_plugins.h"
#include "dialogs/ov_dspchain.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_datafolder.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* kOverdrive = "http://drobilla.net/plugins/mda/Overdrive";

double TimeTool(const QString& program, const QStringList& args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

// Seconds to read the whole file through the music mixer and the main mix
// (where the main chain runs); frames read in got.
double RenderMain(const QString& path, size_t& got) {
    QElapsedTimer t;
    t.start();
    const QByteArray p = path.toUtf8();
    const HSTREAM s = BASS_StreamCreateFile(FALSE, p.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!s) return -1;
    const size_t total = size_t(BASS_ChannelGetLength(s, BASS_POS_BYTE) / sizeof(float));
    BASS_Mixer_StreamAddChannel(kx::TAudioInit::MusicMixer(), s, BASS_STREAM_AUTOFREE);
    std::vector<float> buf(8192);
    got = 0;
    while (got < total) {
        const DWORD want = DWORD(std::min(total - got, buf.size()) * sizeof(float));
        const DWORD r = BASS_ChannelGetData(kx::TAudioInit::MainMix(), buf.data(), want | BASS_DATA_FLOAT);
        if (r == DWORD(-1) || r == 0) break;
        got += r / sizeof(float);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

kx::TDSPItemC& AddPlugin(kx::TDSPItemsC& chain, kx::TPluginType type, const QString& path) {
    kx::TDSPItemC& item = chain.Add();
    item.T = kx::dspPlugin;
    item.PluginType = type;
    item.PluginPath = path;
    item.State = kx::psActive;
    return item;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kx::InitSettingsModule({dir.filePath("prog"), "player", dir.filePath("xdg"), dir.filePath("all")});
    if (!BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr)) kxbench::Fail("no sound layer");
    kx::TAudioInit::AudioInit(kx::TAudioInitConfig{});
    kx::TAudioInit::InitMixerChannel();
    const QString plugins = dir.filePath("Plugins");
    QDir().mkpath(plugins);
    if (!QFile::link("/usr/lib/ladspa/filter.so", plugins + "/filter.so")) kxbench::Fail("no LADSPA filter.so");
    kx::SystemIni().AllowWinampPlugins = true;
    kx::SystemIni().AllowVstPlugins = true;
    kx::SystemIni().VSTFolder = QStringList{"/usr/lib/lv2/"};
    kx::InitPluginModule(kx::SystemIni(), kx::DataFolder(), plugins, "Are you sure?");

    // ---- 60 s through hpf then Overdrive
    const QString mono = dir.filePath("mono.wav"), stereo = dir.filePath("stereo.wav");
    if (TimeTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", mono, "synth", "60", "pinknoise", "vol", "0.5"}) <
            0 ||
        TimeTool("sox", {mono, stereo, "remix", "1", "1"}) < 0)
        kxbench::Fail("sox could not make the input");
    kx::TDSPItemsC& chain = *kx::PlayerIni().DSPList;
    chain.Clear();
    AddPlugin(chain, kx::ptDSP, "filter.so:hpf");
    AddPlugin(chain, kx::ptVST, kOverdrive);
    kx::TDSPChain ours;
    ours.WorkChannel = kx::TAudioInit::DspStream();
    ours.SetDSPList(&chain);
    ours.StartAllDSPs();
    if (!chain[0].H || !chain[1].H) kxbench::Fail("the chain did not start");
    size_t got = 0;
    const double oursRender = RenderMain(stereo, got);
    if (oursRender < 0 || got < size_t(60 * 48000 * 2) * 99 / 100) kxbench::Fail("the chain rendered too little");
    const QString hpf = dir.filePath("hpf.wav"), hpf2 = dir.filePath("hpf2.wav"), out = dir.filePath("out.wav");
    const double refHpf = TimeTool("applyplugin", {mono, hpf, "/usr/lib/ladspa/filter.so", "hpf", "440"});
    if (refHpf < 0 || TimeTool("sox", {hpf, hpf2, "remix", "1", "1"}) < 0) kxbench::Fail("applyplugin failed");
    const double refOd = TimeTool("lv2apply", {"-i", hpf2, "-o", out, kOverdrive});
    if (refOd < 0) kxbench::Fail("lv2apply failed");
    kxbench::Print("dsp_chain_render", oursRender, refHpf + refOd, "s",
                   "applyplugin then lv2apply on the same 60 s file");

    // ---- a 10-item chain started at once
    for (int i = 0; i < 2; ++i) {
        kx::TDSPItemC& item = chain.Add();
        item.T = kx::dspIntegrated;
        item.IntDSPKind = i == 0 ? kx::dspEqualizer : kx::dspCompressor;
        item.State = kx::psActive;
    }
    while (chain.Count() < 10)
        AddPlugin(chain, chain.Count() % 2 ? kx::ptVST : kx::ptDSP,
                  chain.Count() % 2 ? QString::fromLatin1(kOverdrive) : QStringLiteral("filter.so:hpf"));
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
        QElapsedTimer t;
        t.start();
        ours.StartAllDSPs();
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    for (const kx::TDSPItemC& item : chain)
        if (item.T() == kx::dspPlugin && !item.H) kxbench::Fail("an item of the 10-item chain did not start");
    std::sort(runs.begin(), runs.end());
    kxbench::Print("start_all_dsps", runs[runs.size() / 2], -1, "ms", "none");
    for (int i = 0; i < chain.Count(); ++i)
        ours.StopDSP(i);
    kx::DonePluginModule();
    kx::TAudioInit::FreeMixerChannel();
    BASS_Free();
    return 0;
}
