// The audio extras of the running player switched by its scheduler: the
// stream relay puts a live Icecast stream on the air over the ducked
// playlist, and the stream archive records what is sent into a file. Heard
// on a private PulseAudio null sink; the events come from the profile's
// schedule file, each at a time of day a few seconds after the start. A
// relay whose live source stalls, switched by the remote control, is heard
// and its connections to the server are watched.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

struct TEvent {
    int AtS; // seconds after the base moment
    QString Action;
};

// The profile's schedule: one event a section, at a fixed time of day.
// Everything else keeps the reader's defaults (every day, enabled).
bool WriteSchedule(const QString& data, const QDateTime& base, const std::vector<TEvent>& events) {
    QByteArray text = "\xEF\xBB\xBF";
    for (size_t i = 0; i < events.size(); ++i)
        text += QString("[event%1]\r\nDateTime=%2\r\nFileName=%3\r\nTaskName=%4\r\n")
                    .arg(i)
                    .arg(base.addSecs(events[i].AtS).toString("yyyy-MM-dd HH:mm:ss"), events[i].Action,
                         events[i].Action.section(' ', 0, 0))
                    .toUtf8();
    return QDir().mkpath(data + "Presets/Schedule") &&
           test::WriteAll(data + "Presets/Schedule/Default.sdl", text);
}

bool WritePlayerIni(const QString& data, const QStringList& lines) {
    return QDir().mkpath(data) &&
           test::WriteAll(
               data + "player.ini",
               ("object TPlayerIni\n  " + lines.join("\n  ") + "\n  AskOnExit = False\nend\n").toUtf8());
}

// The start of a whole second at least leadMs from now (events are stored
// to the second); the player has started by then. A start takes a few
// seconds on a busy machine: kLeadMs leaves room for it.
constexpr int kLeadMs = 15000;
QDateTime Base(int leadMs) {
    const QDateTime t = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(leadMs));
    return t.addMSecs(1000 - t.time().msec());
}

// Events are times of day and the report is one file a day: a test that
// would run over midnight waits for the new day first.
void AwayFromMidnight(int seconds) {
    WaitFor([&] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > seconds; }, (seconds + 5) * 1000);
}

// A run at a stored second is due in the scheduler pass whose reference
// moment (station time less 1 s) reaches it.
constexpr int kRunLagS = 1;

// Index of the first report line from `from` on whose text field is text
// (or, with contains, holds it); -1 when none.
int LineOf(const QStringList& report, const QString& text, int from = 0, bool contains = false) {
    for (int i = std::max(from, 0); i < report.size(); ++i) {
        const QString field = report[i].section('|', 2, 2);
        if (contains ? field.contains(text) : field == text) return i;
    }
    return -1;
}

// Whether the report holds these texts in this order.
bool InOrder(const QStringList& report, const QStringList& texts) {
    int at = 0;
    for (const QString& t : texts)
        if ((at = LineOf(report, t, at)) < 0) return false;
    return true;
}

// Seconds of the day of a report line ("hh:mm:ss|…").
int SecondsOf(const QString& line) {
    const QTime t = QTime::fromString(line.left(8), "HH:mm:ss");
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -1;
}

// The first channel of a 16-bit WAV of chans channels.
std::vector<float> FirstChannel(const QByteArray& wav, int chans) {
    std::vector<float> out;
    const qsizetype data = wav.indexOf("data");
    if (data < 0) return out;
    const char* p = wav.constData() + data + 8;
    const qsizetype frames = (wav.size() - data - 8) / (2 * chans);
    out.reserve(size_t(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        int16_t s;
        std::memcpy(&s, p + f * 2 * chans, 2);
        out.push_back(float(s) / 32768.0f);
    }
    return out;
}

constexpr int kBlock = 4800;                          // 100 ms at 48 kHz
constexpr float kSounding = 0.02f, kSilent = 0.0005f; // -34 and -66 dBFS

// What sounds in each 100 ms of a recording: 'P' the playlist's tone alone
// (the relay's silent), 'R' the relay's alone (the playlist's silent), '.'
// anything else (a fade, a drop-out, both, neither).
std::string Timeline(const std::vector<float>& p, const std::vector<float>& r) {
    auto lowest = [](const std::vector<float>& env, size_t from) {
        return *std::min_element(env.begin() + qsizetype(from), env.begin() + qsizetype(from + kBlock));
    };
    auto highest = [](const std::vector<float>& env, size_t from) {
        return *std::max_element(env.begin() + qsizetype(from), env.begin() + qsizetype(from + kBlock));
    };
    std::string out;
    for (size_t from = 0; from + kBlock <= std::min(p.size(), r.size()); from += kBlock) {
        const bool pOn = lowest(p, from) > kSounding, pOff = highest(p, from) < kSilent;
        const bool rOn = lowest(r, from) > kSounding, rOff = highest(r, from) < kSilent;
        out += pOn && rOff ? 'P' : rOn && pOff ? 'R' : '.';
    }
    return out;
}

struct TStretch {
    char State;
    size_t First, End; // blocks
};

// The stretches of one state of at least minBlocks, in order. A drop-out
// ('.' between two blocks of one state, however long: a busy machine may
// starve the sound server, the recorder or the live source for a while)
// does not split a stretch; a change of what is heard always does, as the
// other state's blocks stand between.
std::vector<TStretch> Stretches(const std::string& timeline, size_t minBlocks) {
    std::vector<TStretch> runs;
    for (size_t i = 0; i < timeline.size();) {
        size_t j = i;
        while (j < timeline.size() && timeline[j] == timeline[i])
            ++j;
        if (timeline[i] != '.') {
            if (!runs.empty() && runs.back().State == timeline[i])
                runs.back().End = j;
            else
                runs.push_back({timeline[i], i, j});
        }
        i = j;
    }
    std::vector<TStretch> out;
    for (const TStretch& s : runs)
        if (s.End - s.First >= minBlocks) out.push_back(s);
    return out;
}

std::string States(const std::vector<TStretch>& stretches) {
    std::string out;
    for (const TStretch& s : stretches)
        out += s.State;
    return out;
}

// The timeline of the playlist's and the relay's tones in a recording
// (as far as it is written).
std::string TimelineOf(const QString& wavFile, int playlistHz, int relayHz) {
    const std::vector<float> left = FirstChannel(test::ReadAll(wavFile), 2);
    const test::TToneMeter meter(left, 1);
    return Timeline(meter.Envelope(playlistHz, 0, meter.Frames()),
                    meter.Envelope(relayHz, 0, meter.Frames()));
}

// Waits until the recording so far shows these stretches (of at least a
// second each), the last for at least lastBlocks; the timeline last read
// is left in timeline.
bool WaitForHeard(const QString& wavFile, int playlistHz, int relayHz, const std::string& states,
                  size_t lastBlocks, int ms, std::string& timeline) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        timeline = TimelineOf(wavFile, playlistHz, relayHz);
        const std::vector<TStretch> heard = Stretches(timeline, 10);
        if (States(heard) == states && heard.back().End - heard.back().First >= lastBlocks &&
            heard.back().End + 3 >= timeline.size())
            return true;
        if (Clock::now() > end) return false;
        QThread::msleep(300);
    }
}

// A live mount fed in real time: ffmpeg sends a tone as MP3 to /live.mp3.
// Null when the server has no such mount soon.
std::unique_ptr<test::TPipedChild> LiveSource(const test::TIcecast& ice, int hz) {
    auto source = std::make_unique<test::TPipedChild>(
        QStringList{"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", QString("sine=frequency=%1").arg(hz),
                    "-c:a", "libmp3lame", "-b:a", "320k", "-content_type", "audio/mpeg", "-f", "mp3",
                    QString("icecast://source:%1@127.0.0.1:%2/live.mp3").arg(ice.SourcePass).arg(ice.Port)});
    if (!source->Started() ||
        !WaitFor([&] { return ice.Mounts().contains("/live.mp3"); }, int(test::RealTimeMs(20000))))
        return nullptr;
    return source;
}

// The longest stretch of silence (10 ms blocks whose RMS is below -50
// dBFS) between the first and the last sound of a recording's channel, in ms.
int LongestSilenceMs(const std::vector<float>& samples) {
    constexpr size_t kTen = 480;
    const float quiet = std::pow(10.0f, -50.0f / 20);
    std::vector<bool> silent;
    for (size_t from = 0; from + kTen <= samples.size(); from += kTen) {
        double sum = 0;
        for (size_t i = from; i < from + kTen; ++i)
            sum += double(samples[i]) * samples[i];
        silent.push_back(std::sqrt(sum / kTen) < quiet);
    }
    const auto first = std::find(silent.begin(), silent.end(), false);
    const auto last = std::find(silent.rbegin(), silent.rend(), false).base();
    int longest = 0, run = 0;
    for (auto it = first; it < last; ++it) {
        run = *it ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * 10;
}

// The sockets a process holds to a TCP port of this computer, by inode,
// whatever their state: each is a connection it has not closed.
QSet<QByteArray> SocketsTo(qint64 pid, int port) {
    QSet<QByteArray> held;
    const QString fds = QString("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const ssize_t n = ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target);
        if (n > 9 && std::strncmp(target, "socket:[", 8) == 0)
            held.insert(QByteArray(target + 8, int(n) - 9));
    }
    QSet<QByteArray> out;
    const QList<QByteArray> lines = test::ReadAll(QString("/proc/%1/net/tcp").arg(pid)).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 10) continue;
        bool ok = false;
        const int remote = f[2].mid(f[2].indexOf(':') + 1).toInt(&ok, 16);
        if (ok && remote == port && held.contains(f[9])) out.insert(f[9]);
    }
    return out;
}

// Watches, every 20 ms on a thread of its own, the connections a process
// holds to a port: when each was first and last seen, and how many were
// open at once.
class TConnectionWatch {
public:
    struct TConn {
        Clock::time_point Opened, LastSeen;
    };
    TConnectionWatch(qint64 pid, int port)
        : FThread([this, pid, port] {
              while (!FStop) {
                  Look(pid, port);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~TConnectionWatch() {
        FStop = true;
        FThread.join();
    }
    // In the order they were opened.
    std::vector<TConn> Connections() const {
        std::lock_guard lock(FLock);
        std::vector<TConn> out;
        for (const auto& [s, c] : FSeen)
            out.push_back(c);
        std::sort(out.begin(), out.end(), [](const TConn& a, const TConn& b) { return a.Opened < b.Opened; });
        return out;
    }
    // "opened-closed" ms after the watch began, for failure messages.
    std::string Describe() const {
        std::string out;
        for (const TConn& c : Connections()) {
            auto ms = [&](Clock::time_point t) {
                return std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(t - FStart).count());
            };
            out += ms(c.Opened) + "-" + ms(c.LastSeen) + " ";
        }
        return out;
    }
    int OpenNow() const {
        std::lock_guard lock(FLock);
        return FOpen;
    }
    int MostAtOnce() const {
        std::lock_guard lock(FLock);
        return FMost;
    }

private:
    void Look(qint64 pid, int port) {
        const QSet<QByteArray> now = SocketsTo(pid, port);
        const auto t = Clock::now();
        std::lock_guard lock(FLock);
        for (const QByteArray& s : now)
            FSeen.try_emplace(s, TConn{t, t}).first->second.LastSeen = t;
        FOpen = int(now.size());
        FMost = std::max(FMost, FOpen);
    }

    const Clock::time_point FStart = Clock::now();
    mutable std::mutex FLock; // guards what follows
    std::map<QByteArray, TConn> FSeen;
    int FOpen = 0, FMost = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace

// A scheduled "relaystart" puts the live stream on the air: its tone is
// heard while the playlist's fades to silence; a scheduled "relaystop"
// brings the playlist back. Started again, the relay connects again, and
// when the stream's source ends the playlist comes back by itself.
TEST(Relay, ScheduledStartAndStopAndTheSourcesEndBringThePlaylistBack) {
    constexpr int kPlaylistHz = 400, kRelayHz = 1200;
    constexpr int kFadeOutMs = 1500, kFadeInMs = 800;
    test::TPulseServer pulse;
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("ffmpeg");
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    test::TIcecast ice;
    ASSERT_TRUE(ice.Start()) << ice.ErrorLog().toStdString();
    const auto source = LiveSource(ice, kRelayHz);
    ASSERT_TRUE(source) << ice.ErrorLog().toStdString();

    AwayFromMidnight(120);
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.Tone("long.wav", kPlaylistHz, test::RealTimeMs(kLeadMs) / 1000.0 + 75); // on until the end
    // A network buffer of a second: the relay is on the air soon after it
    // connects and leaves it soon after its source ends.
    ASSERT_TRUE(
        WritePlayerIni(st.Data(), {"NetBuffer = 1000", QString("RelayPlaylistFadeout = %1").arg(kFadeOutMs),
                                   QString("RelayPlaylistFadeIn = %1").arg(kFadeInMs)}));
    const QString relay = "relaystart " + ice.Url("/live.mp3");
    const QDateTime base = Base(kLeadMs);
    const std::vector<TEvent> events = {{0, relay}, {7, "relaystop"}, {11, relay}};
    ASSERT_TRUE(WriteSchedule(st.Data(), base, events));
    TSinkRecording rec(st.Root.filePath("rec.wav"));
    ASSERT_TRUE(rec.Start(st.Env));
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    // The playlist is heard for a while before the relay comes on.
    ASSERT_GT(QDateTime::currentDateTime().msecsTo(base), 500)
        << "the player started too late for its first event";

    QStringList report;
    const QStringList bothOn = {"Relay activated", "Relay connected", "Relay deactivated", "Relay activated",
                                "Relay connected"};
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return InOrder(report, bothOn);
        },
        int(test::RealTimeMs(kLeadMs + 40000))))
        << report.join('\n').toStdString();
    // The relay heard on its own for a while, then its source ends.
    std::string heard;
    ASSERT_TRUE(WaitForHeard(st.Root.filePath("rec.wav"), kPlaylistHz, kRelayHz, "PRPR", 15,
                             int(test::RealTimeMs(30000)), heard))
        << heard;
    source->Kill();
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return InOrder(report, bothOn + QStringList{"Relay disconnected"});
        },
        int(test::RealTimeMs(30000))))
        << report.join('\n').toStdString();
    // The playlist heard on its own again for a while.
    ASSERT_TRUE(WaitForHeard(st.Root.filePath("rec.wav"), kPlaylistHz, kRelayHz, "PRPRP", 15,
                             int(test::RealTimeMs(30000)), heard))
        << heard;
    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData(); // a crash report, if it crashed

    // The scheduler ran the three commands at their times; the relay
    // connected once each time and left the air once at its source's end
    // (no reconnection in between).
    report = st.Report();
    auto count = [&](const QString& text) {
        return std::count_if(report.begin(), report.end(),
                             [&](const QString& line) { return line.section('|', 2, 2) == text; });
    };
    EXPECT_EQ(count("Relay connected"), 2) << report.join('\n').toStdString();
    EXPECT_EQ(count("Relay disconnected"), 1) << report.join('\n').toStdString();
    for (int i = 0, from = 0; i < int(events.size()); ++i, ++from) {
        from = LineOf(report, QString("Command \"%1\"").arg(events[size_t(i)].Action), from, true);
        ASSERT_GE(from, 0) << i << "\n" << report.join('\n').toStdString();
        EXPECT_NEAR(SecondsOf(report[from]),
                    base.time().msecsSinceStartOfDay() / 1000 + events[size_t(i)].AtS + kRunLagS, 1)
            << report[from].toStdString();
    }

    const std::vector<float> left = FirstChannel(test::ReadAll(st.Root.filePath("rec.wav")), 2);
    const test::TToneMeter meter(left, 1);
    const std::vector<float> p = meter.Envelope(kPlaylistHz, 0, meter.Frames());
    const std::vector<float> r = meter.Envelope(kRelayHz, 0, meter.Frames());
    const std::string timeline = Timeline(p, r);
    RecordProperty("Timeline", timeline);
    // The playlist, the relay, the playlist (relay stopped), the relay, the
    // playlist (source ended), each for at least a second.
    const std::vector<TStretch> stretches = Stretches(timeline, 10);
    ASSERT_EQ(States(stretches), "PRPRP") << timeline;
    // The playlist fades out when the relay comes on and back in when it
    // goes: a straight line of about the set length each time.
    for (size_t i = 0; i + 1 < stretches.size(); ++i) {
        const bool down = stretches[i].State == 'P';
        const TStretch& steady = down ? stretches[i] : stretches[i + 1];
        const int64_t from = int64_t(stretches[i].End) * kBlock - 2 * kBlock,
                      to = int64_t(stretches[i + 1].First) * kBlock + 2 * kBlock;
        const float level =
            meter.Level(kPlaylistHz, int64_t(steady.First) * kBlock, int64_t(steady.End) * kBlock);
        double startMs = 0, endMs = 0;
        ASSERT_TRUE(meter.Fade(kPlaylistHz, from, to, level, down, startMs, endMs)) << i << " " << timeline;
        RecordProperty(QString("Fade%1Ms").arg(i).toStdString(), int(endMs - startMs));
        EXPECT_NEAR(endMs - startMs, down ? kFadeOutMs : kFadeInMs, 250) << i << " " << timeline;
    }
}

// A live source that stops sending (SIGSTOP) while the server keeps its
// mount: the playlist is back soon after the relayed audio stops, the
// relay does not come back on the air with the server's stale burst, it
// tries again no more often than every 5.25 s, and it holds one connection
// to the server at most. The source sends again: the relay is back on the
// air. "relaystop" closes its connection.
TEST(Relay, AStalledSourceGivesThePlaylistBackSoonWithoutFlappingOrLeakingConnections) {
    constexpr int kPlaylistHz = 400, kRelayHz = 1200;
    constexpr int kRetryMs = 5250;
    test::TPulseServer pulse;
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("curl");
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    test::TIcecast ice;
    ice.SourceTimeoutS = 600; // the server keeps the stalled mount
    ASSERT_TRUE(ice.Start()) << ice.ErrorLog().toStdString();
    const auto source = LiveSource(ice, kRelayHz);
    ASSERT_TRUE(source) << ice.ErrorLog().toStdString();
    auto listeners = [&] { return ice.Mounts().value("/live.mp3").value("listeners").toInt(-1); };

    AwayFromMidnight(180);
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.Tone("long.wav", kPlaylistHz, 600);
    const int port = test::FreePort();
    const QString password = "Relay-pass-3";
    // The relay's settings as they come (a network buffer of 5 s, fades of 1 s).
    ASSERT_TRUE(WritePlayerIni(st.Data(), {"RemoteEnable = True", QString("RemotePort = %1").arg(port),
                                           QString("RemotePassword = '%1'").arg(password)}));
    // What the station panel sends through the remote control.
    auto command = [&](const QString& cmd) {
        return test::RunTool("curl", {"-s", "--max-time", "10",
                                      QString("http://127.0.0.1:%1/?pass=%2&cmd=%3")
                                          .arg(port)
                                          .arg(password, QString::fromUtf8(QUrl::toPercentEncoding(cmd)))})
            .out;
    };
    TSinkRecording rec(st.Root.filePath("rec.wav"));
    ASSERT_TRUE(rec.Start(st.Env));
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    TConnectionWatch conns(player->processId(), ice.Port);
    QStringList report;
    auto count = [&](const QString& text) {
        report = st.Report();
        return std::count_if(report.begin(), report.end(),
                             [&](const QString& line) { return line.section('|', 2, 2) == text; });
    };
    std::string heard;
    const QString wav = st.Root.filePath("rec.wav");

    // On the air.
    ASSERT_EQ(command("relaystart " + ice.Url("/live.mp3")), "OK");
    ASSERT_TRUE(WaitFor([&] { return count("Relay connected") == 1; }, int(test::RealTimeMs(30000))))
        << report.join('\n').toStdString();
    ASSERT_TRUE(WaitForHeard(wav, kPlaylistHz, kRelayHz, "PR", 20, int(test::RealTimeMs(20000)), heard))
        << heard;
    EXPECT_EQ(conns.OpenNow(), 1);
    EXPECT_TRUE(WaitFor([&] { return listeners() == 1; }, int(test::RealTimeMs(5000)))) << listeners();

    // The source stops sending: what the relay holds plays out, then the
    // playlist comes back; the relay tries the stalled mount again and
    // again and stays off the air. Two attempts after the loss are enough
    // to see their pace.
    ::kill(source->Pid(), SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return count("Relay disconnected") == 1; }, int(test::RealTimeMs(30000))))
        << report.join('\n').toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto c = conns.Connections();
            return c.size() >= 3 && conns.OpenNow() == 0;
        },
        int(test::RealTimeMs(40000))))
        << conns.Describe() << "\n"
        << TimelineOf(wav, kPlaylistHz, kRelayHz);
    ASSERT_TRUE(WaitForHeard(wav, kPlaylistHz, kRelayHz, "PRP", 50, int(test::RealTimeMs(5000)), heard))
        << heard;
    EXPECT_EQ(count("Relay connected"), 1) << report.join('\n').toStdString();

    // The source sends again: the relay's next attempt puts it on the air.
    ::kill(source->Pid(), SIGCONT);
    ASSERT_TRUE(
        WaitFor([&] { return count("Relay connected") == 2; }, int(test::RealTimeMs(kRetryMs + 20000))))
        << report.join('\n').toStdString();
    ASSERT_TRUE(WaitForHeard(wav, kPlaylistHz, kRelayHz, "PRPR", 20, int(test::RealTimeMs(20000)), heard))
        << heard;
    // The server counts the relay once (it forgets a listener that left only
    // when it next sends to it: now that the source sends again).
    EXPECT_TRUE(WaitFor([&] { return listeners() == 1; }, int(test::RealTimeMs(5000)))) << listeners();
    EXPECT_EQ(conns.OpenNow(), 1);

    // Switched off: the connection is closed, the server counts nobody.
    ASSERT_EQ(command("relaystop"), "OK");
    EXPECT_TRUE(WaitFor([&] { return conns.OpenNow() == 0; }, int(test::RealTimeMs(2000))));
    EXPECT_TRUE(WaitFor([&] { return listeners() == 0; }, int(test::RealTimeMs(5000)))) << listeners();
    ASSERT_TRUE(WaitForHeard(wav, kPlaylistHz, kRelayHz, "PRPRP", 20, int(test::RealTimeMs(20000)), heard))
        << heard;
    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData(); // a crash report, if it crashed

    // Heard: the playlist, the relay, the playlist (the stall: no stale
    // burst on the air), the relay, the playlist; never more than 2 s of
    // silence, the stall included.
    const std::vector<float> left = FirstChannel(test::ReadAll(wav), 2);
    heard = TimelineOf(wav, kPlaylistHz, kRelayHz);
    RecordProperty("Timeline", heard);
    EXPECT_EQ(States(Stretches(heard, 10)), "PRPRP") << heard;
    const int silence = LongestSilenceMs(left);
    RecordProperty("LongestSilenceMs", silence);
    EXPECT_LE(silence, 2000) << heard;

    // One connection at a time; each attempt after the loss came at least
    // the retry pause after the last one closed (the sampling's own 20 ms
    // and the close's own moment aside).
    EXPECT_EQ(conns.MostAtOnce(), 1);
    const auto c = conns.Connections();
    ASSERT_GE(c.size(), 4u); // on the air, two stale attempts, on the air again
    for (size_t i = 1; i < c.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(c[i].Opened - c[i - 1].LastSeen);
        RecordProperty(QString("Gap%1Ms").arg(i).toStdString(), int(gap.count()));
        EXPECT_GE(gap.count(), kRetryMs - 250) << i;
    }
    EXPECT_EQ(count("Relay disconnected"), 1) << report.join('\n').toStdString();
    EXPECT_TRUE(InOrder(report, {"Relay activated", "Relay connected", "Relay disconnected",
                                 "Relay connected", "Relay deactivated"}))
        << report.join('\n').toStdString();
}

// "streamarchive on" and "streamarchive off" from the schedule: the file
// is complete when recording is switched off (the player still running),
// lasts as long as recording was on, and holds what was on the air.
TEST(StreamArchive, ScheduledOnAndOffWriteACompleteFileOfTheTimeOnAir) {
    constexpr int kHz = 400, kOnS = 6;
    test::TPulseServer pulse;
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("ffmpeg");
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    AwayFromMidnight(90);
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.Tone("long.wav", kHz, test::RealTimeMs(kLeadMs) / 1000.0 + 45); // on until the end
    const QString folder = st.Root.filePath("archive");
    // MP3 at 22,050 Hz (the default rate) from the main mix (the default
    // source), one file: no splitting.
    ASSERT_TRUE(WritePlayerIni(st.Data(), {"SAEncoderCmdLine = 'lame -r -s %SR -b 64 -a -m m - ::s'",
                                           "SAPath = '" + folder + "/%y%m%d_%t'", "SASplitOn = False"}));
    const QDateTime base = Base(kLeadMs);
    ASSERT_TRUE(WriteSchedule(st.Data(), base, {{0, "streamarchive on"}, {kOnS, "streamarchive off"}}));
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    ASSERT_GT(QDateTime::currentDateTime().msecsTo(base), 0) << "the player started after its first event";

    // Recording: the encoder runs.
    ASSERT_TRUE(WaitFor([&] { return ChildrenOf(player->processId()).contains("lame"); },
                        int(test::RealTimeMs(kLeadMs + kOnS * 1000 + 10000))))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    // Switched off: the encoder has ended while the player runs on.
    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return LineOf(report, "Command \"streamarchive off\"") >= 0 &&
                   !ChildrenOf(player->processId()).contains("lame");
        },
        int(test::RealTimeMs(kOnS * 1000 + 15000))))
        << report.join('\n').toStdString();
    const QStringList files = QDir(folder).entryList({"*.mp3"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString file = folder + "/" + files[0];
    const auto probe = test::RunTool("ffprobe", {"-v", "error", "-show_entries",
                                                 "format=duration,format_name:stream=sample_rate,channels",
                                                 "-of", "json", file});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.constData();
    const QJsonObject info = QJsonDocument::fromJson(probe.out).object();
    const double seconds = info["format"].toObject()["duration"].toString().toDouble();
    // The format, rate and channels the settings ask for.
    EXPECT_EQ(info["format"].toObject()["format_name"].toString(), "mp3");
    const QJsonObject stream = info["streams"].toArray().at(0).toObject();
    EXPECT_EQ(stream["sample_rate"].toString(), "22050");
    EXPECT_EQ(stream["channels"].toInt(), 1);
    RecordProperty("ArchiveMs", int(seconds * 1000));
    // The two commands ran their events' distance apart (to the second in
    // the report); the file lasts that long.
    const int on = LineOf(report, "Command \"streamarchive on\""),
              off = LineOf(report, "Command \"streamarchive off\"");
    ASSERT_GE(on, 0);
    EXPECT_NEAR(SecondsOf(report[off]) - SecondsOf(report[on]), kOnS, 1) << report.join('\n').toStdString();
    EXPECT_NEAR(seconds, kOnS, 1.0) << probe.out.constData();

    // It holds the tone that was on the air from its start to its end.
    const QString wav = st.Root.filePath("archive.wav");
    ASSERT_EQ(test::RunTool("ffmpeg", {"-v", "error", "-i", file, "-ar", "48000", "-ac", "1", wav}).exitCode,
              0);
    const std::vector<float> samples = FirstChannel(test::ReadAll(wav), 1);
    const test::TToneMeter meter(samples, 1);
    const std::vector<float> env = meter.Envelope(kHz, 0, meter.Frames());
    // The encoder's own delay and padding aside (a tenth of a second at each end).
    size_t sounding = 0, blocks = 0;
    for (size_t from = kBlock; from + 2 * kBlock <= env.size(); from += kBlock, ++blocks)
        sounding += *std::min_element(env.begin() + qsizetype(from), env.begin() + qsizetype(from + kBlock)) >
                    kSounding;
    EXPECT_GE(blocks, size_t(kOnS * 10 - 12));
    EXPECT_GE(sounding, blocks * 95 / 100) << sounding << " of " << blocks;

    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData(); // a crash report, if it crashed
}
