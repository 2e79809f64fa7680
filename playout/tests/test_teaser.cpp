// Teasers rendered on the virtual clock: every element a sox tone of its own,
// found in the captured audio by its frequency; the loader, its limits and
// its log.
#include "platform/sound/kx_soundcapture.h"
#include "playout/ov_teaser.h"
#include "playout/tests/test_playout_support.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QRegularExpression>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace playouttest {
namespace {

using kx::test::TToneMeter;

// Waits in real time (for the loader's threads) until pred() holds.
bool WaitReal(const std::function<bool()>& pred, int64_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Holds loaders before a chosen step until released. The state is shared
// with the callback, so a loader still inside it when the gate goes (the
// loader ends on a thread of its own) never touches freed memory.
class TGate {
public:
    explicit TGate(int step) : F(std::make_shared<TState>()) {
        F->Step = step;
        SetTeaserStepGate([st = F](int s) {
            std::unique_lock lock(st->Lock);
            if (s < st->Step) return;
            ++st->Waiting;
            st->Cv.notify_all();
            st->Cv.wait(lock, [&] { return st->Open; });
        });
    }
    ~TGate() {
        Open();
        SetTeaserStepGate(nullptr);
    }
    void Open() {
        std::lock_guard lock(F->Lock);
        F->Open = true;
        F->Cv.notify_all();
    }
    bool WaitHeld(int64_t ms) {
        std::unique_lock lock(F->Lock);
        return F->Cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return F->Waiting > 0; });
    }

private:
    struct TState {
        int Step = 0;
        std::mutex Lock;
        std::condition_variable Cv;
        int Waiting = 0;
        bool Open = false;
    };
    std::shared_ptr<TState> F;
};

class Teaser : public PlayoutFixture {
protected:
    bool AwaitLoaders = true;

    void SetUp() override {
        PlayoutFixture::SetUp();
        AudioEngineHooks().OnCreateChannel = TeaserStreamCreator;
        PlayerIni().VOExcludeShort = 5000;
        PlayerIni().TeaserLog = true;
        LogStart = TeaserLogLines().size();
        // A render on the virtual clock runs far ahead of the loader: every
        // step waits until the loaders have prepared what they will.
        H->AddPump([this](int64_t) {
            if (AwaitLoaders) WaitForTeaserLoaders(kx::test::RealTimeMs(20000));
        });
        ResetTeaserSyncStats();
    }
    void TearDown() override {
        PlayoutFixture::TearDown();
        AudioEngineHooks().OnCreateChannel = nullptr;
        SetTeaserLogEnabled(false);
    }
    static QString TeaserLogFile() { return DataFolder() + "Log/teaser.log"; }
    qsizetype LogStart = 0;
    // The lines this test wrote, without their time stamps.
    QStringList TeaserLog() { return TeaserLogLines().mid(LogStart); }
    static QStringList TeaserLogLines() {
        FlushTeaserLog();
        QFile f(TeaserLogFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.isEmpty()) lines << QString::fromUtf8(l).mid(13);
        return lines;
    }
    // A hook track with stored hook points and level.
    QString HookTrack(const QString& name, int hz, int hookIn, int hookOut, double level) {
        const QString f = Tone(name, 8, hz);
        TPlaylistEntry p = EmptyPlaylistEntry();
        p.HookIn = hookIn;
        p.HookOut = hookOut;
        p.Level = level;
        EXPECT_TRUE(SaveTrackInfo(f, p, 8));
        return f;
    }
    static QString Item(const QString& s, const QString& t, const QString& e, const QString& type, int ahead,
                        const QString& src, int cnt, int autoHook) {
        return QString("TEASER=%1|%2|%3|%4|%5|%6|%7|%8|%9")
            .arg(s, t, e, type)
            .arg(ahead)
            .arg(src)
            .arg(cnt)
            .arg("S")
            .arg(autoHook);
    }

    void RenderMontage(int fadeIn, int mix, int fadeOut);
};

struct TElement {
    const char* what;
    int hz;
    int lengthMs;  // how long it plays before its fade ends; 0: to be measured
    double gainDb; // against the raw tone
};

void Teaser::RenderMontage(int fadeIn, int mix, int fadeOut) {
    PlainMusicRules();
    PlayerIni().VOFadeIn = fadeIn;
    PlayerIni().VOMix = mix;
    PlayerIni().VOFadeOut = fadeOut;
    const QString start = Tone("TzStart.wav", 2, 800);
    // no fade of its own at its end: the slide alone takes it out
    const QString trans = Sox("TzTrans.wav", {"synth", "1", "sine", "1600", "gain", "-6"});
    // the end file: half a second of silence, 3 s of tone, 1 s of silence
    const QString end = Sox("TzEnd.wav", {"synth", "3", "sine", "2400", "gain", "-6", "fade", "h", "0.002",
                                          "-0", "0.05", "pad", "0.5", "1"});
    const QString h1 = HookTrack("TzHook1.wav", 3200, 2000, 4000, -3.5); // −4 dB
    const QString h2 = HookTrack("TzHook2.wav", 4000, 1000, 2500, 2.5);  // +2 dB
    const QString h3 = Tone("TzHook3.wav", 8, 4800);                     // no hook points: found
    AddRow(Item(start, trans, end, "P", 3, "", 3, 1500));
    AddRow(h1);
    AddRow(h2);
    AddRow(h3);
    const int64_t t0 = H->Now();
    H->Advance(200);
    E->ActionPlay();
    H->Advance(16000);
    ASSERT_GE(Started.size(), 2u) << LogText().toStdString();
    EXPECT_EQ(Started[0].ErrCode, 0);

    const std::vector<float> samples = Cap->Samples();
    TToneMeter meter(samples, Cap->Chans());
    auto frame = [](double ms) { return int64_t(ms * 48); };
    const double startMs = double(Started[0].StartTick - t0);
    const float raw = meter.Level(800, frame(startMs + 300), frame(startMs + 900));
    ASSERT_GT(raw, 0.4f);
    if (qEnvironmentVariableIsSet("KX_TEASER_DUMP"))
        for (double ms = startMs; ms < startMs + 16000; ms += 100) {
            std::printf("%6.0f", ms - startMs);
            for (int hz : {800, 3200, 1600, 4000, 4800, 2400})
                std::printf(" %5.2f", meter.Level(hz, frame(ms), frame(ms + 100)));
            std::printf("\n");
        }

    // start, hook 1, transition, hook 2, transition, hook 3, end
    const std::vector<TElement> order = {{"start", 800, 0, 0},       {"hook 1", 3200, 2000, -4},
                                         {"transition", 1600, 0, 0}, {"hook 2", 4000, 1500, 2},
                                         {"transition", 1600, 0, 0}, {"hook 3", 4800, 1500, 0},
                                         {"end", 2400, 0, 0}};
    const int rampMs = fadeIn == 0 ? 30 : fadeIn;
    double onset = startMs, prevFadeEnd = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const TElement& el = order[k];
        SCOPED_TRACE(el.what);
        if (k > 0) {
            // it comes in VOMix before the previous one has faded out, ramping in over VOFadeIn
            const double want = prevFadeEnd - mix;
            const float level = raw * float(std::pow(10.0, el.gainDb / 20));
            double fs = 0, fe = 0;
            if (k + 1 == order.size() && rampMs < 100) {
                // The end file starts where its silence ends, less the scan's
                // margin of 25 ms: a 30 ms ramp passes over that margin.
                const int64_t at = meter.Onset(el.hz, frame(want - 100), frame(want + 200), 0.005f);
                ASSERT_GE(at, 0);
                EXPECT_GE(at / 48.0 - want, -3) << "overlap";
                EXPECT_LE(at / 48.0 - want, 40) << "overlap";
                onset = want;
            } else {
                ASSERT_TRUE(
                    meter.Fade(el.hz, frame(want - 100), frame(want + rampMs + 60), level, false, fs, fe));
                EXPECT_NEAR(fs, want, 12) << "overlap";
                EXPECT_NEAR(fe - fs, rampMs, 3) << "fade-in";
                onset = fs;
            }
            EXPECT_NEAR(meter.Level(el.hz, frame(onset + rampMs + 30), frame(onset + rampMs + 200)) / raw,
                        std::pow(10.0, el.gainDb / 20), 0.02)
                << "gain";
        }
        if (k + 1 == order.size()) break;
        // it fades out over VOFadeOut where its part ends
        const double from =
            el.lengthMs ? onset + el.lengthMs - fadeOut - 150 : onset + (k == 0 ? 300 : rampMs + 250);
        const double to = el.lengthMs ? onset + el.lengthMs + 150 : onset + (k == 0 ? 2600 : 1040);
        const float level = meter.Level(el.hz, frame(from - 200), frame(from));
        double fs = 0, fe = 0;
        ASSERT_TRUE(meter.Fade(el.hz, frame(from), frame(to), level, true, fs, fe));
        EXPECT_NEAR(fe - fs, fadeOut, 3) << "fade-out";
        if (el.lengthMs) {
            EXPECT_NEAR(fe - onset, el.lengthMs, 12) << "hook length";
        }
        prevFadeEnd = fe;
    }
    // The end element plays its audible part (3 s); the playlist goes on at
    // its own mix point, seen through the teaser's position callback.
    const double endOnset = onset;
    const double want = endOnset + 3000 - Started[0].MixTime;
    const int64_t next = meter.Onset(3200, frame(want - 400), frame(want + 400), 0.005f);
    ASSERT_GE(next, 0);
    EXPECT_GE(next / 48.0 - want, -5) << "next item early";
    EXPECT_LE(next / 48.0 - want, 50 + H->StepMs() + 5) << "next item late";
    EXPECT_EQ(Started[1].FileName, h1);

    const QStringList log = TeaserLog();
    QStringList steps;
    for (const QString& l : log)
        if (l == "TL-M" || l == "TL-T" || l == "TL-E") steps << l;
    EXPECT_EQ(steps.join(' '), "TL-M TL-T TL-M TL-T TL-M TL-E");
    EXPECT_EQ(log.count("NC-Timeout"), 0);
}

TEST_F(Teaser, MontagePlaysItsElementsInOrderWithTheirMixesAndFades) {
    RenderMontage(200, 500, 300);
}

TEST_F(Teaser, AFadeInOfZeroRampsOverThirtyMilliseconds) {
    RenderMontage(0, 700, 200);
}

TEST(TeaserGain, ReplayGainPlusLevelHalfToEvenWithinFiftyDb) {
    struct TCase {
        const char* rgT;
        double level;
        int rgType, preRG, noRG, want;
    } cases[] = {
        {"", 0, 1, 6, 0, 0},         {"", 2.5, 1, 6, 0, 2},      {"", 3.5, 1, 6, 0, 4},
        {"", -2.5, 1, 6, 0, -2},     {"", 0, 1, 6, -3, -3},      {"-3.5 dB", 0, 1, 6, 0, 2},
        {"-4.5 dB", 0, 1, 6, 0, 2},  {"-3.5 dB", 1, 1, 6, 0, 4}, {"+60 dB", 0, 1, 6, 0, 50},
        {"-70 dB", 0, 1, 0, 0, -50}, {"", -80, 1, 6, 0, -50},    {"+1 dB", 0, 0, 6, 5, 5},
    };
    for (const TCase& c : cases) {
        TPlaylistEntry e = EmptyPlaylistEntry();
        e.ReplayGain_T = c.rgT;
        e.Level = c.level;
        EXPECT_EQ(TeaserHookGainDb(e, c.rgType, c.preRG, c.noRG), c.want) << c.rgT << " " << c.level;
    }
}

// ---- the loader's edge cases, on a teaser pulled directly -----------------------------
struct TDirectRun {
    HSTREAM Mixer = 0;
    int Err = -1;
    QStringList Log;
    std::vector<float> Samples;
    bool Positions = false; // TeaserPositions answered true at some point
};

class TeaserDirect : public Teaser {
protected:
    TDirectRun Run(const QString& item, const QStringList& upcoming) {
        TDirectRun r;
        const qsizetype from = TeaserLogLines().size();
        r.Mixer = CreateTeaserStream(item, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, upcoming.join('\n'));
        r.Err = TeaserLastError();
        if (r.Mixer) {
            std::vector<float> block(4800 * 2);
            while (r.Samples.size() < size_t(60 * 48000 * 2)) {
                EXPECT_TRUE(WaitForTeaserLoaders(kx::test::RealTimeMs(20000)));
                const DWORD got = BASS_ChannelGetData(r.Mixer, block.data(), DWORD(block.size() * 4));
                if (got == DWORD(-1) || got == 0) break;
                r.Samples.insert(r.Samples.end(), block.begin(), block.begin() + got / 4);
                int64_t pos = 0, len = 0;
                if (TeaserPositions(r.Mixer, pos, len)) r.Positions = true;
            }
            BASS_StreamFree(r.Mixer);
        }
        EXPECT_TRUE(WaitReal([] { return LiveTeaserLoaders() == 0 && TThreadTerminator::LiveCount() == 0; },
                             kx::test::RealTimeMs(20000)));
        r.Log = TeaserLogLines().mid(from);
        return r;
    }
    static QString Steps(const QStringList& log) {
        QStringList steps;
        for (const QString& l : log)
            if (l == "TL-M" || l == "TL-T" || l == "TL-E") steps << l;
        return steps.join(' ');
    }
    static int BadHooks(const QStringList& log) {
        int n = 0;
        for (const QString& l : log)
            n += l.startsWith("TL-BadHook: ");
        return n;
    }
};

TEST_F(TeaserDirect, EdgeCases) {
    const QString start = Tone("EdStart.wav", 1, 800);
    const QString trans = Tone("EdTrans.wav", 0.5, 1600);
    const QString end = Tone("EdEnd.wav", 1, 2400);
    const QString a = HookTrack("EdA.wav", 3200, 1000, 2000, 0);
    const QString b = HookTrack("EdB.wav", 4000, 1000, 2000, 0);
    const QString c = HookTrack("EdC.wav", 4800, 1000, 2000, 0);
    const QString d = HookTrack("EdD.wav", 5600, 1000, 2000, 0);
    const QString used = Sox("EdLong1.wav", {"synth", "25", "sine", "6400", "gain", "-6"});
    const QString cut = Sox("EdLong2.wav", {"synth", "25", "sine", "6400", "gain", "-6"});
    for (const auto& [f, in, out] : {std::tuple{used, 1000, 21999}, std::tuple{cut, 1000, 22000}}) {
        TPlaylistEntry p = EmptyPlaylistEntry();
        p.HookIn = in;
        p.HookOut = out;
        ASSERT_TRUE(SaveTrackInfo(f, p, 8));
    }
    const QString equal = HookTrack("EdEqual.wav", 7200, 2000, 2000, 0);
    const QString none = Tone("EdNone.wav", 8, 7200);
    // exactly the shortest length a candidate must exceed (5000 ms here)
    const QString shortest = Sox("EdShort.wav", {"synth", "5", "sine", "7200", "gain", "-6"});
    {
        TPlaylistEntry p = EmptyPlaylistEntry();
        p.HookIn = 1000;
        p.HookOut = 2000;
        ASSERT_TRUE(SaveTrackInfo(shortest, p, 8));
    }
    const QString missing = Dir.filePath("missing.wav");

    struct TCase {
        const char* what;
        QString s, e;
        int cnt, autoHook;
        QStringList upcoming;
        int err;
        const char* steps;
        int badHooks;
        bool positions;
    };
    const std::vector<TCase> cases = {
        {"Cnt 1: start, one hook, end", start, end, 1, 1500, {a}, 0, "TL-M TL-E", 0, true},
        {"Cnt 3", start, end, 3, 1500, {a, b, c}, 0, "TL-M TL-T TL-M TL-T TL-M TL-E", 0, true},
        {"four upcoming, Cnt 5", start, end, 5, 1500, {a, b, c, d}, 902, "", 0, false},
        {"a 20999 ms hook is used", start, end, 1, 1500, {used}, 0, "TL-M TL-E", 0, true},
        {"a 21000 ms hook is rejected", start, end, 1, 1500, {cut, a}, 0, "TL-M TL-E", 1, true},
        {"equal points are rejected", start, end, 1, 1500, {equal, a}, 0, "TL-M TL-E", 1, true},
        {"AutoHook -5000 leaves a track without points rejected",
         start,
         end,
         1,
         -5000,
         {none, a},
         0,
         "TL-M TL-E",
         1,
         true},
        {"a track of exactly the shortest length is no candidate",
         start,
         end,
         1,
         1500,
         {shortest},
         0,
         "TL-E",
         0,
         true},
        {"a missing start is 0.1 s of silence", missing, end, 1, 1500, {a}, 0, "TL-M TL-E", 0, true},
        {"a missing end leaves the teaser open-ended",
         start,
         missing,
         1,
         1500,
         {a},
         0,
         "TL-M TL-E",
         0,
         false},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.what);
        const TDirectRun r =
            Run(Item(k.s, trans, k.e, "P", int(k.upcoming.size()), "", k.cnt, k.autoHook), k.upcoming);
        EXPECT_EQ(r.Err, k.err);
        EXPECT_EQ(r.Mixer != 0, k.err == 0);
        EXPECT_EQ(Steps(r.Log), k.steps) << r.Log.join('\n').toStdString();
        EXPECT_EQ(BadHooks(r.Log), k.badHooks);
        EXPECT_EQ(r.Positions, k.positions);
        EXPECT_EQ(r.Log.count("NC-Timeout"), 0);
        if (k.s == missing) {
            // the first hook comes in where the silence ends; the silence
            // (44.1 kHz) is resampled, and its end is seen as soon as the
            // resampler has read it: up to a block of the resampler early
            TToneMeter meter(r.Samples, 2);
            double fs = 0, fe = 0;
            ASSERT_TRUE(meter.Fade(3200, 0, 48 * 600, meter.Level(3200, 48 * 500, 48 * 900), false, fs, fe));
            EXPECT_NEAR(fs, 100, 15);
        }
    }
}

// The mixer freed while the loader prepares: the loader stops at its next
// step and every channel it made goes.
TEST_F(TeaserDirect, FreeingMidLoadFreesEveryChannel) {
    const QString start = Tone("FrStart.wav", 1, 800);
    const QString a = HookTrack("FrA.wav", 3200, 1000, 2000, 0);
    const QString b = HookTrack("FrB.wav", 4000, 1000, 2000, 0);
    const int before = kx::sound::LiveChannelCount();
    {
        TGate gate(3); // hook 1 and the transition prepared, then held
        const HSTREAM mixer = CreateTeaserStream(Item(start, start, start, "P", 2, "", 2, 1500),
                                                 BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, a + "\n" + b);
        ASSERT_NE(mixer, 0u);
        ASSERT_TRUE(gate.WaitHeld(kx::test::RealTimeMs(20000)));
        EXPECT_GT(kx::sound::LiveChannelCount(), before + 2);
        ASSERT_TRUE(BASS_StreamFree(mixer));
        EXPECT_EQ(LiveTeaserLoaders(), 0);
    }
    ASSERT_TRUE(WaitReal([] { return TThreadTerminator::LiveCount() == 0; }, kx::test::RealTimeMs(20000)));
    EXPECT_EQ(kx::sound::LiveChannelCount(), before);
}

// A loader held back: at the mix point nothing is ready, so nothing is
// added and the miss is logged; the render thread never waits for it.
TEST_F(Teaser, AHeldBackLoaderAddsNothingAndNeverBlocksTheMixer) {
    AwaitLoaders = false;
    PlainMusicRules();
    const QString start = Tone("HbStart.wav", 2, 800);
    const QString a = HookTrack("HbA.wav", 3200, 1000, 3000, 0);
    const QString next = Tone("HbNext.wav", 4, 4800);
    AddRow(Item(start, start, start, "P", 1, "", 1, 1500));
    AddRow(next);
    TGate gate(1);
    {
        // the row after the teaser is what it takes its hook from
        TPlaylistEntry p = EmptyPlaylistEntry();
        p.HookIn = 1000;
        p.HookOut = 3000;
        ASSERT_TRUE(SaveTrackInfo(next, p, 8));
    }
    const int64_t t0 = H->Now();
    H->Advance(200);
    E->ActionPlay();
    ASSERT_TRUE(gate.WaitHeld(kx::test::RealTimeMs(20000)));
    H->Advance(4000);
    const QStringList log = TeaserLog();
    EXPECT_GE(log.count("NC-Timeout"), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.count("TL-M"), 0);
    ASSERT_GE(Started.size(), 2u) << "the teaser ended when its start had played";
    const double nextMs = double(Started[1].StartTick - t0);
    const std::vector<float> samples = Cap->Samples();
    TToneMeter meter(samples, Cap->Chans());
    EXPECT_LT(meter.Level(4800, int64_t(200 * 48), int64_t((nextMs - 20) * 48)), 0.005f)
        << "no hook during the teaser";
    std::printf("longest next-element call on the render thread: %.3f ms\n", TeaserLongestSyncNs() / 1e6);
    gate.Open();
}

// A mix point that finds nothing ready waits for its element on the clock
// while the mixer plays on: a hook ready within 1500 ms comes in as soon as
// it is ready; one ready later waits until the start element has ended.
struct TWaitCase {
    int HoldMs;     // after the mix point, the loader prepares the hook
    double OnsetMs; // the hook is heard, after the start began
};
class TeaserWait : public Teaser, public ::testing::WithParamInterface<TWaitCase> {};

TEST_P(TeaserWait, AMixPointWaitsForItsElementWithoutHoldingTheMixer) {
    const TWaitCase c = GetParam();
    AwaitLoaders = false;
    PlainMusicRules();
    PlayerIni().VOMix = 3000; // the start's mix point: 3 s before its end
    const QString start = Tone("WtStart.wav", 6, 800);
    const QString next = Tone("WtNext.wav", 8, 3200);
    {
        // the row after the teaser is what it takes its hook from
        TPlaylistEntry p = EmptyPlaylistEntry();
        p.HookIn = 1000;
        p.HookOut = 4000;
        ASSERT_TRUE(SaveTrackInfo(next, p, 8));
    }
    AddRow(Item(start, start, start, "P", 1, "", 1, 1500));
    AddRow(next);
    TGate gate(1);
    const int64_t t0 = H->Now();
    H->Advance(200);
    E->ActionPlay();
    ASSERT_TRUE(gate.WaitHeld(kx::test::RealTimeMs(20000)));
    ASSERT_FALSE(Started.empty());
    const int64_t begin = Started[0].StartTick;
    H->Advance(begin + 3000 + c.HoldMs - H->Now());
    gate.Open();
    ASSERT_TRUE(WaitForTeaserLoaders(kx::test::RealTimeMs(20000)));
    H->Advance(5000);
    const std::vector<float> samples = Cap->Samples();
    TToneMeter meter(samples, Cap->Chans());
    const double startMs = double(begin - t0);
    const int64_t at = meter.Onset(3200, int64_t((startMs + 2500) * 48), meter.Frames(), 0.005f);
    ASSERT_GE(at, 0);
    EXPECT_NEAR(at / 48.0 - startMs, c.OnsetMs, 60 + H->StepMs());
    EXPECT_EQ(TeaserLog().count("NC-Timeout"), c.HoldMs > 1500 ? 1 : 0)
        << TeaserLog().join('\n').toStdString();
    // The teaser ends here: no loader of it writes on into the next test's log.
    E->ActionStop();
    H->Advance(1000);
    EXPECT_TRUE(WaitReal([] { return LiveTeaserLoaders() == 0 && TThreadTerminator::LiveCount() == 0; },
                         kx::test::RealTimeMs(20000)));
}

INSTANTIATE_TEST_SUITE_P(Holds, TeaserWait,
                         ::testing::Values(TWaitCase{1000, 3000 + 1000}, TWaitCase{1400, 3000 + 1400},
                                           TWaitCase{1700, 6000}, TWaitCase{2500, 6000}));

// Lines written from several threads at once each come out whole.
TEST_F(Teaser, LogLinesStayWholeFromManyThreads) {
    SetTeaserLogEnabled(true);
    const qsizetype from = TeaserLogLines().size();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 2000; ++i)
                WriteTeaserLog(QString("line %1 %2 ").arg(t).arg(i) + QString(40, QChar('x')));
        });
    for (std::thread& w : writers)
        w.join();
    FlushTeaserLog();
    QFile f(TeaserLogFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> all = f.readAll().split('\n');
    const QRegularExpression whole("^\\[ *\\d{1,10}\\] line \\d \\d+ x{40}$");
    int n = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i < from || all[i].isEmpty()) continue;
        ++n;
        EXPECT_TRUE(whole.match(QString::fromUtf8(all[i])).hasMatch()) << all[i].constData();
        EXPECT_EQ(all[i].indexOf('['), 0);
    }
    EXPECT_EQ(n, 8000);
}

} // namespace
} // namespace playouttest
