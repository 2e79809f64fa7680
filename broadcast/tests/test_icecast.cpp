// Against a real icecast2 with the real encoder programs: every format on a
// mount of its own (and the SHOUTcast v1 form on icecast2's SHOUTcast
// source port) read back by ffprobe, titles per mount as the encoding table
// sends them, the failure paths (a wrong password, the server killed and
// restarted, the encoder killed) while another output keeps sending and the
// main thread never stalls, and the intro ahead of the programme.
#include "broadcast/tests/broadcast_fixture.h"

#include "platform/system/kx_codepage.h"
#include "tests/support/kx_icecast.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>

#include <signal.h>

#include <cmath>
#include <thread>

namespace bctest {
namespace {

class Icecast : public BroadcastFixture {
protected:
    TRecordingBass Recording;
    kx::test::TIcecast Ice;
    void SetUp() override {
        SetUpModule(&Recording);
        Ice.SourceTimeoutS = 15; // encoders that are slow to their first page on a busy machine
    }
    QString Mount(const kx::test::TIcecast& ice, const QString& mount) const {
        return QString("127.0.0.1:%1%2").arg(ice.Port).arg(mount);
    }
    // Records a few seconds of each mount (curl on threads) while the stream plays.
    void Receive(const kx::test::TIcecast& ice, const QStringList& mounts, int secs) {
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (const QString& m : mounts)
            threads.emplace_back([&, m] {
                ice.Receive(m, Data.filePath("got" + QString(m).replace('/', '_')), secs);
                ++done;
                NotifyMainThread();
            });
        Pace([&] { return done == int(mounts.size()); }, (secs + 10) * 1000);
        for (auto& t : threads)
            t.join();
    }
    QString Got(const QString& mount) { return Data.filePath("got" + QString(mount).replace('/', '_')); }
    int MetadataRequests(const kx::test::TIcecast& ice) const {
        int n = 0;
        for (const QString& line : ice.AccessLog())
            n += (line.contains("/admin/metadata") || line.contains("/admin.cgi")) ? 1 : 0;
        return n;
    }
};

TEST_F(Icecast, EveryFormatOnItsMountWithTitlesAsTheEncodingTableSendsThem) {
    Ice.SetShoutcastMount("/sc.mp3");
    ASSERT_TRUE(Ice.Start());
    TCustomEncoder& enc = Settings.CustomEncoders->Add();
    enc.Name = "ffmpeg mp3";
    enc.CommandLine = "ffmpeg -loglevel quiet -f s16le -ac {Channels} -ar {SampleRate} -i - -c:a libmp3lame "
                      "-b:a {BitRate}k -f mp3 -";
    enc.ContentType = "audio/mpeg";
    struct TCase {
        const char* mount;
        int format, channels, rate;
        const char* probe;
    };
    const TCase cases[] = {
        {"/mp3", 0, 2, 44100, "mp3,44100,2"},    {"/ogg", 1, 1, 44100, "vorbis,44100,1"},
        {"/opus", 5, 2, 48000, "opus,48000,2"},  {"/flac", 4, 2, 44100, "flac,44100,2"},
        {"/custom", 7, 2, 48000, "mp3,48000,2"}, {"/sc.mp3", 0, 2, 44100, "mp3,44100,2"},
    };
    for (const TCase& c : cases) {
        TBroadcastOutput& o =
            AddOutput(QString(c.mount) == "/sc.mp3" ? Mount(Ice, "") : Mount(Ice, c.mount), c.format);
        o.iChannels = c.channels;
        o.iSampleRate = c.rate;
        o.sPassword = Ice.SourcePass;
    }
    Out(4).bUseCustomTitleFormat = true;
    Out(4).sCustomTitleFormat = "%title \xE2\x80\x93 %artist";
    StartEnabledEncoders();
    ASSERT_TRUE(Pace(
        [&] {
            for (int i = 0; i < Settings.BOutputs->Count(); ++i)
                if (!Running(i)) return false;
            return true;
        },
        15000))
        << Log.Lines().join('\n').toStdString();

    // the server knows every mount and has read the Ogg streams' headers
    ASSERT_TRUE(Pace(
        [&] {
            const auto m = Ice.Mounts();
            return m.size() == 6 && m.value("/ogg").contains("subtype") &&
                   m.value("/opus").contains("subtype");
        },
        10000))
        << QJsonDocument::fromJson(Ice.Get("/status-json.xsl").out).toJson().toStdString();

    TPlaylistEntry e;
    e.artist = QString::fromUtf8("Artist \xC3\xB6");
    e.title = "Song";
    const QString title = QString::fromUtf8("Artist \xC3\xB6 \xE2\x80\x93 Song");
    const QString custom = QString::fromUtf8("Song \xE2\x80\x93 Artist \xC3\xB6");
    SetBroadcastTitle(title, &e);
    // MP3 mounts take the title as Latin-1: the ANSI bytes show as such
    const QString ansi = QString::fromLatin1(sys::UnicodeToAnsi(title));
    const QMap<QString, QString> want = {{"/mp3", ansi},
                                         {"/ogg", title},
                                         {"/custom", QString::fromLatin1(sys::UnicodeToAnsi(custom))},
                                         {"/sc.mp3", ansi}};
    QMap<QString, QString> seen;
    Pace(
        [&] {
            seen = Ice.MountTitles();
            for (auto it = want.begin(); it != want.end(); ++it)
                if (seen.value(it.key()) != it.value()) return false;
            return true;
        },
        10000);
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(seen.value(it.key()), it.value()) << it.key().toStdString();
    // one request per output but the Vorbis one, whose titles go inside its stream
    ASSERT_TRUE(Pace([&] { return MetadataRequests(Ice) == 5; }, 5000)) << MetadataRequests(Ice);

    // the same title again: no request; a new one: one per output
    const int passes = TitlePasses();
    SetBroadcastTitle(title, &e);
    ASSERT_TRUE(Pace([&] { return TitlePasses() > passes; }, 5000));
    SetBroadcastTitle("Next", nullptr);
    ASSERT_TRUE(Pace([&] { return MetadataRequests(Ice) >= 10; }, 5000));
    PaceFor(300);
    EXPECT_EQ(MetadataRequests(Ice), 10);
    EXPECT_TRUE(Pace([&] { return Ice.MountTitles().value("/mp3") == "Next"; }, 3000));
    // the Vorbis mount takes it with its stream's next page: of a pure tone, seconds apart
    EXPECT_TRUE(Pace([&] { return Ice.MountTitles().value("/ogg") == "Next"; }, 10000));
    QStringList mounts;
    for (const TCase& c : cases)
        mounts << c.mount;
    Receive(Ice, mounts, 3);
    StopAllEncoders(); // ffprobe takes a while: the stream would starve meanwhile
    ASSERT_TRUE(WaitBroadcastThreads(10000));
    for (const TCase& c : cases)
        EXPECT_EQ(Probe(Got(c.mount)), c.probe) << c.mount;
    EXPECT_TRUE(Log.Lines().isEmpty())
        << Log.Lines().join('\n').toStdString() << Ice.ErrorLog().toStdString();
}

TEST_F(Icecast, AWrongPasswordADeadServerAndADeadEncoderRecoverWhileTheOtherOutputSends) {
    kx::test::TIcecast other;
    other.SourceTimeoutS = Ice.SourceTimeoutS;
    ASSERT_TRUE(Ice.Start()) << Ice.ErrorLog().toStdString();
    ASSERT_TRUE(other.Start()) << other.ErrorLog().toStdString();
    TBroadcastOutput& a = AddOutput(Mount(Ice, "/a.mp3"));
    a.sPassword = "wrong-Pass-1";
    a.ReconnectMS = 3000;
    TBroadcastOutput& b = AddOutput(Mount(other, "/b.mp3"));
    b.sPassword = other.SourcePass;
    b.iSampleRate = 48000; // tells its lame from the other one
    Host.ResendTitles = true;
    StartEnabledEncoders();
    // (output 1 may already have failed again by the time the other one runs)
    ASSERT_TRUE(Pace([&] { return Running(1) && Log.Count("Cannot start broadcasting") >= 1; }, 15000));
    auto sent = [&] { return BASS_Encode_GetCount(Encoder(1), BASS_ENCODE_COUNT_CAST); };

    // a wrong password: reported without it, WM_ENCODER_CONNECT with 1, a retry every ReconnectMS
    ASSERT_TRUE(Pace([&] { return ReconnectTimerDelay(a.ID) == 3000; }, 3000 + 10000));
    EXPECT_TRUE(Log.Lines().first().startsWith("[E2100] Cannot start broadcasting (output 1) Error 2100 ("))
        << Log.Lines().first().toStdString();
    EXPECT_NE(std::find(Host.Arrived.begin(), Host.Arrived.end(), std::make_pair(0, 1)), Host.Arrived.end());
    for (const QString& line : Log.Lines())
        EXPECT_FALSE(line.contains("wrong-Pass")) << line.toStdString();
    EXPECT_FALSE(ConnectErrorOf(0).contains("wrong-Pass"));
    ASSERT_TRUE(Pace([&] { return Log.Count("Cannot start broadcasting") >= 2; }, 3000 + 10000));
    // not the 1 s of a dropped connection (the timer is exact on the virtual clock: test_outputs; here
    // the retry's timer starts only once the failure is told, and each try takes a while of its own)
    const auto failed = Log.Ticks("Cannot start broadcasting");
    EXPECT_GE(failed[1] - failed[0], 2500);
    a.sPassword = Ice.SourcePass;
    ASSERT_TRUE(Pace([&] { return Running(0); }, 3000 + 10000));
    SetBroadcastTitle("The current title", nullptr);
    ASSERT_TRUE(Pace([&] { return Ice.MountTitles().value("/a.mp3") == "The current title"; }, 10000));

    // the server dies: one message, a retry after 1 s, then every ReconnectMS
    Log.Clear();
    uint64_t before = sent();
    Ice.Kill();
    // (the notification starts the timer and writes its line from different threads)
    ASSERT_TRUE(Pace([&] { return ReconnectTimerDelay(a.ID) == 1000 && !Log.Lines().isEmpty(); }, 10000));
    EXPECT_EQ(Log.Lines(), QStringList{"Server connection closed (output 1) Restarting..."});
    ASSERT_TRUE(Pace([&] { return ReconnectTimerDelay(a.ID) == 3000; }, 1000 + 10000)); // the retry failed
    EXPECT_EQ(Log.Count("Cannot start broadcasting (output 1)"), 1);
    ASSERT_TRUE(Ice.Start()) << Ice.ErrorLog().toStdString(); // on the same port
    // The first retry after the server is back connects: no try fails any
    // more (the retries run on the harness's clock, which stands still while
    // the server starts). The connection, the encoder and the status query
    // may take seconds of their own on a busy machine.
    const int failedTries = Log.Count("Cannot start broadcasting (output 1)");
    ASSERT_TRUE(Pace([&] { return Ice.MountTitles().value("/a.mp3") == "The current title"; },
                     3000 + 10000));
    EXPECT_EQ(Log.Count("Cannot start broadcasting (output 1)"), failedTries);
    EXPECT_EQ(Log.Count("Server connection closed"), 1);
    EXPECT_GT(sent(), before + 16000); // the other output sent all along

    // the encoder program dies: one message and a restart
    Log.Clear();
    before = sent();
    const auto lames = ChildPids("lame", "-s 44.1");
    ASSERT_EQ(lames.size(), 1u);
    ::kill(lames[0], SIGKILL);
    ASSERT_TRUE(Pace([&] { return ReconnectTimerDelay(a.ID) == 3000 && !Log.Lines().isEmpty(); }, 10000));
    EXPECT_EQ(Log.Lines(),
              QStringList{"Encoder closed (output 1) - possibly unsupported format. Restarting..."});
    ASSERT_TRUE(Pace([&] { return Running(0); }, 3000 + 10000));
    ASSERT_TRUE(Pace([&] { return Ice.MountTitles().contains("/a.mp3"); }, 10000));
    EXPECT_EQ(Log.Lines().size(), 1);
    EXPECT_GT(sent(), before + 16000);
    // how long the main thread was held up is recorded; its target is kept
    // by the start_outputs_stall benchmark, not by a timed test
    RecordProperty("main_thread_longest_stall_ms", std::to_string(Stalls.MaxMs));
}

// Amplitude of one frequency in a window of mono samples.
double Amplitude(const float* x, int n, double freq, int rate) {
    double i = 0, q = 0;
    for (int k = 0; k < n; ++k) {
        const double ph = 2 * M_PI * freq * k / rate;
        i += x[k] * std::cos(ph);
        q += x[k] * std::sin(ph);
    }
    return 2.0 * std::sqrt(i * i + q * q) / n;
}

TEST_F(Icecast, TheIntroPlaysFirstAndTheProgrammeFadesInOverOneSecond) {
    Ice.DumpMount("/intro.ogg");
    ASSERT_TRUE(Ice.Start());
    const QString intro = Data.filePath("intro.wav");
    ASSERT_EQ(kx::test::RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", intro, "synth", "5",
                                        "sine", "440", "gain", "-6.02"})
                  .exitCode,
              0);
    Settings.PlayIntro = true;
    Settings.IntroFile = intro;
    Tone.Freq = 1000;
    TBroadcastOutput& o = AddOutput(Mount(Ice, "/intro.ogg"), 4); // FLAC: what arrives is what was sent
    o.sPassword = Ice.SourcePass;
    StartEncoder(0);
    ASSERT_TRUE(Pace([&] { return Running(0); }, 10000));
    PaceFor(8000);
    StopEncoder(0);
    ASSERT_TRUE(WaitBroadcastThreads(10000));
    Ice.Kill(); // the dump file is complete
    const auto decoded = kx::test::RunTool("ffmpeg", {"-v", "error", "-i", Ice.DumpFile("/intro.ogg"), "-f",
                                                      "f32le", "-af", "pan=mono|c0=c0", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
    const auto* x = reinterpret_cast<const float*>(decoded.out.constData()); // the left channel
    const int n = int(decoded.out.size() / 4), win = 882, rate = 44100;      // 20 ms windows
    ASSERT_GT(n, 7 * rate);
    double introEnd = -1, rise = -1, full = -1;
    for (int at = 0; at + win <= n; at += 441) {
        const double t = (at + win / 2.0) / rate;
        const double a440 = Amplitude(x + at, win, 440, rate), a1k = Amplitude(x + at, win, 1000, rate);
        if (t < 4.9) {
            ASSERT_NEAR(a440, 0.5, 0.05) << t;
            ASSERT_LT(a1k, 0.02) << t;
        }
        if (a440 > 0.25) introEnd = t;
        if (rise < 0 && a1k > 0.05) rise = t;
        if (full < 0 && a1k > 0.45) full = t;
    }
    EXPECT_NEAR(introEnd, 5.0, 0.05);
    EXPECT_NEAR(rise, 5.1, 0.05); // a tenth of the way up
    EXPECT_NEAR(full, 5.9, 0.05); // nine tenths
}

} // namespace
} // namespace bctest
