// The item kinds a playing source opens besides plain files: DTMF tones,
// time announcements, speech, the sound of video items, live inputs, the
// channel-creation hook and network streams (from a real icecast2).
#include "audio/audio_dtmfgen.h"
#include "audio/funcs_bass.h"
#include "audio/tests/engine_fixture.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

using namespace kx;
using namespace audiotest;

namespace {

struct SourceFixture : EngineFixture {
    TStreamStack* stack = nullptr;
    std::unique_ptr<TStreamStack> own;
    QStringList reports;
    void SetUp() override {
        EngineFixture::SetUp();
        own = std::make_unique<TStreamStack>(&owner);
        stack = own.get();
        SetErrorSink([this](const QString& t) { reports << t; });
    }
    void TearDown() override {
        own.reset();
        SetErrorSink({});
        EngineFixture::TearDown();
    }
    TAudioEngine* Open(const QString& item) { return stack->NewStream(RequestFor(item)); }
};

TEST(Dtmf, SymbolsAndLengths) {
    int lo = 0, hi = 0;
    DtmfFrequencies('A', lo, hi);
    EXPECT_EQ(lo, 697);
    EXPECT_EQ(hi, 1633);
    DtmfFrequencies('#', lo, hi);
    EXPECT_EQ(lo, 941);
    EXPECT_EQ(hi, 1477);
    DtmfFrequencies('X', lo, hi);
    EXPECT_EQ(lo + hi, 0);
    EXPECT_EQ(DtmfItemLength("DTMF=123"), 680);
    EXPECT_EQ(DtmfItemLength("DTMF=" + QString(200, '1')), 160 * 128 + 200);
}

TEST_F(SourceFixture, DtmfItemPlaysItsSlotsThenEnds) {
    // 1, X (unknown: silent), a (lower case: 697/1633 Hz), then the silent slot
    TAudioEngine* e = Open("dtmf=1Xa");
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_EQ(e->SongLen(), 680);
    const int64_t t0 = Mark();
    e->Play();
    harness->Advance(1000);
    EXPECT_GT(PeakMs(t0 + 30, t0 + 90), 0.5f);      // hold of the first tone
    EXPECT_LT(PeakMs(t0 + 125, t0 + 315), 0.001f);  // its gap and X
    EXPECT_GT(PeakMs(t0 + 350, t0 + 410), 0.5f);    // a
    EXPECT_LT(PeakMs(t0 + 445, t0 + 1000), 0.001f); // the last slot and after the end
    EXPECT_EQ(e->EngineState(), esEnd);
    // 697 + 1633 Hz: the tone pair seen through zero crossings of the hold
    const std::vector<float> s = cap->Samples();
    int crossings = 0;
    for (int64_t f = FrameAt(t0 + 341); f < FrameAt(t0 + 420); ++f)
        crossings += (s[size_t(f - 1) * 2] < 0) != (s[size_t(f) * 2] < 0);
    EXPECT_GT(crossings, 2 * 1633 * 0.08 * 0.7);
}

TEST(TimeAnnouncement, FileChoice) {
    QTemporaryDir d;
    for (const char* n : {"h_14.wav", "h_14_o.wav", "m_05.wav", "m_50.wav", "h_4.wav", "hourly news.wav"})
        kx::test::WriteAll(d.filePath(n), "x");
    struct Case {
        QStringList parts;
        const char* want;
    };
    const Case cases[] = {
        {{"h", "14", "o"}, "h_14_o.wav"}, // 14:00
        {{"h", "14"}, "h_14.wav"},        // 14:05 (not the "o" file)
        {{"m", "05"}, "m_05.wav"},        // "05" is not inside "50"
        {{"h", "04"}, "h_4.wav"},         // numbers compare by value
        {{"h", "12"}, ""},
        {{"", "m", "50"}, "m_50.wav"}, // an empty part is always held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.join(",").toStdString());
        const QString got = FindFileWithParts(d.path(), c.parts);
        EXPECT_EQ(got.isEmpty() ? QString() : QFileInfo(got).fileName(), QString(c.want));
    }
    EXPECT_EQ(FindFileWithParts(d.filePath("none"), {"h"}), QString());
}

TEST_F(SourceFixture, TimeAnnouncementPlaysHourThenMinute) {
    QTemporaryDir d;
    const QTime t = TimeOf(NowWithTimeZone());
    const QString h = QString::asprintf("%.2d", t.hour()), m = QString::asprintf("%.2d", t.minute());
    auto tone = [&](const QString& name, const char* secs) {
        kx::test::RunTool("sox",
                          {"-n", "-r", "44100", "-c", "1", d.filePath(name), "synth", secs, "sine", "500"});
    };
    // decoys of other lengths tell which files were taken
    tone("h" + h + ".wav", "1.0");
    tone("h" + h + "o.wav", "1.5");
    tone("m" + m + ".wav", "0.5");
    tone(QString("h%1.wav").arg((t.hour() + 1) % 24, 2, 10, QChar('0')), "3.0");
    const int64_t want = 1500; // the hour "o" file alone, or the hour and the minute file
    TAudioEngine* e = Open("saytime=" + d.path());
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_NEAR(double(e->SongLen()), double(want), 30);
    const int64_t t0 = Mark();
    e->Play();
    harness->Advance(2000);
    EXPECT_GT(PeakMs(t0 + 100, t0 + 1400), 0.5f);
    EXPECT_LT(PeakMs(t0 + 1600, t0 + 2000), 0.001f);
    EXPECT_EQ(e->EngineState(), esEnd);

    // missing recordings: 3003 wins when both are missing
    QTemporaryDir empty;
    int err = 0;
    EXPECT_EQ(CreateTimeAnnouncementStream("saytime=" + empty.path(), err), 0u);
    EXPECT_EQ(err, t.minute() == 0 ? 3002 : 3003);
    QFile::copy(d.filePath("m" + m + ".wav"), empty.filePath("m" + m + ".wav"));
    EXPECT_EQ(CreateTimeAnnouncementStream("saytime=" + empty.path(), err), 0u);
    EXPECT_EQ(err, 3002);
    EXPECT_EQ(Open("saytime=" + empty.path())->ErrCode(), 3002);
}

TEST_F(SourceFixture, SpeechIsRenderedAndPlaysWithItsPeakAtFullScale) {
    KX_NEED_TOOL("espeak-ng");
    QTemporaryDir data;
    SetDataFolders(data.path() + "/", data.path() + "/");
    TAudioEngine* e = Open("TTS=00 This is the news");
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_EQ(e->FileName(), data.path() + "//Temp/~tts~temp.wav");
    EXPECT_GT(e->SongLen(), 500);
    EXPECT_GT(e->PreAmp().TagLevel, 0.5); // espeak-ng renders below full scale
    const int64_t t0 = Mark();
    e->Play();
    harness->Advance(e->SongLen() + 200);
    EXPECT_NEAR(PeakMs(t0, t0 + e->SongLen()), 1.0, 0.1);

    // a text that looks like an option is spoken, not obeyed; the rate changes the length
    QString fast, slow;
    RenderSpeechToFile("--help me", 10, fast);
    ASSERT_FALSE(fast.isEmpty());
    const int32_t fastMs = GetFileDuration(fast);
    EXPECT_GT(fastMs, 100);
    RenderSpeechToFile("--help me", -10, slow);
    EXPECT_GT(GetFileDuration(slow), 2 * fastMs);

    // the level of silence and of a missing file is 0 dB: nothing is amplified
    const QString quiet = data.filePath("quiet.wav");
    kx::test::RunTool("sox", {"-D", "-n", "-r", "44100", "-b", "16", quiet, "trim", "0", "1"}); // no dither
    EXPECT_EQ(GetPeakLevelDB(quiet), 0.0);
    EXPECT_EQ(GetPeakLevelDB(data.filePath("none.wav")), 0.0);
    SetDataFolders(QString(), QString());
}

TEST_F(SourceFixture, VideoItemsPlayTheirSoundOnly) {
    const QString mp4 = Dir().filePath("clip.mp4");
    kx::test::RunTool("ffmpeg",
                      {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2",
                       "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-shortest", "-c:v", "mpeg4",
                       "-c:a", "aac", mp4});
    ASSERT_TRUE(QFileInfo::exists(mp4));
    TAudioEngine* e = Open(mp4);
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_NEAR(double(e->SongLen()), 2000, 60);
    const int64_t t0 = Mark();
    e->Play();
    harness->Advance(1000);
    EXPECT_GT(PeakMs(t0 + 200, t0 + 900), 0.05f);

    // with video items switched off the item is refused
    TAudioInitConfig c = TAudioInit::Config();
    c.EnableVideo = false;
    TAudioInit::AudioInit(c);
    EXPECT_EQ(Open(mp4)->ErrCode(), BASS_ERROR_FILEFORM);
    c.EnableVideo = true;
    TAudioInit::AudioInit(c);
}

TEST_F(SourceFixture, CreationHookOpensTeasersWithUnlimitedLength) {
    int stops = 0;
    AudioEngineHooks().OnStop = [&] { ++stops; };
    AudioEngineHooks().OnCreateChannel = [](const QString& fn, DWORD flags, DWORD& chan,
                                            TStreamPositionsCallback& cb, int& err) {
        if (!IsTeaserEntry(fn)) return false;
        if (fn.endsWith("bad")) {
            err = 901;
            return true;
        }
        const QByteArray n = Sox("tone2.wav", {"synth", "2", "sine", "330"}).toUtf8();
        chan = BASS_StreamCreateFile(FALSE, n.constData(), 0, 0, flags);
        cb = [](DWORD c, int64_t& pos, int64_t& len) {
            pos = int64_t(BASS_ChannelBytes2Seconds(c, BASS_ChannelGetPosition(c, BASS_POS_BYTE)) * 1000);
            len = 2000;
            return true;
        };
        return true;
    };
    EXPECT_EQ(Open("teaser=bad")->ErrCode(), 901);
    TAudioEngine* e = Open("teaser=next3");
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_EQ(e->SongLen(), 0);
    EXPECT_TRUE(e->CountsByTick());
    e->Play();
    harness->Advance(2500); // the position callback gives the length
    EXPECT_EQ(e->EngineState(), esEnd);
    e->Stop();
    EXPECT_GE(stops, 1);
    AudioEngineHooks().OnCreateChannel = nullptr;
    AudioEngineHooks().OnStop = nullptr;
}

TEST_F(SourceFixture, LiveInputNeverEndsByTimeAndSharesItsDevice) {
    std::vector<TInputSlot> inputSlots(3);
    for (auto& s : inputSlots) {
        s.Method = 0;
        s.NoSound = true; // whatever recording devices this machine has
    }
    SetInputSlotProvider([&](int i) { return inputSlots[size_t(i)]; });
    TAudioInit::InitInputs();
    // the three inputSlots have one configuration: one source
    EXPECT_EQ(InputSourceCount(), 1);
    EXPECT_EQ(TAudioInit::Input(1)->Input(), TAudioInit::Input(2)->Input());
    inputSlots[2].Stereo = false;
    TAudioInit::Input(2)->SetInputIdx(2);
    EXPECT_EQ(InputSourceCount(), 2);
    EXPECT_NE(TAudioInit::Input(1)->Input(), TAudioInit::Input(2)->Input());

    TAudioEngine* e = Open("line.in");
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_TRUE(e->IsLineIn());
    EXPECT_EQ(TAudioInit::Input(1)->Input()->ChanCount(), 1);
    e->Play();
    harness->Advance(20000); // length 0: it never ends by time
    EXPECT_EQ(e->EngineState(), esPlay);
    EXPECT_NEAR(e->GetSongPos(), 20000, 50);
    e->Pause(0); // counted from the start tick, the position goes on while paused
    harness->Advance(1000);
    EXPECT_NEAR(e->GetSongPos(), 21000, 50);
    e->Stop();
    harness->Advance(50); // the free sync hands the channel back on the main thread
    EXPECT_EQ(TAudioInit::Input(1)->Input()->ChanCount(), 0);

    // with a nominal length it ends then
    TAudioEngine* f = Open("line2.in #3");
    ASSERT_EQ(f->ErrCode(), 0);
    f->Play();
    harness->Advance(3200);
    EXPECT_EQ(f->EngineState(), esEnd);

    // a slot that is not used: the item fails with the input's report
    inputSlots[1].Method = -1;
    TAudioInit::Input(1)->SetInputIdx(1);
    EXPECT_NE(Open("line.in")->ErrCode(), 0);
    EXPECT_TRUE(reports.join('\n').contains("No input device selected"));
    TAudioInit::FreeInputs();
    EXPECT_EQ(InputSourceCount(), 0);
    SetInputSlotProvider(nullptr);
}

} // namespace

namespace {

TEST(NetworkStream, TitlesAndNames) {
    EXPECT_EQ(TNetworkStream::TitleFromMeta("StreamTitle='Artist - Song';StreamUrl='';"), "Artist - Song");
    EXPECT_EQ(TNetworkStream::TitleFromMeta("StreamTitle='Caf\xc3\xa9';"), QString::fromUtf8("Caf\xc3\xa9"));
    EXPECT_EQ(TNetworkStream::TitleFromMeta("StreamTitle='Caf\xe9';"), QString::fromLatin1("Caf\xe9"));
    EXPECT_EQ(TNetworkStream::TitleFromMeta("StreamUrl='x';"), QString());
    static const char icyHeaders[] = "ICY 200 OK\0icy-description:Hits all day\0"; // ends in two NULs
    EXPECT_EQ(TNetworkStream::NameFromHeaders(QByteArray(icyHeaders, sizeof icyHeaders)), "Hits all day");
    EXPECT_EQ(TNetworkStream::NameFromHeaders("icy-name: Radio One\r\nicy-description: d\r\n"), "Radio One");
    // a title waits for the share of the buffer not yet heard
    EXPECT_EQ(TNetworkStream::TitleDelayMs(50, 100, 5000), 2500);
    EXPECT_EQ(TNetworkStream::TitleDelayMs(300, 0, 5000), 5000); // at most the buffer
    EXPECT_EQ(TNetworkStream::TitleDelayMs(QWORD(-1), 100, 5000), 0);
}

// A 30 s MP3 served by a real icecast2 as a file: the download stays ahead
// of what the test renders.
struct NetFixture : SourceFixture {
    soundtest::TIcecast ice;
    void SetUp() override {
        SourceFixture::SetUp();
        KX_NEED_TOOL("icecast2");
        const QString mp3 = Dir().filePath("net30.mp3");
        if (!QFileInfo::exists(mp3))
            kx::test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=30", "-b:a", "128k", mp3});
        ASSERT_TRUE(ice.Serve("tone.mp3", kx::test::ReadAll(mp3)));
        ASSERT_TRUE(ice.Start());
        // the owner plays an engine once its stream is connected
        owner.onNet = [this](int32_t id, int kind) {
            if (kind != nsConnected) return;
            if (TAudioEngine* e = stack->GetStreamByID(id)) e->Play();
        };
    }
    bool WaitPlaying(TAudioEngine* e) {
        return MainThreadWaitFor([e] { return e->EngineState() == esPlay; }, 10000);
    }
};

TEST_F(NetFixture, StreamPlaysForItsLengthAndEnds) {
    TAudioEngine* e = Open(ice.Url("/tone.mp3") + " #3");
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_TRUE(e->IsNetworkStream());
    EXPECT_EQ(e->SongLen(), 3000);
    ASSERT_TRUE(WaitPlaying(e));
    EXPECT_EQ(owner.net.front(), nsStatus);
    EXPECT_TRUE(std::find(owner.net.begin(), owner.net.end(), nsConnected) != owner.net.end());
    const int64_t t0 = Mark();
    owner.start = harness->Now();
    // the network delivers in real time: give it a moment per virtual second
    for (int i = 0; i < 4; ++i) {
        MainThreadWaitFor([] { return false; }, 100);
        harness->Advance(900);
    }
    EXPECT_EQ(e->EngineState(), esEnd);
    ASSERT_FALSE(owner.log.empty());
    EXPECT_EQ(owner.log.front().msg, WM_ENGINE_END);
    EXPECT_NEAR(double(owner.log.front().at), 3000, 100);
    EXPECT_GT(PeakMs(t0 + 200, t0 + 2800), 0.1f); // ffmpeg's sine is at 1/8
}

TEST_F(NetFixture, LostStreamEndsWhenUnlimitedAndReconnectsWhenLimited) {
    // a 3 s stream: its connection ends after 3 s of audio
    const QString mp3 = Dir().filePath("net3.mp3");
    kx::test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                 "-b:a", "128k", mp3});
    ASSERT_TRUE(ice.Serve("short.mp3", kx::test::ReadAll(mp3)));

    // unlimited: the item ends instead of reconnecting
    TAudioEngine* e = Open(ice.Url("/short.mp3"));
    ASSERT_TRUE(WaitPlaying(e));
    owner.start = harness->Now();
    EXPECT_TRUE(harness->AdvanceUntil([e] { return e->EngineState() == esEnd; }, 30000));
    ASSERT_FALSE(owner.log.empty());
    EXPECT_EQ(owner.log.front().msg, WM_ENGINE_END);
    EXPECT_FALSE(reports.join('\n').contains("reconnecting"));
    e->Stop();

    // limited: it reconnects, and the owner plays it again once connected
    owner.net.clear();
    TAudioEngine* f = Open(ice.Url("/short.mp3") + " #60");
    ASSERT_TRUE(WaitPlaying(f));
    ASSERT_TRUE(harness->AdvanceUntil([&] { return reports.join('\n').contains("reconnecting"); }, 30000));
    EXPECT_EQ(reports.filter("reconnecting").front(), "Stream connection lost/unstable: reconnecting");
    EXPECT_EQ(f->EngineState(), esStop);
    ASSERT_TRUE(WaitPlaying(f));
    EXPECT_EQ(std::count(owner.net.begin(), owner.net.end(), nsConnected), 2);
    EXPECT_LT(f->GetSongPos(), 60000); // counted on from the first start
    const int64_t t0 = Mark();
    for (int i = 0; i < 3; ++i) {
        MainThreadWaitFor([] { return false; }, 100);
        harness->Advance(500);
    }
    EXPECT_GT(PeakMs(t0 + 100, t0 + 1500), 0.1f);
}

TEST_F(NetFixture, FailedConnectionIsReportedOnce) {
    const int port = soundtest::FreePort();
    TAudioEngine* e = Open(QStringLiteral("http://127.0.0.1:%1/none.mp3").arg(port));
    ASSERT_EQ(e->ErrCode(), 0); // connecting goes on in the background
    ASSERT_TRUE(MainThreadWaitFor([&] { return !owner.net.empty() && owner.net.back() == nsError; }, 20000));
    EXPECT_EQ(std::count(owner.net.begin(), owner.net.end(), nsError), 1);
    EXPECT_NE(e->NetStream()->ErrCode(), 0);
}

} // namespace

#include "audio/audio_synclink.h"

#include <thread>

namespace {

TEST(SyncLinks, ANoticeForAnObjectThatWentDoesNothing) {
    int runs = 0;
    void* link = AddSyncLink([&] { ++runs; });
    // as the sound layer's notification thread would
    std::thread([link] { SyncLinkProc(0, 0, 0, link); }).join();
    ProcessMainThreadQueue();
    EXPECT_EQ(runs, 1);
    std::thread([link] { PostSyncLink(link); }).join(); // queued ...
    RemoveSyncLink(link); // ... and the object goes before the main thread runs it
    ProcessMainThreadQueue();
    EXPECT_EQ(runs, 1);
    EXPECT_NE(AddSyncLink([] {}), link); // tokens are never reused
}

} // namespace
