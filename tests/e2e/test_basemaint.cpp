// The music library program's scans against the real player on one track
// database: while the player runs, Base's silence and mix-point scans store
// a cue-in and a mix point; the next time the player plays the track it
// starts at that cue-in and the following track at that mix point, heard on
// a private PulseAudio null sink.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <csignal>
#include <cstdio>

using namespace kx;
using namespace kx::e2e;

namespace {

QString Sqlite(const QString& db, const QString& sql) {
    return QString::fromUtf8(test::RunTool("sqlite3", {db, sql}).out).trimmed();
}

// Runs one scan dialog of the Tools menu (its mnemonic) to its message.
void RunScan(const QString& window, pid_t pid, const QString& key, const QString& title, const QString& shot) {
    Keys(window, {"ctrl+a"});
    Keys(window, {"alt+t", key});
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, title).isEmpty(); }, int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"0.5"});
    Screenshot(shot);
    Type({"Return"}); // Start, the dialog's default button
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Finished").isEmpty(); }, int(test::RealTimeMs(30000))));
    test::RunTool("sleep", {"0.3"});
    Type({"Return"});
    test::RunTool("sleep", {"0.3"});
    Type({"Escape"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, title).isEmpty(); }, int(test::RealTimeMs(10000))));
}

} // namespace

TEST(BaseMaintX11, ScannedCueInAndMixPointAreWhereThePlayerPlays) {
    constexpr int kTrackHz = 1000, kNextHz = 2000, kLeadHz = 300;
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("sqlite3");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.Tone("long.wav", 400, 60);
    // The track: 1.5 s of a tone under the start threshold, 4 s loud, 2 s
    // at -15 dB (sound for Base's mix threshold of -20 dB, not for the
    // player's own detection at -14 dB), 1 s at -24 dB (under Base's
    // threshold, plainly above any end-silence threshold), 0.5 s of silence.
    const QString track = st.Media + "/track.wav";
    const QString lead = st.Media + "/lead.wav", loud = st.Media + "/loud.wav", tail = st.Media + "/tail.wav",
                  low = st.Media + "/low.wav";
    auto sox = [](const QStringList& a) { return test::RunTool("sox", a).exitCode == 0; };
    const QStringList fmt = {"-r", "44100", "-c", "2", "-b", "16"};
    ASSERT_TRUE(sox(QStringList{"-n"} + fmt + QStringList{lead, "synth", "1.5", "sine", QString::number(kLeadHz), "vol", "-40dB"}));
    ASSERT_TRUE(sox(QStringList{"-n"} + fmt + QStringList{loud, "synth", "4", "sine", QString::number(kTrackHz), "vol", "0.5"}));
    ASSERT_TRUE(sox(QStringList{"-n"} + fmt + QStringList{tail, "synth", "2", "sine", QString::number(kTrackHz), "vol", "-15dB"}));
    ASSERT_TRUE(sox(QStringList{"-n"} + fmt + QStringList{low, "synth", "1", "sine", QString::number(kTrackHz), "vol", "-24dB"}));
    ASSERT_TRUE(sox({lead, loud, tail, low, track, "pad", "0", "0.5"}));
    const QString next = st.Tone("next.wav", kNextHz, 4);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "system.ini", "object TSystemIni\n  AdditionalInfoStorage = aiSQLite\nend\n"));
    const QString lib = st.Media + "/lib.xml";
    {
        TPlaylistEntryArr one(1);
        one[0] = EmptyPlaylistEntry();
        one[0].filename = track;
        one[0].title = "Track";
        one[0].time = 9000;
        TTrackBase::SaveBase(lib, one);
        TBaseIni ini;
        ini.OpenLastBase = false;
        ini.MixThreshold = -20.0;
        SaveSettings(ini, st.Data() + "base.ini");
    }
    const QString db = QFileInfo(st.Data() + "../tracks.db").absoluteFilePath();

    // The player runs while Base scans.
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000)))) << st.Errors(0).constData();
    const qint64 playerId = player->processId();
    auto wm = StartWindowManager(st.Root.filePath("xdg-config"));
    KX_NEED(wm != nullptr, "openbox on the X server");
    st.UseTestDisplay();
    TBaseFromPlayer started = StartBaseFromPlayer(st, playerId, lib);
    auto& base = started.Process;
    const pid_t pid = started.Pid;
    const QString window = started.Window;
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    Xdo({"windowsize", "--sync", window, "1000", "600"});
    test::RunTool("sleep", {"0.5"});
    RunScan(window, pid, "i", "^Remove silence", "base_e2e_scan_silence");
    RunScan(window, pid, "m", "^Mix point", "base_e2e_scan_mix");
    const QStringList stored = Sqlite(db, "SELECT cuein, mixpoint FROM tracks WHERE fn LIKE '%track.wav'").split('|');
    ASSERT_EQ(stored.size(), 2) << db.toStdString();
    const int cueIn = stored[0].toInt(), mix = stored[1].toInt();
    EXPECT_NEAR(cueIn, 1475, 20);
    EXPECT_NEAR(mix, 1500, 20);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(WaitFor(
        [&] {
            if (base->waitForFinished(500)) return true;
            Type({"n"});
            return false;
        },
        int(test::RealTimeMs(30000))));
    ::kill(pid_t(playerId), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));

    // The next play of the track, heard.
    const QString list = st.Media + "/show.m3u8";
    ASSERT_TRUE(test::WriteAll(list, QString("%1\n%2\n").arg(track, next).toUtf8()));
    const QString recFile = st.Root.filePath("rec.wav");
    // The player's first sound is the first of its stream on a sink that is
    // idle since the scan's player left: a recorder asking the server's
    // default (long) latency misses the part of it the server held before
    // the sink started, the more the deeper the stream. One of short
    // latency records it from its first sample.
    TSinkRecording rec(recFile);
    ASSERT_TRUE(rec.Start(st.Env, 20));
    QFile::remove(st.Data() + "startuplog.txt");
    auto again = st.Start({"file", list});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000)))) << st.Errors(2).constData();
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > 14; }, int(test::RealTimeMs(40000))));
    rec.Stop();
    ::kill(pid_t(again->processId()), SIGTERM);
    ASSERT_TRUE(again->waitForFinished(int(test::RealTimeMs(30000))));

    const std::vector<float> left = LeftChannel(test::ReadAll(recFile));
    const test::TToneMeter meter(left, 1);
    const int64_t trackAt = meter.Onset(kTrackHz, 0, meter.Frames(), 0.05f);
    const int64_t nextAt = meter.Onset(kNextHz, 0, meter.Frames(), 0.05f);
    const int64_t leadAt = meter.Onset(kLeadHz, 0, meter.Frames(), 0.002f);
    ASSERT_GE(trackAt, 0) << "the track is heard";
    ASSERT_GT(nextAt, trackAt) << "the next track follows";
    // From the cue-in only the scanner's 25 ms lead of the quiet opening plays.
    if (leadAt >= 0) {
        EXPECT_LT(double(trackAt - leadAt) / 48.0, 100) << "the opening before the cue-in was played";
    }
    // The next track starts at the mix point: 9000 - mix ms into the file
    // (the player's own detection would give 5500 ms, the end of sound
    // 8500 ms), the loud part begins 1500 ms into it. It comes in with the
    // music category's 1.5 s fade-in, a straight line from 1 % of its level:
    // its start is where that line starts. (The first window above 0.05, a
    // tenth of the tone, lies some 140 ms into that fade.)
    const double nextLevel = meter.Level(kNextHz, nextAt + 1450 * 48, nextAt + 1750 * 48);
    ASSERT_GT(nextLevel, 0.2) << "the next track at its full level";
    double fadeStartMs = 0, fadeEndMs = 0;
    ASSERT_TRUE(meter.Fade(kNextHz, nextAt - 300 * 48, nextAt + 1700 * 48, float(nextLevel), false,
                           fadeStartMs, fadeEndMs))
        << "the next track's fade-in";
    const double gapMs = fadeStartMs - double(trackAt) / 48.0;
    std::printf("next track %.0f ms after the track's sound, fading in over %.0f ms, first above 0.05 at "
                "%.0f ms (cue-in %d, mix point %d)\n",
                gapMs, fadeEndMs - fadeStartMs, double(nextAt - trackAt) / 48.0, cueIn, mix);
    EXPECT_NEAR(fadeEndMs - fadeStartMs, 1500, 50) << "the music category's fade-in";
    // The main thread starts the next track once the mix point is reached, so
    // a slow machine may make the start later, never earlier: only the late
    // side gets the machine's room.
    const double atMixMs = 9000 - mix - 1500;
    EXPECT_GT(gapMs, atMixMs - 100) << "the next track starts at the stored mix point, not before";
    EXPECT_LT(gapMs, atMixMs + double(test::RealTimeMs(100))) << "the next track starts at the stored mix point";
    // The player's play left Base's values as they were.
    EXPECT_EQ(Sqlite(db, "SELECT cuein, mixpoint FROM tracks WHERE fn LIKE '%track.wav'"),
              QStringLiteral("%1|%2").arg(cueIn).arg(mix));
}
