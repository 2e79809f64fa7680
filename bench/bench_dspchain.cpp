// The DSP chain frame's work: a chain of LADSPA "hpf" then LV2 "MDA
// Overdrive" rendered over 60 s through the main mix, against applyplugin
// followed by lv2apply on the same file; and a whole 10-item chain started
// on the main thread (StartAllDSPs), against starting the same plugins
// plainly: the LADSPA filter opened with dlopen, instantiated and activated,
// the LV2 plugin instantiated and activated through lilv (its world loaded
// beforehand), the two built-in effects set on a stream.
#include "bench/kx_bench.h"

#include "audio/audio_init.h"
#include "audio/ov_plugins.h"
#include "dialogs/ov_dspchain.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <ladspa.h>
#include <lilv/lilv.h>
#include <vector>

namespace {

// This URI names the LV2 plugin everywhere: as the chain item's path, in the lilv lookup and on
// lv2apply's command line.
constexpr const char* kOverdrive = "http://drobilla.net/plugins/mda/Overdrive";

// Wall time of one command in seconds, so process start-up and the tool's own file reading and
// writing count. A tool that does not start, runs over ten minutes, crashes or exits non-zero
// gives -1, which callers test with < 0.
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
    // The clock starts before the file is opened, as the tools' times include opening theirs.
    QElapsedTimer t;
    t.start();
    const QByteArray p = path.toUtf8();
    const HSTREAM s =
        BASS_StreamCreateFile(FALSE, p.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!s) return -1;
    // Counted in single float samples over both channels: 60 s of 48 kHz stereo is 5,760,000.
    const size_t total = size_t(BASS_ChannelGetLength(s, BASS_POS_BYTE) / sizeof(float));
    // With the autofree flag the mixer frees the source at its end, so it is not freed here.
    BASS_Mixer_StreamAddChannel(kx::TAudioInit::MusicMixer(), s, BASS_STREAM_AUTOFREE);
    std::vector<float> buf(8192);
    got = 0;
    while (got < total) {
        // The last request shrinks to what is left: 5,760,000 samples make 703 full blocks of 8192
        // and one of 1024.
        const DWORD want = DWORD(std::min(total - got, buf.size()) * sizeof(float));
        const DWORD r = BASS_ChannelGetData(kx::TAudioInit::MainMix(), buf.data(), want | BASS_DATA_FLOAT);
        // An error or an empty read ends the loop early. The time alone would not show that, so
        // the caller checks got.
        if (r == DWORD(-1) || r == 0) break;
        got += r / sizeof(float);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// The form of path depends on type: "file:label" for a LADSPA plugin (ptDSP), a URI for an LV2 one
// (ptVST).
kx::TDSPItemC& AddPlugin(kx::TDSPItemsC& chain, kx::TPluginType type, const QString& path) {
    kx::TDSPItemC& item = chain.Add();
    item.T = kx::dspPlugin;
    item.PluginType = type;
    item.PluginPath = path;
    item.State = kx::psActive;
    return item;
}

// Starts ladspa hpf and lv2 Overdrive instances plainly, with the two
// built-in effects: ms, -1 when one did not start.
double PlainStartMs(LilvWorld* world, int ladspaCount, int lv2Count) {
    // Everything started is kept in these lists, so that it can be torn down after the clock has
    // stopped.
    std::vector<void*> libs;
    std::vector<std::pair<const LADSPA_Descriptor*, LADSPA_Handle>> ladspa;
    std::vector<LilvInstance*> lv2;
    bool ok = true;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < ladspaCount && ok; ++i) {
        // Opening a library that is already loaded only raises its reference count, so each
        // successful open is stored and gets its own dlclose.
        void* so = dlopen("/usr/lib/ladspa/filter.so", RTLD_NOW);
        const auto fn =
            so ? reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(so, "ladspa_descriptor")) : nullptr;
        const LADSPA_Descriptor* d = nullptr;
        // The condition does the work: it walks the descriptors by index until the label is hpf or
        // the library returns null. Without a library or a match d ends null, and so does the
        // handle.
        for (unsigned long k = 0; fn && (d = fn(k)) && std::strcmp(d->Label, "hpf") != 0; ++k) {
        }
        LADSPA_Handle h = d ? d->instantiate(d, 48000) : nullptr;
        if (h && d->activate) d->activate(h);
        if (so) libs.push_back(so);
        if (h) ladspa.push_back({d, h});
        // A failure stops this loop and skips the LV2 loop and the effects, but what was already
        // started is still released below.
        ok = h != nullptr;
    }
    LilvNode* uri = lilv_new_uri(world, kOverdrive);
    // The plugin belongs to the world and is not freed here, unlike the URI node. It is null when
    // the world does not hold that URI.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    for (int i = 0; i < lv2Count && ok; ++i) {
        LilvInstance* inst = plugin ? lilv_plugin_instantiate(plugin, 48000, nullptr) : nullptr;
        if (inst) {
            lilv_instance_activate(inst);
            lv2.push_back(inst);
        }
        ok = inst != nullptr;
    }
    // The stream only carries the two effects; nothing is read from it.
    const HSTREAM s =
        BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_DUMMY, nullptr);
    ok =
        ok && BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, 1) && BASS_ChannelSetFX(s, BASS_FX_BFX_COMPRESSOR2, 2);
    // Taken before the teardown, so that only starting is measured.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    BASS_StreamFree(s);
    for (LilvInstance* inst : lv2) {
        lilv_instance_deactivate(inst);
        lilv_instance_free(inst);
    }
    lilv_node_free(uri);
    for (auto& [d, h] : ladspa) {
        if (d->deactivate) d->deactivate(h);
        d->cleanup(h);
    }
    // Libraries are closed last, because the descriptors and the cleanup code called above live
    // inside them.
    for (void* so : libs)
        dlclose(so);
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kx::InitSettingsModule({dir.filePath("prog"), "player", dir.filePath("xdg"), dir.filePath("all")});
    // Device 0 plays nothing; RenderMain pulls the mix itself, so rendering is not held to real
    // time.
    if (!BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr)) kxbench::Fail("no sound layer");
    kx::TAudioInit::AudioInit(kx::TAudioInitConfig{});
    kx::TAudioInit::InitMixerChannel();
    const QString plugins = dir.filePath("Plugins");
    QDir().mkpath(plugins);
    if (!QFile::link("/usr/lib/ladspa/filter.so", plugins + "/filter.so"))
        kxbench::Fail("no LADSPA filter.so");
    kx::SystemIni().AllowWinampPlugins = true;
    kx::SystemIni().AllowVstPlugins = true;
    // LV2 plugins go through the VST settings here: the folder is the LV2 one, and Overdrive is
    // added as ptVST.
    kx::SystemIni().VSTFolder = QStringList{"/usr/lib/lv2/"};
    kx::InitPluginModule(kx::SystemIni(), kx::DataFolder(), plugins, "Are you sure?");

    // ---- 60 s through hpf then Overdrive
    const QString mono = dir.filePath("mono.wav"), stereo = dir.filePath("stereo.wav");
    // applyplugin reads the mono file; remix 1 1 copies that channel to both sides for the main
    // mix.
    if (TimeTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", mono, "synth", "60", "pinknoise", "vol",
                         "0.5"}) < 0 ||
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
    // A null H means the plugin is not running, and the render would then time a mix without it.
    if (!chain[0].H || !chain[1].H) kxbench::Fail("the chain did not start");
    size_t got = 0;
    const double oursRender = RenderMain(stereo, got);
    // Up to 1% may be missing: at least 5,702,400 of the 5,760,000 samples must arrive.
    if (oursRender < 0 || got < size_t(60 * 48000 * 2) * 99 / 100)
        kxbench::Fail("the chain rendered too little");
    const QString hpf = dir.filePath("hpf.wav"), hpf2 = dir.filePath("hpf2.wav"),
                  out = dir.filePath("out.wav");
    const double refHpf = TimeTool("applyplugin", {mono, hpf, "/usr/lib/ladspa/filter.so", "hpf", "440"});
    // This conversion to stereo for lv2apply is left out of the reference time, which sums the two
    // plugin tools only.
    if (refHpf < 0 || TimeTool("sox", {hpf, hpf2, "remix", "1", "1"}) < 0)
        kxbench::Fail("applyplugin failed");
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
    // Four items are there already, so even positions 4, 6 and 8 get hpf and odd ones 5, 7 and 9
    // Overdrive: four of each, plus the two built-in effects.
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
    // Counted from the chain, so that the plain start follows any change to its make-up.
    int ladspaCount = 0, lv2Count = 0;
    for (const kx::TDSPItemC& item : chain)
        if (item.T() == kx::dspPlugin) ++(item.PluginType() == kx::ptDSP ? ladspaCount : lv2Count);
    // One world serves all seven plain runs and must outlive them, since their plugins belong to
    // it.
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    std::vector<double> plain;
    for (int r = 0; r < 7; ++r)
        plain.push_back(PlainStartMs(world, ladspaCount, lv2Count));
    lilv_world_free(world);
    // A single failed run voids the figure, as its -1 would pull the median down.
    if (std::count(plain.begin(), plain.end(), -1.0) > 0) kxbench::Fail("a plain plugin did not start");
    kxbench::Print(
        "start_all_dsps", kxbench::Median(runs), kxbench::Median(plain), "ms",
        "the same LADSPA and LV2 plugins started plainly (dlopen and instantiate; lilv instantiate, "
        "its world loaded beforehand) and the two built-in effects set on a stream");
    // Teardown runs against the order of set-up: chain items, plugin module, mixer, then the sound
    // layer.
    for (int i = 0; i < chain.Count(); ++i)
        ours.StopDSP(i);
    kx::DonePluginModule();
    kx::TAudioInit::FreeMixerChannel();
    BASS_Free();
    return 0;
}
