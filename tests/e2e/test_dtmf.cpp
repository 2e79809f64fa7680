// The player listens for telephone key tones on its first line input and
// starts and ends scheduled events by them. The input is the monitor of a
// second null sink of a private PulseAudio server; the tones are played into
// that sink while the player's own output is recorded from the first.
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QDateTime>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

// The key's row and column frequencies.
void KeyFrequencies(char key, int& low, int& high) {
    static const char* const rows[4] = {"123A", "456B", "789C", "*0#D"};
    static const int rowHz[4] = {697, 770, 852, 941}, colHz[4] = {1209, 1336, 1477, 1633};
    low = high = 0;
    for (int r = 0; r < 4; ++r)
        if (const char* p = std::strchr(rows[r], key)) {
            low = rowHz[r];
            high = colHz[p - rows[r]];
        }
}

// How the keys sound: silence before the first, each key's two sines, a
// gap after each, silence after the last (ms).
constexpr int kLeadMs = 200, kKeyMs = 200, kGapMs = 100;

// When the last of n keys begins to sound, from the start of the playback.
int LastKeyMs(int n) {
    return kLeadMs + (n - 1) * (kKeyMs + kGapMs);
}

// A mono 48 kHz WAV of the keys as a telephone sends them, each sine at a
// quarter of full scale.
QString KeyTones(const QString& dir, const QString& name, const QString& keys) {
    const QStringList format = {"-r", "48000", "-c", "1"};
    auto s = [](int ms) { return QString::number(ms / 1000.0); };
    const QString silence = dir + "/silence.wav";
    test::RunTool("sox", QStringList{"-n"} + format + QStringList{silence, "trim", "0", s(kLeadMs)});
    QStringList parts = {silence};
    for (const QChar k : keys) {
        int low = 0, high = 0;
        KeyFrequencies(k.toLatin1(), low, high);
        const QString f = QStringLiteral("%1/key%2.wav").arg(dir).arg(int(k.unicode()));
        test::RunTool("sox", QStringList{"-n"} + format +
                                 QStringList{f, "synth", s(kKeyMs), "sine", QString::number(low), "sine",
                                             QString::number(high), "remix", "1-2", "gain", "-6", "pad", "0",
                                             s(kGapMs)});
        parts << f;
    }
    const QString out = dir + "/" + name;
    test::RunTool("sox", parts + QStringList{silence, out});
    return out;
}

// One line of the report's CSV (";" between fields, a field with quotes
// in quotes, its quotes doubled) as its fields.
QStringList CsvFields(const QString& line) {
    QStringList out;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
            cur += c;
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u';' && !quoted) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// The day's report as the player has written it so far: time, kind (empty
// for a played item), text (a played item's title), file, ... Read here
// rather than through TStation::Report, whose Python start takes seconds on
// a busy machine: too slow to wait on.
struct TReport {
    std::vector<QStringList> Lines;
    explicit TReport(const TStation& st) {
        const QString folder = st.Data() + "Report/";
        const QStringList files = QDir(folder).entryList({"*.csv"}, QDir::Files, QDir::Name);
        if (files.isEmpty()) return;
        QByteArray bytes = test::ReadAll(folder + files.last());
        if (bytes.startsWith("\xFF\xFE")) bytes.remove(0, 2);
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
            if (!line.trimmed().isEmpty()) Lines.push_back(CsvFields(line.trimmed()));
    }
    // The first line at or after from where the file starts to play; -1 none.
    int Played(const QString& file, int from = 0) const {
        for (int i = std::max(from, 0); i < int(Lines.size()); ++i) {
            const QStringList& f = Lines[size_t(i)];
            if (f.size() >= 4 && f[1].isEmpty() && f[3] == file) return i;
        }
        return -1;
    }
    // The scheduler's log lines with that text: their indexes.
    std::vector<int> Logged(const QString& text) const {
        std::vector<int> at;
        for (int i = 0; i < int(Lines.size()); ++i) {
            const QStringList& f = Lines[size_t(i)];
            if (f.size() >= 3 && f[1] == "scheduler" && f[2] == text) at.push_back(i);
        }
        return at;
    }
    // For failure messages.
    std::string Text() const {
        QStringList all;
        for (const QStringList& f : Lines)
            all << f.join(u'|');
        return all.join(u'\n').toStdString();
    }
};

// The samples of a 16-bit stereo WAV recording.
std::vector<float> Samples(const QByteArray& wav) {
    const qsizetype data = wav.indexOf("data");
    if (data < 0) return {};
    const qsizetype bytes = (wav.size() - data - 8) / 4 * 4;
    return PcmSamples(wav.constData() + data + 8, bytes);
}

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

} // namespace

// Two events wait for their own codes; the first, a long item, ends by its
// own end code: the next item of the playlist follows at once, and the long
// item is no longer heard.
TEST(Player, StartsAndEndsScheduledEventsByDtmfTonesOnItsLineInput) {
    test::TPulseServer pulse;
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("paplay");
    KX_NEED_TOOL("parecord");
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    ASSERT_TRUE(pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxdtmf", "rate=48000",
                             "channels=2", "sink_properties=device.description=KxDtmf"}));

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    // Tones on the tone meter's grid, 800 Hz apart: each item is told by its tone.
    const QString eventA = st.Tone("event_a.wav", 400, 30);
    const QString after = st.Tone("after.wav", 1200, 3);
    const QString eventB = st.Tone("event_b.wav", 2000, 3);
    const QString codeA = KeyTones(st.Media, "code_a.wav", "162");
    const QString endA = KeyTones(st.Media, "end_a.wav", "907");
    const QString codeB = KeyTones(st.Media, "code_b.wav", "348");
    const QString playlist = st.Media + "/start.m3u";
    test::WriteAll(playlist, after.toUtf8() + "\r\n");

    // Line input 1 (the second input slot; the first is the microphone)
    // records the tone sink's monitor.
    QDir().mkpath(st.Data() + "Presets/Schedule");
    test::WriteAll(st.Data() + "system.ini", "object TSystemIni\n"
                                             "  Inputs = <\n"
                                             "    item\n"
                                             "      Method = 1\n"
                                             "      KeepAlive = True\n"
                                             "    end\n"
                                             "    item\n"
                                             "      Method = 0\n"
                                             "      DeviceID = 'pulse:kxdtmf.monitor'\n"
                                             "      Stereo = True\n"
                                             "    end\n"
                                             "    item\n"
                                             "      Method = -1\n"
                                             "    end>\n"
                                             "end\n");
    // Both events run only by their codes; their time is now, well inside
    // the DTMF period around it.
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    const QString schedule = QStringLiteral("[event0]\r\nDateTime=%1\r\nFileName=%2\r\nTaskName=Event A\r\n"
                                            "DTMFOn=1\r\nDTMFString=162\r\nDTMFOnly=1\r\n"
                                            "DTMFExitOn=1\r\nDTMFExitString=907\r\n"
                                            "[event1]\r\nDateTime=%1\r\nFileName=%3\r\nTaskName=Event B\r\n"
                                            "DTMFOn=1\r\nDTMFString=348\r\nDTMFOnly=1\r\n")
                                 .arg(now, eventA, eventB);
    test::WriteAll(st.Data() + "Presets/Schedule/Default.sdl", "\xEF\xBB\xBF" + schedule.toUtf8());

    // What the player plays, heard on the first sink.
    const QString recording = st.Root.filePath("out.wav");
    TSinkRecording rec(recording);
    ASSERT_TRUE(rec.Start(st.Env, 50));

    auto player = st.Start({"list", playlist});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    // The schedule uses DTMF: the checker records the line input.
    ASSERT_TRUE(WaitFor([&] { return pulse.Recorded("kxdtmf.monitor"); }, int(test::RealTimeMs(15000))))
        << pulse.Streams() << st.Errors(0).constData();

    // Plays a code into the tone sink and waits until the report shows the
    // file playing: how long after the playback began (the code cannot be
    // complete before its last key sounds), -1 when it does not show.
    auto codeStarts = [&](const QString& code, const QString& file) -> int64_t {
        kx::test::TConfinedProcess paplay;
        paplay.setProcessEnvironment(st.Env);
        paplay.start("paplay", {"-d", "kxdtmf", code});
        const auto began = Clock::now();
        if (!paplay.waitForStarted(5000)) return -1;
        const bool shown =
            WaitFor([&] { return TReport(st).Played(file) >= 0; }, int(test::RealTimeMs(15000)));
        const int64_t ms = MsSince(began);
        paplay.waitForFinished(int(test::RealTimeMs(15000)));
        return shown ? ms : -1;
    };
    const QString startA = "Starting event by DTMF [162]", startB = "Starting event by DTMF [348]";
    const QString ended = "Event ended by DTMF [907]";

    // Event A's code starts event A.
    const int64_t startMs = codeStarts(codeA, eventA);
    RecordProperty("StartMs", int(startMs));
    ASSERT_GE(startMs, LastKeyMs(3)) << TReport(st).Text();

    // It plays on until its end code is heard; then the next item plays.
    {
        const TReport r(st);
        EXPECT_EQ(r.Played(after), -1) << r.Text();
        EXPECT_TRUE(r.Logged(ended).empty()) << r.Text();
    }
    const int64_t endMs = codeStarts(endA, after);
    RecordProperty("EndMs", int(endMs));
    ASSERT_GE(endMs, LastKeyMs(3)) << TReport(st).Text();

    // Event A is no longer heard.
    EXPECT_TRUE(WaitFor(
        [&] {
            const float level = TailLevel(recording, 400);
            return level >= 0 && level < 0.01f;
        },
        int(test::RealTimeMs(10000))));

    // Event B's code starts event B.
    const int64_t startBMs = codeStarts(codeB, eventB);
    RecordProperty("StartBMs", int(startBMs));
    ASSERT_GE(startBMs, LastKeyMs(3)) << TReport(st).Text();

    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(30000));
    EXPECT_EQ(player->exitCode(), 0);

    // Each code started its own event once, in the order the codes were
    // played: event B did not start on event A's code, nor A on B's.
    const TReport r(st);
    const std::string all = r.Text();
    const std::vector<int> a = r.Logged(startA), b = r.Logged(startB), end = r.Logged(ended);
    ASSERT_EQ(a.size(), 1u) << all;
    ASSERT_EQ(b.size(), 1u) << all;
    ASSERT_EQ(end.size(), 1u) << all;
    EXPECT_LT(a[0], r.Played(eventA)) << all;
    EXPECT_LT(r.Played(eventA), end[0]) << all;
    EXPECT_LT(end[0], b[0]) << all;
    EXPECT_EQ(r.Played(eventA, r.Played(eventA) + 1), -1) << "event A played once";
    EXPECT_GT(r.Played(after), r.Played(eventA));
    EXPECT_LT(r.Played(after), b[0]);

    // In what was heard: event A sounded until the next item began, and was
    // gone within the mix that follows.
    const std::vector<float> out = Samples(test::ReadAll(recording));
    const test::TToneMeter m(out, 2);
    const int64_t next = m.Onset(1200, 0, m.Frames(), 0.05f);
    ASSERT_GT(next, 48000) << "the next item was not heard";
    const std::vector<float> a400 = m.Envelope(400, 0, m.Frames());
    const float full = *std::max_element(a400.begin(), a400.end());
    EXPECT_GT(full, 0.1f) << "event A was not heard";
    EXPECT_GT(m.Level(400, next - 24000, next - 4800), 0.5f * full);
    int64_t last = -1;
    for (size_t k = 0; k < a400.size(); ++k)
        if (a400[k] > 0.02f * full) last = int64_t(k) + test::TToneMeter::W;
    RecordProperty("FadeMs", int((last - next) / 48));
    EXPECT_LT(last - next, test::RealTimeMs(3000) * 48) << "event A went on under the next item";
}
