/*
 * Starts, stops and reconnects the broadcast outputs and holds the module's state between
 * InitBroadcasting and FinalizeBroadcasting. StartEncoder stops what runs, makes the mixer and
 * command line and leaves the connecting to a TBroadcastInitThrd; StopEncoder takes the handles
 * off the output under the broadcast lock and hands them to one stop thread, so that it need not
 * wait for an encoder program. When an encoder or server drops, EncoderNotify strips the output
 * and queues a one-shot timer on the main thread, whose procedure starts the output again. Timers
 * and queued starts remember outputs by ID, because an index may change.
 */
#include "broadcast/broadcast_main.h"

#include "broadcast/broadcast_bass.h"
#include "broadcast/broadcast_connect.h"
#include "broadcast/broadcast_internal.h"
#include "broadcast/broadcast_source.h"
#include "broadcast/broadcast_title.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kx {

namespace {

// One armed reconnect, kept in TModule::Timers under its output's ID; erasing the entry destroys
// the timer with it.
struct TReconnectTimer {
    // Tells this arming from an earlier one for the same output; ReconnectTimerProc finds its
    // entry by it.
    int64_t Key = 0;
    // The delay as asked for, before the 10 ms minimum is applied to the timer.
    int64_t Delay = 0;
    std::unique_ptr<TTimer> Timer;
};

struct TModule {
    // Not owned; null before InitBroadcasting and after FinalizeBroadcasting, which is how the
    // other functions tell that the module is not running.
    std::atomic<TPlayerIni*> Settings{nullptr};
    std::mutex Lock; // guards the five below (read from any thread)
    TBroadcastLogProc Log;
    TMicMixTest MicTest;
    TEncoderConnectPoster Poster;
    QString ProgramFolder, DataFolder;
    // main thread only
    std::map<int32_t, TReconnectTimer> Timers;
    // Outputs (by ID) still to be started, one at a time (StartTimer).
    std::deque<int32_t> StartQueue;
    // Exists only while queued starts are being worked off.
    std::unique_ptr<TTimer> StartTimer;
    int64_t NextTimerKey = 1;
    IBroadcastHost* Host = nullptr;
    // Lets only the first connect start playback; switching broadcasting off or a new
    // InitBroadcasting sets it again.
    bool StartOnConnectMark = true;
};
TModule& M() {
    static TModule m;
    return m;
}

std::atomic<int> gLiveThreads{0};

// The encoder stops handed over (StopEncoderLater), done in order by one
// thread that waits for more until the module ends.
struct TStopJob {
    HENCODE Handle;
    HSTREAM Split, Mix;
    std::shared_ptr<TBroadcastThreadMark> Mark; // the job counts as live work
};
// Shared by the stop thread and those who queue or wait: Wake tells of a new job or of Quit, Done
// of a finished job or of the thread's end.
struct TStopper {
    std::mutex Lock; // guards the five below
    std::condition_variable Wake, Done;
    std::deque<TStopJob> Jobs;
    // Counts the queued jobs and the one in work, which has already left Jobs; an empty Jobs alone
    // does not mean that the encoders have ended.
    int Pending = 0;
    bool Running = false, Quit = false;
};
TStopper& Stopper() {
    static TStopper s;
    return s;
}

void StopperLoop() {
    SetCurrentThreadName("EncoderStop");
    TStopper& s = Stopper();
    std::unique_lock lock(s.Lock);
    for (;;) {
        // Jobs come before Quit, so a thread told to end still works off its queue.
        if (!s.Jobs.empty()) {
            TStopJob job = std::move(s.Jobs.front());
            s.Jobs.pop_front();
            // Unlocked while the encoder ends, so that others can queue more stops meanwhile.
            lock.unlock();
            if (job.Handle) BroadcastBass().EncodeStop(job.Handle); // waits for the program to finish
            if (job.Split) BASS_StreamFree(job.Split);
            if (job.Mix) BASS_StreamFree(job.Mix);
            job.Mark.reset();
            lock.lock();
            // Lowered only after the work, since WaitEncoderStops takes 0 to mean that the stops
            // have ended.
            --s.Pending;
            s.Done.notify_all();
        } else if (s.Quit) {
            // Cleared under the same lock as the decision to leave, so whoever queues a job next
            // sees it and starts a new thread.
            s.Running = false;
            s.Done.notify_all();
            return;
        } else {
            s.Wake.wait(lock);
        }
    }
}

// Ends the stop thread once it has done its work (module end).
void EndStopper(int64_t timeoutMs) {
    TStopper& s = Stopper();
    std::unique_lock lock(s.Lock);
    s.Quit = true;
    s.Wake.notify_one();
    // Returns at once when no stop thread runs; on time-out the detached thread goes on by itself.
    s.Done.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs),
                      [&] { return !s.Running; });
}

// Windows timers fire after at least 10 ms; ours with 0 would never fire.
constexpr int64_t kMinTimerMs = 10;
// Between two queued output starts.
constexpr int64_t kStartSpacingMs = 10;

} // namespace

// ---- threads ---------------------------------------------------------------------------------

TBroadcastThreadMark::TBroadcastThreadMark() {
    ++gLiveThreads;
}

TBroadcastThreadMark::~TBroadcastThreadMark() {
    --gLiveThreads;
    // Comes after the decrement, so that a main thread woken in WaitBroadcastThreads sees the new
    // count.
    NotifyMainThread();
}

int LiveBroadcastThreads() {
    return gLiveThreads.load();
}

bool WaitBroadcastThreads(int64_t timeoutMs) {
    return MainThreadWaitFor([] { return gLiveThreads.load() == 0; }, timeoutMs);
}

void StopEncoderLater(HENCODE handle, HSTREAM split, HSTREAM mix) {
    if (!handle && !split && !mix) return;
    TStopper& s = Stopper();
    bool start = false;
    {
        std::lock_guard lock(s.Lock);
        // The mark is made here and not in the stop thread, so WaitBroadcastThreads counts the job
        // from the moment it is queued.
        s.Jobs.push_back({handle, split, mix, std::make_shared<TBroadcastThreadMark>()});
        ++s.Pending;
        // Sets both flags: only the caller that finds no thread running starts one.
        if (!s.Running) start = s.Running = true;
        // Withdraws an earlier EndStopper, should its thread still be at work.
        s.Quit = false;
    }
    if (start)
        std::thread(StopperLoop).detach();
    else
        s.Wake.notify_one();
}

bool WaitEncoderStops(int64_t timeoutMs) {
    TStopper& s = Stopper();
    std::unique_lock lock(s.Lock);
    // Jobs queued during the wait count as well, as the test is for none pending at all.
    return s.Done.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs),
                             [&] { return s.Pending == 0; });
}

// ---- module ----------------------------------------------------------------------------------

void InitBroadcasting(TPlayerIni& settings, TBroadcastLogProc log, const QString& programFolder,
                      TMicMixTest micTest, const QString& dataFolder) {
    {
        std::lock_guard lock(M().Lock);
        M().Log = std::move(log);
        M().MicTest = std::move(micTest);
        M().ProgramFolder = programFolder;
        M().DataFolder = dataFolder;
    }
    // Stored after the log, folders and microphone test, so these are in place once another thread
    // sees the pointer. The object stays the caller's and has to outlive FinalizeBroadcasting.
    M().Settings.store(&settings, std::memory_order_release);
    M().StartOnConnectMark = true;
    RegisterBroadcastTitleOutputs(true);
}

void FinalizeBroadcasting() {
    if (!BroadcastSettings()) return;
    // Stopping comes first because the workers end only once their output is stopped; the settings
    // pointer is cleared last because they still look their outputs up through it.
    StopAllEncoders();
    RemoveBroadcastFeed();
    StopTitleThread();
    // The workers end by themselves once their output is stopped; encoder
    // programs get a few seconds to finish.
    WaitBroadcastThreads(8000);
    EndStopper(2000);
    StopReconnectTimer(-1); // (one a late notification queued meanwhile)
    RegisterBroadcastTitleOutputs(false);
    SetBroadcastHost(nullptr);
    SetEncoderConnectPoster(nullptr);
    M().Settings.store(nullptr, std::memory_order_release);
}

TPlayerIni* BroadcastSettings() {
    return M().Settings.load(std::memory_order_acquire);
}

TBroadcastOutputs* LockedOutputs() {
    TPlayerIni* s = BroadcastSettings();
    return s ? &*s->BOutputs : nullptr;
}

TBroadcastOutput* LockedOutput(int index) {
    TBroadcastOutputs* outs = LockedOutputs();
    if (!outs || index < 0 || index >= outs->Count()) return nullptr;
    // The pointer is good only while the caller's lock is held.
    return &outs->GetItem(index);
}

int FindOutputById(int32_t id) {
    TBroadcastOutputs* outs = LockedOutputs();
    if (!outs) return -1;
    for (int i = 0; i < outs->Count(); ++i)
        if (outs->GetItem(i).ID == id) return i;
    return -1;
}

void BroadcastLog(const QString& text) {
    TBroadcastLogProc log;
    {
        std::lock_guard lock(M().Lock);
        // Copied and then called without the lock, which is not recursive: a log procedure that
        // asks for one of the folders would otherwise block itself.
        log = M().Log;
    }
    if (log)
        log(text);
    else
        ReportError(text);
}

QString BroadcastProgramFolder() {
    std::lock_guard lock(M().Lock);
    return M().ProgramFolder;
}

QString BroadcastDataFolder() {
    std::lock_guard lock(M().Lock);
    return M().DataFolder;
}

bool IsMicMixedIntoEncoders(const TBroadcastOutput&) {
    TMicMixTest test;
    {
        std::lock_guard lock(M().Lock);
        test = M().MicTest;
    }
    // The output plays no part in the answer; without a test installed it is no.
    return test ? test() : false;
}

// ---- command lines -------------------------------------------------------------------------

QString FormatSampleRateKHz(int rateHz) {
    // 44100 gives "44.1" and 48000 gives "48.0".
    return QString::number(double(rateHz) / 1000.0, 'f', 1); // Qt formats numbers in the C locale
}

// The mixer has to deliver the channels that EncoderCommandLine announces for the raw input. The
// AAC and FLAC lines pass iChannels(), while the Vorbis and Opus lines fix two channels and let
// the encoder downmix, so a mono output there still needs a stereo mixer.
int EncoderMixerChannels(const TBroadcastOutput& o) {
    switch (o.iFormat()) {
    case 2:
    case 3:
    case 4:
    case 6:
        return o.iChannels();
    default:
        return 2;
    }
}

QString EncoderCommandLine(const TBroadcastOutput& o, const TBroadcastSettings& s,
                           const QString& programFolder, QString* mime) {
    // The encoders live in "Plugins\" of the program folder; the sound layer
    // starts their Linux namesakes. A folder with a blank is quoted so that
    // the program stays one argument.
    auto program = [&](const QString& file) {
        // The folder has to end with its own separator, as none is added; "/opt/my radio/" gives a
        // quoted path, "/opt/radio/" a bare one.
        const QString path = programFolder + QStringLiteral("Plugins\\") + file;
        return path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + path + QLatin1Char('"') : path;
    };
    const bool mono = o.iChannels() == 1;
    const QString rate = QString::number(o.iSampleRate()), chans = QString::number(o.iChannels()),
                  bitrate = QString::number(o.iBitrate()), kHz = FormatSampleRateKHz(o.iSampleRate());
    QString type = QStringLiteral("audio/unknown");
    QString cmd;
    switch (o.iFormat()) {
    case 0: // MP3
        type = QStringLiteral("audio/mpeg");
        // Raw input carries no rate, so it is stated for the input (-s) and again for the output
        // (--resample), which keeps lame from choosing another. The values go in with one arg
        // call, so a "%1" inside EncLame stays as it is.
        cmd = program("lame.exe") +
              QStringLiteral(" %1-r -s %2 %3 -b %4 --resample %5 - -")
                  .arg(mono ? QStringLiteral("-m m -a ") : QString(), kHz, s.EncLame(), bitrate, kHz);
        break;
    case 1: // Ogg Vorbis
        type = QStringLiteral("audio/ogg");
        // --raw-chan=2 holds for mono too: the mixer is stereo and --downmix makes one channel of
        // it.
        cmd = program("oggenc2.exe") +
              QStringLiteral(" -Q %1--ignorelength -r --raw-rate=%2 --raw-chan=2 --raw-bits=16 -b %3 -")
                  .arg(mono ? QStringLiteral("--downmix ") : QString(), rate, bitrate);
        break;
    case 2:   // AAC
    case 3: { // AAC+
        QString codec;
        if (o.iFormat() == 2) {
            type = QStringLiteral("audio/aac");
            codec = QStringLiteral(" -c:a aac");
        } else {
            type = QStringLiteral("audio/aacp");
            codec = QStringLiteral(" -c:a libfdk_aac");
            // Bandwidth by bitrate: 20000 Hz from 128 kbit/s up, 18000 Hz from 80 to 127, and
            // below 80 the encoder's own choice.
            if (o.iBitrate() >= 128)
                codec += QStringLiteral(" -cutoff 20000");
            else if (o.iBitrate() >= 80)
                codec += QStringLiteral(" -cutoff 18000");
            // HE-AAC v2 relies on parametric stereo and so needs two channels: 48 kbit/s stereo
            // gets aac_he_v2, while 48 mono or 64 stereo gets aac_he.
            codec += (o.iBitrate() <= 56 && o.iChannels() == 2) ? QStringLiteral(" -profile:a aac_he_v2")
                                                                : QStringLiteral(" -profile:a aac_he");
        }
        // s16le matches the 16-bit samples that BASS_ENCODE_FP_16BIT makes of the float mixer, and
        // -ac matches the mixer's channels.
        cmd = program("ffmpeg.exe") +
              QStringLiteral(" -loglevel -8 -f s16le -ac %1 -ar %2 -i - -f adts -b:a %3k %4 -")
                  .arg(chans, rate, bitrate, codec);
        break;
    }
    case 4: // FLAC in Ogg
        type = QStringLiteral("audio/ogg");
        // FLAC is lossless, so no bitrate is given; the input has no header, so sample size, sign
        // and byte order are all spelled out.
        cmd = program("flac.exe") + QStringLiteral(" -s -c -8 --channels=%1 --bps=16 --sample-rate=%2 "
                                                   "--force-raw-format --sign=signed --endian=little --ogg -")
                                        .arg(chans, rate);
        break;
    case 5: // Opus
        type = QStringLiteral("audio/ogg");
        cmd = program("opusenc.exe") +
              QStringLiteral(" %1 --bitrate %2 --raw --raw-bits=16 --raw-rate=%3 "
                             "--raw-chan=2 --ignorelength --raw-endianness 0 - -")
                  .arg(mono ? QStringLiteral("--downmix-mono") : QString(), bitrate, rate);
        break;
    default: {
        const int k = o.CustomEncoderIndex();
        const TCustomEncoders& encoders = *s.CustomEncoders;
        if (k >= 0 && k < encoders.Count()) {
            const TCustomEncoder& e = encoders.GetItem(k);
            type = e.ContentType();
            cmd = e.CommandLine();
            // Any letter case works, "{bitrate}" too. Nothing else is added to the line, so the
            // entry itself has to tell its program about the raw 16-bit input.
            cmd.replace(QStringLiteral("{Bitrate}"), bitrate, Qt::CaseInsensitive);
            cmd.replace(QStringLiteral("{Channels}"), chans, Qt::CaseInsensitive);
            cmd.replace(QStringLiteral("{SampleRate}"), rate, Qt::CaseInsensitive);
            cmd.replace(QStringLiteral("{KSampleRate}"), kHz, Qt::CaseInsensitive);
        } else { // WMA (6) or a custom encoder that no longer exists
            cmd = program(QString());
        }
        break;
    }
    }
    if (mime) *mime = type;
    return cmd;
}

DWORD NoOutputEncoderProc(HENCODE, DWORD, void*, DWORD, DWORD, void*) {
    return 0;
}

HENCODE StartOutputEncoder(bool statsOnly, HSTREAM mix, const QString& cmdline) {
    TBroadcastBass& bass = BroadcastBass();
    if (statsOnly)
        return bass.EncodeStartUser(mix, DWORD(BASS_ENCODE_AUTOFREE) | BASS_ENCODE_PAUSE, NoOutputEncoderProc,
                                    nullptr);
    // PAUSE holds the audio back until Execute has connected, FP_16BIT gives the 16-bit samples
    // the command lines announce, and NOHEAD leaves out the WAV header, which a program reading
    // raw input would take for sound.
    return bass.EncodeStart(mix, cmdline,
                            DWORD(BASS_UNICODE) | BASS_ENCODE_AUTOFREE | BASS_ENCODE_CAST_NOLIMIT |
                                BASS_ENCODE_PAUSE | BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD);
}

// ---- starting and stopping -------------------------------------------------------------------

void StartEncoder(int index) {
    // Comes before the test of bEnabled(), so a start of an output that has just been disabled
    // still ends what it ran.
    StopEncoder(index);
    TPlayerIni* settings = BroadcastSettings();
    if (!settings) return;
    // Held to the end of the function: the connection thread's constructor reads the new mixer
    // from the output, which must not be stopped or moved before that.
    TBroadcastLock lock;
    TBroadcastOutput* o = LockedOutput(index);
    if (!o || !o->bEnabled()) return;
    o->LastCastTitle.clear();
    QString mime;
    const QString cmd = EncoderCommandLine(*o, *settings, BroadcastProgramFolder(), &mime);
    const DWORD mixFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    if (o->StatsOnly()) {
        o->MixChan = BASS_Mixer_StreamCreate(44100, 2, mixFlags);
        o->SplitChan = 0;
    } else {
        o->MixChan =
            BASS_Mixer_StreamCreate(DWORD(o->iSampleRate()), DWORD(EncoderMixerChannels(*o)), mixFlags);
        ReattachEncoderSource(index);
        if (IsMicMixedIntoEncoders(*o)) {
            const HSTREAM mic = BroadcastMicChannel();
            // A split of its own lets this output read the microphone beside other readers, and as
            // a slave it takes only what has already been pulled from the source. Without a
            // microphone or split the start goes on without it.
            const HSTREAM split =
                mic ? BASS_Split_StreamCreate(mic, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr) : 0;
            if (split) BASS_Mixer_StreamAddChannel(o->MixChan, split, BASS_STREAM_AUTOFREE);
        }
        o->StationLogoSent = false;
    }
    // The connection thread starts the encoder program (paused) before it
    // connects: starting a process may take a while, and the main thread
    // waits for nobody.
    auto* thread = new TBroadcastInitThrd(mime.toLatin1(), index, cmd);
    // No pointer to the thread is kept: after a stop it finds its mixer gone from the output and
    // leaves by itself.
    thread->FreeOnTerminate = true;
    thread->Start();
}

void StopEncoder(int index) {
    // SetBroadcastEnabled already holds this lock when it calls here, and StopFeedThread takes it
    // again, so it has to be re-entrant.
    TBroadcastLock lock;
    TBroadcastOutput* o = LockedOutput(index);
    if (!o) return;
    const HENCODE h = std::exchange(o->hEncoder, 0);
    // Without this a wanted stop could come back as a notification and arm a reconnect.
    if (h) BroadcastBass().EncodeSetNotify(h, nullptr, nullptr);
    const HSTREAM split = std::exchange(o->SplitChan, 0), mix = std::exchange(o->MixChan, 0);
    StopFeedThread(index);
    // The encoder first, then its channels; a WMA output has no encoder here.
    StopEncoderLater(h, split, mix);
    o->SetListeners(0);
    o->SetPeakListeners(0);
    o->LastCastTitle.clear();
}

void StopFeedThread(int index) {
    TBroadcastLock lock;
    TBroadcastOutput* o = LockedOutput(index);
    if (!o || !o->ReaderThrd) return;
    // Taken off the output before the thread is told to end, since it frees itself and the pointer
    // may dangle from then on.
    TThread* thread = std::exchange(o->ReaderThrd, nullptr);
    if (!thread->Started()) {
        delete thread; // a statistics-only output's thread never ran
        return;
    }
    thread->Terminate(); // wakes it; it leaves and frees itself
}

// Only the address of data is compared, nothing is read through it; a caller should read it only
// after an index has come back.
int FindOutputByNotifyData(const TEncoderNotifyData* data) {
    TBroadcastLock lock;
    TBroadcastOutputs* outs = LockedOutputs();
    if (!outs || !data) return -1;
    for (int i = 0; i < outs->Count(); ++i)
        if (outs->GetItem(i).EncNotifyObj.get() == data) return i;
    return -1;
}

// Serves BASS's own notifications and the calls Execute makes, where handle 0 stands for whatever
// encoder the output has now. It works in two locked steps with a BASS call between them, and so
// has to find the output again by ID for the second.
void EncoderNotify(HENCODE handle, DWORD status, void* user) {
    // A cast time-out does not end the connection, so nothing is torn down.
    if (status == BASS_ENCODE_NOTIFY_CAST_TIMEOUT) return;
    auto* data = static_cast<TEncoderNotifyData*>(user);
    HENCODE h = 0;
    int64_t reconnectMs = 0;
    int32_t id = 0;
    int index;
    {
        TBroadcastLock lock;
        index = FindOutputByNotifyData(data);
        if (index < 0) return;
        data->FiOutIdx = index;
        const TBroadcastOutput& o = *LockedOutput(index);
        // A notification of an encoder the output no longer runs (stopped
        // meanwhile) changes nothing.
        if (handle && o.hEncoder != handle) return;
        h = o.hEncoder;
        reconnectMs = o.ReconnectMS();
        id = o.ID;
    }
    if (h) BroadcastBass().EncodeSetNotify(h, nullptr, nullptr);
    {
        TBroadcastLock lock;
        const int again = FindOutputById(id);
        if (again >= 0) {
            TBroadcastOutput& o = *LockedOutput(again);
            // A new start may have put its own encoder here between the two locks; that one stays.
            if (o.hEncoder == h) o.hEncoder = 0;
            StopFeedThread(again);
        }
    }
    // The channels stay on the output; the StopEncoder that precedes the next start frees them.
    StopEncoderLater(h, 0, 0);
    TPlayerIni* settings = BroadcastSettings();
    // Only a lost server connection can get the quick retry after 1000 ms; an ended encoder or a
    // failed connect waits for the output's own delay.
    const int64_t delay =
        (status == BASS_ENCODE_NOTIFY_CAST && settings && settings->ReconnectImmediatelyFirstTime())
            ? 1000
            : reconnectMs;
    // The timers belong to the main thread, and this may run on another.
    QueueInMainThread([delay, id] { StartReconnectTimer(delay, id); });
    const QString restarting = QStringLiteral("Restarting...");
    // A failed connect arrives with status 0 and falls to default, as Execute has already logged
    // it.
    switch (status) {
    case BASS_ENCODE_NOTIFY_ENCODER:
        BroadcastLog(QStringLiteral("Encoder closed (output %1) - possibly unsupported format. %2")
                         .arg(index + 1)
                         .arg(restarting));
        break;
    case BASS_ENCODE_NOTIFY_CAST:
        BroadcastLog(
            QStringLiteral("Server connection closed (output %1) %2").arg(index + 1).arg(restarting));
        break;
    case BASS_ENCODE_NOTIFY_FREE:
        BroadcastLog(QStringLiteral("Encoder terminated (output %1) %2").arg(index + 1).arg(restarting));
        break;
    default:
        break;
    }
}

// ---- reconnect timers ----------------------------------------------------------------------

void StartReconnectTimer(int64_t ms, int32_t id) {
    if (!BroadcastSettings()) return; // the module has ended
    // One timer per output at most: a new request replaces the old one together with its delay.
    StopReconnectTimer(id);
    TReconnectTimer& t = M().Timers[id];
    t.Key = M().NextTimerKey++;
    t.Delay = ms;
    t.Timer = std::make_unique<TTimer>(std::max(ms, kMinTimerMs));
    t.Timer->SetOneShot(true);
    t.Timer->OnTimer = [key = t.Key] { ReconnectTimerProc(key); };
    t.Timer->Start();
}

// An ID of -1 drops all timers; an ID without a timer changes nothing.
void StopReconnectTimer(int32_t id) {
    if (id == -1)
        M().Timers.clear();
    else
        M().Timers.erase(id);
}

int64_t ReconnectTimerDelay(int32_t id) {
    auto it = M().Timers.find(id);
    return it == M().Timers.end() ? -1 : it->second.Delay;
}

int ReconnectTimerCount() {
    return int(M().Timers.size());
}

void ReconnectTimerProc(int64_t timerKey) {
    // When the key is not in the map, each enabled output without an encoder is restarted, not
    // just one.
    bool known = false;
    int32_t id = 0;
    for (auto it = M().Timers.begin(); it != M().Timers.end(); ++it) {
        if (it->second.Key == timerKey) {
            known = true;
            // Copied before the erase, which frees the entry.
            id = it->first;
            M().Timers.erase(it); // the timer fires once
            break;
        }
    }
    TPlayerIni* settings = BroadcastSettings();
    // Broadcasting may have been switched off since the timer was armed;
    // SetBroadcastEnabled(false) leaves the timers alone and relies on this test.
    if (!settings || !settings->bEnableBroadcast()) return;
    TBroadcastLock lock;
    TBroadcastOutputs* outs = LockedOutputs();
    for (int i = 0; i < outs->Count(); ++i) {
        const TBroadcastOutput& o = outs->GetItem(i);
        // An output that has got an encoder since the timer was armed is left running.
        if (o.bEnabled() && !o.hEncoder && (!known || o.ID == id)) {
            StopEncoder(i);
            StartEncoder(i);
        }
    }
}

// ---- the main window's side ------------------------------------------------------------------

void SetBroadcastHost(IBroadcastHost* host) {
    M().Host = host;
}

void SetEncoderConnectPoster(TEncoderConnectPoster poster) {
    std::lock_guard lock(M().Lock);
    M().Poster = std::move(poster);
}

void PostEncoderConnect(int outIdx, int result) {
    TEncoderConnectPoster poster;
    {
        std::lock_guard lock(M().Lock);
        poster = M().Poster;
    }
    // An installed poster takes over the whole delivery; nothing is queued here then. Result 0
    // means connected, 1 failed.
    if (poster)
        poster(outIdx, result);
    else
        QueueInMainThread([outIdx, result] { HandleEncoderConnect(outIdx, result); });
}

bool EncoderRunning(int index) {
    TBroadcastLock lock;
    const TBroadcastOutput* o = LockedOutput(index);
    // A starting output has its mixer before its connection thread has
    // started the encoder.
    return o && (o->hEncoder || o->MixChan);
}

void HandleEncoderConnect(int outIdx, int result) {
    IBroadcastHost* host = M().Host;
    if (host) host->EncoderConnectArrived(outIdx, result);
    if (result == 1) {
        // Frees the mixer and split of the failed start; the retry is armed separately by
        // EncoderNotify.
        StopEncoder(outIdx);
        return;
    }
    AddLogEntry(QStringLiteral("Connected to server! (output %1) ").arg(outIdx + 1), lkBroadcast);
    // The connected output gets the current title at once, not only when the
    // timer sends it again a few seconds on: a listener of a server that came
    // back is not left without the title that long.
    WakeTitleUpdate();
    if (host) host->EnableCastTitleTimer();
    TPlayerIni* settings = BroadcastSettings();
    if (settings && settings->StartPlaybackOnConnect() && M().StartOnConnectMark) {
        if (host) host->StartPlaybackOnConnect();
        M().StartOnConnectMark = false;
    }
}

namespace {

// Starts the next queued output (each start in a turn of its own, so that the
// main thread stays free between them): when it is still there, enabled and
// without an encoder, and broadcasting is on.
void StartNextQueuedEncoder() {
    if (M().StartQueue.empty()) {
        // The timer repeats, so the first turn that finds nothing ends it: three queued outputs
        // take three turns and a fourth to finish.
        M().StartTimer.reset();
        return;
    }
    const int32_t id = M().StartQueue.front();
    // Removed before the checks, so an output that does not pass them is dropped and not tried
    // again.
    M().StartQueue.pop_front();
    TPlayerIni* settings = BroadcastSettings();
    if (!settings || !settings->bEnableBroadcast()) return;
    TBroadcastLock lock;
    const int index = FindOutputById(id);
    if (index >= 0 && !LockedOutput(index)->hEncoder) StartEncoder(index);
}

// Queues every enabled output without an encoder.
void QueueEncoderStarts() {
    {
        TBroadcastLock lock;
        for (const TBroadcastOutput& o : *LockedOutputs())
            if (o.bEnabled() && !o.hEncoder) M().StartQueue.push_back(o.ID);
    }
    // A timer that is already running picks up the added IDs by itself.
    if (M().StartQueue.empty() || M().StartTimer) return;
    M().StartTimer = std::make_unique<TTimer>(kStartSpacingMs);
    M().StartTimer->OnTimer = StartNextQueuedEncoder;
    M().StartTimer->Start();
}

void ClearEncoderStarts() {
    M().StartQueue.clear();
    M().StartTimer.reset();
}

} // namespace

int PendingEncoderStarts() {
    return int(M().StartQueue.size());
}

void StartEnabledEncoders() {
    TPlayerIni* settings = BroadcastSettings();
    if (!settings || !settings->bEnableBroadcast()) return;
    QueueEncoderStarts();
}

void SetBroadcastEnabled(bool on) {
    TPlayerIni* settings = BroadcastSettings();
    if (!settings) return;
    TBroadcastLock lock;
    settings->bEnableBroadcast = on;
    if (on) {
        // Pending retries can go, because the queue takes in every enabled output without an
        // encoder.
        StopReconnectTimer(-1);
        QueueEncoderStarts();
    } else {
        M().StartOnConnectMark = true;
        ClearEncoderStarts();
        for (int i = 0; i < LockedOutputs()->Count(); ++i)
            StopEncoder(i);
    }
}

void StopAllEncoders() {
    if (!BroadcastSettings()) return;
    // Queued starts are dropped before the outputs are stopped and retries after, so that neither
    // brings one back; bEnableBroadcast keeps its value.
    ClearEncoderStarts();
    {
        TBroadcastLock lock;
        for (int i = 0; i < LockedOutputs()->Count(); ++i)
            StopEncoder(i);
    }
    StopReconnectTimer(-1);
}

} // namespace kx
