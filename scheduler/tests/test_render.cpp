// The scheduler driving the real play-next engine on the no-sound device for
// 20 virtual minutes of sox tones, each item on its own frequency, measured
// in the rendered audio: a playlist event is heard at the first mix point
// after its time, an immediate one within a pass and the engine's
// granularity; behind a long track a maximum wait with action 0 is never
// heard and one with action 1 is heard at its expiry; a DTMF end code moves
// playout past the event's rows.
#include "playout/tests/test_playout_support.h"
#include "scheduler/tests/scheduler_fixture.h"
#include "tests/support/kx_tonemeter.h"

namespace schedtest {
namespace {

using kx::test::TToneMeter;

class SchedulerRender : public playouttest::PlayoutFixture {
protected:
    void SetUp() override {
        Capture = false; // recorded in windows: 20 minutes would not fit in memory
        PlayoutFixture::SetUp();
        PlainMusicRules();
        ApplyTimeZone(QStringLiteral("0"));
        TSchedulerNeighbours n;
        n.Dtmf = &Dtmf;
        S = std::make_unique<TSchedulerEngine>(SHost, *PL, *E, Host, n);
        S->SetStartMemoryFile(Dir.filePath("resumeevents.ini"));
        S->ApplyScheduleSwitch();
    }
    void TearDown() override {
        S.reset();
        PlayoutFixture::TearDown();
    }

    // A daily event ms of virtual time from now.
    TSchedule& EventIn(int64_t ms, const QString& file, const std::function<void(TSchedule&)>& set = {}) {
        auto e = std::make_unique<TSchedule>();
        e->Time = TimeOfDayFraction(WallMsToDays(TStationClock::Now(0).WallMs + ms));
        e->FileName = file;
        if (set) set(*e);
        const int i = S->AddEvent(std::move(e));
        return *S->Event(i);
    }
    // Records what plays for ms; the window's first frame is at tick Start.
    struct TWindow {
        int64_t Start = 0;
        std::vector<float> Samples;
        // ms (virtual ticks) where the tone begins, -1 none
        double Onset(int hz) const {
            TToneMeter m(Samples, 2);
            const int64_t f = m.Onset(hz, 0, m.Frames(), 0.005f);
            return f < 0 ? -1 : double(Start) + double(f) / 48.0;
        }
        float Level(int hz, double fromMs, double toMs) const {
            TToneMeter m(Samples, 2);
            return m.Level(hz, int64_t((fromMs - double(Start)) * 48), int64_t((toMs - double(Start)) * 48));
        }
    };
    TWindow Record(int64_t ms) {
        auto cap = std::make_shared<kx::sound::TSoundCapture>();
        kx::sound::SetNoSoundCapture(cap);
        TWindow w;
        w.Start = H->Now();
        H->Advance(ms);
        kx::sound::SetNoSoundCapture(nullptr);
        w.Samples = cap->Samples();
        return w;
    }
    // Advances until an item of that file has started.
    bool RunUntilStarted(const QString& file, int64_t maxMs) {
        return H->AdvanceUntil(
            [&] {
                for (const auto& s : Started)
                    if (s.FileName == file) return true;
                return false;
            },
            maxMs);
    }
    const TStartedItem* StartOf(const QString& file) const {
        for (const auto& s : Started)
            if (s.FileName == file) return &s;
        return nullptr;
    }

    TFakeSchedHost SHost;
    TFakeDtmf Dtmf;
    std::unique_ptr<TSchedulerEngine> S;
};

TEST_F(SchedulerRender, EventsAreHeardWhenTheRulesSay) {
    const QString music = Tone("Music.wav", 60, 800), longer = Tone("Long.wav", 300, 1600);
    const QString a = Tone("EventA.wav", 20, 2400), b = Tone("EventB.wav", 10, 3200);
    const QString c = Tone("WaitDelete.wav", 10, 4000), d = Tone("WaitPlay.wav", 10, 4800);
    const QString e1 = Tone("Dtmf1.wav", 30, 5600), e2 = Tone("Dtmf2.wav", 30, 6400);
    for (const QString& f : {music, music, music, longer, music, music, music, longer})
        AddRow(f);
    for (int i = 0; i < 16; ++i)
        AddRow(music);
    const int64_t t0 = H->Now();
    H->Advance(200);
    E->ActionPlay();

    // A playlist event at +100 s: heard at the next mix point (the end of
    // the second track), not before.
    const int64_t aDue = t0 + 100000;
    EventIn(100000, a);
    H->Advance(aDue - H->Now() - 30000);
    TWindow wa = Record(50000);
    const TStartedItem* sa = StartOf(a);
    ASSERT_NE(sa, nullptr) << LogText().toStdString();
    const TStartedItem& before = Started[size_t(sa - Started.data()) - 1];
    EXPECT_LT(before.StartTick, aDue) << "the track playing at the event's time";
    const double mixPoint = double(before.StartTick) + double(before.RealSongLen) - before.MixTime;
    EXPECT_GT(mixPoint, double(aDue));
    EXPECT_NEAR(wa.Onset(2400), mixPoint, 50 + 10 + 2) << "heard at the mix point";
    std::printf("playlist event: due %+.0f ms, heard %+.0f ms (mix point %+.0f ms)\n", double(aDue - t0),
                wa.Onset(2400) - double(t0), mixPoint - double(t0));

    // An immediate event during the long track: within a pass and the
    // engine's granularity.
    ASSERT_TRUE(RunUntilStarted(longer, 120000));
    H->Advance(20000);
    TSchedule& imm = EventIn(10000, b, [](TSchedule& ev) { ev.Imm = true; });
    const int64_t bDue = H->Now() + 10000;
    (void)imm;
    TWindow wb = Record(15000);
    const double ob = wb.Onset(3200);
    EXPECT_GT(ob, double(bDue) + 136) << "not before its window";
    EXPECT_LT(ob, double(bDue) + 136 + 240 + 50 + 10 + 2) << "one pass and the engine's granularity";
    std::printf("immediate event: heard %.0f ms after its time\n", ob - double(bDue));

    // Behind the second long track: a maximum wait that deletes (never heard)
    // and one that plays at expiry.
    ASSERT_TRUE(H->AdvanceUntil(
        [&] {
            return std::count_if(Started.begin(), Started.end(),
                                 [&](const auto& s) { return s.FileName == longer; }) == 2;
        },
        600000));
    H->Advance(5000);
    EventIn(5000, c, [](TSchedule& ev) {
        ev.MaxTimeWaitOn = true;
        ev.MaxTimeWaitSec = 60;
        ev.MaxTimeWaitAction = 0;
    });
    H->Advance(5000);
    EventIn(5000, d, [](TSchedule& ev) {
        ev.DelPrev = false;
        ev.MaxTimeWaitOn = true;
        ev.MaxTimeWaitSec = 60;
        ev.MaxTimeWaitAction = 1;
    });
    const int64_t dExpiry = H->Now() + 5000 + 136 + 60000;
    H->Advance(dExpiry - H->Now() - 5000);
    TWindow wd = Record(15000);
    const double od = wd.Onset(4800);
    EXPECT_GT(od, double(dExpiry) - 240) << "not before the wait has passed";
    EXPECT_LT(od, double(dExpiry) + 240 + 500 + 50 + 10 + 2) << "its pass, the 500 ms check and the engine";
    EXPECT_EQ(StartOf(c), nullptr) << "deleted by its maximum wait";
    std::printf("maximum wait: heard %.0f ms after its expiry\n", od - double(dExpiry));
    EXPECT_LT(wd.Level(4000, double(wd.Start), double(H->Now())), 0.002f);

    // A DTMF end: the event's first row plays, the code comes, playout moves
    // past both rows.
    H->Advance(20000);
    EventIn(3000, e1 + "\r\n" + e2, [](TSchedule& ev) {
        ev.Imm = true;
        ev.DTMFExitOn = true;
        ev.DTMFExitString = QStringLiteral("99");
    });
    ASSERT_TRUE(RunUntilStarted(e1, 10000));
    H->Advance(5000);
    Dtmf.Current = QStringLiteral("99");
    const int64_t code = H->Now();
    TWindow we = Record(300);
    Dtmf.Current.clear();
    TWindow after = Record(40000);
    EXPECT_EQ(StartOf(e2), nullptr);
    EXPECT_LT(after.Level(5600, double(after.Start) + 500, double(after.Start) + 30000), 0.002f);
    EXPECT_LT(after.Level(6400, double(after.Start), double(after.Start) + 40000), 0.002f);
    EXPECT_GT(after.Level(800, double(after.Start) + 500, double(after.Start) + 5000), 0.2f)
        << "the music again";
    const auto& last = Started.back();
    EXPECT_EQ(last.FileName, music);
    EXPECT_LT(double(last.StartTick), double(code) + 240 + 50 + 10) << "within a pass of the code";
    (void)we;

    // The rest of the 20 minutes plays on.
    H->Advance(t0 + 20 * 60000 - H->Now());
    EXPECT_EQ(CountLog("Unable to play!"), 0);
    EXPECT_EQ(SHost.Errors.size(), 0u);
}

} // namespace
} // namespace schedtest
