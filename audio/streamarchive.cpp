/*
 * Records the main mix, or one input, by pulling audio through a decoding mixer that has an
 * external encoder attached. Splits tap the running mix, Stage moves what they hold into push
 * queues, and the mixer converts rate and channels when ReadPass reads from it. A reader thread
 * repeats ReadPass, while starting, stopping, splitting and restarting belong to the main thread.
 * ReadLock guards the handles and the shared buffer, and Generation tells the current encoder's
 * death from an earlier one's. Start overwrites the handles, so Stop has to come before it.
 */
#include "audio/streamarchive.h"

#include "audio/audio_init.h"
#include "audio/funcs_bass.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {

// ---- formats and names --------------------------------------------------------------------
namespace {
// Both tables are indexed by FormatIdx, the number that ParseEncoderCmdLine, MakeEncoderCmdLine
// and SetUpSource also switch on; a new format has to keep the order in all of them.
const char* const kFormatNames[] = {"MP3", "OGG", "AAC+", "FLAC", "OPUS"};
const char* const kFormatExts[] = {"mp3", "ogg", "aac", "flac", "opus"};

QString ChannelName(int channels) {
    return channels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono");
}

// The number that follows key (blanks skipped); fallback when there is none.
int NumberAfter(const QString& line, const QString& key, int fallback) {
    // Only the first occurrence counts. " -b 64" with key " -b" gives 64, and "-b:a 64k" stops at
    // the k and gives 64 too.
    const qsizetype at = line.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0) return fallback;
    qsizetype i = at + key.size();
    while (i < line.size() && line[i].isSpace())
        ++i;
    qsizetype j = i;
    while (j < line.size() && line[j].isDigit())
        ++j;
    // No digits at all, or a number too large for an int, leaves ok false and gives the fallback.
    bool ok = false;
    const int v = line.mid(i, j - i).toInt(&ok);
    return ok ? v : fallback;
}
} // namespace

QString ArchiveFormatName(int formatIdx) {
    return QLatin1String(kFormatNames[formatIdx >= 0 && formatIdx <= 4 ? formatIdx : 0]);
}

QString ArchiveFormatExt(int formatIdx) {
    return QLatin1String(kFormatExts[formatIdx >= 0 && formatIdx <= 4 ? formatIdx : 0]);
}

// Recognises the encoder by its program name and reads only that program's options. The result
// picks the file extension and, for some formats, the mixer's channel count, so a wrong reading
// here changes the recording as well as the displayed name.
TCodecParams ParseEncoderCmdLine(const QString& commandLine) {
    const QString line = LinuxEncoderCommandLine(commandLine.trimmed());
    // Folder, quotes, case and .exe are dropped, so "/opt/enc/LAME.EXE" is matched as lame.
    QString program = QFileInfo(line.section(' ', 0, 0).remove('"')).fileName().toLower();
    if (program.endsWith(QLatin1String(".exe"))) program.chop(4);
    TCodecParams p;
    p.Channels = 0;
    auto is = [&](const char* name) { return program == QLatin1String(name); };
    if (is("lame")) {
        p.FormatIdx = 0;
        p.Bitrate = NumberAfter(line, QStringLiteral(" -b"), 0);
        // " -m" takes three characters and a blank follows, so the mode letter stands at m + 4.
        // Only s gives two channels; another letter or no -m gives one.
        const qsizetype m = line.indexOf(QLatin1String(" -m"));
        p.Channels = m >= 0 && m + 4 < line.size() && line[m + 4].toLower() == u's' ? 2 : 1;
    } else if (is("oggenc") || is("oggenc2")) {
        p.FormatIdx = 1;
        p.Bitrate = NumberAfter(line, QStringLiteral(" -b "), 60);
        p.Channels = line.contains(QLatin1String("--downmix"), Qt::CaseInsensitive) ? 1 : 2;
    } else if (is("enc_aacplus")) {
        p.FormatIdx = 2;
        // This option is in bits per second, the others in kilobits: 48000 becomes 48.
        p.Bitrate = NumberAfter(line, QStringLiteral("--br"), 0) / 1000;
        p.Channels = line.contains(QLatin1String("--mono"), Qt::CaseInsensitive) ? 1 : 2;
    } else if (is("ffmpeg")) {
        p.FormatIdx = 2;
        p.Bitrate = NumberAfter(line, QStringLiteral("-b:a"), 0);
        p.Channels = NumberAfter(line, QStringLiteral(" -ac"), 2);
    } else if (is("flac")) {
        p.FormatIdx = 3;
        // A nominal figure, as FLAC is lossless; the friendly name leaves it out.
        p.Bitrate = 128;
        p.Channels = line.contains(QLatin1String("--channels=1"), Qt::CaseInsensitive) ? 1 : 2;
    } else if (is("opusenc")) {
        p.FormatIdx = 4;
        p.Bitrate = NumberAfter(line, QStringLiteral("--bitrate"), 0);
        p.Channels = line.contains(QLatin1String("--downmix-mono"), Qt::CaseInsensitive) ? 1 : 2;
    }
    // Catches the 0 of an unknown program as well as an -ac value beyond stereo; both count as
    // mono.
    if (p.Channels < 1 || p.Channels > 2) p.Channels = 1;
    p.FriendlyName = p.FormatIdx == 3
                         ? QStringLiteral("%1 %2").arg(ArchiveFormatName(3), ChannelName(p.Channels))
                         : QStringLiteral("%1 %2 kbps %3")
                               .arg(ArchiveFormatName(p.FormatIdx))
                               .arg(p.Bitrate)
                               .arg(ChannelName(p.Channels));
    return p;
}

// The counterpart of ParseEncoderCmdLine. ::s, %SR and %SRh stay in the text for
// ExpandEncoderCmdLine; QString::arg leaves them alone because its markers need a digit after the
// percent sign.
QString MakeEncoderCmdLine(int formatIdx, int bitrate, int channels) {
    const bool mono = channels == 1;
    switch (formatIdx) {
    case 1:
        // The raw input is declared as two channels even for mono, since SetUpSource gives this
        // encoder a stereo mixer and leaves the downmix to it. The same holds for opusenc below.
        return QStringLiteral("oggenc -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 %1-b %2 - -o ::s")
            .arg(mono ? QStringLiteral("--downmix ") : QString())
            .arg(bitrate);
    case 2: {
        // ffmpeg's AAC encoder has no HE profile: a mono or very low rate is mono
        const int ch = mono || bitrate < 24 ? 1 : 2;
        return QStringLiteral("ffmpeg -v error -nostdin -f s16le -ar %SRh -ac %1 -i - -c:a aac -b:a %2k -f adts -n ::s")
            .arg(ch)
            .arg(bitrate);
    }
    case 3:
        // FLAC is told the real channel count, and SetUpSource builds the mixer with the same
        // number.
        return QStringLiteral("flac -s -8 --channels=%1 --bps=16 --sample-rate=%SRh --force-raw-format "
                              "--sign=signed --endian=little -o ::s -")
            .arg(mono ? 1 : 2);
    case 4:
        return QStringLiteral("opusenc %1 --bitrate %2 --raw --raw-bits=16 --raw-rate=%SRh --raw-chan=2 "
                              "--ignorelength --raw-endianness 0 - ::s")
            .arg(mono ? QStringLiteral("--downmix-mono") : QString())
            .arg(bitrate);
    default:
        return QStringLiteral("lame -r -s %SR -b %1 -a -m %2 - ::s").arg(bitrate).arg(mono ? "m" : "s");
    }
}

QString ExpandArchiveFileName(const QString& tmpl, const QString& ext) {
    // The clock is read once for all placeholders, so a name made around midnight cannot mix two
    // days.
    const TDateTime now = NowWithTimeZone();
    const QDate d = DateOf(now);
    const QTime t = TimeOf(now);
    auto two = [](int v) { return QString::asprintf("%.2d", v); };
    QString s = tmpl;
    s.replace(QLatin1String("%y"), QString::number(d.year()), Qt::CaseInsensitive);
    s.replace(QLatin1String("%m"), two(d.month()), Qt::CaseInsensitive);
    s.replace(QLatin1String("%d"), two(d.day()), Qt::CaseInsensitive);
    s.replace(QLatin1String("%hh"), two(t.hour()), Qt::CaseInsensitive);
    s.replace(QLatin1String("%nn"), two(t.minute()), Qt::CaseInsensitive);
    s.replace(QLatin1String("%ss"), two(t.second()), Qt::CaseInsensitive);
    // At 9:05 %t gives 09-05-00, while %hh%nn gives 0905.
    s.replace(QLatin1String("%t"), QString::asprintf("%.2d-%.2d-%.2d", t.hour(), t.minute(), t.second()),
              Qt::CaseInsensitive);
    if (!ext.isEmpty()) s += '.' + ext;
    return s;
}

QString ExpandEncoderCmdLine(const QString& commandLine, const QString& fileName, int sampleRate) {
    QString s = commandLine;
    // Quoted so that a path with blanks stays one argument.
    s.replace(QLatin1String("::s"), '"' + fileName + '"');
    // Has to come before %SR, which is its prefix: the other way round %SRh at 22050 would turn
    // into 22.05h.
    s.replace(QLatin1String("%SRh"), QString::number(sampleRate), Qt::CaseInsensitive);
    // the exact rate in kHz: 22050 is 22.05, 48000 is 48
    s.replace(QLatin1String("%SR"), QString::number(sampleRate / 1000.0, 'f', 3).remove(QRegularExpression("\\.?0+$")),
              Qt::CaseInsensitive);
    return s;
}

// ---- the recorder ----------------------------------------------------------------------------
namespace {

constexpr int64_t kReserveFrames = 8192;  // kept in the staging queue: the resampler never runs dry
// 524288 bytes. While the encoder is this far behind, the audio stays in the staging queues
// instead.
constexpr QWORD kEncoderQueueMax = 512 << 10; // bytes the encoder may have waiting before reading pauses

struct TArchiveSettings {
    bool On = false;
    QString CmdLine = QStringLiteral("lame -r -s %SR -b 64 -a -m m - ::s");
    int SampleRate = 22050;
    QString Path;
    bool SplitOn = false;
    int SplitInterval = 60;
    int Source = 0;
};
TArchiveSettings ReadArchiveSettings() {
    TArchiveSettings s;
    if (!SettingsModuleReady()) return s;
    const TPlayerIni& pi = PlayerIni();
    s.On = pi.StreamArchiveOn;
    s.CmdLine = pi.SAEncoderCmdLine;
    s.SampleRate = pi.SASampleRate;
    s.Path = pi.SAPath;
    s.SplitOn = pi.SASplitOn;
    s.SplitInterval = pi.SASplitInterval;
    s.Source = pi.SASource;
    return s;
}

struct TArchive {
    // handles the reader uses: changed under ReadLock
    std::recursive_mutex ReadLock;
    // Split taps the mix and Push holds what was tapped until the mixer pulls it; the Mic pair
    // does the same for the microphone. With an input as source, Push is the input's own channel
    // and Split stays 0.
    HSTREAM Mixer = 0, Split = 0, Push = 0, MicSplit = 0, MicPush = 0;
    TKxInput* Input = nullptr;
    int SrcChans = 2, SrcRate = 48000, MixChans = 2, MixRate = 22050;
    // Shared scratch space for Stage and ReadPass, so it too is used only under ReadLock.
    std::vector<float> Buf;
    // While set, the microphone's queue also limits how far ReadPass may read.
    std::atomic<bool> MicLimit{false};
    // main thread
    HENCODE Encoder = 0;
    // Raised by each Stop and handed to the encoder as its user value, so a late notification can
    // be recognised.
    std::atomic<uint32_t> Generation{0};
    std::unique_ptr<TStreamReaderThread> Reader;
    std::unique_ptr<TTimer> SplitTimer, RestartTimer;
    bool Recording = false;
    // Encoder deaths since the last reset; restarts do not clear it, so repeated deaths add up and
    // the third ends the attempts.
    std::atomic<int> Failures{0};
    int64_t StartTick = 0;
    // OneShot names just the next file; Start takes it and clears it.
    QString Ext, OneShot, File;
};
TArchive& A() {
    static TArchive a;
    return a;
}

// What a split holds now goes into its staging queue. Read lock held.
void Stage(HSTREAM split, HSTREAM push, int chans) {
    // With an input as source there is no split, and the call does nothing.
    if (!split || !push) return;
    for (;;) {
        const DWORD avail = BASS_Split_StreamGetAvailable(split);
        if (avail == DWORD(-1) || avail == 0) return;
        // Cut down to whole frames, or the channels would swap places in the queue: 1030 bytes of
        // stereo are 257 samples, of which 256 are taken.
        const size_t n = std::min<size_t>(avail / 4, A().Buf.size()) / size_t(chans) * size_t(chans);
        if (n == 0) return;
        const DWORD got = BASS_ChannelGetData(split, A().Buf.data(), DWORD(n * 4) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) return;
        BASS_StreamPutData(push, A().Buf.data(), got);
    }
}

int64_t QueuedFrames(HSTREAM push, int chans) {
    // Putting no data only asks how much is queued, in bytes. A channel that is not a push stream
    // fails and gives -1; 65536 bytes of stereo floats are 8192 frames.
    const DWORD q = push ? BASS_StreamPutData(push, nullptr, 0) : DWORD(-1);
    return q == DWORD(-1) ? -1 : int64_t(q) / (4 * chans);
}

// One pass of the reader. final: the sources end here and everything left
// goes to the encoder. Read lock held.
bool ReadPass(bool final) {
    TArchive& a = A();
    // The result steers the reader thread: true makes it look again at once, false makes it wait.
    if (!a.Mixer) return false;
    Stage(a.Split, a.Push, a.SrcChans);
    Stage(a.MicSplit, a.MicPush, 2);
    int64_t frames = QueuedFrames(a.Push, a.SrcChans);
    // The shorter queue decides. Reading past the microphone's data would leave gaps in the voice
    // and shift it against the music.
    if (a.MicLimit && a.MicPush) frames = std::min(frames, QueuedFrames(a.MicPush, 2));
    int64_t out;
    if (final) {
        // A source that is no queue (the silent input of a machine without
        // a recording device) has nothing waiting, and it would never end.
        if (frames < 0) return false;
        // The end marks let the mixer use up the queues, the reserve included. From here the loop
        // ends only when the mixer gives nothing more, or the encoder has stopped or stays behind
        // for too long.
        for (HSTREAM p : {a.Push, a.MicPush})
            if (p) BASS_StreamPutData(p, nullptr, BASS_STREAMPROC_END);
        out = INT64_MAX;
    } else {
        if (frames <= kReserveFrames) return false;
        // Converted from source frames to mixer frames: 56192 queued at 48000 leave 48000 above
        // the reserve, which make 22050 frames at 22050.
        out = (frames - kReserveFrames) * a.MixRate / a.SrcRate;
    }
    const int64_t bpf = 4 * a.MixChans;
    bool any = false;
    // Limits only the last pass, which would otherwise hold up the main thread for as long as the
    // encoder hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out > 0) {
        if (a.Encoder) {
            const QWORD queue = BASS_Encode_GetCount(a.Encoder, BASS_ENCODE_COUNT_QUEUE);
            if (queue != QWORD(-1) && queue > kEncoderQueueMax) {
                // the encoder is behind: the reader looks again later; the last pass waits for it
                if (!final || BASS_Encode_IsActive(a.Encoder) == BASS_ACTIVE_STOPPED ||
                    std::chrono::steady_clock::now() > deadline)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
        }
        // At most 51200 bytes in one read, 6400 stereo frames, well inside the buffer and small
        // enough to check the encoder's queue often.
        const int64_t n = std::min<int64_t>(out, 51200 / bpf);
        // Reading is what feeds the encoder: BASSenc hooks into the mixer and takes the data as it
        // is decoded. The copy in Buf is not used.
        const DWORD got = BASS_ChannelGetData(a.Mixer, a.Buf.data(), DWORD(n * bpf) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        any = true;
        out -= int64_t(got) / bpf;
    }
    return any;
}

void EncoderNotify(HENCODE, DWORD status, void* user);
void Stop();
void Start();

void RestartAfterDeath() {
    TArchive& a = A();
    if (a.Failures > 2 || !a.Recording) return;
    // the same as switching off and on; the restart timer (whose handler
    // this is) stays as it is
    Stop();
    Start();
}

void EncoderNotify(HENCODE, DWORD status, void* user) {
    // Other notifications say nothing about the encoder process having died.
    if (status != BASS_ENCODE_NOTIFY_ENCODER) return;
    const uint32_t generation = uint32_t(reinterpret_cast<uintptr_t>(user));
    if (generation != A().Generation.load()) return; // an encoder of an earlier file
    // The first and second death schedule a restart; the third only reports.
    const int failures = ++A().Failures;
    QString text =
        QStringLiteral("Stream Recording: encoder exited with an error. Please check stream archive settings.");
    if (failures > 2) {
        ReportError(text);
        return;
    }
    // after 2 s on the station's clock, on the main thread; queued before
    // the report says so, so whoever reads the report finds it on its way
    QueueInMainThread([generation] {
        TArchive& a = A();
        // Checked again because recording may have been stopped or restarted between queueing and
        // this turn of the main thread.
        if (generation != a.Generation.load()) return;
        a.RestartTimer = std::make_unique<TTimer>(2000, false);
        a.RestartTimer->SetOneShot(true);
        a.RestartTimer->OnTimer = [] { RestartAfterDeath(); };
        a.RestartTimer->Start();
    });
    ReportError(text + QStringLiteral(" Attempting to restart."));
}

// A file name nobody uses yet: an existing file is never replaced.
QString FreeFileName(const QString& name) {
    if (!QFileInfo::exists(name)) return name;
    const QFileInfo fi(name);
    // completeBaseName keeps inner dots, so "a.b.mp3" becomes "a.b (2).mp3", then "a.b (3).mp3".
    const QString base = fi.path() + '/' + fi.completeBaseName();
    const QString ext = fi.suffix().isEmpty() ? QString() : '.' + fi.suffix();
    for (int i = 2;; ++i) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(i).arg(ext);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

// The encoder's program from the Plugins folder when it is there, else by name.
QString ProgramOf(QString line) {
    line = LinuxEncoderCommandLine(line.trimmed());
    const QString program = line.section(' ', 0, 0);
    const QString local = ProgramFolder() + QStringLiteral("Plugins/") + program;
    // A program given with a folder is left as it is. The local path is quoted because the program
    // folder may contain blanks, and mid() keeps the options with their leading blank.
    if (!program.contains('/') && QFileInfo(local).isExecutable())
        line = '"' + local + '"' + line.mid(program.size());
    return line;
}

void SetUpSource(const TArchiveSettings& s, const TCodecParams& p) {
    // Each handle is stored before its call is checked, so when this throws, Start's handler can
    // let Stop free whatever was already built.
    TArchive& a = A();
    std::lock_guard lock(a.ReadLock);
    auto check = [] {
        // BASS keeps the code of the latest call on this thread, so a check has to follow its call
        // directly, with no other BASS call between.
        const int code = BASS_ErrorGetCode();
        if (code != 0) throw EAudioException::CreateEC(code);
    };
    // New streams belong to the current device. Device 0 is BASS's "no sound" device, which is
    // enough because everything here is decoded and not played.
    BASS_SetDevice(0);
    // AAC and FLAC command lines state the real channel count; the others are fed stereo and mix
    // down by themselves.
    a.MixChans = (p.FormatIdx == 2 || p.FormatIdx == 3) ? p.Channels : 2;
    a.MixRate = s.SampleRate > 0 ? s.SampleRate : 22050;
    a.Mixer = BASS_Mixer_StreamCreate(DWORD(a.MixRate), DWORD(a.MixChans), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    check();
    // 65536 floats are 262144 bytes, more than the largest read in ReadPass.
    a.Buf.resize(65536);
    const DWORD dec = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    if (s.Source == 0) {
        BASS_CHANNELINFO info{};
        if (!BASS_ChannelGetInfo(TAudioInit::MainMix(), &info)) throw EAudioException(QStringLiteral("no mix"), -1);
        // The queue keeps the mix's own format, so Stage copies without converting and the mixer
        // does all of that.
        a.SrcRate = int(info.freq);
        a.SrcChans = int(info.chans);
        // A slave split takes only what the mix has already decoded and never pulls it, so the
        // reader cannot run the programme ahead of the playback.
        a.Split = BASS_Split_StreamCreate(TAudioInit::MainMix(), dec | BASS_SPLIT_SLAVE, nullptr);
        check();
        a.Push = BASS_StreamCreate(info.freq, info.chans, dec, STREAMPROC_PUSH, nullptr);
    } else {
        a.Input = TAudioInit::Input(s.Source);
        // Made by the input object, which is why Stop also hands it back with FreeChan.
        a.Push = a.Input ? a.Input->CreateChan(BASS_STREAM_DECODE) : 0;
        BASS_CHANNELINFO info{};
        if (a.Push && BASS_ChannelGetInfo(a.Push, &info)) {
            a.SrcRate = int(info.freq);
            a.SrcChans = int(info.chans);
        }
    }
    if (!a.Push) throw EAudioException(QStringLiteral("no source"), -1);
    BASS_Mixer_StreamAddChannel(a.Mixer, a.Push, BASS_MIXER_CHAN_DOWNMIX | BASS_STREAM_AUTOFREE);
    check();
    if (TAudioInit::Config().MicLocalMute && s.Source == 0 && TAudioInit::MicMixer()) {
        // the microphone is not in the main mix: the archive takes it itself
        a.MicSplit = BASS_Split_StreamCreate(TAudioInit::MicMixer(), dec | BASS_SPLIT_SLAVE, nullptr);
        check();
        // Created at the main queue's rate, so that ReadPass can compare the two frame counts
        // directly.
        a.MicPush = BASS_StreamCreate(DWORD(a.SrcRate), 2, dec, STREAMPROC_PUSH, nullptr);
        check();
        BASS_Mixer_StreamAddChannel(a.Mixer, a.MicPush, BASS_MIXER_CHAN_DOWNMIX | BASS_STREAM_AUTOFREE);
        check();
    }
}

// Also works when nothing, or only part, was set up, and Start relies on that when it fails.
// Recording, OneShot and RestartTimer are left to the callers.
void Stop() {
    TArchive& a = A();
    ++a.Generation; // notifications of this encoder are stale from now on
    if (a.Reader) {
        // Ends the reader's 200 ms wait at once. The thread has to be gone before ReadLock is
        // taken below: its pass needs the lock, and waiting for it while holding the lock would
        // never end.
        a.Reader->SetEndEvent();
        a.Reader.reset(); // terminates and waits
    }
    a.SplitTimer.reset();
    std::lock_guard lock(a.ReadLock);
    if (a.Encoder) {
        ReadPass(true); // what was sent up to now is in the file
        // Taken off before the stop, so an intended end is not reported as a death.
        BASS_Encode_SetNotify(a.Encoder, nullptr, nullptr);
        BASS_Encode_Stop(a.Encoder);
    }
    a.Encoder = 0;
    if (a.Mixer) BASS_StreamFree(a.Mixer); // and with it the staging queues
    for (HSTREAM h : {a.Split, a.MicSplit, a.Push, a.MicPush})
        if (h) BASS_StreamFree(h);
    if (a.Input && a.Push) a.Input->FreeChan(a.Push);
    a.Mixer = a.Split = a.Push = a.MicSplit = a.MicPush = 0;
    a.Input = nullptr;
    a.MicLimit = false;
    a.File.clear();
}

void Start() {
    TArchive& a = A();
    // Settings are read once per file, so changes apply from the next start or split.
    const TArchiveSettings s = ReadArchiveSettings();
    const TCodecParams p = ParseEncoderCmdLine(s.CmdLine);
    try {
        SetUpSource(s, p);
    } catch (const EAudioException& e) {
        ReportError(QStringLiteral("Stream Archive: init failed, error code: %1 (%2)")
                        .arg(e.ErrCode)
                        .arg(GetBassErrorText(e.ErrCode, false)));
        Stop();
        a.Recording = false;
        return;
    }
    a.Ext = ArchiveFormatExt(p.FormatIdx);
    // A one-shot name is taken as it stands, without placeholders or an added extension; the files
    // that follow use the template again.
    QString file = a.OneShot.isEmpty() ? ExpandArchiveFileName(s.Path, a.Ext) : a.OneShot;
    a.OneShot.clear();
    file = FreeFileName(file);
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        ReportError(QStringLiteral("StreamArchive error: %1").arg("cannot create the folder of " + file));
        Stop();
        a.Recording = false;
        return;
    }
    QString line = ProgramOf(s.CmdLine);
    // The lookahead leaves the following blank in place, so only a separate -x goes and longer
    // options starting with it stay.
    if (p.FormatIdx == 0) line.replace(QRegularExpression("\\s-x(?=\\s)"), QString()); // we send little-endian PCM
    const QByteArray cmd = ExpandEncoderCmdLine(line, file, a.MixRate).toUtf8();
    {
        std::lock_guard lock(a.ReadLock);
        // No WAV header, because the command lines expect raw samples, and the mixer's floats are
        // converted to the 16 bits those lines declare.
        a.Encoder = BASS_Encode_Start(a.Mixer, cmd.constData(), BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT, nullptr,
                                      nullptr);
    }
    if (!a.Encoder) {
        ReportError(QStringLiteral("StreamArchive error: %1. Please check recording format.").arg(BASS_ErrorGetCode()));
        Stop();
        a.Recording = false; // the next request to switch on starts again
        return;
    }
    a.File = file;
    BASS_Encode_SetNotify(a.Encoder, EncoderNotify, reinterpret_cast<void*>(uintptr_t(a.Generation.load())));
    // Started only once the encoder is attached; audio read from the mixer earlier would be lost
    // to the file.
    a.Reader = std::make_unique<TStreamReaderThread>();
    a.Reader->Start();
    if (s.SplitOn) {
        // The interval is in minutes: 60 gives 3600000 ms, and 0 or less is raised to one minute.
        a.SplitTimer = std::make_unique<TTimer>(int64_t(std::max(1, s.SplitInterval)) * 60000, false);
        a.SplitTimer->OnTimer = [] {
            SetStreamArchiveState(false, true);
            // The setting is read again, so an archive switched off there in the meantime ends at
            // the split instead of starting a new file.
            if (ReadArchiveSettings().On) SetStreamArchiveState(true, true);
            A().StartTick = GetTicks64();
        };
        a.SplitTimer->Start();
    }
    a.StartTick = GetTicks64();
}

} // namespace

void SetStreamArchiveState(bool on, bool resetFailures) {
    TArchive& a = A();
    if (resetFailures) a.Failures = 0;
    if (!on) a.RestartTimer.reset(); // a restart waiting for its time is called off
    // Clears whatever a failed start may have left, even when the request changes nothing.
    if (!a.Recording) Stop();
    // Switching on twice leaves the running file alone.
    if (on == a.Recording) return;
    Stop();
    // Set before Start, which takes it back to false when it fails.
    a.Recording = on;
    if (on) Start();
}

bool IsStreamArchiveActive() {
    // Tells whether the mixer is built, not whether recording was asked for; the two differ while
    // a failed start is being cleaned up.
    return A().Mixer != 0;
}

int64_t GetStreamArchiveStartTick() {
    return A().StartTick;
}

void SetStreamArchiveFileName(const QString& name) {
    A().OneShot = name;
}

void ResetStreamArchiveFailures() {
    A().Failures = 0;
}

QString StreamArchiveFileName() {
    return A().File;
}

void StreamArchiveMicHook(bool on) {
    TArchive& a = A();
    if (!TAudioInit::Config().MicLocalMute || ReadArchiveSettings().Source != 0 || !a.MicSplit || !a.Recording)
        return;
    std::lock_guard lock(a.ReadLock);
    // Drops the microphone audio that gathered before the switch, so the voice joins the mix at
    // the present moment.
    BASS_Split_StreamReset(a.MicSplit);
    if (a.MicPush) BASS_ChannelSetPosition(a.MicPush, 0, BASS_POS_BYTE); // its queue starts afresh too
    // Cleared with the microphone off, as a queue that gets no data would otherwise hold back the
    // whole recording.
    a.MicLimit = on;
}

bool ReadStreamArchive() {
    // Keeps Stop from freeing the handles in the middle of a pass.
    std::lock_guard lock(A().ReadLock);
    return ReadPass(false);
}

// ---- the reader thread ---------------------------------------------------------------------
struct TStreamReaderThread::TEv {
    std::mutex Lock;
    std::condition_variable Cv;
    // Never cleared: once set, the next look ends the thread, whether or not it was waiting at the
    // time.
    bool Set = false;
};

TStreamReaderThread::TStreamReaderThread() : TThread("StreamArchive"), Ev(std::make_unique<TEv>()) {}

TStreamReaderThread::~TStreamReaderThread() {
    Terminate();
    // Execute uses Ev, so the thread must end before the members go. Without SetEndEvent first,
    // this can take the rest of a 200 ms wait.
    WaitFor();
}

void TStreamReaderThread::SetEndEvent() {
    {
        std::lock_guard lock(Ev->Lock);
        Ev->Set = true;
    }
    Ev->Cv.notify_all();
}

void TStreamReaderThread::Execute() {
    while (!Terminated()) {
        // A backlog is worked off without pauses; the wait begins only when a pass brought
        // nothing.
        if (ReadStreamArchive()) continue;
        // The split keeps two seconds: a fifth of a second between looks is safe.
        std::unique_lock lock(Ev->Lock);
        Ev->Cv.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(200),
                          [this] { return Ev->Set; });
        if (Ev->Set) return;
    }
}

} // namespace kx
