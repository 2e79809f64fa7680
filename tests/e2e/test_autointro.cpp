// Auto-intros in the real player: a rule of the profile lays its jingle over
// the opening of the music track that follows the opener, ending at the
// rule's position, heard on a private PulseAudio null sink.
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QTime>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace kx;
using namespace kx::e2e;

// Builds a station whose profile holds one jingle rule, plays a two-track list and judges the
// result from the recorded sound alone. Settings, profile and environment must be in place before
// the player starts, and the recorder must already run by then, because the opener, music and
// jingle are all timed as frame positions in that one recording.
TEST(AutoIntro, ARulePutsItsJingleOverTheNextTracksOpening) {
    // Each sound has its own pitch, so the jingle can be measured while the music plays under it.
    constexpr int kOpenerHz = 600, kMusicHz = 1400, kJingleHz = 2200;
    constexpr int kEndAtMs = 5000;
    // Declared first so it is destroyed last: on an early exit the player and the recorder end
    // before their server does.
    test::TPulseServer pulse;
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("sox");
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    // Replaces the station's default of no sound server; the recorder and the player both get this
    // environment, so they meet on the same server.
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    const QString opener = st.Tone("opener.wav", kOpenerHz, 6);
    const QString music = st.Tone("music track.wav", kMusicHz, 14);
    const QString jingle = st.Tone("station id.wav", kJingleHz, 2);
    const QString list = st.Media + "/show.m3u8";
    ASSERT_TRUE(test::WriteAll(list, QString("%1\n%2\n").arg(opener, music).toUtf8()));
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    {
        TProfileStd p;
        // Only the music track: its name holds "music".
        TAutoJingle& r = p.AutoJingles->Add();
        r.Name = "Station ID";
        r.Path = jingle;
        r.Condition = true;
        r.CondField = cfPath;
        r.CondRule = crContains;
        // Upper case against a lower-case file name: the rule applies only if the match ignores
        // case.
        r.CondText = "MUSIC";
        r.PosType = ptEndAt;
        r.PosSpecial = psNone;
        // The position is the jingle's end, so the 2 s jingle should start about 3000 ms into the
        // music.
        r.PosValue = kEndAtMs;
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }

    const QString recFile = st.Root.filePath("rec.wav");
    TSinkRecording rec(recFile);
    ASSERT_TRUE(rec.Start(st.Env));
    auto player = st.Start({"file", list});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    // The opener, then the music track with its jingle; then 3 s more.
    QStringList report;
    ASSERT_TRUE(st.WaitForReport("music track", int(test::RealTimeMs(40000)), report))
        << report.join('\n').toStdString() << st.Errors(0).constData();
    // Read after the music's row appeared, so 8 s more covers the 5 s position, and the 14 s track
    // outlasts it.
    const double heard = rec.Seconds();
    ASSERT_TRUE(
        WaitFor([&] { return rec.Seconds() > heard + kEndAtMs / 1000.0 + 3; }, int(test::RealTimeMs(30000))));
    // Stopping lets parecord complete the WAV header before the file is read.
    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();

    const std::vector<float> left = LeftChannel(test::ReadAll(recFile));
    const test::TToneMeter meter(left, 1);
    const int64_t openerAt = meter.Onset(kOpenerHz, 0, meter.Frames(), 0.01f);
    const int64_t musicAt = meter.Onset(kMusicHz, 0, meter.Frames(), 0.01f);
    const int64_t jingleAt = meter.Onset(kJingleHz, 0, meter.Frames(), 0.05f);
    ASSERT_GE(openerAt, 0) << "the opener is heard";
    ASSERT_GT(musicAt, openerAt) << "the music track follows it";
    ASSERT_GT(jingleAt, musicAt) << "the jingle sounds over the music track, not the opener\n"
                                 << report.join('\n').toStdString();
    // Where the jingle ends: its tone gone after it began.
    int64_t jingleEnd = -1;
    const std::vector<float> env = meter.Envelope(kJingleHz, jingleAt, meter.Frames());
    for (size_t k = 0; k < env.size(); ++k)
        if (env[k] < 0.02f) {
            // k counts frames from jingleAt; half the meter's window is taken off. If the tone
            // never fades, jingleEnd stays -1 and the next assertion fails.
            jingleEnd = jingleAt + int64_t(k) - test::TToneMeter::W / 2;
            break;
        }
    ASSERT_GT(jingleEnd, jingleAt);
    // 48 frames make a millisecond: an end 240000 frames after the music's onset gives 5000.
    const double endMs = double(jingleEnd - musicAt) / 48.0, lenMs = double(jingleEnd - jingleAt) / 48.0;
    std::printf("jingle from %.0f to %.0f ms into the music track\n", double(jingleAt - musicAt) / 48.0,
                endMs);
    RecordProperty("JingleEndMs", int(endMs));
    EXPECT_NEAR(endMs, kEndAtMs, 150) << "the jingle ends at the rule's position";
    // A jingle cut short at its start could still end on time, so its length is checked
    // separately.
    EXPECT_NEAR(lenMs, 2000, 150) << "the whole jingle is heard";
}
