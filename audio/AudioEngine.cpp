#include "audio/AudioEngine.h"

#include "audio/audio_dtmfgen.h"
#include "audio/audio_synclink.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include "toolkit/kx_datetime.h"
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <typeinfo>
#include <utility>

namespace kx {

namespace {

struct TGraph {
    TAudioInitConfig Config;
    HSTREAM MainMix = 0, MusicMixer = 0, MicMixer = 0, MicSplit = 0, DspStream = 0;
    HDSP MainDsp = 0;
    DWORD MainDspChan = 0;
    HFX LPF = 0, HPF = 0;
    int FilterError = 0;
};
TGraph& Graph() {
    static TGraph g;
    return g;
}
std::atomic<int64_t> GLastMixTick{0};

void MainDspProc(HDSP, DWORD, void* buffer, DWORD length, void*) {
    GLastMixTick.store(GetTicks64());
    if (Graph().DspStream) BASS_ChannelGetData(Graph().DspStream, buffer, length);
}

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

// ---- TAudioInit -------------------------------------------------------------------
void TAudioInit::AudioInit(const TAudioInitConfig& config) {
    Graph().Config = config;
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, config.LogVolumeCurve ? 1 : 0);
    BASS_SetConfig(BASS_CONFIG_ASYNCFILE_BUFFER, 131072);
    BASS_SetConfig(BASS_CONFIG_UNICODE, 0);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_MF_VIDEO, 0);
}

const TAudioInitConfig& TAudioInit::Config() {
    return Graph().Config;
}

void TAudioInit::InitMixerChannel() {
    TGraph& g = Graph();
    BASS_SetDevice(0);
    const DWORD freq = DWORD(g.Config.MixerFreq);
    const DWORD dec = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    g.MainMix = BASS_Mixer_StreamCreate(freq, 2, dec);
    const DWORD musicFlags = g.Config.ProduceSilence ? dec | BASS_MIXER_NONSTOP : dec;
    g.MusicMixer = BASS_Mixer_StreamCreate(freq, 2, musicFlags);
    g.MicMixer = BASS_Mixer_StreamCreate(freq, 2, dec);
    g.MicSplit = BASS_Split_StreamCreate(g.MicMixer, BASS_STREAM_DECODE, nullptr);
    if (g.Config.MicLocalMute) BASS_ChannelSetAttribute(g.MicSplit, BASS_ATTRIB_VOL, 0);
    BASS_Mixer_StreamAddChannel(g.MainMix, g.MicSplit, 0);
    BASS_Mixer_StreamAddChannel(g.MainMix, g.MusicMixer, 0);
    g.DspStream = BASS_StreamCreate(freq, 2, musicFlags, STREAMPROC_DUMMY, nullptr);
    AssignMainDSP();
    GLastMixTick.store(GetTicks64());
    g.LPF = 0;
    AddLPF();
    g.HPF = 0;
    AddHPF();
}

void TAudioInit::UpdateMixerChannelFlags() {
    BASS_ChannelFlags(Graph().MusicMixer, Graph().Config.ProduceSilence ? BASS_MIXER_NONSTOP : 0,
                      BASS_MIXER_NONSTOP);
}

void TAudioInit::FreeMixerChannel() {
    TGraph& g = Graph();
    for (HSTREAM* h : {&g.MainMix, &g.DspStream, &g.MicMixer, &g.MusicMixer}) {
        if (*h) BASS_StreamFree(*h);
        *h = 0;
    }
    g.MicSplit = 0;
    g.MainDsp = 0;
    g.MainDspChan = 0;
    g.LPF = g.HPF = 0;
}

void TAudioInit::AssignMainDSP() {
    TGraph& g = Graph();
    if (g.MainDsp) BASS_ChannelRemoveDSP(g.MainDspChan, g.MainDsp);
    g.MainDspChan = g.Config.SeparateMicAndMusicDSP ? g.MusicMixer : g.MainMix;
    g.MainDsp = BASS_ChannelSetDSP(g.MainDspChan, MainDspProc, nullptr, 2);
}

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
    if (!g.HPF) g.HPF = BASS_ChannelSetFX(g.MainMix, 0x10013, 1000);
    if (!g.HPF) {
        g.FilterError = BASS_ErrorGetCode(); // not offered by the sound layer: unfiltered
        return;
    }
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
    if (!g.LPF) {
        g.FilterError = BASS_ErrorGetCode();
        return;
    }
    const TLowPassParams p{1.0f, float(g.Config.LPFCutOffFreq), -1};
    BASS_FXSetParameters(g.LPF, &p);
}

int TAudioInit::LastFilterError() {
    return Graph().FilterError;
}

QString TAudioInit::GetDialogFilter(const QStringList& extensions) {
    QString desc, pattern;
    for (const QString& e : extensions) {
        desc += e + '/';
        pattern += "*." + e + ';';
    }
    desc.chop(1);
    pattern.chop(1);
    return desc + '|' + pattern;
}

// ---- outputs ------------------------------------------------------------------------
namespace {
struct TOutputs {
    std::vector<TOutputSpec> Specs;
    std::vector<HSTREAM> Streams; // guarded by Lock
    // ALSA: the negated split of the mix feeding the output's mixer; JACK:
    // the volume effect on the output's split
    std::vector<int64_t> Extra;
    std::vector<int> Errors;
    std::shared_mutex Lock;
};
TOutputs& Out() {
    static TOutputs o;
    return o;
}
void ResizeTables() {
    TOutputs& o = Out();
    {
        std::unique_lock lock(o.Lock);
        o.Streams.resize(o.Specs.size(), 0);
    }
    o.Errors.resize(o.Specs.size(), 0);
    o.Extra.resize(o.Specs.size(), 0);
}

// The output table entry of output `user`, read for the device's thread.
DWORD ReadOutput(void* buffer, DWORD length, void* user) {
    std::shared_lock lock(Out().Lock);
    const size_t i = size_t(reinterpret_cast<intptr_t>(user));
    if (i >= Out().Streams.size() || !Out().Streams[i]) return 0;
    const DWORD got = BASS_ChannelGetData(Out().Streams[i], buffer, length);
    return got == DWORD(-1) ? 0 : got;
}

// The direct method's device thread: nothing may unwind into it.
DWORD WasapiOutputProc(void* buffer, DWORD length, void* user) {
    try {
        return ReadOutput(buffer, length, user);
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("WASAPIProc_O exception. B=%1, L=%2, U=%3, R=%4. Msg: %5 [%6]")
                        .arg(quintptr(buffer))
                        .arg(length)
                        .arg(intptr_t(user))
                        .arg(0)
                        .arg(QString::fromUtf8(e.what()), QStringLiteral("std::exception")));
        return 0;
    }
}

DWORD AsioOutputProc(BOOL, DWORD, void* buffer, DWORD length, void* user) {
    return ReadOutput(buffer, length, user);
}

void WasapiNotify(DWORD notify, DWORD device, void*);
void AsioNotify(DWORD notify, void*);
} // namespace

void TAudioInit::SetOutputs(const std::vector<TOutputSpec>& outputs) {
    Out().Specs = outputs;
    ResizeTables();
}

std::vector<TOutputSpec> TAudioInit::Outputs() {
    return Out().Specs;
}

HSTREAM TAudioInit::OutputStream(int i) {
    std::shared_lock lock(Out().Lock);
    return i >= 0 && size_t(i) < Out().Streams.size() ? Out().Streams[size_t(i)] : 0;
}

int TAudioInit::OutputError(int i) {
    return i >= 0 && size_t(i) < Out().Errors.size() ? Out().Errors[size_t(i)] : 0;
}

void TAudioInit::InitAllOutputs(int nOutput) {
    BASS_Init(0, DWORD(Graph().Config.MixerFreq), 0, nullptr, nullptr); // "already" is harmless
    ResizeTables();
    for (int i = 0; i < int(Out().Specs.size()); ++i) {
        if (nOutput != -1 && nOutput != i) continue;
        const TOutputSpec& o = Out().Specs[size_t(i)];
        if (o.DevType != 0) continue;
        FreeOutput(i);
        Out().Errors[size_t(i)] = 0; // an output left closed (off, or no sound) has no error
        if (o.Method != -1 && (o.Method != 0 || o.DeviceIdx != 0)) InitOutput(i, 0);
    }
    BASS_SetDevice(0);
}

void TAudioInit::InitOutput(int i, HSTREAM mixer) {
    if (i < 0 || size_t(i) >= Out().Specs.size()) return;
    TOutputSpec& o = Out().Specs[size_t(i)];
    o.PrvMethod = o.Method;
    o.PrvDeviceIdx = o.DeviceIdx;
    o.PrvChan1 = o.Chan1;
    o.PrvChan2 = o.Chan2;
    if (!mixer) mixer = Graph().MainMix;
    try {
        switch (o.Method) {
        case 0: {
            BASS_DEVICEINFO info{};
            if (!BASS_GetDeviceInfo(DWORD(o.DeviceIdx), &info)) CheckBassError();
            if (!(info.flags & BASS_DEVICE_INIT)) {
                BASS_Init(o.DeviceIdx, DWORD(o.SampleFreq), 0, nullptr, nullptr);
                CheckBassError();
            }
            BASS_SetDevice(DWORD(o.DeviceIdx));
            CheckBassError();
            BASS_SetConfig(BASS_CONFIG_BUFFER, DWORD(o.BufSize));
            if (o.DeviceIdx != 0) {
                const HSTREAM split = BASS_Split_StreamCreate(mixer, o.Speakers | BASS_SAMPLE_FLOAT, nullptr);
                CheckBassError();
                {
                    std::unique_lock lock(Out().Lock);
                    Out().Streams[size_t(i)] = split;
                }
                BASS_ChannelPlay(split, FALSE); // a new split: nothing to restart (a split cannot seek)
                CheckBassError();
                WatchDevices(); // a lost device comes back through DeviceLost
            }
            break;
        }
        case 1: { // the direct method, on ALSA
            BASS_SetDevice(0);
            BASS_WASAPI_DEVICEINFO wi{};
            if (!BASS_WASAPI_GetDeviceInfo(DWORD(o.DeviceIdx), &wi)) CheckBassError();
            if (wi.flags & BASS_DEVICE_INPUT) throw EAudioException::CreateEC(-2);
            DWORD flags = BASS_WASAPI_AUTOFORMAT;
            if (o.EventDriven && !(wi.flags & BASS_DEVICE_LOOPBACK)) flags |= BASS_WASAPI_EVENT;
            if (o.Exclusive) flags |= BASS_WASAPI_EXCLUSIVE;
            if (!(wi.flags & BASS_DEVICE_INIT)) {
                void* user = reinterpret_cast<void*>(intptr_t(i));
                const float buffer = float(o.BufSize) / 1000.0f;
                if (!BASS_WASAPI_Init(o.DeviceIdx, DWORD(o.SampleFreq), 2, flags, buffer, 0, WasapiOutputProc,
                                      user) &&
                    (flags & BASS_WASAPI_EXCLUSIVE)) {
                    ReportError(QStringLiteral("'%1' Unable to init device in exclusive mode, using shared.")
                                    .arg(GetOutputName(i)));
                    flags &= ~DWORD(BASS_WASAPI_EXCLUSIVE);
                    BASS_WASAPI_Init(o.DeviceIdx, DWORD(o.SampleFreq), 2, flags, buffer, 0, WasapiOutputProc,
                                     user);
                }
                CheckBassError();
            }
            BASS_WASAPI_SetDevice(DWORD(o.DeviceIdx));
            CheckBassError();
            BASS_WASAPI_GetDeviceInfo(DWORD(o.DeviceIdx), &wi);
            CheckBassError();
            const HSTREAM outMix =
                BASS_Mixer_StreamCreate(wi.mixfreq, wi.mixchans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            CheckBassError();
            {
                std::unique_lock lock(Out().Lock);
                Out().Streams[size_t(i)] = outMix;
            }
            const HSTREAM split =
                BASS_Split_StreamCreate(mixer, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
            CheckBassError();
            Out().Extra[size_t(i)] = -int64_t(split);
            {
                std::shared_lock lock(Out().Lock);
                BASS_Mixer_StreamAddChannel(Out().Streams[size_t(i)], split, o.Speakers);
            }
            CheckBassError();
            if (!BASS_WASAPI_IsStarted()) {
                BASS_WASAPI_Start();
                CheckBassError();
            }
            BASS_WASAPI_SetNotify(WasapiNotify, nullptr);
            break;
        }
        case 2: { // the channel method, on JACK
            if (!BASS_ASIO_SetDevice(DWORD(o.DeviceIdx))) {
                BASS_ASIO_Init(o.DeviceIdx, 0);
                CheckAsioError();
            }
            const DWORD first = DWORD(std::min(o.Chan1, o.Chan2)), second = DWORD(std::max(o.Chan1, o.Chan2));
            BASS_SetDevice(0);
            BASS_ASIO_SetDevice(DWORD(o.DeviceIdx));
            CheckAsioError();
            BASS_CHANNELINFO ci{};
            BASS_ChannelGetInfo(mixer, &ci);
            CheckBassError();
            if (BASS_ASIO_IsStarted()) BASS_ASIO_Stop();
            BASS_ASIO_SetRate(o.SampleFreq);
            CheckAsioError();
            void* user = reinterpret_cast<void*>(intptr_t(i));
            BASS_ASIO_ChannelEnable(FALSE, first, AsioOutputProc, user);
            CheckAsioError();
            if (second != first) {
                BASS_ASIO_ChannelJoin(FALSE, second, int(first));
                CheckAsioError();
            }
            BASS_ASIO_ChannelSetRate(FALSE, first, ci.freq);
            CheckAsioError();
            BASS_ASIO_ChannelSetFormat(FALSE, first, BASS_ASIO_FORMAT_FLOAT);
            CheckAsioError();
            BASS_ASIO_ChannelReset(FALSE, int(first), BASS_ASIO_RESET_PAUSE);
            CheckAsioError();
            const HSTREAM split =
                BASS_Split_StreamCreate(mixer, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
            CheckBassError();
            {
                std::unique_lock lock(Out().Lock);
                Out().Streams[size_t(i)] = split;
            }
            Out().Extra[size_t(i)] = int64_t(BASS_ChannelSetFX(split, BASS_FX_BFX_VOLUME, 1));
            CheckBassError();
            BASS_ASIO_SetNotify(AsioNotify, nullptr);
            BASS_ASIO_Start(0, 1);
            CheckAsioError();
            break;
        }
        default:
            throw EAudioException::CreateEC(BASS_ERROR_ILLPARAM);
        }
        Out().Errors[size_t(i)] = 0;
    } catch (const EAudioException& e) {
        Out().Errors[size_t(i)] = e.ErrCode;
    }
}

void TAudioInit::FreeOutput(int i) {
    if (i < 0 || size_t(i) >= Out().Specs.size()) return;
    const TOutputSpec& o = Out().Specs[size_t(i)];
    if (o.PrvMethod < 0 || o.PrvMethod > 2 || o.PrvDeviceIdx < 0) return;
    HSTREAM s = 0;
    {
        std::unique_lock lock(Out().Lock);
        std::swap(s, Out().Streams[size_t(i)]);
    }
    if (s) BASS_StreamFree(s);
    if (o.PrvMethod == 0 && o.PrvDeviceIdx != 0) {
        // the device stays open for other outputs on it; its stream is gone
        bool shared = false;
        for (size_t k = 0; k < Out().Specs.size(); ++k)
            shared |= int(k) != i && OutputStream(int(k)) && Out().Specs[k].PrvDeviceIdx == o.PrvDeviceIdx &&
                      Out().Specs[k].PrvMethod == 0;
        if (!shared && BASS_SetDevice(DWORD(o.PrvDeviceIdx))) BASS_Free();
        BASS_SetDevice(0);
    } else if (o.PrvMethod == 1) {
        const int64_t split = -std::exchange(Out().Extra[size_t(i)], 0);
        if (split > 0) BASS_StreamFree(HSTREAM(split));
        bool shared = false; // another output still plays through the device's procedure
        for (size_t k = 0; k < Out().Specs.size(); ++k)
            shared |= int(k) != i && OutputStream(int(k)) && Out().Specs[k].PrvDeviceIdx == o.PrvDeviceIdx &&
                      Out().Specs[k].PrvMethod == 1;
        if (!shared && BASS_WASAPI_SetDevice(DWORD(o.PrvDeviceIdx))) BASS_WASAPI_Free();
    } else if (o.PrvMethod == 2) {
        Out().Extra[size_t(i)] = 0; // went with the split
        if (BASS_ASIO_SetDevice(DWORD(o.PrvDeviceIdx))) {
            BASS_ASIO_Stop();
            if (o.PrvChan1 != -1)
                BASS_ASIO_ChannelReset(FALSE, o.PrvChan1, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN);
            if (o.PrvChan2 != -1)
                BASS_ASIO_ChannelReset(FALSE, o.PrvChan2, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN);
            BASS_ASIO_Start(0, 0); // the other outputs on the device go on
        }
    }
}

void TAudioInit::SetDeviceVolume(int idx, int vol) {
    std::shared_lock lock(Out().Lock);
    if (idx < 0 || size_t(idx) >= Out().Streams.size() || !Out().Streams[size_t(idx)]) return;
    const float value = float(vol) / 100.0f;
    const int64_t extra = Out().Extra[size_t(idx)];
    if (Out().Specs[size_t(idx)].PrvMethod == 0 || extra == 0)
        BASS_ChannelSetAttribute(Out().Streams[size_t(idx)], BASS_ATTRIB_VOL, value);
    else if (extra < 0) // ALSA: the split feeding the output's mixer
        BASS_ChannelSetAttribute(DWORD(-extra), BASS_ATTRIB_VOL, value);
    else { // JACK: the volume effect on the split
        const BASS_BFX_VOLUME p{0, value};
        BASS_FXSetParameters(HFX(extra), &p);
    }
}

void TAudioInit::UnloadBass() {
    for (int i = 0; i < int(Out().Specs.size()); ++i)
        FreeOutput(i);
    BASS_ASIO_Stop();
    BASS_ASIO_Free();
    BASS_SetDevice(0);
    BASS_Stop();
    BASS_Free();
}

void TAudioInit::DeviceLost(int outputIndex, const QString& deviceName, int delayMs) {
    QString text = QStringLiteral("Playback device disconnected (%1). Sound processing stopped. ")
                       .arg(GetOutputName(outputIndex));
    if (outputIndex == 0 || outputIndex == 1)
        text += QStringLiteral("Attempt to reinit device (%1).").arg(deviceName);
    ReportError(text);
    if (outputIndex == 0 || outputIndex == 1) {
        auto* t = new TReinitThread(outputIndex, delayMs); // frees itself when done
        t->FreeOnTerminate = true;
        t->Start();
    }
}

TReinitThread::TReinitThread(int idx, int delayMs) : TThread("ReinitThread"), FIdx(idx), FDelay(delayMs) {}

QString TReinitThread::Err() const {
    std::lock_guard lock(FErrLock);
    return FErr;
}

void TReinitThread::Execute() {
    std::this_thread::sleep_for(std::chrono::milliseconds(FDelay));
    const int idx = FIdx;
    // queued, not waited for: the main thread may itself be waiting for workers
    QueueInMainThread([idx] {
        try {
            TAudioInit::InitAllOutputs(idx);
            const int err = TAudioInit::OutputError(idx);
            if (err) throw EAudioException::CreateEC(err);
            if (AudioEngineHooks().OnReinit) AudioEngineHooks().OnReinit();
        } catch (const EAudioException& e) {
            ReportError(QStringLiteral("Unable to reinit device: %1").arg(QString::fromUtf8(e.what())));
        }
    });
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

// ---- hooks and settings ---------------------------------------------------------------
TAudioEngineHooks& AudioEngineHooks() {
    static TAudioEngineHooks hooks;
    return hooks;
}

TEngineSettings ReadEngineSettings() {
    TEngineSettings s;
    if (SettingsModuleReady()) {
        const TPlayerIni& pi = PlayerIni();
        s.SmoothSeek = pi.SmoothSeek;
        s.Threshold = pi.Threshold;
        s.ThresholdEnd = pi.ThresholdEnd;
        s.PrescanMP3 = pi.PrescanMP3;
        s.MusicAttForVT = pi.MusicAttForVT;
        s.MusicAttForVTFade = pi.MusicAttForVTFade;
        s.ReplayGainType = pi.ReplayGainType;
        s.ReplayGainPreampRG = pi.ReplayGainPreampRG;
        s.ReplayGainPreampNoRG = pi.ReplayGainPreampNoRG;
        s.NetBuffer = pi.NetBuffer;
        s.NetReadTimeout = pi.NetReadTimeout;
        s.StreamRestartAttempts = pi.StreamRestartAttempts;
        s.StreamRestartTimeoutMS = pi.StreamRestartTimeoutMS;
        s.DisableTitleSync = pi.DisableTitleSync;
    }
    return s;
}

double PreampFactor(TPreampData& p) {
    p.ReplayGain = std::clamp(p.ReplayGain, -100.0, 100.0);
    const double total = std::clamp(p.Gain + p.Mute + p.Mic + p.Add + p.ReplayGain + p.TagLevel, -60.0, 50.0);
    if (p.Mic > -50 && p.Gain > -31 && p.Mute > -50) return std::pow(10.0, total / 20.0);
    return 0.0;
}

namespace {
// A pause item: silence for as long as it is asked.
DWORD ZeroProc(HSTREAM, void* buffer, DWORD length, void*) {
    std::memset(buffer, 0, length);
    return length;
}
} // namespace

// ---- TAudioEngine ---------------------------------------------------------------
TAudioEngine::TAudioEngine(const QString& createSrc, IAudioEngineOwner* owner)
    : FStreamCreateSrc(createSrc), FOwner(owner) {
    if (!owner) throw EAudioException(QStringLiteral("Notification window for AudioEngine is not set!"));
    Settings = ReadEngineSettings();
    FPreAmp = std::make_unique<TPreampData>();
    AJPreamp = std::make_unique<TPreampData>();
    FAutoAmp = std::make_unique<TAutoAmp>(this);
    FTimer = std::make_unique<TTimer>(50, false);
    FTimer->OnTimer = [this] { TimerTick(); };
    FTimer->Start();
}

TAudioEngine::~TAudioEngine() {
    FTimer.reset();
    FSeekTimer.reset();
    BASS_SetDevice(DWORD(FDeviceIDX));
    FNetStream.reset();
    Stop();
    for (void* link : FSyncLinks)
        RemoveSyncLink(link);
    FAutoAmp.reset();
}

HSTREAM TAudioEngine::hMixer() const {
    return FMixer ? FMixer : TAudioInit::MusicMixer();
}

void TAudioEngine::SetRefT(const TPlaylistEntry* ref) {
    FRef_T = ref ? std::make_unique<TPlaylistEntry>(*ref) : nullptr;
}

float TAudioEngine::GetTimeLabels(int index) const {
    return (index >= 1 && index <= 3) ? FTimeLabels[index - 1] : 0.0f;
}

void TAudioEngine::SetTimeLabels(int index, float ms) {
    if (index >= 1 && index <= 3) FTimeLabels[index - 1] = ms < 0 ? 0.0f : ms;
}

void TAudioEngine::SetFadeOut(int ms) {
    SetTimeLabels(2, float(ms));
    SetFadeOutTime(ms);
}

int64_t TAudioEngine::RealSongLen() const {
    const double cut = std::max(0.0, FScanData.end_sec);
    return FSongLen - std::llround(cut * 1000.0);
}

void TAudioEngine::PreampDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* p = static_cast<TPreampData*>(user);
    const double f = PreampFactor(*p);
    if (f == 1.0) return;
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        s[i] = float(s[i] * f);
}

void TAudioEngine::AddToMixer(DWORD chan) {
    const DWORD flags = BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_DOWNMIX |
                        ((FOptions & eoKeepStream) ? 0 : BASS_STREAM_AUTOFREE);
    BASS_Mixer_StreamAddChannel(hMixer(), chan, flags);
}

void TAudioEngine::CreateChannel(const QString& fileName, const TPlaylistEntry* ref) {
    if (ref) FRef_T = std::make_unique<TPlaylistEntry>(*ref);
    BASS_SetDevice(DWORD(FDeviceIDX));
    FFileName = fileName;
    if (const int line = LineInIndex(fileName)) {
        FInput = TAudioInit::Input(line);
        FIsLineIn = FInput != nullptr;
    }
    const bool decode = FOptions & (eoUseMixer | eoForceDecode);
    const DWORD flags = decode ? BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT : FSpeakerPos;
    const bool video = IsVideoFile(fileName);
    if (Settings.ReplayGainType > 0 && FRef_T && !video && !IsLineInEntry(fileName)) {
        double gain = 0;
        FReplayGain = GetEntryReplayGain(*FRef_T, Settings.ReplayGainType, Settings.ReplayGainPreampRG, gain,
                                         Settings.ReplayGainPreampNoRG);
        FPreAmp->ReplayGain = gain;
    }
    if (FRef_T) FPreAmp->TagLevel = FRef_T->Level;

    // scan
    FScanData = TTrackScanData{};
    FScanData.PrescannedLength = -1;
    const QString ext = QFileInfo(fileName).suffix().toLower();
    // pseudo items and addresses are not files: nothing to scan
    const bool plainFile = !IsLineInEntry(fileName) && !IsURL(fileName) && !IsPauseEntry(fileName) &&
                           !IsSayTimeEntry(fileName) && !IsDtmfEntry(fileName) && !IsTtsEntry(fileName) &&
                           !IsTeaserEntry(fileName);
    if (!video && ext != "cda" && plainFile) {
        TTrackScanner scanner(Settings.Threshold, Settings.ThresholdEnd, FPreAmp->ReplayGain, FMixThreshold,
                              Settings.PrescanMP3);
        if (FRef_T && FRef_T->CueIn > 0) scanner.StartSec = FRef_T->CueIn / 1000.0;
        if (FRef_T && FRef_T->CueOut > 0) scanner.EndSec = FRef_T->CueOut / 1000.0;
        TTrackScanType type = 0;
        if (FOptions & eoMixPointDetect) type |= stMix;
        if ((FOptions & eoGapKiller) && (scanner.StartSec < 0 || scanner.EndSec < 0)) type |= stSilence;
        if (type)
            FScanData = scanner.Scan(fileName, type);
        else {
            FScanData.start_sec = std::max(0.0, scanner.StartSec);
            FScanData.end_sec = 0;
        }
    }
    FNetStartTime = uint32_t(GetTicks64());

    // open
    DWORD chan = 0;
    TStreamPositionsCallback cb;
    int hookErr = 0;
    if (AudioEngineHooks().OnCreateChannel &&
        AudioEngineHooks().OnCreateChannel(fileName, flags, chan, cb, hookErr)) {
        FChan = chan;
        FSongLen = 0;
        FAllowUnlimLen = true;
        if (cb) FOnPositionCallback = cb;
        if (hookErr) {
            FErrCode = hookErr;
            return;
        }
    } else if (FIsLineIn) {
        FChan = FInput->CreateChan(flags);
        if (!FChan) {
            // the input reported why; a failure is never left looking like success
            FErrCode = BASS_ErrorGetCode() ? BASS_ErrorGetCode() : BASS_ERROR_DEVICE;
            return;
        }
        FSongLen = ParseDurationParam(fileName);
    } else if (IsURL(fileName)) {
        FLastChanFlags = flags;
        FIsNetworkStream = true;
        StartNetStream(0);
        FSongLen = ParseDurationParam(fileName);
    } else if (IsPauseEntry(fileName)) {
        FChan = BASS_StreamCreate(44100, 2, flags & BASS_STREAM_DECODE, ZeroProc, nullptr);
        FSongLen = ParseDurationParam(fileName);
    } else if (IsSayTimeEntry(fileName)) {
        int err = 0;
        FChan = CreateTimeAnnouncementStream(fileName, err);
        if (err) {
            FErrCode = err;
            return;
        }
        const DWORD queued = FChan ? BASS_StreamPutData(FChan, nullptr, 0) : 0;
        FSongLen =
            queued == DWORD(-1)
                ? 0
                : std::max<int64_t>(0, std::llround(BASS_ChannelBytes2Seconds(FChan, queued) * 1000.0));
    } else if (IsDtmfEntry(fileName)) {
        FChan = CreateDtmfStream(fileName, flags & BASS_STREAM_DECODE);
        FSongLen = DtmfItemLength(fileName);
    } else if (!video || TAudioInit::Config().EnableVideo) {
        // a video item plays its sound track only: no picture is shown here
        if (IsTtsEntry(fileName)) {
            QString wav;
            RenderSpeechToFile(ExpandTtsText(fileName), GetTtsRate(fileName), wav);
            FFileName = wav;
            FPreAmp->TagLevel = -GetPeakLevelDB(wav);
        }
        const QByteArray name = FFileName.toUtf8();
        FChan = FFileName.isEmpty()
                    ? 0
                    : BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, flags | BASS_ASYNCFILE);
        if (!FChan && BASS_ErrorGetCode() == BASS_ERROR_FILEOPEN && QFileInfo::exists(FFileName)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            FChan = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, flags | BASS_ASYNCFILE);
        }
        if (!FChan) {
            FErrCode = FFileName.isEmpty() ? BASS_ERROR_FILEOPEN : BASS_ErrorGetCode();
            return;
        }
        const QWORD len = BASS_ChannelGetLength(FChan, BASS_POS_BYTE);
        FSongLen =
            len == QWORD(-1) ? 0 : int64_t(std::llround(BASS_ChannelBytes2Seconds(FChan, len) * 1000.0));
        if (FScanData.PrescannedLength > 0 && (FOptions & eoUseMixer))
            FSongLen = int64_t(
                std::llround(BASS_ChannelBytes2Seconds(FChan, QWORD(FScanData.PrescannedLength)) * 1000));
        if (FRef_T) FSongLen += FRef_T->AddSilence;
    } else {
        FErrCode = BASS_ERROR_FILEFORM; // video items are switched off
        return;
    }
    if (!FChan) {
        FErrCode = BASS_ErrorGetCode();
        return;
    }

    // overlays
    if (FChan) {
        try {
            ApplyBed();
            ApplyAutoIntro();
            ApplyVoiceover();
        } catch (const EAudioException& e) {
            ReportError(QString::fromUtf8(e.what()));
        }
    }

    // finishing
    if (!FChan) {
        FErrCode = BASS_ErrorGetCode();
        return;
    }
    int err = 0;
    if (FScanData.start_sec > 0 && !FIsLineIn && !FIsNetworkStream) {
        const QWORD cut = BASS_ChannelSeconds2Bytes(FChan, FScanData.start_sec);
        const QWORD pre = std::min<QWORD>(cut, BASS_ChannelSeconds2Bytes(FChan, 2.0));
        if (BASS_ChannelSetPosition(FChan, cut - pre, BASS_POS_BYTE) && pre > 0 && decode) {
            std::vector<char> drop(65536);
            QWORD left = pre;
            while (left > 0) {
                const DWORD got =
                    BASS_ChannelGetData(FChan, drop.data(), DWORD(std::min<QWORD>(left, drop.size())));
                if (got == DWORD(-1) || got == 0) break;
                left -= got;
            }
        }
    }
    FHPreAmp = BASS_ChannelSetDSP(FChan, PreampDsp, FPreAmp.get(), 48);
    if (FRef_T && FRef_T->AddSilence > 0 && decode) {
        try {
            ConvertToMixer();
            BASS_Mixer_ChannelRemove(FOrigChan);
            const HSTREAM silence = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                                      STREAMPROC_DUMMY, nullptr);
            (void)silence; // a dummy stream yields nothing: the delayed start below gives the silence
            const QWORD delay = BASS_ChannelSeconds2Bytes(FChan, FRef_T->AddSilence / 1000.0);
            BASS_Mixer_StreamAddChannelEx(FChan, FOrigChan, BASS_STREAM_AUTOFREE, delay, 0);
            if (silence) BASS_StreamFree(silence);
        } catch (const EAudioException&) {
        }
    }
    if (FOptions & eoUseMixer) {
        AddToMixer(FChan);
        err = BASS_ErrorGetCode();
    }
    FErrCode = err;
    FEngineState = esPause;
}

void TAudioEngine::ConvertToMixer() {
    if (FConvertedToMixer) return;
    BASS_CHANNELINFO info{};
    if (!FChan || !BASS_ChannelGetInfo(FChan, &info) || !(info.flags & BASS_STREAM_DECODE))
        throw EAudioException(QStringLiteral("Error: C_ToMixer failed. Code: %1").arg(BASS_ErrorGetCode()));
    const HSTREAM mix =
        BASS_Mixer_StreamCreate(info.freq, info.chans, (info.flags & 0x7273199) | BASS_MIXER_END);
    if (!mix)
        throw EAudioException(QStringLiteral("Error: C_ToMixer failed. Code: %1").arg(BASS_ErrorGetCode()));
    const bool wasInMixer = BASS_Mixer_ChannelGetMixer(FChan) != 0;
    if (wasInMixer) {
        BASS_Mixer_ChannelFlags(FChan, 0, BASS_STREAM_AUTOFREE);
        BASS_Mixer_ChannelRemove(FChan);
    }
    BASS_Mixer_StreamAddChannel(mix, FChan, BASS_STREAM_AUTOFREE);
    FOrigChan = FChan;
    FChan = mix;
    FConvertedToMixer = true;
    if (wasInMixer) AddToMixer(FChan);
}

void TAudioEngine::RemovePauseSyncs() {
    if (FPauseSync) BASS_Mixer_ChannelRemoveSync(FChan, FPauseSync);
    if (FPauseSync2) BASS_Mixer_ChannelRemoveSync(FChan, FPauseSync2);
    FPauseSync = FPauseSync2 = 0;
}

void TAudioEngine::Play() {
    if (FOptions & eoUseMixer) {
        RemovePauseSyncs();
        BASS_Mixer_ChannelFlags(FChan, 0, BASS_MIXER_CHAN_PAUSE);
    } else {
        BASS_ChannelPlay(FChan, FALSE);
    }
    FErrCode = BASS_ErrorGetCode();
    FEngineState = FErrCode == 0 ? esPlay : esStop;
    FLAG_MIX = FLAG_FADE = FLAG_VT = false;
}

void TAudioEngine::PauseSyncProc(HSYNC, DWORD channel, DWORD, void*) {
    BASS_Mixer_ChannelFlags(channel, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
}

void TAudioEngine::PauseEndSyncProc(HSYNC, DWORD channel, DWORD, void*) {
    BASS_Mixer_ChannelFlags(channel, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
    const QWORD len = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
    const QWORD half = BASS_ChannelSeconds2Bytes(channel, 0.5);
    BASS_ChannelSetPosition(channel, len > half ? len - half : 0, BASS_POS_BYTE);
}

void TAudioEngine::Pause(int fadeMs) {
    if (!(FOptions & eoUseMixer)) {
        BASS_ChannelPause(FChan);
    } else if (fadeMs < 1) {
        BASS_Mixer_ChannelFlags(FChan, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
    } else {
        const QWORD cur = BASS_Mixer_ChannelGetPosition(FChan, BASS_POS_BYTE);
        const QWORD len = BASS_ChannelGetLength(FChan, BASS_POS_BYTE);
        QWORD target = cur + BASS_ChannelSeconds2Bytes(FChan, fadeMs / 1000.0);
        if (len != QWORD(-1) && target > len) {
            const QWORD half = BASS_ChannelSeconds2Bytes(FChan, 0.5);
            target = std::max(cur, len > half ? len - half : 0);
        }
        RemovePauseSyncs();
        FPauseSync =
            BASS_Mixer_ChannelSetSync(FChan, BASS_SYNC_POS | BASS_SYNC_MIXTIME, target, PauseSyncProc, this);
        FPauseSync2 =
            BASS_Mixer_ChannelSetSync(FChan, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, PauseEndSyncProc, this);
        BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, 0, DWORD(fadeMs));
    }
    FEngineState = FChan ? esPause : esStop;
}

void TAudioEngine::Stop() {
    FStopFlag = true;
    FNetStream.reset(); // a connection still being made ends quietly
    BASS_SetDevice(DWORD(FDeviceIDX));
    RemovePauseSyncs();
    FEngineState = esStop;
    FadedOut = false;
    if (FAutoAmp) FAutoAmp->Delete();
    if (FChan) BASS_StreamFree(FChan);
    FreeVOChan();
    FreeAJChan();
    if (FConvertedToMixer && FOrigChan) BASS_StreamFree(FOrigChan);
    FChan = FOrigChan = 0;
    FConvertedToMixer = false;
    FSongLen = 0;
    if (AudioEngineHooks().OnStop) AudioEngineHooks().OnStop();
}

bool TAudioEngine::FadeIn(int ms, float slideTo) {
    ms = std::clamp(ms, 0, 60000);
    BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_VOL, 0.01f);
    const bool started = BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, slideTo / 100.0f, DWORD(ms));
    const bool running = started && BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL) && BASS_ErrorGetCode() == 0;
    if (!running) BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_VOL, slideTo / 100.0f);
    return running;
}

void TAudioEngine::FadeOut() {
    FadedOut = true;
    FStopFlag = true;
    RemovePauseSyncs();
    BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, 0, DWORD(FFadeOutTime));
}

void TAudioEngine::SetAttribute(TChanAttributes attrib, float value) {
    switch (attrib) {
    case caPan:
        BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_PAN, value / 100);
        break;
    case caTempo:
        BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_TEMPO, value);
        break;
    case caPitch:
        BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_TEMPO_PITCH, value);
        break;
    case caFreq:
        BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_TEMPO_FREQ, value);
        break;
    }
}

int TAudioEngine::Volume() const {
    float v = 0;
    if (!BASS_ChannelGetAttribute(FChan, BASS_ATTRIB_VOL, &v)) return -1;
    return int(std::lround(v * 100));
}

void TAudioEngine::SetVolume(int percent) {
    if (BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL))
        BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, percent / 100.0f, 0);
    BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_VOL, percent / 100.0f);
}

void TAudioEngine::SetSpeakerPos(DWORD flags) {
    FSpeakerPos = flags;
    const DWORD chan = (FOptions & eoUseMixer) ? hMixer() : FChan;
    if (!chan) return;
    const DWORD cur = BASS_ChannelFlags(chan, 0, 0);
    if (cur == DWORD(-1)) return;
    BASS_ChannelFlags(chan, (cur & ~BASS_SPEAKER_PAIRMASK) | flags, BASS_SPEAKER_FRONT);
}

bool TAudioEngine::CountsByTick() const {
    return FIsNetworkStream || FIsLineIn || FAllowUnlimLen || (FRef_T && FRef_T->AddSilence > 0);
}

int32_t TAudioEngine::GetSongPos() const {
    if (CountsByTick()) return FNetStartTime == 0 ? 0 : int32_t(uint32_t(GetTicks64()) - FNetStartTime);
    if (FEngineState == esStop || FEngineState == esEnd) return 0;
    const DWORD c = GetChan();
    const QWORD pos = BASS_ChannelGetPosition(c, BASS_POS_BYTE);
    if (pos == QWORD(-1)) return 0;
    return std::max<int32_t>(0, int32_t(std::lround(BASS_ChannelBytes2Seconds(c, pos) * 1000)));
}

void TAudioEngine::SetSongPos(int64_t songPos, bool preserveOrigVol) {
    if (FIsLineIn || FIsNetworkStream) {
        FNetStartTime = uint32_t(GetTicks64() - songPos);
        return;
    }
    const DWORD c = GetChan();
    const QWORD bytes = BASS_ChannelSeconds2Bytes(c, songPos / 1000.0);
    const bool smooth = Settings.SmoothSeek && (FOptions & eoUseMixer) && FEngineState == esPlay &&
                        !BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL);
    if (!smooth) {
        BASS_ChannelSetPosition(c, bytes, BASS_POS_BYTE);
        return;
    }
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(c, &info);
    float vol = 1.0f;
    if (!preserveOrigVol || !BASS_ChannelGetAttribute(FChan, BASS_ATTRIB_VOL, &vol)) vol = 1.0f;
    // the next second of the old position fades out on a push stream while
    // the channel dips, is positioned and comes back
    const HSTREAM tail = BASS_StreamCreate(info.freq, info.chans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                           STREAMPROC_PUSH, nullptr);
    if (tail) {
        std::vector<char> buf(size_t(BASS_ChannelSeconds2Bytes(c, 1.0)));
        const DWORD got = BASS_ChannelGetData(c, buf.data(), DWORD(buf.size()) | BASS_DATA_FLOAT);
        BASS_StreamPutData(tail, buf.data(), (got == DWORD(-1) ? 0 : got) | BASS_STREAMPROC_END);
        BASS_ChannelSetAttribute(tail, BASS_ATTRIB_VOL, vol);
        BASS_Mixer_StreamAddChannel(hMixer(), tail, BASS_STREAM_AUTOFREE);
        BASS_ChannelSlideAttribute(tail, BASS_ATTRIB_VOL, 0, 350);
    }
    BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, 0, 50);
    FSeekTimer = std::make_unique<TTimer>(50, false);
    FSeekTimer->SetOneShot(true);
    FSeekTimer->OnTimer = [this, c, bytes, vol] {
        BASS_ChannelSetPosition(c, bytes, BASS_POS_BYTE);
        BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, vol, 350);
    };
    FSeekTimer->Start();
}

int TAudioEngine::Send(uint32_t msg, int what) {
    if (!FOwner) return 0;
    return msg == WM_ENGINE_END ? FOwner->EngineEnded(this) : FOwner->EnginePosition(this, what);
}

void TAudioEngine::TimerTick() {
    if (FInTimerEvent) return;
    FInTimerEvent = true;
    try {
        Tick();
    } catch (const std::exception& e) {
        // reported rather than thrown into the event loop
        ReportError(
            QStringLiteral("%1 %2 (%3)")
                .arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()), FStreamCreateSrc));
    }
    FInTimerEvent = false;
}

void TAudioEngine::StartNetStream(HSTREAM mixer) {
    auto ns =
        std::make_unique<TNetworkStream>(FFileName, FStreamID, Settings.NetBuffer, Settings.NetReadTimeout);
    ns->DisableTitleSync = Settings.DisableTitleSync;
    ns->OnNotify = [this](int kind, int32_t id) {
        if (FOwner) FOwner->NetStreamStatus(id, kind);
    };
    FChan = ns->StreamCreate(FLastChanFlags, Settings.StreamRestartAttempts, Settings.StreamRestartTimeoutMS,
                             mixer);
    FNetStream = std::move(ns); // the old stream (and its URL stream) goes
}

void TAudioEngine::Tick() {
    if (FEngineState == esPlay && FNetStream && !FNetStream->CheckStream()) {
        if (RealSongLen() > 0) {
            ReportError(QStringLiteral("Stream connection lost/unstable: reconnecting"));
            StartNetStream(FChan); // into the same mixer; the start tick stays
            FEngineState = esStop; // the owner plays it again once connected
        } else {
            FForcedEnd = true;
        }
    }
    if (FEngineState == esPlay) {
        int64_t len = RealSongLen();
        if ((FIsLineIn || FIsNetworkStream || FAllowUnlimLen) && len == 0) len = 0x7FFFFFFFFFFFFFF5;
        int64_t pos = 0, cbLen = 0;
        if (FOnPositionCallback && FOnPositionCallback(FChan, pos, cbLen))
            len = cbLen;
        else
            pos = GetSongPos();
        if (FForcedEnd) pos = len + 1;
        if (pos >= len)
            FEngineState = esEnd;
        else if (BASS_ChannelIsActive(FChan) == BASS_ACTIVE_STOPPED && !FIsLineIn)
            FEngineState = esEnd;
        if (FEngineState == esEnd && !FLAG_MIX) FLAG_MIX = Send(WM_ENGINE_END, 0) == 1;
        const int64_t remaining = len - pos;
        if (!FLAG_MIX && remaining <= FTimeLabels[0]) FLAG_MIX = Send(WM_ENGINE_POSITION, epMix) == 1;
        if (!FLAG_FADE && remaining <= FTimeLabels[1]) FLAG_FADE = Send(WM_ENGINE_POSITION, epFadeOut) == 1;
        if (!FLAG_VT && (remaining <= FTimeLabels[2] || FEngineState == esEnd))
            FLAG_VT = Send(WM_ENGINE_POSITION, FLAG_MIX ? -epIntro : epIntro) == 1;
        if (FadedOut && !BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL)) {
            if (!FLAG_MIX) FLAG_MIX = Send(WM_ENGINE_POSITION, epMix) == 1;
            if (!FLAG_VT) FLAG_VT = Send(WM_ENGINE_POSITION, FLAG_MIX ? -epIntro : epIntro) == 1;
            if (!(FOptions & eoKeepStream)) Stop();
        }
    }
    if (!(FOptions & eoKeepStream) && FadedOut && !BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL) &&
        FStopFlag && (FEngineState == esPlay || FEngineState == esEnd))
        Stop();
}

// ---- overlays: music bed, auto-intro, voice-over --------------------------------
std::atomic<bool>& VoiceInsertsEnabled() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

// A position sync posts its message to the engine's main-thread handler
// through a link the engine removes when it goes.
void TAudioEngine::PostOnSync(DWORD chan, DWORD type, QWORD param, int msg, bool mixerSource) {
    void* link = AddSyncLink([this, msg] { HandleEngineMessage(msg); });
    FSyncLinks.push_back(link);
    if (mixerSource)
        BASS_Mixer_ChannelSetSync(chan, type | BASS_SYNC_ONETIME, param, SyncLinkProc, link);
    else
        BASS_ChannelSetSync(chan, type | BASS_SYNC_ONETIME, param, SyncLinkProc, link);
}

int64_t TAudioEngine::StartCutMs() const {
    return FScanData.start_bytes > 0 || FScanData.start_sec > 0 ? std::llround(FScanData.start_sec * 1000.0)
                                                                : 0;
}

namespace {
void GainDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    const float f = *static_cast<float*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        s[i] *= f;
}
float AttFactor(int dB) {
    return float(std::pow(10.0, dB / 20.0));
}
} // namespace

void TAudioEngine::ApplyBed() {
    if (FBedFN.isEmpty() || !FChan) return;
    const QByteArray name = FBedFN.toUtf8();
    const HSTREAM bed = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0,
                                              BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    if (!bed) return;
    ConvertToMixer();
    const int level = std::clamp(FRef_T ? FRef_T->BedLevel : FBedLevel, -50, 50);
    FBedGain = AttFactor(level);
    BASS_ChannelSetDSP(bed, GainDsp, &FBedGain, 0);
    const QWORD limit = BASS_ChannelSeconds2Bytes(FChan, std::max<int64_t>(0, RealSongLen()) / 1000.0);
    BASS_Mixer_StreamAddChannelEx(FChan, bed, BASS_STREAM_AUTOFREE, 0, limit);
    BASS_ChannelSetAttribute(bed, BASS_ATTRIB_VOL, 0);
    BASS_ChannelSlideAttribute(bed, BASS_ATTRIB_VOL, 1, 500);
}

void TAudioEngine::SetOverlaySyncs(DWORD overlay, int64_t lenMs) {
    const int64_t at = std::max<int64_t>(0, lenMs - Settings.MusicAttForVTFade);
    PostOnSync(overlay, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(overlay, at / 1000.0), WM_VO_RAISE, false);
    PostOnSync(overlay, BASS_SYNC_FREE, 0, WM_VO_RAISE, false);
}

void TAudioEngine::SetAJEnvelope(int fadeInMs, int fadeOutMs) {
    if (!FAJChan) return;
    auto b = [this](int64_t ms) {
        return BASS_ChannelSeconds2Bytes(FChan, std::max<int64_t>(0, ms) / 1000.0);
    };
    const BASS_MIXER_NODE nodes[4] = {{0, 0.0f},
                                      {b(fadeInMs <= 0 ? 50 : fadeInMs), 1.0f},
                                      {b(FAJLen - fadeOutMs), 1.0f},
                                      {b(FAJLen), 0.0f}};
    BASS_Mixer_ChannelSetEnvelope(FAJChan, BASS_MIXER_ENV_VOL, nodes, 4);
}

void TAudioEngine::InsertOverlay(DWORD overlay, int startMsg, int64_t lenMs, int64_t posMs, bool autoIntro) {
    ConvertToMixer();
    if (posMs > StartCutMs()) {
        PostOnSync(FOrigChan, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(FOrigChan, posMs / 1000.0), startMsg,
                   false);
        return;
    }
    SetOverlaySyncs(overlay, lenMs);
    BASS_Mixer_StreamAddChannel(FChan, overlay, BASS_STREAM_AUTOFREE);
    if (autoIntro) SetAJEnvelope(200, 300);
    BASS_Mixer_ChannelFlags(FOrigChan, 0, BASS_STREAM_AUTOFREE);
    BASS_Mixer_ChannelRemove(FOrigChan);
    BASS_Mixer_StreamAddChannelEx(FChan, FOrigChan, BASS_STREAM_AUTOFREE,
                                  BASS_ChannelSeconds2Bytes(FChan, std::llabs(posMs) / 1000.0), 0);
    BASS_ChannelSetAttribute(FOrigChan, BASS_ATTRIB_VOL, AttFactor(Settings.MusicAttForVT));
}

void TAudioEngine::HandleEngineMessage(int msg) {
    const DWORD fade = DWORD(std::max(0, Settings.MusicAttForVTFade));
    switch (msg) {
    case WM_VO_START:
    case WM_AJ_START: {
        const DWORD ov = msg == WM_VO_START ? FVOChan : FAJChan;
        if (!ov || !FChan) return;
        BASS_Mixer_StreamAddChannel(FChan, ov, BASS_STREAM_AUTOFREE);
        BASS_ChannelSlideAttribute(FOrigChan, BASS_ATTRIB_VOL, AttFactor(Settings.MusicAttForVT), fade);
        SetOverlaySyncs(ov, msg == WM_VO_START ? FVOLen : FAJLen);
        if (msg == WM_AJ_START) SetAJEnvelope(300, 300);
        break;
    }
    case WM_VO_RAISE:
        if (FOrigChan) BASS_ChannelSlideAttribute(FOrigChan, BASS_ATTRIB_VOL, 1.0f, fade);
        break;
    default:
        break;
    }
}

void TAudioEngine::ApplyAutoIntro() {
    if (!AutoJingle.Enabled || !FChan) return;
    const QByteArray name = AutoJingle.FN.toUtf8();
    const HSTREAM j =
        BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!j) return;
    FAJLen =
        int32_t(std::llround(BASS_ChannelBytes2Seconds(j, BASS_ChannelGetLength(j, BASS_POS_BYTE)) * 1000));
    const int64_t startCut = StartCutMs();
    if (AutoJingle.Pos < startCut) {
        BASS_StreamFree(j);
        return;
    }
    int64_t p = AutoJingle.Pos - FAJLen;
    if (AutoJingle.RawTime) {
        if (p > startCut) p += startCut;
    } else if (p <= startCut) {
        p -= startCut;
    }
    *AJPreamp = TPreampData{};
    AJPreamp->Gain = -FPreAmp->ReplayGain;
    double gain = 0;
    if (Settings.ReplayGainType > 0 &&
        GetEntryReplayGain(AutoJingle.T, Settings.ReplayGainType, Settings.ReplayGainPreampRG, gain,
                           Settings.ReplayGainPreampNoRG))
        AJPreamp->ReplayGain = gain;
    BASS_ChannelSetDSP(j, PreampDsp, AJPreamp.get(), 48);
    FAJChan = j;
    InsertOverlay(j, WM_AJ_START, FAJLen, p, true);
}

void TAudioEngine::ApplyVoiceover() {
    if (!VoiceInsertsEnabled() || !FRef_T || !FChan || FRef_T->VoiceIns < 0) return;
    TVIParams vi;
    if (!vi.Parse(FRef_T->VoiceInsParams)) return;
    if (int(QRandomGenerator::global()->bounded(1, 101)) > vi.Probability) return;
    QString file = vi.Path;
    if (QFileInfo(vi.Path).isDir()) {
        QStringList playable;
        const QStringList ext = PlayableExtensions();
        for (const QFileInfo& fi : QDir(vi.Path).entryInfoList(QDir::Files))
            if (ext.contains(fi.suffix().toLower())) playable << fi.filePath();
        if (playable.isEmpty()) return;
        file = playable[int(QRandomGenerator::global()->bounded(qsizetype(playable.size())))];
    }
    const QByteArray name = file.toUtf8();
    const HSTREAM vo =
        BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!vo) return;
    FVOPos = FRef_T->VoiceIns;
    FVOLen =
        int32_t(std::llround(BASS_ChannelBytes2Seconds(vo, BASS_ChannelGetLength(vo, BASS_POS_BYTE)) * 1000));
    if (vi.Position == 1) FVOPos -= FVOLen;
    const int64_t startCut = StartCutMs();
    if ((vi.Position == 1 && FRef_T->VoiceIns < startCut) ||
        (vi.Position == 0 && FRef_T->VoiceIns + FVOLen < startCut)) {
        BASS_StreamFree(vo);
        return;
    }
    const int64_t pos = startCut >= FVOPos ? FVOPos - startCut : FVOPos;
    FVOChan = vo;
    InsertOverlay(vo, WM_VO_START, FVOLen, pos, false);
}

void TAudioEngine::FreeVOChan() {
    if (FVOChan) BASS_StreamFree(FVOChan);
    FVOChan = 0;
}

void TAudioEngine::FreeAJChan() {
    if (FAJChan) BASS_StreamFree(FAJChan);
    FAJChan = 0;
}

int64_t TAudioEngine::AJRemain() const {
    if (!FAJChan || !FChan || BASS_Mixer_ChannelGetMixer(FAJChan) != FChan) return -1;
    const QWORD pos = BASS_ChannelGetPosition(FAJChan, BASS_POS_BYTE);
    if (pos == QWORD(-1)) return -1;
    return FAJLen - std::llround(BASS_ChannelBytes2Seconds(FAJChan, pos) * 1000);
}

// ---- TStreamStack ---------------------------------------------------------------------
TStreamStack::TStreamStack(IAudioEngineOwner* owner) : FOwner(owner) {
    FL.push_back(std::make_unique<TAudioEngine>(QStringLiteral("TSS"), owner));
    FL.push_back(std::make_unique<TAudioEngine>(QStringLiteral("TSS"), owner));
}

TStreamStack::~TStreamStack() {
    FL.clear();
}

TAudioEngine* TStreamStack::NewStream(const TNewStream& a) {
    auto e = std::make_unique<TAudioEngine>(QStringLiteral("TSS"), FOwner);
    e->AddOptions(eoUseMixer);
    e->SetDeviceIDX(0);
    e->SetSpeakerPos(0);
    if (a.CutSilence) e->AddOptions(eoGapKiller);
    if (a.MixPointDetect) e->AddOptions(eoMixPointDetect);
    e->SetMixThreshold(a.MixThreshold);
    e->SetStreamID(++FStreamID);
    e->AutoJingle = a.AutoJingle;
    TAudioEngine* raw = e.get();
    FL.insert(FL.begin(), std::move(e));
    raw->SetBedFN(a.InBedFN);
    raw->CreateChannel(a.FN, a.Ref_T);
    Purge();
    return raw;
}

TAudioEngine* TStreamStack::NewDummyStream() {
    auto e = std::make_unique<TAudioEngine>(QStringLiteral("TSS"), FOwner);
    e->AddOptions(eoUseMixer);
    e->SetDeviceIDX(0);
    e->SetSpeakerPos(0);
    e->SetStreamID(++FStreamID);
    TAudioEngine* raw = e.get();
    FL.insert(FL.begin(), std::move(e));
    Purge();
    return raw;
}

void TStreamStack::Purge() {
    for (int i = Count() - 1; i >= 2; --i) {
        TAudioEngine* e = FL[size_t(i)].get();
        if ((e->EngineState() == esStop || e->EngineState() == esEnd) && !e->InTimerEvent())
            FL.erase(FL.begin() + i);
    }
}

void TStreamStack::Play() {
    for (auto& e : FL)
        if (e->EngineState() == esPause) e->Play();
}
void TStreamStack::Pause(int fadeMs) {
    for (auto& e : FL)
        e->Pause(fadeMs);
}
void TStreamStack::Stop() {
    for (auto& e : FL)
        e->Stop();
}
void TStreamStack::FadeOut() {
    for (int i = 0; i < Count(); ++i)
        if (i < 2)
            FL[size_t(i)]->FadeOut();
        else
            FL[size_t(i)]->Stop();
}
void TStreamStack::SetAttribute(TChanAttributes attrib, float value) {
    for (auto& e : FL)
        if (!e->IsLineIn()) e->SetAttribute(attrib, value);
}

void TStreamStack::UpdateAutoAmp(int streams, const TAutoAmpSettings& settings) {
    if (streams == 0)
        streams = 1;
    else if (streams == 1)
        streams = 0;
    for (int i = 0; i <= streams && i < Count(); ++i) {
        TAutoAmp& aa = FL[size_t(i)]->AutoAmp();
        aa.Preset = settings.Preset;
        if (settings.Enabled)
            aa.Add();
        else
            aa.Delete();
        aa.Update();
    }
}

TAudioEngine* TStreamStack::GetStreamByID(int32_t id) const {
    for (const auto& e : FL)
        if (e->StreamID() == id) return e.get();
    return nullptr;
}

TAudioEngine* TStreamStack::GetChan(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return FL[size_t(index)].get();
}

} // namespace kx

// ---- live inputs and lost devices ---------------------------------------------------
namespace kx {

namespace {
std::unique_ptr<TKxInput>& InputSlot(int idx) {
    static std::unique_ptr<TKxInput> inputs[3];
    return inputs[idx];
}
} // namespace

void TAudioInit::InitInput(std::unique_ptr<TKxInput>& input, int idx) {
    if (!input) input = std::make_unique<TKxInput>();
    input->SetInputIdx(idx);
}

void TAudioInit::InitInputs() {
    for (int i = 0; i < 3; ++i)
        InitInput(InputSlot(i), i);
}

TKxInput* TAudioInit::Input(int idx) {
    return idx >= 0 && idx < 3 ? InputSlot(idx).get() : nullptr;
}

void TAudioInit::FreeInputs() {
    for (int i = 0; i < 3; ++i)
        InputSlot(i).reset();
}

int TAudioInit::OutputOfDevice(DWORD device) {
    const TOutputs& o = Out();
    for (size_t i = 0; i < o.Specs.size(); ++i)
        if (o.Specs[i].PrvMethod >= 0 && o.Specs[i].PrvDeviceIdx == int(device) && device != 0) return int(i);
    return -1;
}

namespace {
// The sound layer's notification thread: only hands the loss to the main thread.
void DeviceNotify(DWORD notify, DWORD device, void*) {
    if (device & 0x80000000u) return; // a recording device: the inputs report their own errors
    if (notify != BASS_DEVNOTIFY_DISABLED && notify != BASS_DEVNOTIFY_FAIL) return;
    const int delay = notify == BASS_DEVNOTIFY_DISABLED ? 5000 : 10;
    QueueInMainThread([device, delay] {
        const int idx = TAudioInit::OutputOfDevice(device);
        if (idx < 0) return;
        BASS_DEVICEINFO info{};
        const QString name =
            BASS_GetDeviceInfo(device, &info) && info.name ? QString::fromUtf8(info.name) : QString();
        TAudioInit::DeviceLost(idx, name, delay);
    });
}
} // namespace

namespace {
// The direct method's notification thread: only hands the loss to the main thread.
void WasapiNotify(DWORD notify, DWORD device, void*) {
    if (notify != BASS_WASAPI_NOTIFY_DISABLED && notify != BASS_WASAPI_NOTIFY_FAIL) return;
    const int delay = notify == BASS_WASAPI_NOTIFY_DISABLED ? 5000 : 10;
    BASS_WASAPI_DEVICEINFO info{};
    if (!BASS_WASAPI_GetDeviceInfo(device, &info) || (info.flags & BASS_DEVICE_INPUT)) return;
    const QString id = QString::fromUtf8(info.id ? info.id : "");
    const QString name = QString::fromUtf8(info.name ? info.name : "");
    QueueInMainThread([id, name, delay] {
        const std::vector<TOutputSpec>& specs = Out().Specs;
        for (size_t i = 0; i < specs.size(); ++i)
            if (specs[i].Method == 1 && specs[i].DeviceID.compare(id, Qt::CaseInsensitive) == 0) {
                TAudioInit::DeviceLost(int(i), name, delay);
                return;
            }
    });
}

// The channel method's notifications: a changed rate is shown; the server's
// loss leaves the outputs as they are.
void AsioNotify(DWORD notify, void*) {
    if (notify != BASS_ASIO_NOTIFY_RATE) return;
    ReportError(QStringLiteral("ASIO Device sample rate changed. Device: %1").arg(BASS_ASIO_GetDevice()));
}
} // namespace

void TAudioInit::WatchDevices() {
    BASS_SetDeviceNotify(DeviceNotify, nullptr);
}

// ---- speech and time announcements ------------------------------------------------------
void RenderSpeechToFile(const QString& text, int rate, QString& fileName) {
    fileName.clear();
    const QString folder = DataFolder() + "/Temp/";
    if (!QDir().mkpath(folder)) return;
    QString target = folder + "~tts~temp.wav";
    if (QFileInfo::exists(target) && !QFile::remove(target)) target = folder + "~tts~temp2.wav";
    QFile::remove(target);
    // rate -10…10 spans a third to three times espeak-ng's 175 words a minute
    const int wpm =
        std::clamp(int(std::lround(175 * std::pow(3.0, std::clamp(rate, -10, 10) / 10.0))), 80, 500);
    QProcess p;
    p.start(QStringLiteral("espeak-ng"), {"-w", target, "-s", QString::number(wpm), "--stdin"});
    if (!p.waitForStarted(10000)) return;
    p.write(text.toUtf8()); // on standard input: the text is never taken as an option
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
        !QFileInfo::exists(target)) {
        p.kill();
        return;
    }
    fileName = target;
}

double GetPeakLevelDB(const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    const HSTREAM s =
        BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!s) return 0;
    std::vector<float> buf(128000);
    const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
    BASS_StreamFree(s);
    float peak = 0;
    for (DWORD i = 0; got != DWORD(-1) && i < got / 4; ++i)
        peak = std::max(peak, std::fabs(buf[i]));
    return peak > 0 ? 20.0 * std::log10(peak) : 0.0;
}

namespace {
// The words and numbers of a name: "h_14o" -> h, 14, o.
QStringList NameTokens(const QString& name) {
    QStringList out;
    QString cur;
    int kind = 0; // 1 letter, 2 digit
    for (const QChar c : name) {
        const int k = c.isDigit() ? 2 : c.isLetter() ? 1 : 0;
        if (k != kind && !cur.isEmpty()) {
            out << cur;
            cur.clear();
        }
        kind = k;
        if (k) cur += c;
    }
    if (!cur.isEmpty()) out << cur;
    return out;
}
bool TokenHolds(const QStringList& tokens, const QString& part) {
    if (part.isEmpty()) return true;
    bool num = false;
    const int v = part.toInt(&num);
    for (const QString& t : tokens) {
        bool tnum = false;
        const int tv = t.toInt(&tnum);
        if (num ? (tnum && tv == v) : t == part) return true;
    }
    return false;
}
} // namespace

QString FindFileWithParts(const QString& folder, const QStringList& parts) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return {};
    QString best;
    qsizetype bestExtra = -1;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
        const QStringList tokens = NameTokens(GetDisplayFileName(fi.fileName()).toLower());
        if (!std::all_of(parts.begin(), parts.end(),
                         [&](const QString& p) { return TokenHolds(tokens, p.toLower()); }))
            continue;
        const qsizetype extra = tokens.size() - parts.size();
        if (bestExtra < 0 || extra < bestExtra) {
            best = fi.filePath();
            bestExtra = extra;
        }
    }
    return best;
}

HSTREAM CreateTimeAnnouncementStream(const QString& item, int& errCode) {
    errCode = 0;
    const QString folder = item.mid(8).trimmed();
    const QTime t = TimeOf(NowWithTimeZone());
    const QString hour = QString::asprintf("%.2d", t.hour()), minute = QString::asprintf("%.2d", t.minute());
    QString hourFile, minuteFile = QStringLiteral("-");
    if (t.minute() != 0) {
        hourFile = FindFileWithParts(folder, {"h", hour});
        minuteFile = FindFileWithParts(folder, {"m", minute});
    } else {
        hourFile = FindFileWithParts(folder, {"h", hour, "o"});
    }
    if (hourFile.isEmpty()) errCode = 3002;
    if (minuteFile.isEmpty()) errCode = 3003;
    if (errCode) return 0;

    const DWORD prev = BASS_GetDevice();
    BASS_SetDevice(0);
    const DWORD dec = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    HSTREAM push = BASS_StreamCreate(44100, 2, dec, STREAMPROC_PUSH, nullptr);
    const HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, dec);
    bool ok = push && mix;
    std::vector<char> block(65536);
    for (const QString& f : {hourFile, minuteFile}) {
        if (!ok || f == QLatin1String("-")) continue;
        const QByteArray name = f.toUtf8();
        const HSTREAM part = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, dec);
        if (!part ||
            !BASS_Mixer_StreamAddChannel(mix, part, BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_DOWNMIX)) {
            errCode = BASS_ErrorGetCode();
            if (part) BASS_StreamFree(part);
            ok = false;
            break;
        }
        for (;;) {
            const DWORD got = BASS_ChannelGetData(mix, block.data(), DWORD(block.size()));
            if (got == 0 || got == DWORD(-1)) break;
            BASS_StreamPutData(push, block.data(), got);
        }
    }
    if (ok) BASS_StreamPutData(push, nullptr, BASS_STREAMPROC_END);
    if (mix) BASS_StreamFree(mix);
    if (!ok && push) {
        if (!errCode) errCode = BASS_ErrorGetCode();
        BASS_StreamFree(push);
        push = 0;
    }
    BASS_SetDevice(prev);
    return push;
}

} // namespace kx
