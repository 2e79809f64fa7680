// The export while a stream relay is on the air: a real relay of an MP3
// served by the recording HTTP server. The TRACK element's CASTTITLE is the
// playlist's cast title while the relay is connected, and the HTTP requests
// of the export are sent during a relay only when HTTPReqForRelay says so.

#include "audio/audio_init.h"
#include "audio/ov_relay.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/ov_export.h"
#include "broadcast/tests/net_fixture.h"
#include "foundation/ov_macros.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_harness.h"

#include <QtCore/QCoreApplication>

using namespace kx;
using namespace nettest;

namespace {

class ExportRelay : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        KX_NEED_TOOL("ffmpeg");
        if (GetFileVersionText({}).isEmpty()) QCoreApplication::setApplicationVersion("5.1.0.7");
        Harness = std::make_unique<test::TTimeHarness>(10);
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        Harness->AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
        PlayerIni().RelayWaitSongToFinish = false;
        PlayerIni().NetBuffer = 1000;
        PlayerIni().XMLExportFileName = "";
        SetShowName({});
        SetPlaylistCastTitle({});
    }
    void TearDown() override {
        StopRelay(false);
        EXPECT_TRUE(ExportsIdle());
        StopTitleThread();
        TAudioInit::FreeMixerChannel();
        BASS_Free();
        Harness.reset();
        NetTest::TearDown();
    }
    void Export(const TPlaylistEntry& e) {
        QString text;
        ExportNowPlaying(e, nullptr, false, text);
        ASSERT_TRUE(ExportsIdle());
    }
    // Real time and virtual time in step: the relayed stream arrives over
    // the network in real time.
    bool RunUntil(const std::function<bool()>& done, int64_t realMs) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test::RealTimeMs(realMs));
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            MainThreadWaitFor([] { return false; }, 50);
            Harness->Advance(50);
        }
        return done();
    }
    std::unique_ptr<test::TTimeHarness> Harness;
};

TEST_F(ExportRelay, CastTitleAndRequestsFollowTheRelay) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    ASSERT_EQ(
        test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:duration=60",
                                 "-c:a", "libmp3lame", "-b:a", "128k", http.Folder() + "/relay.mp3"})
            .exitCode,
        0);
    PlayerIni().bHTTPOn = true;
    PlayerIni().HTTPReq->Add().URL = http.Url("/np?c=%casttitle");
    SetBroadcastTitleText("Encoder Title");
    SetPlaylistCastTitle("Playlist & Cast");
    TPlaylistEntry e;
    e.artist = "Relay";
    e.title = "Song";
    const auto castOf = [&] {
        const QString s = FormatTrackXMLWithCast(e, false);
        const qsizetype at = s.indexOf(" CASTTITLE=\"");
        return at < 0 ? QString() : s.mid(at).section('"', 1, 1);
    };

    // No relay: the title last sent to the encoders, and the request goes out.
    EXPECT_EQ(castOf(), "Encoder Title");
    Export(e);
    EXPECT_EQ(http.Paths(), QStringList{"/np?c=Encoder+Title"});

    StartRelay(http.Url("/files/relay.mp3"));
    ASSERT_TRUE(RunUntil([] { return IsRelayConnected(); }, 20000)) << Log().join('\n').toStdString();
    // Connected: the playlist's cast title, in the element and in the document.
    EXPECT_EQ(castOf(), "Playlist &amp; Cast");
    EXPECT_TRUE(NowPlayingXml(e, nullptr).contains(" CASTTITLE=\"Playlist &amp; Cast\" "));
    // HTTPReqForRelay off: no request during the relay; on: it goes out.
    PlayerIni().HTTPReqForRelay = false;
    Export(e);
    EXPECT_EQ(http.Paths().filter("/np?").size(), 1) << http.Paths().join(' ').toStdString();
    PlayerIni().HTTPReqForRelay = true;
    Export(e);
    ASSERT_TRUE(WaitFor([&] { return http.Paths().filter("/np?").size() == 2; }))
        << http.Paths().join(' ').toStdString();

    // The relay off: back to the encoders' title, and requests as before.
    StopRelay(false);
    EXPECT_FALSE(IsRelayConnected());
    EXPECT_EQ(castOf(), "Encoder Title");
    PlayerIni().HTTPReqForRelay = false;
    Export(e);
    EXPECT_EQ(http.Paths().filter("/np?").size(), 3) << http.Paths().join(' ').toStdString();
}

} // namespace
