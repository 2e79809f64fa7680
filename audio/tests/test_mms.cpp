// An "mms:" entry against a local Windows Media server (MMS over HTTP): it
// buffers by the stream's own percentage, takes the ASF header's title as
// the station name and goes on the air.
#include "audio/audio_netstream.h"
#include "audio/tests/engine_fixture.h"
#include "tests/support/kx_mmsserver.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_tonemeter.h"

#include <gtest/gtest.h>

using namespace kx;
using namespace audiotest;

namespace {

struct WindowsMedia : StackFixture {
    kx::test::TMmsServer server;
    void SetUp() override {
        KX_NEED(server.Start("Station WM", 8), "python3 and ffmpeg");
        StackFixture::SetUp();
    }
};

TEST_F(WindowsMedia, MmsEntryPlaysWithTheStationNameOfItsHeader) {
    TNewStream ns;
    ns.Init();
    ns.FN = server.Url("/live");
    TAudioEngine* e = stack->NewStream(ns);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(MainThreadWaitFor([e] { return e->EngineState() == esPlay; }, 15000));
    EXPECT_TRUE(e->NetStream()->IsWindowsMedia());
    EXPECT_EQ(e->NetStream()->StreamName(), "Station WM");
    EXPECT_EQ(e->NetStream()->Status(), "") << "buffering is over";
    const int64_t t0 = AdvanceLive(e->NetStream()->Channel(), 2000);
    const std::vector<float> rendered = cap->Samples();
    const kx::test::TToneMeter m(rendered, 2);
    EXPECT_GT(m.Level(1000, (t0 + 500) * 48, (t0 + 1900) * 48), 0.03f); // the server's tone on the air
    e->Stop();
}

} // namespace
