// The stream archive on virtual time: segments of every encoder read back by
// ffprobe, encoder deaths and restarts, the microphone muted in the main mix,
// and the file-name and command-line macros.
#include "audio/audio_mic.h"
#include "audio/streamarchive.h"
#include "audio/tests/engine_fixture.h"
#include "audio/tests/settings_once.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace kx;
using namespace audiotest;
using kx::test::RealTimeMs;

namespace {

// Shared ground for the recording tests. SetUp points the settings at a temporary folder, collects
// error reports as text and reads the archive along with rendering; PlayTone supplies the sound
// and Files lists what was written.
struct ArchiveFixture : EngineFixture {
    QTemporaryDir folder;
    QStringList reports;
    TStreamStack* stack = nullptr;
    std::unique_ptr<TStreamStack> own;
    void SetUp() override {
        EngineFixture::SetUp();
        SettingsOnce();
        PlayerIni().StreamArchiveOn = true;
        // One unsplit file is the default here; a test that wants segments turns splitting on, and
        // the interval of 1 then means one minute.
        PlayerIni().SASplitOn = false;
        PlayerIni().SASplitInterval = 1;
        PlayerIni().SASampleRate = 22050;
        PlayerIni().SASource = 0;
        // The expanded name holds the date and the time down to the second, so recordings begun in
        // different seconds get files of their own.
        PlayerIni().SAPath = folder.filePath("%y-%m-%d_%t");
        SetErrorSink([this](const QString& t) { reports << t; });
        // the reader is driven with the rendering: every step is in the file
        harness->AddPump([](int64_t) { ReadStreamArchive(); });
        own = std::make_unique<TStreamStack>(&owner);
        stack = own.get();
    }
    void TearDown() override {
        // Recording stops first, while the stack, the mixer and the error sink still exist, so a
        // report made while stopping still lands in reports. The sink holds this and is therefore
        // cleared before the fixture goes.
        SetStreamArchiveState(false, true);
        own.reset();
        SetErrorSink({});
        EngineFixture::TearDown();
    }
    // The stream goes into the same mix that the archive records. The function returns void
    // because ASSERT_EQ leaves by a plain return.
    void PlayTone(const QString& file = Tone10()) {
        TNewStream ns;
        ns.Init();
        ns.FN = file;
        TAudioEngine* e = stack->NewStream(ns);
        ASSERT_EQ(e->ErrCode(), 0);
        e->Play();
    }
    // Sorted by name, which is also the order of recording, because the names start with year,
    // month, day and time. Tests rely on this when they take files[i] as the i-th segment.
    QStringList Files() const {
        QStringList out;
        for (const QString& f : QDir(folder.path()).entryList(QDir::Files, QDir::Name))
            out << folder.filePath(f);
        return out;
    }
};

// The end of the last audio packet, as ffprobe reads the file.
double ProbeSeconds(const QString& file) {
    const auto r = kx::test::RunTool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                                 "packet=pts_time,duration_time", "-of", "csv=p=0", file});
    // Stays at -1 when the file has no audio packet, which tells an empty recording from one of
    // length 0.
    double end = -1;
    for (const QByteArray& line : r.out.split('\n')) {
        // Each packet is one line of start and duration: "59.95,0.03" gives an end of 59.98. Lines
        // with fewer than two fields, such as the empty one after the last newline, are skipped,
        // and the largest end wins.
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 2) continue;
        end = std::max(end, f[0].toDouble() + f[1].toDouble());
    }
    return end;
}

// One encoder to test. The idx picks both the command line and the expected file extension; name
// labels the test case and its failure messages.
struct TFormat {
    const char* name;
    int idx;
    int bitrate;
};

class ArchiveSegments : public ArchiveFixture, public ::testing::WithParamInterface<TFormat> {};

// 3.5 minutes in one-minute segments: four files of 60, 60, 60 and 30 s.
TEST_P(ArchiveSegments, FourFilesOfTheirMinutes) {
    const TFormat f = GetParam();
    // The command line must be in the settings before recording is switched on, as must the split
    // flag.
    PlayerIni().SAEncoderCmdLine = MakeEncoderCmdLine(f.idx, f.bitrate, 2);
    PlayerIni().SASplitOn = true;
    PlayTone();
    SetStreamArchiveState(true, true);
    ASSERT_TRUE(IsStreamArchiveActive()) << reports.join('\n').toStdString();
    // 210000 ms are 3.5 minutes of virtual time, so the splits fall at 60, 120 and 180 s and 30 s
    // remain for the last file.
    harness->Advance(210000);
    // The last segment is still being written until recording is switched off, so the files are
    // listed and probed only afterwards.
    SetStreamArchiveState(false, true);
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 4) << files.join(' ').toStdString() << reports.join('\n').toStdString();
    const double want[] = {60, 60, 60, 30};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(files[i].endsWith('.' + ArchiveFormatExt(f.idx)));
        // Encoders write whole frames, so a length is rarely exact; 0.1 s allows for that while a
        // larger gap at a split still fails.
        EXPECT_NEAR(ProbeSeconds(files[i]), want[i], 0.1) << f.name << ' ' << files[i].toStdString();
    }
    EXPECT_EQ(reports, QStringList());
}

// The lambda turns each name into the test's suffix. GoogleTest accepts only letters, digits and
// underscores there, hence "ffmpeg_aac".
INSTANTIATE_TEST_SUITE_P(Encoders, ArchiveSegments,
                         ::testing::Values(TFormat{"lame", 0, 64}, TFormat{"oggenc", 1, 64},
                                           TFormat{"ffmpeg_aac", 2, 64}, TFormat{"flac", 3, 128},
                                           TFormat{"opusenc", 4, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pid of our child process running program; -1 when none.
pid_t ChildNamed(const char* program) {
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = kx::test::ReadAll("/proc/" + pid + "/stat");
        // The program name stands in parentheses and may itself contain spaces or ')', so the last
        // ')' marks its end. In "123 (lame) S 77" it is at index 9, and the text from index 11
        // splits into state "S" and parent "77".
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Linux cuts this name to 15 characters, so a longer program name would never match.
        const QByteArray comm = stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1);
        // fields: state, parent; a killed child not yet waited for is a zombie
        if (fields.size() > 1 && fields[0] != "Z" && fields[1] == self.toLatin1() && comm == program)
            return pid.toInt();
    }
    return -1;
}

// An encoder killed three times: two restarts, then the final report.
TEST_F(ArchiveFixture, EncoderDeathRestartsTwice) {
    PlayerIni().SAEncoderCmdLine = MakeEncoderCmdLine(0, 64, 2);
    PlayTone();
    SetStreamArchiveState(true, true);
    ASSERT_TRUE(IsStreamArchiveActive());
    // Each round takes 1000 + 2100 ms of virtual time, so the restarted encoder begins in a later
    // second and writes a new file.
    for (int death = 1; death <= 3; ++death) {
        harness->Advance(1000);
        pid_t pid = -1;
        // The encoder is a real process that the virtual clock does not drive, so these waits run
        // on real time, with a limit.
        ASSERT_TRUE(MainThreadWaitFor([&] { return (pid = ChildNamed("lame")) > 0; }, RealTimeMs(20000))) << death;
        // the encoder has begun its file
        ASSERT_TRUE(
            MainThreadWaitFor([] { return QFileInfo(StreamArchiveFileName()).size() > 0; }, RealTimeMs(20000)));
        ::kill(pid, SIGKILL);
        // Each death adds one report, so the count reaching the round's number shows that this
        // death was noticed before the clock moves on.
        ASSERT_TRUE(MainThreadWaitFor([&] { return reports.size() >= death; }, RealTimeMs(20000))) << death;
        ProcessMainThreadQueue(); // the restart was queued before the report
        harness->Advance(2100);   // the restart waits two seconds
    }
    ASSERT_EQ(reports.size(), 3);
    const QString text =
        "Stream Recording: encoder exited with an error. Please check stream archive settings.";
    EXPECT_EQ(reports[0], text + " Attempting to restart.");
    EXPECT_EQ(reports[1], text + " Attempting to restart.");
    // The third report lacks the restart sentence, since the two restarts are used up.
    EXPECT_EQ(reports[2], text);
    EXPECT_EQ(ChildNamed("lame"), -1); // no third restart
    // One file for each encoder run: the first start and two restarts.
    EXPECT_EQ(Files().size(), 3) << kx::test::RunTool("ls", {"-la", folder.path()}).out.toStdString();
}

// A failed encoder start reports and switches recording off.
TEST_F(ArchiveFixture, FailedEncoderStartTurnsTheRecordingOff) {
    // No program has this name, so starting the encoder fails.
    PlayerIni().SAEncoderCmdLine = "no-such-encoder-kx -r ::s";
    SetStreamArchiveState(true, true);
    ProcessMainThreadQueue();
    EXPECT_FALSE(IsStreamArchiveActive());
    ASSERT_EQ(reports.size(), 1);
    // Only the beginning and the end are compared; the text between them is left open.
    EXPECT_TRUE(reports[0].startsWith("StreamArchive error: ")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].endsWith(". Please check recording format."));
}

// With the microphone muted in the main mix the archive still holds it: the
// microphone's own mixer goes into the archive while the microphone is on.
TEST_F(ArchiveFixture, MicrophoneMutedInTheMixIsArchived) {
    // the graph again, with the microphone muted locally
    kx::sound::SetNoSoundCapture(nullptr);
    // The old mixer is freed before the new configuration is applied, and the new one is built
    // after it, so that the mute setting is in force when the graph is made.
    TAudioInit::FreeMixerChannel();
    TAudioInitConfig cfg;
    cfg.MicLocalMute = true;
    TAudioInit::AudioInit(cfg);
    TAudioInit::InitMixerChannel();
    // A fresh capture holds only what the rebuilt graph renders, so the later level checks see
    // none of the earlier mix.
    cap = std::make_shared<kx::sound::TSoundCapture>();
    kx::sound::SetNoSoundCapture(cap);
    out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
    BASS_ChannelPlay(out, FALSE);
    TFedInputs inputs;
    TMicrophone::MicHook() = StreamArchiveMicHook;
    // the microphone hears a 2000 Hz tone, fed with every rendered step
    double phase = 0;
    std::vector<float> block;
    harness->AddPump([&](int64_t ms) {
        if (!TMicrophone::Active()) return;
        // Stereo floats at 48 frames per millisecond: a 10 ms step gives 960 values, passed on
        // below as 3840 bytes.
        block.resize(size_t(ms * 48 * 2));
        for (size_t i = 0; i < block.size(); i += 2) {
            block[i] = block[i + 1] = float(0.4 * std::sin(phase));
            // The phase carries over from block to block, so the tone has no jumps at the joins.
            // One cycle takes 48000 / 2000 = 24 frames.
            phase += 2 * M_PI * 2000 / 48000;
        }
        TAudioInit::Input(0)->Input()->FanOut(block.data(), DWORD(block.size() * 4));
    });
    // FLAC is lossless and the recording runs at the feed's 48000 Hz, so the measured levels are
    // not altered by lossy coding.
    PlayerIni().SAEncoderCmdLine = MakeEncoderCmdLine(3, 128, 2);
    PlayerIni().SASampleRate = 48000;
    // The music is at 400 Hz, well away from the microphone's 2000 Hz, so the two can be measured
    // separately in one mix.
    PlayTone(Sox("tone400.wav", {"synth", "10", "sine", "400", "gain", "-6"}));
    SetStreamArchiveState(true, true);
    harness->Advance(1000);
    ASSERT_TRUE(TMicrophone::Start());
    const int64_t micOn = Mark();
    harness->Advance(2000);
    TMicrophone::Stop();
    harness->Advance(1000);
    SetStreamArchiveState(false, true);
    // the main mix never had the microphone
    const std::vector<float> rendered = cap->Samples();
    kx::test::TToneMeter mix(rendered, 2);
    // The window leaves out 200 ms at either end of the microphone's two seconds, away from the
    // moments of switching. The 400 Hz check after it proves that the mix was not simply silent.
    EXPECT_LT(mix.Level(2000, (micOn + 200) * 48, (micOn + 1800) * 48), 0.01f);
    EXPECT_GT(mix.Level(400, (micOn + 200) * 48, (micOn + 1800) * 48), 0.1f);
    // the archive had it while it was on
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    // Decodes the recording to raw stereo floats on standard output, at 48 frames per millisecond
    // like the mix.
    const auto r = kx::test::RunTool("ffmpeg", {"-v", "error", "-i", files[0], "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
    std::vector<float> pcm(size_t(r.out.size() / 4));
    std::memcpy(pcm.data(), r.out.constData(), pcm.size() * 4);
    kx::test::TToneMeter archived(pcm, 2);
    // Times count from the start of the recording: the microphone is on from about 1000 to 3000
    // ms, so 1300 to 2800 lies inside and 3300 to 3900 after it. The music must run through both.
    EXPECT_GT(archived.Level(2000, 1300 * 48, 2800 * 48), 0.1f);
    EXPECT_LT(archived.Level(2000, 3300 * 48, 3900 * 48), 0.01f);
    EXPECT_GT(archived.Level(400, 300 * 48, 3900 * 48), 0.1f);
    // The hook outlives this test, so it is taken out again for the tests that follow.
    TMicrophone::MicHook() = nullptr;
}

// A line input as the source: when the recording is switched off the file
// holds all the input was fed. The silent input of a machine without a
// recording device queues nothing: switching off ends there, instead of
// encoding an endless silence.
TEST_F(ArchiveFixture, LineInputSourceEndsWithWhatItQueued) {
    PlayerIni().SAEncoderCmdLine = MakeEncoderCmdLine(3, 128, 2);
    PlayerIni().SASampleRate = 48000;
    PlayerIni().SASource = 1;
    // Opens the pump only while the inputs exist: it is set after InitInputs and cleared before
    // FreeInputs, because the pump reaches for Input(1).
    bool feeding = false;
    std::vector<float> block;
    harness->AddPump([&](int64_t ms) {
        if (!feeding) return;
        block.assign(size_t(ms * 48 * 2), 0.3f);
        TAudioInit::Input(1)->Input()->FanOut(block.data(), DWORD(block.size() * 4));
    });
    const struct {
        const char* name;
        bool fed;
        double seconds;
    } rows[] = {{"fed", true, 2.0}, {"silent", false, 0.0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The provider keeps its own copy of fed. The two rows are opposites: a slot fed by the
        // pump, or one without any sound device.
        SetInputSlotProvider([fed = r.fed](int) {
            TInputSlot s;
            s.Method = 0;
            s.Fed = fed;
            s.NoSound = !fed;
            return s;
        });
        TAudioInit::InitInputs();
        // The folder still holds the file of the row before, so the new one is found as the
        // difference between the two listings.
        const QStringList before = Files();
        feeding = r.fed;
        SetStreamArchiveState(true, true);
        ASSERT_TRUE(IsStreamArchiveActive()) << reports.join('\n').toStdString();
        harness->Advance(2000);
        SetStreamArchiveState(false, true);
        feeding = false;
        TAudioInit::FreeInputs();
        SetInputSlotProvider(nullptr);
        QStringList files = Files();
        for (const QString& f : before)
            files.removeOne(f);
        ASSERT_EQ(files.size(), 1);
        // A silent recording has no packets and probes as -1; raising that to 0 lets it match the
        // expected 0.0 seconds.
        EXPECT_NEAR(std::max(ProbeSeconds(files[0]), 0.0), r.seconds, 0.1);
    }
    EXPECT_EQ(reports, QStringList());
}

// Plain text checks without an engine or encoder. The clock is fixed first because the file names
// are expanded from the current time.
TEST(ArchiveNames, FileNamesRatesAndCommandLines) {
    // station time 07:05:09 on 3 March 2021
    const QDateTime at(QDate(2021, 3, 3), QTime(7, 5, 9));
    kx::test::TTimeHarness h(10, at.toMSecsSinceEpoch());
    ApplyTimeZone("0");
    // Upper and lower case letters give the same date parts, the year has four digits, and an
    // empty extension adds no dot.
    const struct {
        QString tmpl, ext, want;
    } names[] = {
        {"C:\\log\\%y-%m-%d_%t", "mp3", "C:\\log\\2021-03-03_07-05-09.mp3"},
        {"/rec/%Y%M%D/%hh.%nn.%ss", "ogg", "/rec/20210303/07.05.09.ogg"},
        {"/rec/x", "", "/rec/x"},
    };
    for (const auto& n : names)
        EXPECT_EQ(ExpandArchiveFileName(n.tmpl, n.ext), n.want);
    // %SR becomes kHz without trailing zeros and %SRh becomes Hz, so %SRh must not be read as %SR
    // followed by an "h". The file name is put in quotes to keep its blank in one argument.
    const struct {
        int rate;
        QString want;
    } rates[] = {{44100, "lame -s 44.1 --r 44100 \"/a b.mp3\""},
                 {22050, "lame -s 22.05 --r 22050 \"/a b.mp3\""},
                 {48000, "lame -s 48 --r 48000 \"/a b.mp3\""}};
    for (const auto& r : rates)
        EXPECT_EQ(ExpandEncoderCmdLine("lame -s %SR --r %SRh ::s", "/a b.mp3", r.rate), r.want);
    // Parsing goes from the command back to the format. "--br 48000" counts as 48 kbps,
    // "--downmix" makes two raw channels mono, FLAC yields 128 whatever rate was asked for, and an
    // unknown program falls back to format 0, bitrate 0 and mono.
    const struct {
        QString line;
        int format, bitrate, channels;
        QString name;
    } lines[] = {
        {"lame.exe -r -x -s %SR -b 64 -a -m m - ::s", 0, 64, 1, "MP3 64 kbps Mono"},
        {"lame -r -s %SR -b 128 -a -m s - ::s", 0, 128, 2, "MP3 128 kbps Stereo"},
        {"oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 --downmix -b 96 - -o ::s", 1, 96, 1,
         "OGG 96 kbps Mono"},
        {"enc_aacplus.exe - ::s --ps --he --silent --br 48000 --rawpcm %SRh 2 16", 2, 48, 2, "AAC+ 48 kbps Stereo"},
        {MakeEncoderCmdLine(2, 64, 1), 2, 64, 1, "AAC+ 64 kbps Mono"},
        {MakeEncoderCmdLine(3, 320, 2), 3, 128, 2, "FLAC Stereo"},
        {MakeEncoderCmdLine(4, 32, 1), 4, 32, 1, "OPUS 32 kbps Mono"},
        {"sox - ::s", 0, 0, 1, "MP3 0 kbps Mono"},
    };
    for (const auto& l : lines) {
        const TCodecParams p = ParseEncoderCmdLine(l.line);
        EXPECT_EQ(p.FormatIdx, l.format) << l.line.toStdString();
        EXPECT_EQ(p.Bitrate, l.bitrate) << l.line.toStdString();
        EXPECT_EQ(p.Channels, l.channels) << l.line.toStdString();
        EXPECT_EQ(p.FriendlyName, l.name);
    }
    // Round trip: what MakeEncoderCmdLine builds must parse back to the same format and channel
    // count. The bitrate is left out because FLAC does not keep it.
    for (int f = 0; f <= 4; ++f)
        for (int ch : {1, 2}) {
            const TCodecParams p = ParseEncoderCmdLine(MakeEncoderCmdLine(f, 64, ch));
            EXPECT_EQ(p.FormatIdx, f);
            EXPECT_EQ(p.Channels, ch);
        }
}

} // namespace
