/*
 * Builds the decoding graph and keeps its handles in one process-wide TGraph. Microphone sound
 * runs through MicMixer and its splitter into MainMix, where the MusicMixer joins it; a DSP
 * callback passes the blocks through DspStream. AudioInit has to store the configuration before
 * InitMixerChannel reads it, and FreeMixerChannel clears the handles again. The live inputs sit in
 * three slots of their own, apart from the graph.
 */
#include "audio/audio_init.h"

#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "toolkit/kx_datetime.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <mutex>

namespace kx {

namespace {

struct TGraph {
    std::mutex ConfigLock; // Config is written on the main thread, read anywhere through Config()
    TAudioInitConfig Config;
    HSTREAM MainMix = 0, MusicMixer = 0, MicMixer = 0, MicSplit = 0, DspStream = 0;
    HDSP MainDsp = 0;
    DWORD MainDspChan = 0;
    HFX LPF = 0, HPF = 0;
};
// Made on first use, so it does not depend on the order in which other files' statics are
// initialised.
TGraph& Graph() {
    static TGraph g;
    return g;
}
std::atomic<int64_t> GLastMixTick{0};
std::atomic<int64_t> GMainMixCreated{0};

void MainDspProc(HDSP, DWORD, void* buffer, DWORD length, void*) {
    GLastMixTick.store(GetTicks64());
    // DspStream is a dummy stream: reading from it with the mix's own buffer runs the effects set
    // on it over that data in place.
    if (Graph().DspStream) BASS_ChannelGetData(Graph().DspStream, buffer, length);
}

// BASS_FXSetParameters takes an untyped pointer, so the order and types of these fields must stay
// as the effect reads them.
struct TFilterParams {
    int lFilter;
    float fCenter, fGain, fBandwidth, fQ, fS;
    int lChannel;
};
struct TLowPassParams {
    float fResonance, fCutOffFreq;
    int lChannel;
};

} // namespace

void CheckBassError() {
    // BASS keeps the code of the latest call on the current thread, so this must directly follow
    // the call being checked.
    const int code = BASS_ErrorGetCode();
    if (code != 0 && code != BASS_ERROR_ALREADY) throw EAudioException::CreateEC(code);
}

void CheckAsioError() {
    const int code = BASS_ASIO_ErrorGetCode();
    if (code != 0 && code != BASS_ERROR_ALREADY) throw EAudioException::CreateEC(code);
}

QString GetOutputName(int index) {
    static const char* const names[] = {"Main", "Monitor", "Prelisten", "Jingles", "Cart", "Aux1", "Aux2"};
    if (index >= 0 && index < 7) return QString::fromLatin1(names[index]);
    return QStringLiteral("Device %1").arg(index);
}

int64_t GetLastMixTick() {
    return GLastMixTick.load();
}

int64_t GetMainMixCreatedTick() {
    return GMainMixCreated.load();
}

// ---- TAudioInit -------------------------------------------------------------------
void TAudioInit::AudioInit(const TAudioInitConfig& config) {
    {
        std::lock_guard lock(Graph().ConfigLock);
        Graph().Config = config;
    }
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, config.LogVolumeCurve ? 1 : 0);
    BASS_SetConfig(BASS_CONFIG_ASYNCFILE_BUFFER, 131072);
    BASS_SetConfig(BASS_CONFIG_UNICODE, 0);
    // Makes BASS hand DSP callbacks float data, which is how they read their buffers.
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_MF_VIDEO, 0);
}

TAudioInitConfig TAudioInit::Config() {
    std::lock_guard lock(Graph().ConfigLock);
    return Graph().Config;
}

void TAudioInit::InitMixerChannel() {
    TGraph& g = Graph();
    // Device 0 makes no sound. The mixers only decode, so they need no real device.
    BASS_SetDevice(0);
    const DWORD freq = DWORD(g.Config.MixerFreq);
    const DWORD dec = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    g.MainMix = BASS_Mixer_StreamCreate(freq, 2, dec);
    GMainMixCreated.store(g.MainMix ? GetTicks64() : 0);
    // A nonstop mixer goes on delivering silence when it has no sources, instead of stalling.
    const DWORD musicFlags = g.Config.ProduceSilence ? dec | BASS_MIXER_NONSTOP : dec;
    g.MusicMixer = BASS_Mixer_StreamCreate(freq, 2, musicFlags);
    g.MicMixer = BASS_Mixer_StreamCreate(freq, 2, dec);
    // The splitter lets MainMix read the microphone while others can read the same data. Muting
    // acts on the splitter alone and leaves MicMixer's own signal as it is.
    g.MicSplit = BASS_Split_StreamCreate(g.MicMixer, BASS_STREAM_DECODE, nullptr);
    if (g.Config.MicLocalMute) BASS_ChannelSetAttribute(g.MicSplit, BASS_ATTRIB_VOL, 0);
    BASS_Mixer_StreamAddChannel(g.MainMix, g.MicSplit, 0);
    BASS_Mixer_StreamAddChannel(g.MainMix, g.MusicMixer, 0);
    g.DspStream = BASS_StreamCreate(freq, 2, musicFlags, STREAMPROC_DUMMY, nullptr);
    AssignMainDSP();
    GLastMixTick.store(GetTicks64());
    // Handles left from an earlier mix would make AddLPF and AddHPF reuse effects that went with
    // it.
    g.LPF = 0;
    AddLPF();
    g.HPF = 0;
    AddHPF();
}

void TAudioInit::UpdateMixerChannelFlags() {
    // The mask limits the change to this one flag, and the running mixer is kept.
    BASS_ChannelFlags(Graph().MusicMixer, Graph().Config.ProduceSilence ? DWORD(BASS_MIXER_NONSTOP) : DWORD(0),
                      BASS_MIXER_NONSTOP);
}

void TAudioInit::FreeMixerChannel() {
    TGraph& g = Graph();
    for (HSTREAM* h : {&g.MainMix, &g.DspStream, &g.MicMixer, &g.MusicMixer}) {
        if (*h) BASS_StreamFree(*h);
        *h = 0;
    }
    // MicSplit gets no free call of its own, being a splitter of the MicMixer freed above. DSP and
    // effect handles likewise go with their streams and are only forgotten.
    g.MicSplit = 0;
    GMainMixCreated.store(0);
    g.MainDsp = 0;
    g.MainDspChan = 0;
    g.LPF = g.HPF = 0;
}

void TAudioInit::AssignMainDSP() {
    TGraph& g = Graph();
    // Removed from the remembered channel, because the setting that picks the channel may have
    // changed since. With separate DSP only the music is processed and the microphone bypasses it.
    if (g.MainDsp) BASS_ChannelRemoveDSP(g.MainDspChan, g.MainDsp);
    g.MainDspChan = g.Config.SeparateMicAndMusicDSP ? g.MusicMixer : g.MainMix;
    g.MainDsp = BASS_ChannelSetDSP(g.MainDspChan, MainDspProc, nullptr, 2);
}

// The handle is not kept, so the DSP stays until the channel is freed, and a second call on the
// same channel would process it twice.
void TAudioInit::ApplyMainDSP(DWORD chan) {
    BASS_ChannelSetDSP(chan, MainDspProc, nullptr, 2);
}

void TAudioInit::AddHPF() {
    TGraph& g = Graph();
    if (!g.Config.UseHPF) {
        if (g.HPF) BASS_ChannelRemoveFX(g.MainMix, g.HPF);
        g.HPF = 0;
        return;
    }
    // An existing effect is reused, so a new cut-off only updates its parameters. BASS runs higher
    // priorities first: at 1000 the filter comes before the main DSP at 2 on the same mix.
    if (!g.HPF) g.HPF = BASS_ChannelSetFX(g.MainMix, 0x10013, 1000);
    if (!g.HPF) return; // not offered by the sound layer: unfiltered
    const TFilterParams p{1, float(g.Config.HPFCutOffFreq), 0, 2.0f, 0, 0, -1};
    BASS_FXSetParameters(g.HPF, &p);
}

void TAudioInit::AddLPF() {
    TGraph& g = Graph();
    if (!g.Config.UseLPF) {
        if (g.LPF) BASS_ChannelRemoveFX(g.MainMix, g.LPF);
        g.LPF = 0;
        return;
    }
    if (!g.LPF) g.LPF = BASS_ChannelSetFX(g.MainMix, 0x10006, 1000);
    if (!g.LPF) return;
    const TLowPassParams p{1.0f, float(g.Config.LPFCutOffFreq), -1};
    BASS_FXSetParameters(g.LPF, &p);
}

QString TAudioInit::GetDialogFilter(const QStringList& extensions) {
    QString desc, pattern;
    for (const QString& e : extensions) {
        desc += e + '/';
        pattern += "*." + e + ';';
    }
    // Drops the last separators. An empty list has none to drop and gives just "|".
    desc.chop(1);
    pattern.chop(1);
    return desc + '|' + pattern;
}

namespace {
QStringList& PluginList() {
    static QStringList l;
    return l;
}
} // namespace

void TAudioInit::EnumPlugins(const QString&) {
    QStringList& list = PluginList();
    list.clear();
    void* it = nullptr;
    // The iterator must start as null. One demuxer may carry several comma-separated names, which
    // stay together as one entry.
    while (const AVInputFormat* f = av_demuxer_iterate(&it))
        list << QString::fromLatin1(f->name);
}

QStringList TAudioInit::Plugins() {
    return PluginList();
}

HSTREAM TAudioInit::MainMix() {
    return Graph().MainMix;
}
HSTREAM TAudioInit::MusicMixer() {
    return Graph().MusicMixer;
}
HSTREAM TAudioInit::MicMixer() {
    return Graph().MicMixer;
}
HSTREAM TAudioInit::MicSplit() {
    return Graph().MicSplit;
}
HSTREAM TAudioInit::DspStream() {
    return Graph().DspStream;
}

// ---- live inputs ------------------------------------------------------------------
namespace {
// No range check here: idx must be 0 to 2. Input does the check for its callers.
std::unique_ptr<TKxInput>& InputSlot(int idx) {
    static std::unique_ptr<TKxInput> inputs[3];
    return inputs[idx];
}
} // namespace

void TAudioInit::InitInput(std::unique_ptr<TKxInput>& input, int idx) {
    // An existing object is kept, so pointers handed out by Input stay valid until FreeInputs.
    if (!input) input = std::make_unique<TKxInput>();
    input->SetInputIdx(idx);
}

void TAudioInit::InitInputs() {
    for (int i = 0; i < 3; ++i)
        InitInput(InputSlot(i), i);
    // The microphone's amplifier from the start, not only after the
    // settings dialog: a source opened again starts at 0 dB.
    if (SettingsModuleReady() && InputSlot(0)) InputSlot(0)->SetAmp(SystemIni().MicPreamp);
}

TKxInput* TAudioInit::Input(int idx) {
    return idx >= 0 && idx < 3 ? InputSlot(idx).get() : nullptr;
}

void TAudioInit::FreeInputs() {
    for (int i = 0; i < 3; ++i)
        InputSlot(i).reset();
}

} // namespace kx
