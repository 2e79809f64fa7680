#pragma once
// One playing source (TAudioEngine) and the main player's stack of sources
// (TStreamStack), on the audio graph of audio_init.h.
//
// Everything audible is mixed on device 0 in decoding mixers: every source
// sits paused in the music mixer until it is played; the music mixer and the
// microphone split feed the main mix, which outputs (or the no-sound pump)
// pull. All engine operations and its 50 ms timer run on the main thread;
// the pre-amplifier DSP and the pause syncs run on the render thread and
// touch only their own data and the channel flags.
//
// AudioEngine.cpp holds the source itself, audio_overlays.cpp its music bed,
// auto-intro and voice-over, audio_streamstack.cpp the stack.

#include "audio/KxInput.h"
#include "audio/audio_announce.h"
#include "audio/audio_autoamp.h"
#include "audio/audio_init.h"
#include "audio/audio_netstream.h"
#include "audio/audio_trackscan.h"
#include "foundation/BaseType.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_profile.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

class TAudioEngine;

// Messages an engine sends its owner (wParam = the engine): WM_ENGINE_END and
// WM_ENGINE_POSITION of foundation/ov_messages.h.
enum : int { epMix = 1, epFadeOut = 2, epIntro = 3 };

// The owner window of engines: the answers latch each notification (1 =
// handled, sent once per play). Called on the main thread.
class IAudioEngineOwner {
public:
    virtual ~IAudioEngineOwner() = default;
    // $806E: the engine reached its end.
    virtual int EngineEnded(TAudioEngine* engine) = 0;
    // $8078: what = 1 mix point, 2 fade-out point, 3 intro countdown (-3 when
    // the mix notification was already answered).
    virtual int EnginePosition(TAudioEngine* engine, int what) = 0;
    // $8082 from the network stream of an engine: kind 0 status, 1 connected
    // (the owner plays the engine), 3 title, 4 error; streamID = the engine's.
    virtual void NetStreamStatus(int32_t /*streamID*/, int /*kind*/) {}
};

// ---- one playing source -----------------------------------------------------
using enum TEngineState;
enum TAudioEngineOption : unsigned {
    eoKeepStream = 1,
    eoForceDecode = 2,
    eoUseMixer = 4,
    eoGapKiller = 8,
    eoMixPointDetect = 16
};
using TAudioEngineOptions = unsigned;
enum TChanAttributes { caPan, caTempo, caPitch, caFreq };

// Set on the main thread, read by the render thread's DSP: every level is
// an atomic of its own.
struct TPreampData {
    std::atomic<double> Gain{0}, Mute{0}, Mic{0}, Add{0}, ReplayGain{0}, TagLevel{0}; // dB
    TPreampData() = default;
    TPreampData(const TPreampData& o) { *this = o; }
    TPreampData& operator=(const TPreampData& o) {
        Gain = o.Gain.load();
        Mute = o.Mute.load();
        Mic = o.Mic.load();
        Add = o.Add.load();
        ReplayGain = o.ReplayGain.load();
        TagLevel = o.TagLevel.load();
        return *this;
    }
    void Reset() {
        for (std::atomic<double>* level : {&Gain, &Mute, &Mic, &Add, &ReplayGain, &TagLevel})
            level->store(0);
    }
};
// Factor of the pre-amplifier; clamps ReplayGain to ±100 dB in place.
double PreampFactor(TPreampData& p);

// TAJParams (auto-intro request: a jingle timed to end at Pos ms of the
// track) is the foundation's, from ov_profile.h.

// Process-wide switch of voice inserts ("enablevo" / "disablevo").
std::atomic<bool>& VoiceInsertsEnabled();
// Messages of an engine's own overlay handling (queued to the main thread).
enum : int { WM_VO_START = 0x8000, WM_VO_RAISE = 0x8001, WM_AJ_START = 0x8002 };

using TStreamPositionsCallback = std::function<bool(DWORD chan, int64_t& pos, int64_t& len)>;

// Process-wide hooks (registered by the main window at start-up).
struct TAudioEngineHooks {
    std::function<void()> OnStop;
    std::function<void()> OnPlay; // an engine started playing
    std::function<bool(const QString& fileName, DWORD flags, DWORD& chan, TStreamPositionsCallback& cb,
                       int& errCode)>
        OnCreateChannel;
    std::function<void()> OnReinit;
};
TAudioEngineHooks& AudioEngineHooks();

// Player settings the engine reads (from the player settings when they are
// loaded; the defaults otherwise).
struct TEngineSettings {
    bool SmoothSeek = true;
    double Threshold = 0.0177827941;
    double ThresholdEnd = 0.0070794578438;
    bool PrescanMP3 = false;
    int MusicAttForVT = -3;      // dB under a voice
    int MusicAttForVTFade = 600; // ms
    int ReplayGainType = 1;
    int ReplayGainPreampRG = 6;
    int ReplayGainPreampNoRG = 0;
    int NetBuffer = 5000;
    int NetReadTimeout = 10000;
    int StreamRestartAttempts = 2;
    int StreamRestartTimeoutMS = 2500;
    bool DisableTitleSync = false;
};
TEngineSettings ReadEngineSettings();

class TAudioEngine {
public:
    TAudioEngine(const QString& createSrc, IAudioEngineOwner* owner);
    ~TAudioEngine();
    TAudioEngine(const TAudioEngine&) = delete;
    TAudioEngine& operator=(const TAudioEngine&) = delete;

    void CreateChannel(const QString& fileName, const TPlaylistEntry* ref);
    void Play();
    void Pause(int fadeMs);
    void Stop();
    bool FadeIn(int ms, float slideTo);
    void FadeOut();
    void SetFadeOut(int ms);
    void SetAttribute(TChanAttributes attrib, float value);
    int32_t GetSongPos() const;
    void SetSongPos(int64_t songPos, bool preserveOrigVol);
    void AddOptions(TAudioEngineOptions o) { FOptions |= o; }
    void RemoveOptions(TAudioEngineOptions o) { FOptions &= ~o; }
    TAudioEngineOptions Options() const { return FOptions; }
    DWORD GetChan() const { return FConvertedToMixer ? FOrigChan : FChan; }
    float GetTimeLabels(int index) const;
    void SetTimeLabels(int index, float ms);

    int32_t FadeOutTime() const { return FFadeOutTime; }
    void SetFadeOutTime(int32_t ms) { FFadeOutTime = ms < 0 ? 0 : ms; }
    int32_t AttenuateAtMix = 0;
    int64_t SongLen() const { return FSongLen; }
    int64_t RealSongLen() const;
    TPlaylistEntry TrackData() const { return FRef_T ? *FRef_T : TPlaylistEntry{}; }
    DWORD OutputChannel() const { return FChan; }
    bool IsNetworkStream() const { return FIsNetworkStream; }
    bool IsLineIn() const { return FIsLineIn; }
    // A video item (its picture in the video window, its sound in FChan).
    bool IsVideo() const { return FVideoChan != 0; }
    int32_t VideoChan() const { return FVideoChan; }
    const TTrackScanData& ScanData() const { return FScanData; }
    // A new cut before the end (seconds) while the source plays.
    void SetEndSec(double seconds) { FScanData.SetEndSec(seconds); }
    const QString& FileName() const { return FFileName; }
    int32_t StreamID() const { return FStreamID; }
    void SetStreamID(int32_t id) { FStreamID = id; }
    TAutoAmp& AutoAmp() { return *FAutoAmp; }
    bool HasAutoAmp() const { return FAutoAmp != nullptr; }
    bool ReplayGain() const { return FReplayGain; }
    TPreampData& PreAmp() { return *FPreAmp; }
    int Volume() const;
    void SetVolume(int percent);
    HSTREAM hMixer() const;
    void SethMixer(HSTREAM mixer) { FMixer = mixer; }
    int32_t DeviceIDX() const { return FDeviceIDX; }
    void SetDeviceIDX(int32_t d) { FDeviceIDX = d; }
    DWORD SpeakerPos() const { return FSpeakerPos; }
    void SetSpeakerPos(DWORD flags);
    int32_t ErrCode() const { return FErrCode; }
    TEngineState EngineState() const { return FEngineState; }
    bool InTimerEvent() const { return FInTimerEvent; }
    void SetMixThreshold(double t) { FMixThreshold = t; }
    TAJParams AutoJingle;
    bool FadedOut = false;
    void SetPositionCallback(TStreamPositionsCallback cb) { FOnPositionCallback = std::move(cb); }
    TEngineSettings Settings; // read at creation
    TNetworkStream* NetStream() const { return FNetStream.get(); }
    // Milliseconds of the item, counted from the start tick (network
    // streams, live inputs, unlimited items, added silence).
    bool CountsByTick() const;

    void ApplyVoiceover();
    void FreeVOChan();
    // Ms of the auto-intro jingle still to play; -1 when not (or no longer) mixed.
    int64_t AJRemain() const;
    int64_t VOPos() const { return FVOPos; }
    int32_t VOLen() const { return FVOLen; }
    const QString& BedFN() const { return FBedFN; }
    void SetBedFN(const QString& fn) { FBedFN = fn; }
    int32_t BedLevel() const { return FBedLevel; }
    void SetBedLevel(int32_t dB) { FBedLevel = dB; }
    // The overlay messages, on the main thread.
    void HandleEngineMessage(int msg);

    // Converts the channel into a private mixer wrapping the source.
    void ConvertToMixer();
    // The 50 ms tick (public for the stack and tests; the timer calls it).
    void TimerTick();

private:
    void RemovePauseSyncs();
    void AddToMixer(DWORD chan);
    int Send(uint32_t msg, int what);
    static void PreampDsp(HDSP, DWORD, void* buffer, DWORD length, void* user);
    static void PauseSyncProc(HSYNC, DWORD channel, DWORD, void* user);
    static void PauseEndSyncProc(HSYNC, DWORD channel, DWORD, void* user);
    void Tick();
    void FollowState();
    void ApplyBed();
    void ApplyAutoIntro();
    void FreeAJChan();
    int64_t StartCutMs() const;
    void InsertOverlay(DWORD overlay, int startMsg, int64_t lenMs, int64_t posMs, bool autoIntro);
    void SetOverlaySyncs(DWORD overlay, int64_t lenMs);
    void SetAJEnvelope(int fadeInMs, int fadeOutMs);
    void PostOnSync(DWORD chan, DWORD type, QWORD param, int msg, bool mixerSource);
    std::vector<void*> FSyncLinks; // removed when the engine goes
    int64_t FVOPos = 0;
    int32_t FVOLen = 0, FAJLen = 0;
    DWORD FVOChan = 0, FAJChan = 0;
    QString FBedFN;
    int32_t FBedLevel = 0;
    float FBedGain = 1.0f;

    bool FLAG_MIX = true, FLAG_FADE = true, FLAG_VT = true;
    int32_t FFadeOutTime = 0;
    bool FStopFlag = false;
    DWORD FChan = 0, FOrigChan = 0;
    HDSP FHPreAmp = 0;
    bool FIsLineIn = false, FIsNetworkStream = false, FAllowUnlimLen = false;
    uint32_t FNetStartTime = 0;
    TTrackScanData FScanData;
    HSTREAM FMixer = 0;
    QString FStreamCreateSrc;
    TEngineState FEngineState = esStop;
    int32_t FErrCode = 0;
    int32_t FDeviceIDX = 1;
    IAudioEngineOwner* FOwner;
    std::unique_ptr<TAutoAmp> FAutoAmp;
    std::unique_ptr<TPreampData> FPreAmp;
    DWORD FSpeakerPos = 0;
    QString FFileName;
    int64_t FSongLen = 0;
    std::unique_ptr<TPlaylistEntry> FRef_T;
    float FTimeLabels[3] = {0, 0, 0};
    bool FReplayGain = false;
    TAudioEngineOptions FOptions = 0;
    std::unique_ptr<TTimer> FTimer;
    bool FConvertedToMixer = false;
    HSYNC FPauseSync = 0, FPauseSync2 = 0;
    bool FInTimerEvent = false;
    int32_t FStreamID = 0;
    double FMixThreshold = 0;
    TStreamPositionsCallback FOnPositionCallback;
    std::unique_ptr<TPreampData> AJPreamp;
    // smooth seek: the channel is positioned 50 ms after the fade starts
    std::unique_ptr<TTimer> FSeekTimer;
    std::unique_ptr<TNetworkStream> FNetStream;
    TKxInput* FInput = nullptr;
    DWORD FLastChanFlags = 0;
    bool FForcedEnd = false;
    void StartNetStream(HSTREAM mixer);
    // audio_video.cpp
    bool OpenVideo(const QString& fileName, DWORD flags);
    void HideVideoOnAudioItem();
    int32_t FVideoChan = 0; // index of the video stream, 0 = none
};

// ---- the main player's sources ---------------------------------------------------
struct TNewStream {
    QString FN;
    const TPlaylistEntry* Ref_T = nullptr;
    int32_t FileTypeIdx = 1;
    QString InBedFN;
    bool CutSilence = false;
    bool MixPointDetect = false;
    double MixThreshold = 0;
    TAJParams AutoJingle;
    void Init() {
        Ref_T = nullptr;
        FileTypeIdx = 1;
        InBedFN.clear();
        CutSilence = MixPointDetect = false;
        MixThreshold = 0;
        AutoJingle.Enabled = false;
    }
};

// Automatic-gain settings kept by the effects dialog.
struct TAutoAmpSettings {
    bool Enabled = false;
    FX_AUTOAMPPRESET Preset;
};

class TStreamStack {
public:
    explicit TStreamStack(IAudioEngineOwner* owner);
    ~TStreamStack();
    TStreamStack(const TStreamStack&) = delete;
    TStreamStack& operator=(const TStreamStack&) = delete;

    TAudioEngine* NewStream(const TNewStream& a);
    TAudioEngine* NewDummyStream();
    void Play();
    void Pause(int fadeMs);
    void Stop();
    void FadeOut();
    void SetAttribute(TChanAttributes attrib, float value);
    void UpdateAutoAmp(int streams, const TAutoAmpSettings& settings);
    int32_t GetNextStreamID() const { return FStreamID + 1; }
    TAudioEngine* GetStreamByID(int32_t id) const;
    TAudioEngine* GetChan(int index) const;
    TAudioEngine* A() const { return GetChan(0); }
    int Count() const { return int(FL.size()); }
    TEngineState EngineState() const { return FL.empty() ? esStop : FL.front()->EngineState(); }

private:
    void Purge();
    IAudioEngineOwner* FOwner;
    std::vector<std::unique_ptr<TAudioEngine>> FL;
    int32_t FStreamID = 0;
};

} // namespace kx
