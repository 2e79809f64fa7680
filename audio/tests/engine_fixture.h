#pragma once
// Device 0 on the manual clock with the mixing graph, an output of the main
// mix recorded into a capture, and an owner that logs the engine's messages.
#include "audio/AudioEngine.h"
#include "audio/KxInput.h"
#include "audio/audio_init.h"
#include "audio/tests/audio_media.h"
#include "platform/sound/kx_soundcapture.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace audiotest {

using namespace kx;

struct TMsg {
    int64_t at; // ms since play
    uint32_t msg;
    int what;
};

class TOwner : public IAudioEngineOwner {
public:
    kx::test::TTimeHarness* h = nullptr;
    int64_t start = 0;
    std::vector<TMsg> log;
    int EngineEnded(TAudioEngine*) override {
        log.push_back({h->Now() - start, WM_ENGINE_END, 0});
        return 1;
    }
    int EnginePosition(TAudioEngine*, int what) override {
        log.push_back({h->Now() - start, WM_ENGINE_POSITION, what});
        return 1;
    }
    std::vector<int> net; // kinds of $8082
    std::function<void(int32_t streamID, int kind)> onNet;
    void NetStreamStatus(int32_t streamID, int kind) override {
        net.push_back(kind);
        if (onNet) onNet(streamID, kind);
    }
};

// Device 0 on the manual clock, the mixing graph, and an output of the
// main mix recorded into a capture.
struct EngineFixture : ::testing::Test {
    std::unique_ptr<kx::test::TTimeHarness> harness;
    std::shared_ptr<kx::sound::TSoundCapture> cap;
    HSTREAM out = 0;
    TOwner owner;

    void SetUp() override {
        harness = std::make_unique<kx::test::TTimeHarness>(10);
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        ASSERT_NE(TAudioInit::MainMix(), 0u);
        cap = std::make_shared<kx::sound::TSoundCapture>();
        kx::sound::SetNoSoundCapture(cap);
        out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
        ASSERT_NE(out, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
        harness->AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
        owner.h = harness.get();
    }
    void TearDown() override {
        kx::sound::SetNoSoundCapture(nullptr);
        TAudioInit::FreeMixerChannel();
        BASS_Free();
        harness.reset();
    }
    int64_t FrameAt(int64_t ms) const { return ms * 48; }
    // Milliseconds rendered so far: where the next audio lands in the capture.
    int64_t Mark() const { return cap->Frames() / 48; }
    // Peak of the rendered audio over [fromMs, toMs) since the capture began.
    float PeakMs(int64_t fromMs, int64_t toMs) const { return cap->Peak(FrameAt(fromMs), FrameAt(toMs)); }
};

// A stream stack over the engine of the fixture: each stream plays as soon
// as it is connected.
struct StackFixture : EngineFixture {
    std::unique_ptr<TStreamStack> stack;
    void SetUp() override {
        EngineFixture::SetUp();
        stack = std::make_unique<TStreamStack>(&owner);
        owner.onNet = [this](int32_t id, int kind) {
            if (kind != nsConnected) return;
            if (TAudioEngine* e = stack->GetStreamByID(id)) e->Play();
        };
    }
    void TearDown() override {
        stack.reset();
        EngineFixture::TearDown();
    }
    // Renders ms of a network stream in the harness's steps, each once the
    // stream's decoder has audio waiting (or the stream ended). Its network
    // and decoding threads run in real time and the rendering in virtual
    // time: a fixed wait would let a busy machine render silence the decoder
    // had no turn to fill. Returns where the rendering began (Mark).
    int64_t AdvanceLive(HSTREAM source, int64_t ms) {
        const int64_t t0 = Mark();
        for (int64_t done = 0; done < ms; done += harness->StepMs()) {
            MainThreadWaitFor([] { return false; }, 0); // what the threads queued for the main thread
            const int64_t limit = kx::test::RealTimeMs(10000);
            QElapsedTimer waited;
            waited.start();
            while (BASS_ChannelIsActive(source) == BASS_ACTIVE_STALLED && waited.elapsed() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_NE(BASS_ChannelIsActive(source), DWORD(BASS_ACTIVE_STALLED))
                << "no audio came for " << limit << " ms, " << done << " ms into the rendering";
            harness->Advance(harness->StepMs());
        }
        return t0;
    }
};

// Every live input a fed queue (method 0, nothing recorded): a test hands
// the input its audio with FanOut. The inputs go when the object does.
struct TFedInputs {
    TFedInputs() {
        SetInputSlotProvider([](int) {
            TInputSlot s;
            s.Method = 0;
            s.Fed = true;
            return s;
        });
        TAudioInit::InitInputs();
    }
    ~TFedInputs() {
        TAudioInit::FreeInputs();
        SetInputSlotProvider(nullptr);
    }
    TFedInputs(const TFedInputs&) = delete;
    TFedInputs& operator=(const TFedInputs&) = delete;
};

inline QString Tone10() {
    return Sox("tone10.wav", {"synth", "10", "sine", "440", "gain", "-6"});
}

// A request for the item with a new stream's defaults.
inline TNewStream RequestFor(const QString& item) {
    TNewStream ns;
    ns.Init();
    ns.FN = item;
    return ns;
}

// A request for the 10 s tone at half scale.
inline TNewStream ToneRequest() {
    return RequestFor(Tone10());
}

} // namespace audiotest
