// The microphone and its gate on the virtual clock: a fed input stands for
// the microphone, the rendered main mix shows the gate's slides.
#include "audio/audio_mic.h"
#include "audio/tests/engine_fixture.h"
#include "tests/support/kx_tonemeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kx;
using namespace audiotest;

namespace {

struct MicFixture : EngineFixture {
    double phase = 0;
    int64_t fed = 0; // ms of microphone audio fed
    std::function<float(int64_t ms)> level = [](int64_t) { return 0.1f; };
    std::vector<float> block;
    std::optional<TFedInputs> inputs;
    void SetUp() override {
        EngineFixture::SetUp();
        inputs.emplace();
        // a 2000 Hz tone at the level of each 10 ms, after each rendered step
        harness->AddPump([this](int64_t ms) {
            if (!TMicrophone::Active()) return;
            for (int64_t k = 0; k < ms; k += 10) {
                block.resize(480 * 2);
                const float a = level(fed);
                for (size_t i = 0; i < block.size(); i += 2) {
                    block[i] = block[i + 1] = float(a * std::sin(phase));
                    phase += 2 * M_PI * 2000 / 48000;
                }
                TAudioInit::Input(0)->Input()->FanOut(block.data(), DWORD(block.size() * 4));
                fed += 10;
            }
        });
    }
    void TearDown() override {
        TMicrophone::Stop();
        TMicrophone::OnGate() = nullptr;
        SetMicSettingsOverride(nullptr);
        inputs.reset();
        EngineFixture::TearDown();
    }
};

// The gate starts open (and says so); quiet talk closes it after the release time; one
// loud block opens it after exactly the attack time, even though the level
// falls again at once; it closes again after the release time below the
// threshold. Each decision slides the microphone over its fade and reaches
// the main window.
TEST_F(MicFixture, GateOpensAfterTheAttackAndClosesAfterTheRelease) {
    TMicSettings s;
    s.Sidechain = true;
    s.Threshold = -10; // 0.316
    s.Attack = 100;
    s.Release = 300;
    s.FadeIn = 50;
    s.FadeOut = 80;
    SetMicSettingsOverride(&s);
    level = [](int64_t ms) { return ms >= 1000 && ms < 1010 ? 0.8f : 0.1f; };
    std::vector<std::pair<int64_t, int>> decisions;
    TMicrophone::OnGate() = [&](int opened) { decisions.push_back({harness->Now(), opened}); };
    const int64_t t0 = harness->Now();
    ASSERT_TRUE(TMicrophone::Start());
    const int64_t mark = Mark();
    harness->Advance(2000);
    ASSERT_EQ(decisions.size(), 4u);
    EXPECT_EQ(decisions[0].second, 1);
    EXPECT_LE(decisions[0].first - t0, 20); // at the first poll
    EXPECT_EQ(decisions[1].second, 0);
    EXPECT_EQ(decisions[2].second, 1);
    EXPECT_EQ(decisions[3].second, 0);
    // delivered on the main thread within one poll of the decision
    EXPECT_NEAR(double(decisions[2].first - t0), 1100, 30);

    // the microphone's audio in the main mix, on the microphone's own clock
    const std::vector<float> rendered = cap->Samples();
    kx::test::TToneMeter m(rendered, 2);
    const int64_t onset = m.Onset(2000, mark * 48, (mark + 200) * 48, 0.05f);
    ASSERT_GT(onset, 0);
    const double zero = double(onset) / 48.0; // where the microphone's first sample is heard
    struct TSlide {
        double from, to;
        bool down;
        double start, length;
    } slides[] = {{250, 450, true, 300, 80}, {1050, 1200, false, 1100, 50}, {1350, 1550, true, 1410, 80}};
    double first = 0;
    for (const TSlide& sl : slides) {
        double a = 0, b = 0;
        ASSERT_TRUE(m.Fade(2000, int64_t((zero + sl.from) * 48), int64_t((zero + sl.to) * 48), 0.1f, sl.down, a, b))
            << sl.start;
        if (sl.start == 300) first = a;
        // the onset read off a window is good to a few ms; the slides' distances are exact
        EXPECT_NEAR(a - zero, sl.start, 6.0) << sl.start;
        EXPECT_NEAR(a - first, sl.start - 300, 1.0) << sl.start;
        EXPECT_NEAR(b - a, sl.length, 2.0) << sl.start;
    }
    TMicrophone::Stop();
    EXPECT_FALSE(TMicrophone::Active());
}

// Without the side-chain the microphone plays at once and the hook hears it
// go on and off; without an input the start fails.
TEST_F(MicFixture, HookAndPlainMicrophone) {
    std::vector<bool> hook;
    TMicrophone::MicHook() = [&](bool on) { hook.push_back(on); };
    const int64_t mark = Mark();
    ASSERT_TRUE(TMicrophone::Start());
    harness->Advance(500);
    TMicrophone::Stop();
    EXPECT_EQ(hook, (std::vector<bool>{true, false}));
    EXPECT_GT(PeakMs(mark + 50, mark + 450), 0.08f);
    TMicrophone::MicHook() = nullptr;
    TAudioInit::FreeInputs();
    EXPECT_FALSE(TMicrophone::Start());
}

} // namespace
