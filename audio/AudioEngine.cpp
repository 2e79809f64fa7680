/*
 * Drives a single audible item through the BASS library: it opens a channel for a file, address,
 * live input or pseudo item, lays overlays on it, puts it paused into a mixer or leaves it to play
 * directly, and follows it until it ends. CreateChannel comes first and leaves the engine in
 * esPause; Play, Pause, FadeOut and Stop then change FEngineState and call FollowState, which runs
 * the 50 ms timer while there is something to watch. Each tick compares the position with the
 * length and the time labels and notifies the owner, whose answer of 1 latches that notification.
 * FChan is what is heard; once the channel is converted, FOrigChan is the source inside it.
 */
#include "audio/AudioEngine.h"

#include "audio/audio_dtmfgen.h"
#include "audio/audio_synclink.h"
#include "audio/bass_v2_main.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "platform/sound/kx_soundcut.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <typeinfo>

namespace kx {

// ---- hooks and settings ---------------------------------------------------------------
TAudioEngineHooks& AudioEngineHooks() {
    // Created on the first call and handed out by reference, so hooks set through one call are
    // seen by every engine in the process.
    static TAudioEngineHooks hooks;
    return hooks;
}

TEngineSettings ReadEngineSettings() {
    TEngineSettings s;
    // Until the settings module is ready, the defaults of TEngineSettings stand. The result is a
    // copy taken when an engine is constructed, so later changes to the player settings do not
    // reach an engine that already exists.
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
    p.ReplayGain = std::clamp(p.ReplayGain.load(), -100.0, 100.0);
    // The dB levels are summed and then turned into one linear factor. With Gain at -6 and the
    // rest at 0 the sum is -6 and the factor 10^(-0.3), about 0.5. The limits of -60 and 50 dB
    // keep the factor between 0.001 and about 316.
    const double total = std::clamp(p.Gain + p.Mute + p.Mic + p.Add + p.ReplayGain + p.TagLevel, -60.0, 50.0);
    // Each of these levels is also a switch: Mic or Mute at -50 or below, or Gain at -31 or below,
    // gives a factor of exactly 0, where the sum alone would still leave a faint signal.
    if (p.Mic > -50 && p.Gain > -31 && p.Mute > -50) return std::pow(10.0, total / 20.0);
    return 0.0;
}

namespace {
// A pause item: silence for as long as it is asked.
DWORD ZeroProc(HSTREAM, void* buffer, DWORD length, void*) {
    // The full length is returned with no end flag, so the stream does not finish by itself. The
    // item ends when Tick sees the position reach FSongLen, which comes from its duration
    // parameter.
    std::memset(buffer, 0, length);
    return length;
}
} // namespace

// ---- TAudioEngine ---------------------------------------------------------------
TAudioEngine::TAudioEngine(const QString& createSrc, IAudioEngineOwner* owner)
    : FStreamCreateSrc(createSrc), FOwner(owner) {
    // Notifications are the way an item's end and mix point become known, so an engine without an
    // owner is refused here.
    if (!owner) throw EAudioException(QStringLiteral("Notification window for AudioEngine is not set!"));
    Settings = ReadEngineSettings();
    FPreAmp = std::make_unique<TPreampData>();
    AJPreamp = std::make_unique<TPreampData>();
    FAutoAmp = std::make_unique<TAutoAmp>(this);
    FTimer = std::make_unique<TTimer>(50, false);
    FTimer->OnTimer = [this] { TimerTick(); };
}

TAudioEngine::~TAudioEngine() {
    // The timers go first because their handlers capture this engine. FAutoAmp has to outlive
    // Stop, which calls its Delete, and Stop also calls FollowState, which returns early now that
    // FTimer is null.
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
    // A mixer set with SethMixer wins; with none set, the shared music mixer is used.
    return FMixer ? FMixer : TAudioInit::MusicMixer();
}

float TAudioEngine::GetTimeLabels(int index) const {
    // Labels are numbered from 1: mix point, fade-out point, intro point, each in milliseconds
    // before the end. An index outside 1 to 3 reads as 0 and is ignored when setting.
    return (index >= 1 && index <= 3) ? FTimeLabels[index - 1] : 0.0f;
}

void TAudioEngine::SetTimeLabels(int index, float ms) {
    // Negative values become 0, so each label is still reached when Tick finds nothing remaining.
    if (index >= 1 && index <= 3) FTimeLabels[index - 1] = ms < 0 ? 0.0f : ms;
}

void TAudioEngine::SetFadeOut(int ms) {
    // The same time serves as the fade point and the fade length. With 3000 the owner is told 3 s
    // before the end, and a FadeOut started then finishes together with the item.
    SetTimeLabels(2, float(ms));
    SetFadeOutTime(ms);
}

int64_t TAudioEngine::RealSongLen() const {
    // end_sec is the length cut off at the end, not a position. A length of 180000 ms with 2.5 s
    // cut gives 177500 ms. A negative value counts as no cut.
    const double cut = std::max(0.0, FScanData.end_sec);
    return FSongLen - std::llround(cut * 1000.0);
}

void TAudioEngine::PreampDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* p = static_cast<TPreampData*>(user);
    // Runs on the render thread for each block, so a changed level takes effect with the next
    // block. The buffer is taken as 32-bit float samples, 4 bytes each, whatever the number of
    // channels.
    const double f = PreampFactor(*p);
    if (f == 1.0) return;
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        s[i] = float(s[i] * f);
}

void TAudioEngine::AddToMixer(DWORD chan) {
    // The channel enters the mixer paused and stays silent until Play clears the flag. Without
    // eoKeepStream the library frees the stream when it ends; with it, the stream lives until
    // Stop.
    const DWORD flags = BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_DOWNMIX |
                        ((FOptions & eoKeepStream) ? DWORD(0) : DWORD(BASS_STREAM_AUTOFREE));
    BASS_Mixer_StreamAddChannel(hMixer(), chan, flags);
}

void TAudioEngine::CreateChannel(const QString& fileName, const TPlaylistEntry* ref) {
    // The engine keeps its own copy of the entry, so the caller's may go away afterwards. With a
    // null ref the steps that depend on the entry, such as replay gain, cue points and added
    // silence, are skipped.
    if (ref) FRef_T = std::make_unique<TPlaylistEntry>(*ref);
    BASS_SetDevice(DWORD(FDeviceIDX));
    FFileName = fileName;
    if (const int line = LineInIndex(fileName)) {
        FInput = TAudioInit::Input(line);
        FIsLineIn = FInput != nullptr;
    }
    // A channel meant for a mixer must be a decoding one, and float matches what the pre-amplifier
    // reads. A channel that plays directly gets the speaker flags instead.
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
    // -1 marks that no prescan took place; the length calculation further down uses this value
    // only when it is above 0.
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
        // Silence is searched for only while at least one side has no cue point from the entry;
        // with both CueIn and CueOut given there is nothing left to find.
        if ((FOptions & eoGapKiller) && (scanner.StartSec < 0 || scanner.EndSec < 0)) type |= stSilence;
        if (type)
            FScanData = scanner.Scan(fileName, type);
        else {
            // With nothing to scan for, the cue point still applies: a CueIn of 1500 ms starts at
            // 1.5 s, and an unset one starts at 0.
            FScanData.start_sec = std::max(0.0, scanner.StartSec);
            FScanData.end_sec = 0;
        }
    }
    // Items that count by the clock measure their position from this tick; see CountsByTick and
    // GetSongPos.
    FNetStartTime = uint32_t(GetTicks64());

    // open
    DWORD chan = 0;
    TStreamPositionsCallback cb;
    int hookErr = 0;
    // The hook is asked before the built-in kinds, so it can take over any name. An item it takes
    // has length 0, which Tick treats as endless unless the position callback supplies a length.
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
        // Putting no data just returns how many bytes are queued in the announcement stream, and
        // that is its length. An error value counts as length 0.
        const DWORD queued = FChan ? BASS_StreamPutData(FChan, nullptr, 0) : 0;
        FSongLen =
            queued == DWORD(-1)
                ? 0
                : std::max<int64_t>(0, std::llround(BASS_ChannelBytes2Seconds(FChan, queued) * 1000.0));
    } else if (IsDtmfEntry(fileName)) {
        FChan = CreateDtmfStream(fileName, flags & BASS_STREAM_DECODE);
        FSongLen = DtmfItemLength(fileName);
    } else if (video && TAudioInit::Config().EnableVideo && VideoWindow()) {
        if (!OpenVideo(fileName, flags)) return;
    } else if (!video || TAudioInit::Config().EnableVideo) {
        // without a video window a video item plays its sound track only
        if (IsTtsEntry(fileName)) {
            QString wav;
            RenderSpeechToFile(ExpandTtsText(fileName), GetTtsRate(fileName), wav);
            FFileName = wav;
            // Overrides the entry's level with the opposite of the measured peak, so speech
            // peaking at -6 dB is raised by 6 dB and reaches about full scale.
            FPreAmp->TagLevel = -GetPeakLevelDB(wav);
        }
        const QByteArray name = FFileName.toUtf8();
        FChan = FFileName.isEmpty()
                    ? 0
                    : BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, flags | BASS_ASYNCFILE);
        // A file that exists but cannot be opened may be held by another program for a moment, so
        // it gets one more try after 250 ms. The wait blocks the calling thread.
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
        // The added silence counts as part of the item, so the end and the time labels are
        // measured on silence and sound together.
        if (FRef_T) FSongLen += FRef_T->AddSilence;
        if (!video) HideVideoOnAudioItem();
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
        // An overlay that fails is reported and the item goes on without it. The three share one
        // try block, so an exception from the first also skips the two after it.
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
        // A decoding channel is placed up to 2 s before the start point and that stretch is
        // decoded and thrown away, so the decoder is already running at the first sample heard.
        // For a start at 5 s it goes to 3 s and drops 2 s; for a start at 1.5 s it goes to 0 and
        // drops 1.5 s.
        const QWORD cut = BASS_ChannelSeconds2Bytes(FChan, FScanData.start_sec);
        const QWORD pre = std::min<QWORD>(cut, BASS_ChannelSeconds2Bytes(FChan, 2.0));
        if (BASS_ChannelSetPosition(FChan, cut - pre, BASS_POS_BYTE) && pre > 0 && decode) {
            std::vector<char> drop(65536);
            QWORD left = pre;
            while (left > 0) {
                const DWORD got =
                    BASS_ChannelGetData(FChan, drop.data(), DWORD(std::min<QWORD>(left, drop.size())));
                // An error or an early end of the data stops the loop, which would otherwise never
                // bring left down to 0.
                if (got == DWORD(-1) || got == 0) break;
                left -= got;
            }
        }
    }
    // The DSP keeps a raw pointer to FPreAmp, so that object must exist for as long as the channel
    // does; the destructor frees the channel in Stop before the members go.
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
    // An item that opened is ready but silent, and Play has to follow. The failure exits above
    // return before this line with FErrCode set.
    FEngineState = esPause;
    FollowState();
}

void TAudioEngine::ConvertToMixer() {
    // A channel is wrapped at most once, so callers may ask for the conversion without checking
    // first.
    if (FConvertedToMixer) return;
    BASS_CHANNELINFO info{};
    // A mixer can take only decoding channels as sources, so a channel that plays directly is
    // refused with an exception.
    if (!FChan || !BASS_ChannelGetInfo(FChan, &info) || !(info.flags & BASS_STREAM_DECODE))
        throw EAudioException(QStringLiteral("Error: C_ToMixer failed. Code: %1").arg(BASS_ErrorGetCode()));
    const HSTREAM mix =
        BASS_Mixer_StreamCreate(info.freq, info.chans, (info.flags & 0x7273199) | BASS_MIXER_END);
    if (!mix)
        throw EAudioException(QStringLiteral("Error: C_ToMixer failed. Code: %1").arg(BASS_ErrorGetCode()));
    const bool wasInMixer = BASS_Mixer_ChannelGetMixer(FChan) != 0;
    if (wasInMixer) {
        // The source has to live on inside the new mixer, so its autofree is taken off before it
        // leaves the old one. It is set again when the source joins the private mixer.
        BASS_Mixer_ChannelFlags(FChan, 0, BASS_STREAM_AUTOFREE);
        BASS_Mixer_ChannelRemove(FChan);
    }
    BASS_Mixer_StreamAddChannel(mix, FChan, BASS_STREAM_AUTOFREE);
    // From here on GetChan returns the source, used for positions, while FChan is the wrapper,
    // used for volume and the pause flag.
    FOrigChan = FChan;
    FChan = mix;
    FConvertedToMixer = true;
    // AddToMixer puts the wrapper in paused, even if the source was playing before, so the pause
    // flag must be cleared again for it to be heard.
    if (wasInMixer) AddToMixer(FChan);
}

void TAudioEngine::RemovePauseSyncs() {
    if (FPauseSync) BASS_Mixer_ChannelRemoveSync(FChan, FPauseSync);
    if (FPauseSync2) BASS_Mixer_ChannelRemoveSync(FChan, FPauseSync2);
    FPauseSync = FPauseSync2 = 0;
}

void TAudioEngine::Play() {
    if (FOptions & eoUseMixer) {
        // A sync left by an earlier fading pause would otherwise still fire and pause the item
        // again after it had been resumed.
        RemovePauseSyncs();
        BASS_Mixer_ChannelFlags(FChan, 0, BASS_MIXER_CHAN_PAUSE);
    } else {
        BASS_ChannelPlay(FChan, FALSE);
    }
    FErrCode = BASS_ErrorGetCode();
    if (FVideoChan && !V2Play(FVideoChan)) FErrCode = kVideoError;
    FEngineState = FErrCode == 0 ? esPlay : esStop;
    // Started over silence, it is heard at once, not after the silence the
    // outputs hold ahead.
    if (FEngineState == esPlay) kx::sound::StartHeardAtOnce();
    // Re-arms the three notifications, so each Play, including one after a pause, can send them
    // again.
    FLAG_MIX = FLAG_FADE = FLAG_VT = false;
    FollowState();
    if (FEngineState == esPlay && AudioEngineHooks().OnPlay) AudioEngineHooks().OnPlay();
}

void TAudioEngine::PauseSyncProc(HSYNC, DWORD channel, DWORD, void*) {
    // Called at mixing time on the render thread, so the source halts at the exact point of the
    // sync and not at some later tick.
    BASS_Mixer_ChannelFlags(channel, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
}

// Covers a source that runs out before its fade is done. It is paused and set back half a second,
// for example to 9.5 s of a 10 s item, so that it can be resumed instead of having ended; one
// shorter than that goes back to its beginning.
void TAudioEngine::PauseEndSyncProc(HSYNC, DWORD channel, DWORD, void*) {
    BASS_Mixer_ChannelFlags(channel, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
    const QWORD len = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
    const QWORD half = BASS_ChannelSeconds2Bytes(channel, 0.5);
    BASS_ChannelSetPosition(channel, len > half ? len - half : 0, BASS_POS_BYTE);
}

void TAudioEngine::Pause(int fadeMs) {
    // A pause without a fade is heard at once, as a stop is.
    const bool cut = FEngineState == esPlay && FChan != 0 && (fadeMs < 1 || !(FOptions & eoUseMixer));
    if (!(FOptions & eoUseMixer)) {
        BASS_ChannelPause(FChan);
    } else if (fadeMs < 1) {
        BASS_Mixer_ChannelFlags(FChan, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
    } else {
        const QWORD cur = BASS_Mixer_ChannelGetPosition(FChan, BASS_POS_BYTE);
        const QWORD len = BASS_ChannelGetLength(FChan, BASS_POS_BYTE);
        QWORD target = cur + BASS_ChannelSeconds2Bytes(FChan, fadeMs / 1000.0);
        // A target past the end would never be reached. In a 10 s item at 9 s, a fade of 2 s aims
        // at 11 s and is moved to 9.5 s; at 9.8 s the target becomes the current position, as it
        // may not lie behind it.
        if (len != QWORD(-1) && target > len) {
            const QWORD half = BASS_ChannelSeconds2Bytes(FChan, 0.5);
            target = std::max(cur, len > half ? len - half : 0);
        }
        RemovePauseSyncs();
        FPauseSync =
            BASS_Mixer_ChannelSetSync(FChan, BASS_SYNC_POS | BASS_SYNC_MIXTIME, target, PauseSyncProc, this);
        FPauseSync2 =
            BASS_Mixer_ChannelSetSync(FChan, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, PauseEndSyncProc, this);
        // The fade leaves the volume at 0, and Play does not raise it again; FadeIn or SetVolume
        // does.
        BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, 0, DWORD(fadeMs));
    }
    if (cut) kx::sound::CutHeldSound();
    if (FVideoChan) V2Pause(FVideoChan);
    // The state changes to esPause at once, even while the fade is still sounding, so the position
    // tick stops with it.
    FEngineState = FChan ? esPause : esStop;
    FollowState();
}

void TAudioEngine::Stop() {
    // A stop of an item being heard (not at its own end, not at the end of
    // its fade-out; during one it is) is heard at once: the outputs drop
    // what they hold ahead.
    const bool cut =
        FEngineState == esPlay && FChan != 0 && !(FadedOut && !BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL));
    FStopFlag = true;
    FNetStream.reset(); // a connection still being made ends quietly
    BASS_SetDevice(DWORD(FDeviceIDX));
    RemovePauseSyncs();
    FEngineState = esStop;
    if (!FVideoChan) FadedOut = false;
    if (FAutoAmp) FAutoAmp->Delete();
    if (FVideoChan) V2StreamFree(FVideoChan);
    FVideoChan = 0;
    if (FChan) BASS_StreamFree(FChan);
    FreeVOChan();
    FreeAJChan();
    // After a conversion there are two streams to free: the wrapper, freed above as FChan, and the
    // source it contained.
    if (FConvertedToMixer && FOrigChan) BASS_StreamFree(FOrigChan);
    FChan = FOrigChan = 0;
    FConvertedToMixer = false;
    FSongLen = 0;
    if (cut) kx::sound::CutHeldSound();
    // Runs on every call, also when nothing was playing and when the destructor calls Stop.
    if (AudioEngineHooks().OnStop) AudioEngineHooks().OnStop();
    FollowState();
}

bool TAudioEngine::FadeIn(int ms, float slideTo) {
    ms = std::clamp(ms, 0, 60000);
    BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_VOL, 0.01f);
    const bool started = BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, slideTo / 100.0f, DWORD(ms));
    // True means a slide is really under way. If not, as with a time of 0, the target volume is
    // set directly so the item does not stay at the 1 percent set above. slideTo is a percentage:
    // 80 gives 0.8.
    const bool running = started && BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL) && BASS_ErrorGetCode() == 0;
    if (!running) BASS_ChannelSetAttribute(FChan, BASS_ATTRIB_VOL, slideTo / 100.0f);
    return running;
}

void TAudioEngine::FadeOut() {
    FadedOut = true;
    // The state stays as it is while the volume slides down. Tick sees FadedOut together with a
    // finished slide and calls Stop, unless eoKeepStream is set.
    FStopFlag = true;
    RemovePauseSyncs();
    if (FVideoChan) { // a video stops at once
        Stop();
        return;
    }
    BASS_ChannelSlideAttribute(FChan, BASS_ATTRIB_VOL, 0, DWORD(FFadeOutTime));
    FollowState();
}

void TAudioEngine::SetAttribute(TChanAttributes attrib, float value) {
    switch (attrib) {
    case caPan:
        // Pan arrives as a percentage, so -50 becomes -0.5, halfway to the left; the other
        // attributes pass unchanged.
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
    // -1 means the volume could not be read, for instance with no channel open; otherwise the
    // result is a percentage.
    if (!BASS_ChannelGetAttribute(FChan, BASS_ATTRIB_VOL, &v)) return -1;
    return int(std::lround(v * 100));
}

void TAudioEngine::SetVolume(int percent) {
    // A slide still running would go on changing the volume after it is set, so a slide of zero
    // length replaces it first.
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
    // Subtracting in unsigned 32 bits stays right when the tick counter wraps: a start at
    // 4294967000 and a current value of 204 give 500 ms. A start tick of 0 means that counting has
    // not begun.
    if (CountsByTick()) return FNetStartTime == 0 ? 0 : int32_t(uint32_t(GetTicks64()) - FNetStartTime);
    if (FEngineState == esStop || FEngineState == esEnd) return 0;
    if (FVideoChan) return int32_t(std::max<int64_t>(0, V2GetPosition(FVideoChan)));
    const DWORD c = GetChan();
    const QWORD pos = BASS_ChannelGetPosition(c, BASS_POS_BYTE);
    if (pos == QWORD(-1)) return 0;
    return std::max<int32_t>(0, int32_t(std::lround(BASS_ChannelBytes2Seconds(c, pos) * 1000)));
}

void TAudioEngine::SetSongPos(int64_t songPos, bool preserveOrigVol) {
    if (FVideoChan) {
        V2SetPosition(FVideoChan, songPos);
        return;
    }
    if (FIsLineIn || FIsNetworkStream) {
        // These sources cannot be positioned, so the start tick moves instead: seeking to 60000
        // sets it one minute before now, and GetSongPos then returns 60000.
        FNetStartTime = uint32_t(GetTicks64() - songPos);
        return;
    }
    const DWORD c = GetChan();
    const QWORD bytes = BASS_ChannelSeconds2Bytes(c, songPos / 1000.0);
    // The smooth way needs a mixer to carry the second stream and a playing channel. During a
    // running slide the position is set directly, so that a fade in progress is not replaced.
    const bool smooth = Settings.SmoothSeek && (FOptions & eoUseMixer) && FEngineState == esPlay &&
                        !BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL);
    if (!smooth) {
        BASS_ChannelSetPosition(c, bytes, BASS_POS_BYTE);
        return;
    }
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(c, &info);
    float vol = 1.0f;
    // The volume to come back to after the dip is the current one if the caller wants it kept and
    // it can be read, otherwise full volume.
    if (!preserveOrigVol || !BASS_ChannelGetAttribute(FChan, BASS_ATTRIB_VOL, &vol)) vol = 1.0f;
    // the next second of the old position fades out on a push stream while
    // the channel dips, is positioned and comes back
    const HSTREAM tail = BASS_StreamCreate(info.freq, info.chans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                           STREAMPROC_PUSH, nullptr);
    if (tail) {
        std::vector<char> buf(size_t(BASS_ChannelSeconds2Bytes(c, 1.0)));
        // Reading here moves the channel a second ahead, which does no harm because the timer
        // below sets the new position anyway. An error adds no data, and the end flag lets the
        // tail finish and free itself.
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
    // The answer is the owner's; Tick compares it with 1 to decide whether the notification is
    // done or must be sent again on the next tick.
    return msg == WM_ENGINE_END ? FOwner->EngineEnded(this) : FOwner->EnginePosition(this, what);
}

void TAudioEngine::TimerTick() {
    // The owner is called from inside Tick and may run code that brings the timer round again;
    // such a nested tick is dropped.
    if (FInTimerEvent) return;
    FInTimerEvent = true;
    try {
        Tick();
        FollowState();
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
    // The new stream takes its place only after it has been created, so the previous one exists
    // until then.
    FNetStream = std::move(ns); // the old stream (and its URL stream) goes
}

// The position tick runs while a stream plays or a faded-out one waits to be
// stopped; an engine that is stopped, paused or at its end leaves the main
// thread asleep.
void TAudioEngine::FollowState() {
    if (!FTimer) return;
    // An ended engine is still followed if it was faded out, so that the check at the end of Tick
    // can stop it.
    const bool follow = FEngineState == esPlay ||
                        (FEngineState == esEnd && FadedOut && FStopFlag && !(FOptions & eoKeepStream));
    if (follow != FTimer->Enabled()) FTimer->SetEnabled(follow);
}

void TAudioEngine::Tick() {
    if (FEngineState == esPlay && FNetStream && !FNetStream->CheckStream()) {
        // With a known length the item is worth resuming, so it reconnects. Without one there is
        // no telling how much is left, and the loss is treated as the end.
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
        // Stands in for an endless length. It lies a little below the 64-bit maximum, so the len +
        // 1 of a forced end does not overflow.
        if ((FIsLineIn || FIsNetworkStream || FAllowUnlimLen) && len == 0) len = 0x7FFFFFFFFFFFFFF5;
        int64_t pos = 0, cbLen = 0;
        // A callback that answers true supplies both position and length and replaces the values
        // found here; otherwise GetSongPos is used.
        if (FOnPositionCallback && FOnPositionCallback(FChan, pos, cbLen))
            len = cbLen;
        else
            pos = GetSongPos();
        // One past the end makes remaining -1, which is below every label, so all notifications
        // still open go out in this same tick.
        if (FForcedEnd) pos = len + 1;
        if (pos >= len)
            FEngineState = esEnd;
        else if (BASS_ChannelIsActive(FChan) == BASS_ACTIVE_STOPPED && !FIsLineIn)
            FEngineState = esEnd;
        // The end is announced before the points. If the owner answers it with 1, the mix
        // notification is skipped and the intro is sent as -epIntro.
        if (FEngineState == esEnd && !FLAG_MIX) FLAG_MIX = Send(WM_ENGINE_END, 0) == 1;
        const int64_t remaining = len - pos;
        // Each point is sent on every tick from its label onwards until it is answered with 1.
        // With a label of 5000 and a length of 180000 that starts at 175000.
        if (!FLAG_MIX && remaining <= FTimeLabels[0]) FLAG_MIX = Send(WM_ENGINE_POSITION, epMix) == 1;
        if (!FLAG_FADE && remaining <= FTimeLabels[1]) FLAG_FADE = Send(WM_ENGINE_POSITION, epFadeOut) == 1;
        if (!FLAG_VT && (remaining <= FTimeLabels[2] || FEngineState == esEnd))
            FLAG_VT = Send(WM_ENGINE_POSITION, FLAG_MIX ? -epIntro : epIntro) == 1;
        // The item faded out before its normal points came, so mix and intro are sent now, ahead
        // of Stop, and the owner can still move on to the next item.
        if (FadedOut && !BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL)) {
            if (!FLAG_MIX) FLAG_MIX = Send(WM_ENGINE_POSITION, epMix) == 1;
            if (!FLAG_VT) FLAG_VT = Send(WM_ENGINE_POSITION, FLAG_MIX ? -epIntro : epIntro) == 1;
            if (!(FOptions & eoKeepStream)) Stop();
        }
    }
    // Also reaches an engine already in esEnd when it was faded out, which the block above skips.
    // After a Stop up there the state is esStop, so it does not run twice.
    if (!(FOptions & eoKeepStream) && FadedOut && !BASS_ChannelIsSliding(FChan, BASS_ATTRIB_VOL) &&
        FStopFlag && (FEngineState == esPlay || FEngineState == esEnd))
        Stop();
}

} // namespace kx
