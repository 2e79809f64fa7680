// The player on air: its stream outputs cast what plays to a real Icecast
// server, with the playing row's title, follow the broadcast button the
// operator presses, come back after the server was gone (serving and titled,
// however often and whenever it goes) and leave no encoder behind when the
// program ends.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <csignal>
#include <map>
#include <utility>

using namespace kx;
using namespace kx::e2e;

namespace {

const QString kMp3 = QStringLiteral("/onair.mp3"), kOgg = QStringLiteral("/onair.ogg");

// The player's settings with two outputs to the server, broadcasting on;
// outputKeys are more lines of each output.
QByteArray PlayerIni(const test::TIcecast& ic, const QString& outputKeys = {}) {
    QByteArray outputs;
    for (const auto& [mount, format] : {std::pair{kMp3, 0}, std::pair{kOgg, 1}})
        outputs += QStringLiteral("    item\n"
                                  "      bEnabled = True\n"
                                  "      sServer = '127.0.0.1:%1%2'\n"
                                  "      sPassword = '%3'\n"
                                  "      iFormat = %4\n"
                                  "      iBitrate = 128\n"
                                  "%5"
                                  "    end")
                       .arg(ic.Port)
                       .arg(mount, ic.SourcePass)
                       .arg(format)
                       .arg(outputKeys)
                       .toUtf8();
    return "object TPlayerIni\n"
           "  bEnableBroadcast = True\n"
           "  BOutputs = <\n" +
           outputs.replace("end    item", "end\n    item") +
           ">\n"
           "  AskOnExit = False\n"
           "end\n";
}

// The children of a process (pid → command name), from /proc.
std::map<pid_t, QString> Children(pid_t parent) {
    std::map<pid_t, QString> out;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        // "pid (comm) state ppid …": the name may hold blanks and brackets.
        const QByteArray stat = test::ReadAll("/proc/" + entry + "/stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent)
            out[pid] = QString::fromUtf8(test::ReadAll("/proc/" + entry + "/comm")).trimmed();
    }
    return out;
}

// Whether the process still runs (an ended one not yet collected does not).
bool Alive(pid_t pid) {
    const QByteArray stat = test::ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) != "Z";
}

// The title column of the day's report for the row that plays this file;
// empty until it has started.
QString ReportTitle(const TStation& st, const QString& file) {
    for (const QString& line : st.Report()) {
        const QStringList f = line.split('|');
        if (f.size() > 3 && f[3].endsWith('/' + file)) return f[2];
    }
    return {};
}

// What ffprobe reads of a stream: its codec names.
QString Codecs(const QString& url) {
    return QString::fromUtf8(test::RunTool("ffprobe",
                                           {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                            "default=nw=1:nk=1", url},
                                           {}, 60000)
                                 .out)
        .trimmed();
}

// Gives the window the keyboard focus and types the keys, as the operator
// does (there is no window manager: the focus is set directly).
void Press(const QString& window, const QString& keys) {
    Xdo({"windowfocus", "--sync", window});
    Xdo({"key", "--clearmodifiers", keys});
}

} // namespace

TEST(OnAirX11, StreamsToItsServersFollowsTheSwitchAndReconnects) {
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("xdotool");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("oggenc");
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    test::TIcecast ic;
    ic.SourceTimeoutS = 15; // encoders that start slowly on a busy machine
    KX_NEED(ic.Start(), "a private icecast2 server");
    // A sound card: on a display, a missing one is a question that waits
    // for an answer.
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    // The broadcast button asks a real question: the player runs on the
    // display of the test.
    st.UseTestDisplay();
    // The first lasts until a listener has surely connected, even on a busy
    // machine; the last beyond the rest of the test (small: 22.05 kHz mono).
    st.Tone("t220.wav", 220, test::RealTimeMs(20000) / 1000.0);
    st.Tone("t440.wav", 440, 8);
    ASSERT_EQ(
        test::RunTool("sox", {"-n", "-r", "22050", "-c", "1", st.Media + "/t660.wav", "synth",
                              QString::number(test::RealTimeMs(120000) / 1000), "sine", "660", "vol", "0.5"})
            .exitCode,
        0);
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", "#EXTM3U\nt220.wav\nt440.wav\nt660.wav\n"));
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", PlayerIni(ic)));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));

    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    const auto mountList = [&] { return QStringList(ic.Mounts().keys()).join(' ').toStdString(); };
    const auto bothMounts = [&] {
        const auto m = ic.Mounts();
        return m.contains(kMp3) && m.contains(kOgg);
    };

    // 1. Both outputs start by themselves. A listener of the MP3 mount
    // connects at once (so that it hears the first row); then ffprobe
    // reads both streams.
    ASSERT_TRUE(WaitFor([&] { return ic.Mounts().contains(kMp3); }, test::RealTimeMs(30000)))
        << mountList() << "\n"
        << st.Report().join('\n').toStdString();
    test::TPipedChild listener({"python3", PeerScript(), "-", "icy", ic.Url(kMp3), "300"});
    ASSERT_TRUE(listener.Started());
    ASSERT_TRUE(WaitFor(bothMounts, test::RealTimeMs(30000))) << mountList();
    EXPECT_EQ(Codecs(ic.Url(kMp3)), "mp3");
    EXPECT_EQ(Codecs(ic.Url(kOgg)), "vorbis");

    // 2. The listener is sent the title of the playing row, and the next
    // row's when it starts: the titles of the three rows in their order.
    QStringList heard;
    listener.ReadUntil(
        [&](const QByteArray& out) {
            heard.clear();
            const QByteArray lines = out.left(out.lastIndexOf('\n') + 1); // whole lines only
            for (const QString& t : QString::fromUtf8(lines).split('\n', Qt::SkipEmptyParts))
                if (heard.isEmpty() || heard.last() != t) heard << t; // a title sent again
            return heard.size() >= 3;
        },
        90000);
    listener.Kill();
    QStringList rows;
    EXPECT_TRUE(WaitFor(
        [&] {
            rows = {ReportTitle(st, "t220.wav"), ReportTitle(st, "t440.wav"), ReportTitle(st, "t660.wav")};
            return !rows.contains(QString());
        },
        test::RealTimeMs(20000)))
        << st.Report().join('\n').toStdString();
    EXPECT_EQ(heard.mid(0, 3), rows) << listener.Output().constData();
    EXPECT_EQ(rows.value(0), "t220"); // an untagged file is named by its file name

    // 3. The broadcast button, pressed by its hot key: off after the
    // question, answered Yes; on again without one.
    QString window;
    ASSERT_TRUE(
        WaitFor([&] { return !(window = FindWindow(pid, "^Orvalis")).isEmpty(); }, test::RealTimeMs(20000)));
    Press(window, "ctrl+e");
    QString question;
    ASSERT_TRUE(WaitFor([&] { return !(question = FindWindow(pid, "^Broadcast$")).isEmpty(); },
                        test::RealTimeMs(20000)));
    Press(question, "Return");
    EXPECT_TRUE(WaitFor([&] { return ic.Mounts().isEmpty(); }, test::RealTimeMs(30000))) << mountList();
    EXPECT_TRUE(st.Report().join('\n').contains("|Broadcasting turned off"));
    Press(window, "ctrl+e");
    EXPECT_TRUE(WaitFor(bothMounts, test::RealTimeMs(30000))) << mountList();

    // 4. The server goes away and comes back on its port: the outputs
    // connect again by themselves and send it the playing title again.
    ic.Kill();
    ASSERT_TRUE(ic.Start()) << ic.ErrorLog().toStdString();
    EXPECT_TRUE(WaitFor(bothMounts, test::RealTimeMs(60000))) << mountList() << "\n"
                                                              << st.Report().join('\n').toStdString();
    const auto titled = [&] {
        const auto t = ic.MountTitles();
        return t.value(kMp3) == rows.value(2) && t.value(kOgg) == rows.value(2);
    };
    EXPECT_TRUE(WaitFor(titled, test::RealTimeMs(30000)))
        << QStringList(ic.MountTitles().values()).join(", ").toStdString();

    // 5. The end of the program ends its encoder programs.
    std::map<pid_t, QString> encoders;
    const auto bothEncoders = [&] {
        encoders.clear();
        QSet<QString> names;
        for (const auto& [child, name] : Children(pid))
            if (name == "lame" || name == "oggenc") {
                encoders[child] = name;
                names << name;
            }
        return names.size() == 2;
    };
    EXPECT_TRUE(WaitFor(bothEncoders, test::RealTimeMs(20000)));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player->exitCode(), 0);
    for (const auto& [child, name] : encoders)
        EXPECT_FALSE(Alive(child)) << name.toStdString() << " (" << child << ") outlived the player";
}

// The built-in server of an output: listeners get the stream straight from
// the player, up to the cap on listeners; one more is refused and the
// refusal is logged, in the server's log and in the event log.
TEST(OnAir, TheBuiltInServerServesItsListenersUpToTheCap) {
    KX_NEED_TOOL("curl");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("lame");
    TStation st;
    const int port = test::FreePort();
    st.Tone("t330.wav", 330, test::RealTimeMs(60000) / 1000.0);
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                        "  bEnableBroadcast = True\n"
                                                                        "  BOutputs = <\n"
                                                                        "    item\n"
                                                                        "      bEnabled = True\n"
                                                                        "      sServer = '[IA]:%1'\n"
                                                                        "      iFormat = 0\n"
                                                                        "      iBitrate = 128\n"
                                                                        "    end>\n"
                                                                        "  InternalServerMaxListeners = 2\n"
                                                                        "  AskOnExit = False\n"
                                                                        "end\n")
                                                             .arg(port)
                                                             .toUtf8()));
    auto player = st.Start({"file", "t330.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const QString serverLog = st.Data() + "Log/internalserver.txt";
    const auto lines = [&](const char* part) {
        return QString::fromUtf8(test::ReadAll(serverLog)).split('\n').filter(QLatin1String(part)).size();
    };
    // The server listens once the output has connected.
    ASSERT_TRUE(WaitFor([&] { return st.Report().join('\n').contains("Connected to server! (output 1)"); },
                        test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();

    // Two listeners, each receiving for a while.
    std::vector<std::unique_ptr<test::TPipedChild>> listeners;
    for (const char* name : {"a.mp3", "b.mp3"})
        listeners.push_back(std::make_unique<test::TPipedChild>(
            QStringList{"curl", "-s", "--max-time", QString::number(test::RealTimeMs(8000) / 1000), "-o",
                        st.Root.filePath(name), url}));
    ASSERT_TRUE(WaitFor([&] { return lines("CONN") == 2; }, test::RealTimeMs(20000)))
        << test::ReadAll(serverLog).constData();

    // A third is turned away while the two are there.
    const auto third =
        test::RunTool("curl", {"-s", "--max-time", "10", "-D", "-", "-o", "/dev/null", url}, {}, 20000);
    EXPECT_TRUE(third.out.startsWith("HTTP/1.0 403 Server Full")) << third.out.constData();
    EXPECT_EQ(lines("ERROR Unable to connect: listener limit reached"), 1);
    EXPECT_TRUE(WaitFor(
        [&] {
            return st.Report().join('\n').contains(QRegularExpression(
                R"(Built-in server \(output 1\): listener 127\.0\.0\.1:\d+ refused, 2 listeners is the limit)"));
        },
        test::RealTimeMs(10000)))
        << st.Report().join('\n').toStdString();

    for (auto& l : listeners)
        EXPECT_TRUE(l->Wait(20000));
    for (const char* name : {"a.mp3", "b.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(QFileInfo(st.Root.filePath(name)).size(), 32 * 1024);
        EXPECT_EQ(Codecs(st.Root.filePath(name)), "mp3");
    }
    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0);
}

// The server restarted again and again around the title changes of short
// rows, each time at another moment of the row: every time both mounts are
// back within 5 s of the server answering, titled with the playing row, and
// a listener decodes more of each than the server's burst holds (a mount the
// server goes on reading but serves to nobody gives none).
TEST(OnAir, BothMountsComeBackServingAndTitledAfterEveryServerRestart) {
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("oggenc");
    test::TIcecast ic;
    ic.SourceTimeoutS = 15;
    KX_NEED(ic.Start(), "a private icecast2 server");
    test::TPulseServer pulse; // a sound card: the rows play in real time
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    // Rows of 6 s: with the general category's mix of 2.5 s, a new row (and
    // title) every 3.5 s. Noise, not tones: the encoders then send at their
    // full bit rate as with music (a pure tone takes Vorbis a fifth of it, and
    // its pages come seconds apart).
    constexpr int kRowMs = 6000;
    const QStringList names = {"ka", "kb", "kc", "kd"}; // the rows' titles, in turn
    for (const QString& name : names)
        ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", st.Media + "/" + name + ".wav",
                                        "synth", QString::number(kRowMs / 1000), "pinknoise", "vol", "0.5"})
                      .exitCode,
                  0);
    QByteArray list = "#EXTM3U\n";
    for (int64_t i = 0; i < test::RealTimeMs(900000) / kRowMs; ++i)
        list += (names[int(i % names.size())] + ".wav\n").toUtf8();
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", list));
    QDir().mkpath(st.Data());
    // A failed attempt (the server not up yet) is retried after 1 s.
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", PlayerIni(ic, "      ReconnectMS = 1000\n")));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();

    // The title of the row that began last (empty before the first), read
    // from the day's report (UTF-16, fields split at ';') at once: the rows
    // change every few seconds.
    const auto playing = [&] {
        const QStringList files = QDir(st.Data() + "Report").entryList({"*.csv"}, QDir::Files, QDir::Name);
        if (files.isEmpty()) return QString();
        const QByteArray raw = test::ReadAll(st.Data() + "Report/" + files.last());
        const QStringList lines =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2)
                .split('\n');
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const QStringList f = it->split(';');
            if (f.size() > 3 && f[3].endsWith(".wav")) return f[2];
        }
        return QString();
    };
    const auto diagnosis = [&] {
        return ("mounts: " + QStringList(ic.MountTitles().keys()).join(' ') +
                " titles: " + QStringList(ic.MountTitles().values()).join(", ") + "\nserver log:\n" +
                ic.ErrorLog().split('\n').filter(QRegularExpression("WARN|EROR|ERROR")).join('\n') +
                "\nplayer:\n" + st.Report().mid(st.Report().size() - 8).join('\n'))
            .toStdString();
    };
    ASSERT_TRUE(WaitFor([&] { return !playing().isEmpty(); }, test::RealTimeMs(30000)));

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(QStringLiteral("restart %1").arg(round + 1).toStdString());
        // A row begins; the server goes down at once or up to 2.5 s later.
        const QString before = playing();
        ASSERT_TRUE(WaitFor([&] { return playing() != before; }, test::RealTimeMs(20000)));
        QThread::msleep(unsigned(round % 6) * 500);
        ic.Kill();
        ASSERT_TRUE(ic.Start()) << ic.ErrorLog().toStdString();

        const auto answered = Clock::now();
        const auto msSince = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - answered).count();
        };
        // A listener of each mount from the moment it is there: ffmpeg
        // decoding it (read as it comes: the timestamps of a chained Ogg
        // stream make ffmpeg's own count stop early).
        std::map<QString, std::unique_ptr<test::TPipedChild>> listeners;
        QStringList seen; // what the mounts showed meanwhile, for a failure
        const bool titled = WaitFor(
            [&] {
                const auto titles = ic.MountTitles();
                for (const QString& mount : {kMp3, kOgg})
                    if (titles.contains(mount) && !listeners.count(mount))
                        listeners[mount] = std::make_unique<test::TPipedChild>(
                            QStringList{"ffmpeg", "-v", "error", "-nostdin", "-i", ic.Url(mount), "-ac", "1",
                                        "-ar", "8000", "-flush_packets", "1", "-f", "s16le", "-"});
                const QString title = playing();
                const QString now = QStringLiteral("%1 playing, mounts %2 / %3")
                                        .arg(title, titles.value(kMp3, "-"), titles.value(kOgg, "-"));
                if (seen.isEmpty() || !seen.last().endsWith(now))
                    seen << QStringLiteral("%1 ms: %2").arg(msSince()).arg(now);
                return titles.value(kMp3) == title && titles.value(kOgg) == title;
            },
            int(test::RealTimeMs(5000)));
        EXPECT_TRUE(titled) << seen.join('\n').toStdString() << "\n" << diagnosis();

        // Each listener has 1 s of audio within the 5 s (what came meanwhile
        // waits in its pipe), and 6 s in all, more than the server's burst
        // of about 4 s, soon after.
        const auto has = [](int seconds) {
            return [=](const QByteArray& pcm) { return pcm.size() >= seconds * 8000 * 2; };
        };
        const double scale = double(test::RealTimeMs(1000)) / 1000; // ReadUntil scales its time
        for (const QString& mount : {kMp3, kOgg}) {
            SCOPED_TRACE(mount.toStdString());
            ASSERT_TRUE(listeners.count(mount)) << seen.join('\n').toStdString() << "\n" << diagnosis();
            const int64_t left = 5000 - int64_t(double(msSince()) / scale);
            EXPECT_TRUE(listeners[mount]->ReadUntil(has(1), std::max<int64_t>(left, 50)))
                << listeners[mount]->Output().size() << " bytes after " << msSince() << " ms\n"
                << diagnosis();
        }
        for (const QString& mount : {kMp3, kOgg}) {
            SCOPED_TRACE(mount.toStdString());
            test::TPipedChild& listener = *listeners[mount];
            EXPECT_TRUE(listener.ReadUntil(has(6), 20000)) << listener.Output().size() << " bytes\n"
                                                           << diagnosis();
            const QByteArray& pcm = listener.Output();
            int peak = 0;
            const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
            for (qsizetype k = 0; k < pcm.size() / 2; ++k)
                peak = std::max(peak, std::abs(int(samples[k])));
            EXPECT_GT(peak, 4000) << "the noise is at half scale";
            listener.Kill();
        }
        if (HasFailure()) break;
    }
    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0);
}
