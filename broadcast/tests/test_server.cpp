// The built-in server with real encoder programs and curl as listeners:
// admission within the limit, the refusal, the counts, the server log, the
// title in the stream, loopback-only addresses, the buffer sizes, AAC, and
// an encoder program that cannot encode.
#include "broadcast/broadcast_connect.h"
#include "broadcast/tests/broadcast_fixture.h"

#include "platform/system/kx_codepage.h"
#include "tests/support/kx_icecast.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <thread>

namespace bctest {
namespace {

class BuiltInServer : public BroadcastFixture {
protected:
    TRecordingBass Recording;
    void SetUp() override { SetUpModule(&Recording); }
    int ListenersOf(int i) {
        TBroadcastLock l;
        return Out(i).FListeners;
    }
    // Runs curl on a thread of its own while the clock paces the stream.
    kx::test::TToolResult Curl(const QStringList& args, int64_t maxMs = 15000) {
        kx::test::TToolResult r;
        std::atomic<bool> done{false};
        std::thread t([&] {
            r = kx::test::RunTool("curl", args);
            done = true;
            NotifyMainThread();
        });
        Pace([&] { return done.load(); }, maxMs);
        t.join();
        return r;
    }
};

TEST_F(BuiltInServer, ListenersWithinTheLimitTheRefusalTheLogAndTheTitle) {
    const int limited = kx::test::FreePort(), flacPort = kx::test::FreePort(), local = kx::test::FreePort(),
              aacPort = kx::test::FreePort(), aacpPort = kx::test::FreePort();
    AddOutput(QString("[IA]:%1:2").arg(limited));
    AddOutput(QString("[IA]:%1").arg(flacPort), 4).iBitrate = 64;
    AddOutput(QString("[IL]:%1").arg(local));
    AddOutput(QString("[IA]:%1").arg(aacPort), 2);
    TBroadcastOutput& aacp = AddOutput(QString("[IA]:%1").arg(aacpPort), 3);
    aacp.ReconnectMS = 600000;
    StartEnabledEncoders();
    ASSERT_TRUE(Pace([&] { return Running(0) && Running(1) && Running(2) && Running(3); }, 10000));

    // buffer and burst: twice InternalServerBufferSizeMs of audio
    auto server = [&](const QByteArray& port) {
        for (const auto& r : Recording.Copy(Recording.Servers))
            if (r.Port == port) return r;
        ADD_FAILURE() << "no server on " << port.toStdString();
        return TRecordingBass::TServer{};
    };
    const auto mp3 = server(QByteArray::number(limited)), flac = server(QByteArray::number(flacPort));
    EXPECT_EQ(mp3.Buffer, 65536u);
    EXPECT_EQ(mp3.Burst, 65536u);
    EXPECT_EQ(mp3.Flags, DWORD(BASS_ENCODE_SERVER_META));
    EXPECT_EQ(flac.Buffer, 716800u); // FLAC, whatever its bit rate
    EXPECT_EQ(flac.Burst, 716800u);
    server("127.0.0.1:" + QByteArray::number(local));

    // an encoder that cannot encode (no libfdk_aac here) ends and restarts later
    ASSERT_TRUE(Pace(
        [&] {
            return Log.Count("Encoder closed (output 5) - possibly unsupported format. Restarting...") == 1 &&
                   ReconnectTimerDelay(aacp.ID) == 600000;
        },
        10000))
        << Log.Lines().join('\n').toStdString();

    const QString title = QString::fromUtf8("Artist \xC3\xB6 \xE2\x80\x93 Song");
    SetBroadcastTitle(title, nullptr);
    ASSERT_TRUE(Pace([&] { return Recording.Copy(Recording.Titles).size() == 4; }, 5000));

    // two listeners, then a third one too many
    const QString url = QString("http://127.0.0.1:%1/").arg(limited);
    const QString a = Data.filePath("a.mp3"), b = Data.filePath("b.mp3"), hdr = Data.filePath("h.txt");
    std::atomic<int> listening{0};
    std::vector<std::thread> listeners;
    for (const QString& file : {a, b})
        listeners.emplace_back([&, file] {
            kx::test::RunTool("curl", {"-s", "--max-time", "4", "-o", file, url});
            ++listening;
            NotifyMainThread();
        });
    ASSERT_TRUE(Pace([&] { return ListenersOf(0) == 2; }, 5000));
    const auto refused = Curl({"-s", "--max-time", "3", "-D", hdr, "-o", "/dev/null", url});
    EXPECT_TRUE(kx::test::ReadAll(hdr).startsWith("HTTP/1.0 403 Server Full\r\n"))
        << kx::test::ReadAll(hdr).toStdString();
    EXPECT_EQ(ListenersOf(0), 2);
    Pace([&] { return listening == 2; }, 10000);
    for (auto& t : listeners)
        t.join();
    EXPECT_EQ(Probe(a), "mp3,44100,2");
    EXPECT_EQ(Probe(b), "mp3,44100,2");
    ASSERT_TRUE(Pace([&] { return ListenersOf(0) == 0; }, 5000));
    {
        TBroadcastLock l;
        EXPECT_EQ(Out(0).FPeakListeners, 2);
    }

    // the server's log
    const QStringList lines = QString::fromUtf8(kx::test::ReadAll(Data.filePath("Log/internalserver.txt")))
                                  .split('\n', Qt::SkipEmptyParts);
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t");
    int conn = 0, dcon = 0, full = 0;
    for (const QString& line : lines) {
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        conn += line.contains("\tCONN\t127.0.0.1:") ? 1 : 0;
        dcon += line.contains("\tDCON\t127.0.0.1:") ? 1 : 0;
        full += line.endsWith("\tERROR Unable to connect: listener limit reached") ? 1 : 0;
    }
    EXPECT_EQ(conn, 3);
    EXPECT_EQ(dcon, 2);
    EXPECT_EQ(full, 1);

    // "[IL]": loopback only; a listener that asks gets the title in the stream
    const QString body = Data.filePath("meta.bin");
    Curl({"-s", "--max-time", "3", "-H", "Icy-MetaData: 1", "-D", hdr, "-o", body,
          QString("http://127.0.0.1:%1/").arg(local)});
    const QByteArray headers = kx::test::ReadAll(hdr);
    EXPECT_TRUE(headers.contains("icy-metaint: 16000")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("Content-Type: audio/mpeg"));
    EXPECT_TRUE(kx::test::ReadAll(body).contains("StreamTitle='" + sys::UnicodeToAnsi(title) + "';"));
    const auto elsewhere =
        Curl({"-s", "--max-time", "2", "-o", "/dev/null", QString("http://127.0.0.2:%1/").arg(local)});
    EXPECT_EQ(elsewhere.exitCode, 7); // could not connect

    // AAC plays from the built-in server
    const QString aac = Data.filePath("x.aac");
    Curl({"-s", "--max-time", "3", "-D", hdr, "-o", aac, QString("http://127.0.0.1:%1/").arg(aacPort)});
    EXPECT_TRUE(kx::test::ReadAll(hdr).contains("Content-Type: audio/aacp"));
    EXPECT_EQ(Probe(aac), "aac,44100,2");
}

// The listeners' limit of one output: the cap on every built-in server and
// the address's own limit, the smaller of the two; a listener over it is
// refused with "403 Server Full", left out of the count, and named in both
// logs. The procedure is the one the server calls, called here directly.
TEST_F(BuiltInServer, TheSmallerOfTheCapAndTheAddressLimitApplies) {
    struct TCase {
        const char* limit; // the address's third field; null: none
        int cap;
        int admitted; // before the first refusal; -1: no limit
    };
    static const TCase cases[] = {
        {nullptr, 2, 2}, {"1", 3, 1}, {"5", 2, 2},      {"0", 2, 2},       {"2", 0, 2},  {"2", -1, 2},
        {"x", 3, 3},     {"3", 3, 3}, {nullptr, 0, -1}, {nullptr, -5, -1}, {"0", 0, -1},
    };
    constexpr HENCODE kHandle = 0xE7654321u; // no real encoder: only compared
    TBroadcastOutput& o = AddOutput("");
    o.bEnabled = false;
    const QString serverLog = Data.filePath("Log/internalserver.txt");
    for (const TCase& c : cases) {
        const QString address = QString("[IA]:8000") + (c.limit ? QString(":") + c.limit : QString());
        SCOPED_TRACE(QString("%1 with a cap of %2").arg(address).arg(c.cap).toStdString());
        Settings.InternalServerMaxListeners = c.cap;
        {
            TBroadcastLock l;
            o.sServer = address;
            o.hEncoder = kHandle;
            o.SetListeners(0);
            o.SetPeakListeners(0);
        }
        Log.Clear();
        QFile::remove(serverLog);
        const int tries = c.admitted < 0 ? 20 : c.admitted + 2;
        int admitted = 0;
        for (int i = 0; i < tries; ++i) {
            const std::string client = "192.0.2.7:" + std::to_string(40000 + i);
            char headers[1024] = "GET / HTTP/1.0\r\n\r\n";
            const BOOL ok = InternalServerClientProc(kHandle, TRUE, client.c_str(), headers, nullptr);
            if (ok) {
                ++admitted;
                EXPECT_STREQ(headers, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            } else {
                EXPECT_STREQ(headers, "HTTP/1.0 403 Server Full\r\n\r\n");
                EXPECT_EQ(Log.Count(QString("Built-in server (output 1): listener %1 refused, %2 listeners "
                                            "is the limit")
                                        .arg(QString::fromStdString(client))
                                        .arg(c.admitted)),
                          1)
                    << Log.Lines().join('\n').toStdString();
            }
        }
        EXPECT_EQ(admitted, c.admitted < 0 ? tries : c.admitted);
        EXPECT_EQ(ListenersOf(0), admitted) << "a refused listener is not counted";
        const int refused = tries - admitted;
        EXPECT_EQ(Log.Lines().size(), refused);
        EXPECT_EQ(kx::test::ReadAll(serverLog).count("\tERROR Unable to connect: listener limit reached\n"),
                  refused);
        if (refused > 0) {
            // One leaves: one more comes in, and the next is refused again.
            EXPECT_TRUE(InternalServerClientProc(kHandle, FALSE, "192.0.2.7:40000", nullptr, nullptr));
            EXPECT_TRUE(InternalServerClientProc(kHandle, TRUE, "192.0.2.8:1", nullptr, nullptr));
            EXPECT_FALSE(InternalServerClientProc(kHandle, TRUE, "192.0.2.8:2", nullptr, nullptr));
            EXPECT_EQ(ListenersOf(0), admitted);
        }
        TBroadcastLock l;
        EXPECT_EQ(o.FPeakListeners, admitted);
    }
    TBroadcastLock l;
    o.hEncoder = 0;
    o.SetListeners(0);
}

// The cap with real listeners: with a cap of 2, an address without a limit
// serves two curl listeners a valid MP3 stream and refuses the third; an
// address limit of 1 under the same cap refuses the second.
TEST_F(BuiltInServer, TheCapOnListenersRefusesTheOneTooMany) {
    Settings.InternalServerMaxListeners = 2;
    const int capped = kx::test::FreePort(), limited = kx::test::FreePort();
    AddOutput(QString("[IA]:%1").arg(capped));
    AddOutput(QString("[IA]:%1:1").arg(limited));
    StartEnabledEncoders();
    ASSERT_TRUE(Pace([&] { return Running(0) && Running(1); }, 10000));

    const QString cappedUrl = QString("http://127.0.0.1:%1/").arg(capped),
                  limitedUrl = QString("http://127.0.0.1:%1/").arg(limited);
    const QString a = Data.filePath("a.mp3"), b = Data.filePath("b.mp3"), c = Data.filePath("c.mp3");
    std::atomic<int> listening{0};
    std::vector<std::thread> listeners;
    for (const auto& [file, url] : {std::pair{a, cappedUrl}, {b, cappedUrl}, {c, limitedUrl}})
        listeners.emplace_back([&, file, url] {
            kx::test::RunTool("curl", {"-s", "--max-time", "4", "-o", file, url});
            ++listening;
            NotifyMainThread();
        });
    ASSERT_TRUE(Pace([&] { return ListenersOf(0) == 2 && ListenersOf(1) == 1; }, 5000));
    for (const QString& url : {cappedUrl, limitedUrl}) {
        SCOPED_TRACE(url.toStdString());
        const QString hdr = Data.filePath("refused.txt");
        Curl({"-s", "--max-time", "3", "-D", hdr, "-o", "/dev/null", url});
        EXPECT_TRUE(kx::test::ReadAll(hdr).startsWith("HTTP/1.0 403 Server Full\r\n"))
            << kx::test::ReadAll(hdr).toStdString();
    }
    EXPECT_EQ(ListenersOf(0), 2);
    EXPECT_EQ(ListenersOf(1), 1);
    Pace([&] { return listening == 3; }, 10000);
    for (auto& t : listeners)
        t.join();
    for (const QString& file : {a, b, c})
        EXPECT_EQ(Probe(file), "mp3,44100,2") << file.toStdString();
    ASSERT_TRUE(Pace([&] { return ListenersOf(0) == 0 && ListenersOf(1) == 0; }, 5000));

    // both refusals in the event log, with the limit that applied
    const QRegularExpression refusal("^Built-in server \\(output (\\d)\\): listener 127\\.0\\.0\\.1:\\d+ "
                                     "refused, (\\d) listeners is the limit$");
    QStringList refusals;
    for (const QString& line : Log.Lines())
        if (const auto m = refusal.match(line); m.hasMatch()) refusals << m.captured(1) + "/" + m.captured(2);
    refusals.sort();
    EXPECT_EQ(refusals, QStringList({"1/2", "2/1"})) << Log.Lines().join('\n').toStdString();
    // and in the server's log
    const QByteArray serverLog = kx::test::ReadAll(Data.filePath("Log/internalserver.txt"));
    EXPECT_EQ(serverLog.count("\tERROR Unable to connect: listener limit reached\n"), 2)
        << serverLog.toStdString();
    EXPECT_EQ(serverLog.count("\tCONN\t127.0.0.1:"), 5);
    EXPECT_EQ(serverLog.count("\tDCON\t127.0.0.1:"), 3);
}

} // namespace
} // namespace bctest
