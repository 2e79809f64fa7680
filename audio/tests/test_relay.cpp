// The stream relay against a real icecast2 on loopback, with a fake host
// over the real stream stack: the playlist fades out when the relayed
// stream goes on the air and comes back when it dies or its source stalls;
// the relay reconnects after its pause, and not to a stalled source's old
// burst; it can wait for the end of the song.
#include "audio/ov_relay.h"
#include "audio/tests/engine_fixture.h"
#include "audio/tests/settings_once.h"
#include "foundation/ov_playerini.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_tonemeter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>

using namespace kx;
using namespace audiotest;

namespace {

// The playout's side of the relay, over the real stream stack.
struct TFakeHost : IRelayHost {
    TStreamStack* Stack = nullptr;
    kx::test::TTimeHarness* H = nullptr;
    std::map<int, int> Vols;
    int Next = 1;
    int64_t Marked = 1;
    bool Playing = true;
    struct TSlide {
        int64_t at;
        int to, ms;
    };
    std::vector<TSlide> Slides;
    int AddVolObj(int vol) override {
        Vols[Next] = vol;
        return Next++;
    }
    void RemoveVolObj(int id) override { Vols.erase(id); }
    int GetMinOverlayVolume() override {
        int m = 100;
        for (const auto& [id, v] : Vols)
            m = std::min(m, v);
        return m;
    }
    void SlideStreamVol(int to, int ms) override {
        Slides.push_back({H->Now(), to, ms});
        if (TAudioEngine* e = Stack->A())
            BASS_ChannelSlideAttribute(e->GetChan(), BASS_ATTRIB_VOL, to / 100.0f, DWORD(ms));
    }
    int64_t MarkedRow() override { return Marked; }
    bool PlaylistPlaying() override { return Playing; }
    TAudioEngine* CurrentEngine() override { return Stack->A(); }
};

struct RelayFixture : EngineFixture {
    soundtest::TIcecast ice;
    // A live mount: ffmpeg sends a 2000 Hz tone in real time, so the server
    // holds no more than its burst ahead.
    std::unique_ptr<kx::test::TPipedChild> source;
    void StartSource() {
        source = std::make_unique<kx::test::TPipedChild>(QStringList{
            "ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=2000", "-c:a", "libmp3lame",
            "-b:a", "320k", "-content_type", "audio/mpeg", "-f", "mp3",
            QStringLiteral("icecast://source:%1@127.0.0.1:%2/live.mp3").arg(ice.SourcePass).arg(ice.Port)});
        ASSERT_TRUE(source->Started());
        ASSERT_TRUE(MainThreadWaitFor(
            [&] {
                return ice.Get("/live.mp3", {"--max-time", "1", "-r", "0-0"}).out.size() > 0;
            },
            10000));
    }
    void StopSource() {
        source.reset(); // killed and waited for
    }
    std::unique_ptr<TStreamStack> stack;
    TFakeHost host;
    std::vector<std::pair<int64_t, int>> events; // (virtual ms, event)
    void SetUp() override {
        EngineFixture::SetUp();
        KX_NEED_TOOL("icecast2");
        SettingsOnce();
        PlayerIni().RelayWaitSongToFinish = false;
        PlayerIni().RelayPlaylistFadeout = 1000;
        PlayerIni().RelayPlaylistFadeIn = 1000;
        PlayerIni().NetBuffer = 1000;
        // Rendering may run slower than real time: a read time-out must not
        // end a stalled connection before what it holds has played.
        PlayerIni().NetReadTimeout = 60000;
        PlayerIni().StreamRestartAttempts = 1; // one try per attempt: the pause between attempts shows
        const QString mp3 = Dir().filePath("relay.mp3");
        if (!QFileInfo::exists(mp3))
            kx::test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=2000:duration=120", "-b:a", "128k", mp3});
        ASSERT_TRUE(ice.Serve("relay.mp3", kx::test::ReadAll(mp3)));
        ice.SourceTimeoutS = 600; // a stalled source keeps its mount
        ASSERT_TRUE(ice.Start());
        stack = std::make_unique<TStreamStack>(&owner);
        host.Stack = stack.get();
        host.H = harness.get();
        SetRelayHost(&host);
        SetRelayEventCallback([this](int e) { events.push_back({harness->Now(), e}); });
    }
    void TearDown() override {
        PlayerIni().NetReadTimeout = 10000; // the default, for the tests after these
        StopRelay(false);
        StopSource();
        SetRelayEventCallback(nullptr);
        SetRelayHost(nullptr);
        stack.reset();
        EngineFixture::TearDown();
    }
    TAudioEngine* PlaySong(int seconds) {
        TNewStream ns;
        ns.Init();
        ns.FN = Sox(QStringLiteral("song%1.wav").arg(seconds),
                    {"synth", QString::number(seconds), "sine", "400", "gain", "-6"});
        TAudioEngine* e = stack->NewStream(ns);
        e->Play();
        return e;
    }
    bool Has(int e) const { return Count(e) > 0; }
    int Count(int e) const {
        return int(std::count_if(events.begin(), events.end(), [e](const auto& x) { return x.second == e; }));
    }
    // Real time and virtual time in step: the network delivers in real time.
    bool RunUntil(const std::function<bool()>& done, int64_t realMs, int64_t virtualPerStep = 50) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(realMs));
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            MainThreadWaitFor([] { return false; }, 50);
            harness->Advance(virtualPerStep);
        }
        return done();
    }
};

// On connect the playlist fades out and the relayed tone is in the main mix;
// a killed server gives event 3 and the playlist back; a restarted one is
// reconnected after the 5,250 ms pause.
TEST_F(RelayFixture, ConnectLoseAndReconnect) {
    StartSource();
    PlaySong(60);
    harness->Advance(500);
    StartRelay(ice.Url("/live.mp3"));
    ASSERT_TRUE(RunUntil([&] { return Has(reConnected); }, 20000));
    EXPECT_EQ(events.front().second, reOn);
    ASSERT_FALSE(host.Slides.empty());
    EXPECT_EQ(host.Slides.back().to, 0);
    EXPECT_EQ(host.Slides.back().ms, 1000);
    EXPECT_EQ(host.GetMinOverlayVolume(), 0);
    EXPECT_EQ(RelayVolObj(), host.Next - 1) << "the relay keeps its object's id";
    EXPECT_TRUE(IsRelayConnected());
    const int64_t on = Mark();
    RunUntil([] { return false; }, 2500);
    const std::vector<float> rendered = cap->Samples();
    kx::test::TToneMeter m(rendered, 2);
    const int64_t end = cap->Frames();
    EXPECT_GT(m.Level(2000, end - 48000, end), 0.05f); // the relayed stream is on the air
    EXPECT_LT(m.Level(400, end - 48000, end), 0.01f);  // the playlist is down
    double a = 0, b = 0;
    ASSERT_TRUE(m.Fade(400, on * 48, end, 0.5f, true, a, b));
    EXPECT_NEAR(b - a, 1000, 30);
    EXPECT_TRUE(GetRelayStatusText().startsWith("Relaying " + ice.Url("/live.mp3") + " - "));

    // the server goes: what the stream holds plays out (rendered ahead of
    // real time here), then the loss is seen within the relay's second
    ice.Kill();
    StopSource();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return Has(reDisconnected); }, 10000, 250));
    EXPECT_LT(std::chrono::steady_clock::now() - killed,
              std::chrono::milliseconds(kx::test::RealTimeMs(3000)));
    EXPECT_EQ(host.Slides.back().to, 100);
    EXPECT_EQ(host.Slides.back().ms, 1000);
    EXPECT_EQ(host.GetMinOverlayVolume(), 100);
    const auto lost = std::chrono::steady_clock::now();

    ASSERT_TRUE(ice.Start());
    StartSource();
    // The relay asks again 5.25 s after the loss, and every 5.25 s after
    // that: on a busy machine the server and its source may be back only
    // after the first try, and then the next one brings the relay back.
    const auto ready = std::chrono::steady_clock::now() - lost;
    const auto firstTry = std::chrono::milliseconds(5250);
    const auto tryAfterReady = ready <= firstTry ? firstTry : ready + firstTry;
    const size_t before = events.size();
    ASSERT_TRUE(
        RunUntil([&] { return events.size() > before && events.back().second == reConnected; }, 25000));
    const auto back = std::chrono::steady_clock::now() - lost;
    EXPECT_GE(back, firstTry);
    EXPECT_LT(back, tryAfterReady + std::chrono::milliseconds(kx::test::RealTimeMs(4000)))
        << "the server was back after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(ready).count() << " ms";
    // "stopoverlays": the host drops every object and the relay forgets its
    // own, so its end removes nothing of anyone else's
    ASSERT_GE(RelayVolObj(), 0);
    host.Vols.clear();
    ForgetRelayVolObj();
    EXPECT_EQ(RelayVolObj(), -1);
    host.AddVolObj(40); // another owner's
    StopRelay(true);
    EXPECT_EQ(host.GetMinOverlayVolume(), 40);
    EXPECT_EQ(events.back().second, reOff);
    StopRelay(true); // no relay: no event
    EXPECT_EQ(events.back().second, reOff);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.second == reOff; }),
              1);
}

// The source stops sending while the server keeps its mount. What the relay
// holds plays out; after a second of silence on the air the playlist comes
// back. The next attempt, a pause later, gets only the server's burst of
// old audio, which stays off the air; once the source sends again the relay
// is back on the air.
TEST_F(RelayFixture, AStalledSourceGivesThePlaylistBackAfterASecondAndItsOldBurstStaysOffTheAir) {
    StartSource();
    PlaySong(120);
    harness->Advance(500);
    StartRelay(ice.Url("/live.mp3"));
    ASSERT_TRUE(RunUntil([&] { return Has(reConnected); }, 20000));
    RunUntil([] { return false; }, 1500);
    const int64_t stopped = Mark();
    ::kill(source->Pid(), SIGSTOP);
    // small steps: the second is measured on the rendered audio
    ASSERT_TRUE(RunUntil([&] { return Has(reDisconnected); }, 30000, 10));
    const auto lost = std::chrono::steady_clock::now();
    RunUntil([] { return false; }, 1000);
    EXPECT_EQ(host.GetMinOverlayVolume(), 100);
    {
        const std::vector<float> rendered = cap->Samples();
        const kx::test::TToneMeter m(rendered, 2);
        const std::vector<float> relay = m.Envelope(2000, stopped * 48, m.Frames());
        size_t last = relay.size();
        while (last > 0 && relay[last - 1] < 0.01f)
            --last;
        ASSERT_GT(last, 0u);
        const int64_t silentFrom = stopped * 48 + int64_t(last);
        const int64_t back = m.Onset(400, silentFrom, m.Frames(), 0.003f);
        ASSERT_GT(back, 0);
        const double silenceMs = double(back - silentFrom) / 48;
        RecordProperty("SilenceMs", int(silenceMs));
        // the stream runs dry a little before its last audio has left the
        // resamplers behind it
        EXPECT_GE(silenceMs, kRelayNoAudioMs - 100);
        EXPECT_LE(silenceMs, kRelayNoAudioMs + 300);
    }

    // The next attempt connects, but nothing new comes: it is given up.
    ASSERT_TRUE(RunUntil([&] { return GetRelayStatusText().endsWith("Error code = 40"); }, 30000));
    EXPECT_GE(std::chrono::steady_clock::now() - lost, std::chrono::milliseconds(kRelayRetryMs));
    EXPECT_EQ(Count(reConnected), 1);
    EXPECT_EQ(host.GetMinOverlayVolume(), 100);
    EXPECT_FALSE(IsRelayConnected());

    ::kill(source->Pid(), SIGCONT);
    ASSERT_TRUE(RunUntil([&] { return Count(reConnected) == 2; }, 30000));
    RunUntil([] { return false; }, 1500);
    const std::vector<float> rendered = cap->Samples();
    const kx::test::TToneMeter m(rendered, 2);
    const int64_t end = cap->Frames();
    EXPECT_GT(m.Level(2000, end - 24000, end), 0.05f); // on the air again
    EXPECT_EQ(host.GetMinOverlayVolume(), 0);
}

// The relay's judgement on the clock. On the air: a stream that stays dry
// for a second is lost, data in between starts the second anew; a
// connection that ends a second or more after its last data ended for want
// of audio, one that ends while data comes did not. A new connection is
// fresh once its download grows or its buffer is full, stale after two
// seconds of neither.
TEST(RelayWatch, OnTheAirAndOnANewConnection) {
    struct TLook {
        int64_t at;
        bool dry;
        uint64_t download;
        bool connected, audio, quiet;
    };
    const std::vector<std::vector<TLook>> air = {
        {{0, false, 100, true, true, false}, {60000, false, 100, true, true, false}},
        {{0, true, 100, true, true, false},
         {999, true, 100, true, true, false},
         {1000, true, 100, true, false, true}},
        {{0, true, 100, true, true, false},
         {900, false, 100, true, true, false},
         {1000, true, 100, true, true, false},
         {1999, true, 100, true, true, false},
         {2000, true, 100, true, false, true}},
        // the read time-out ends a connection that brought nothing for a while
        {{0, false, 100, true, true, false}, {1000, false, 100, false, true, true}},
        // the server ends it while data comes (the stream ended, the source left)
        {{0, false, 100, true, true, false},
         {900, false, 200, true, true, false},
         {1000, false, 200, false, true, false}},
    };
    for (size_t i = 0; i < air.size(); ++i) {
        TRelayWatch w;
        for (const TLook& l : air[i]) {
            EXPECT_EQ(w.HasAudio(l.at, l.dry, l.download, l.connected), l.audio) << i << " at " << l.at;
            EXPECT_EQ(w.SourceQuiet(), l.quiet) << i << " at " << l.at;
        }
        w.ResetAir(); // on the air anew
        EXPECT_FALSE(w.SourceQuiet());
        EXPECT_TRUE(w.HasAudio(100000, true, 100, true));
    }

    struct TProbeLook {
        int64_t at;
        uint64_t download;
        bool full;
        TRelayWatch::TProbe result;
    };
    const TProbeLook probes[] = {
        {1999, 64000, false, TRelayWatch::prWaiting},
        {2000, 64000, false, TRelayWatch::prStale},
        {100, 64001, false, TRelayWatch::prFresh},
        {100, 64000, true, TRelayWatch::prFresh},
    };
    for (const TProbeLook& p : probes) {
        TRelayWatch probe;
        probe.BeginProbe(0, 64000);
        EXPECT_EQ(probe.Probe(p.at, p.download, p.full), p.result) << p.at << " " << p.download;
    }
}

// Waiting for the song: the relay starts in the song's last second, or at the
// longest wait.
TEST_F(RelayFixture, WaitsForTheSongToFinish) {
    PlayerIni().RelayWaitSongToFinish = true;
    PlayerIni().RelayMaxWaitSong = 600000;
    TAudioEngine* song = PlaySong(20);
    const int64_t started = harness->Now();
    StartRelay(ice.Url("/relay.mp3"));
    ASSERT_TRUE(RunUntil([&] { return Has(reConnected); }, 20000, 10));
    EXPECT_TRUE(host.Slides.empty()); // still waiting
    ASSERT_TRUE(RunUntil([&] { return !host.Slides.empty(); }, 30000, 100));
    const int64_t songEnd = started + song->RealSongLen();
    EXPECT_GE(songEnd - host.Slides.front().at, 900);
    EXPECT_LE(songEnd - host.Slides.front().at, 1000);
    StopRelay(false);

    // a song that does not end in time: the longest wait
    host.Slides.clear();
    events.clear();
    PlayerIni().RelayMaxWaitSong = 3000;
    PlaySong(60);
    harness->Advance(100);
    StartRelay(ice.Url("/relay.mp3"));
    ASSERT_TRUE(RunUntil([&] { return Has(reConnected); }, 20000, 10));
    const int64_t connected =
        std::find_if(events.begin(), events.end(), [](auto& e) { return e.second == reConnected; })->first;
    ASSERT_TRUE(RunUntil([&] { return !host.Slides.empty(); }, 20000, 100));
    EXPECT_GE(host.Slides.front().at - connected, 3000);
    EXPECT_LE(host.Slides.front().at - connected, 3100);
}

// An unreachable source and a source that is no network address raise no
// event; a new relay replaces a running one without event 1.
TEST_F(RelayFixture, UnreachableSourcesRaiseNoEvent) {
    StartRelay(QStringLiteral("http://127.0.0.1:%1/none.mp3").arg(soundtest::FreePort()));
    RunUntil([] { return false; }, 3000);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(IsRelayConnected());
    EXPECT_TRUE(GetRelayStatusText().contains("Error code = ")) << GetRelayStatusText().toStdString();
    StartRelay(QStringLiteral("/etc/passwd"));
    RunUntil([] { return false; }, 1500);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].second, reOn); // replaced: no event 1
    EXPECT_FALSE(IsRelayConnected());
    EXPECT_EQ(host.Slides.size(), 0u);
}

} // namespace
