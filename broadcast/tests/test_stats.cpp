// Listener statistics collection against real servers: an icecast2 with a
// real MP3 encoder casting to it and curl listeners (the own mount through
// the caster, the statistics-server forms, a wrong password), a small
// SHOUTcast stand-in in Python (the request exactly, peaks, a malformed
// answer), a server that never answers (time-out, a stop within the wait),
// and on the virtual clock the write-back rules (another output object at
// the index, one history sample a minute, disabled outputs).
#include "broadcast/broadcast_stats.h"
#include "broadcast/tests/broadcast_fixture.h"

#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pyserver.h"
#include "toolkit/kx_clock.h"

#include <QtCore/QFile>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace bctest {
namespace {

using kx::test::THelperProgram;

// The totals are process-wide: every test starts from zero.
struct TTotalsReset {
    TTotalsReset() {
        SetTotalListeners(0);
        SetPeakListeners(0);
    }
};

int Listeners(TPlayerIni& s, int i) {
    TBroadcastLock l;
    return s.BOutputs->GetItem(i).FListeners;
}
int Peak(TPlayerIni& s, int i) {
    TBroadcastLock l;
    return s.BOutputs->GetItem(i).FPeakListeners;
}
QString Error(TPlayerIni& s, int i) {
    TBroadcastLock l;
    return s.BOutputs->GetItem(i).StatsError;
}

// ---------------------------------------------------------------- icecast2

class StatsIcecast : public BroadcastFixture {
protected:
    TRecordingBass Recording;
    kx::test::TIcecast Ice;
    TTotalsReset Reset;
    std::vector<std::unique_ptr<THelperProgram>> Clients;
    void SetUp() override {
        SetUpModule(&Recording);
        Ice.SourceTimeoutS = 15;
    }
    // A listener that comes before the mount is listed gets 404 and leaves:
    // the source is counted as running once connected, the mount shows a
    // moment later, when its first data has arrived.
    void Listen(const QString& mount, int n) {
        ASSERT_TRUE(Pace([&] { return Ice.Mounts().contains(mount); }, 15000));
        for (int i = 0; i < n; ++i)
            Clients.push_back(THelperProgram::Start({"curl", "-s", "-o", "/dev/null", Ice.Url(mount)}));
    }
    // For a failure's message: what the server counts and which listeners ended.
    QString ListenerState() {
        int ended = 0;
        for (auto& c : Clients)
            if (c->Wait(0)) ++ended;
        const auto mounts = Ice.Mounts();
        return QString("server counts %1 listeners on /live, %2 on /quiet; %3 of %4 listeners ended")
            .arg(mounts.value("/live").value("listeners").toInt())
            .arg(mounts.value("/quiet").value("listeners").toInt())
            .arg(ended)
            .arg(Clients.size());
    }
    void Leave() {
        for (auto& c : Clients)
            c->Signal(SIGKILL);
        for (auto& c : Clients)
            c->Wait(5000);
        Clients.clear();
    }
    TBroadcastOutput& StatsServer(const QString& address, const QString& mount, const QString& password) {
        TBroadcastOutput& o = Settings.BOutputs->Add();
        o.bEnabled = true;
        o.bUseRelay = true;
        o.iRelayType = 1;
        o.sRelayAddress = address;
        o.sRelayMount = mount;
        o.sAdminPassword = password;
        return o;
    }
};

// Two own mounts on one server, 3 listeners on /live and 1 on /quiet: each
// own output counts its mount's listeners (not the server's 4), every
// statistics-server form reads what it names, and the total counts each
// mount once however many outputs read it.
TEST_F(StatsIcecast, OwnMountsAndEveryStatisticsServerFormReadTheirListenersAndKeepThePeak) {
    ASSERT_TRUE(Ice.Start()) << Ice.ErrorLog().toStdString();
    for (const char* mount : {"/live", "/quiet"})
        AddOutput(QString("127.0.0.1:%1%2").arg(Ice.Port).arg(mount)).sPassword = Ice.SourcePass;
    StartEnabledEncoders();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(Pace([&] { return Running(i); }, 15000))
            << ConnectErrorOf(i).toStdString() << "\n"
            << Ice.ErrorLog().toStdString();
    const QString host = QString("127.0.0.1:%1").arg(Ice.Port);
    struct TForm {
        QString address, mount, password;
        int listeners;
    };
    const TForm forms[] = {
        {host, "/live", "admin:" + Ice.AdminPass, 3},   // admin statistics, the mount's count
        {host, "", "admin:" + Ice.AdminPass, 4},        // admin statistics, the server's count
        {"http://" + host, "/live", Ice.SourcePass, 3}, // the mount's client list as "source"
        {host, "/live", "admin:not-the-Secret-3", 0},   // refused
    };
    for (const TForm& f : forms)
        StatsServer(f.address, f.mount, f.password);
    const auto expected = [&](int i) { return i < 2 ? (i == 0 ? 3 : 1) : forms[i - 2].listeners; };

    TStatsReaderThrd reader(Settings);
    Listen("/live", 3);
    Listen("/quiet", 1);
    ASSERT_TRUE(Pace(
        [&] {
            reader.PassAndPublish();
            return Listeners(Settings, 0) == 3 && Listeners(Settings, 1) == 1 && Listeners(Settings, 3) == 4;
        },
        15000))
        << Error(Settings, 0).toStdString() << " " << ListenerState().toStdString();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Listeners(Settings, i), expected(i)) << Error(Settings, i).toStdString();
        EXPECT_EQ(Peak(Settings, i), expected(i));
        if (i < 5) {
            EXPECT_EQ(Error(Settings, i), "");
        }
    }
    // /live, /quiet and the server's whole count, each once
    EXPECT_EQ(GetTotalListeners(), 3 + 1 + 4);
    EXPECT_EQ(GetPeakListeners(), 8);
    // the refusal is shown, never the password
    EXPECT_TRUE(Error(Settings, 5).contains("401")) << Error(Settings, 5).toStdString();
    EXPECT_FALSE(Error(Settings, 5).contains("not-the-Secret")) << Error(Settings, 5).toStdString();

    Leave();
    ASSERT_TRUE(Pace(
        [&] {
            reader.PassAndPublish();
            return GetTotalListeners() == 0;
        },
        15000));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Listeners(Settings, i), 0);
        EXPECT_EQ(Peak(Settings, i), expected(i));
    }
    EXPECT_EQ(GetPeakListeners(), 8);
}

// ---------------------------------------------------------------- SHOUTcast stand-in

// Serves the file "answer" of its folder to every request and appends each
// request line's target to "requests".
const char* const kShoutcastScript = R"PY(
import http.server, sys, os
folder = sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, "requests"), "a") as f:
            f.write(self.path + "\n")
        body = open(os.path.join(folder, "answer"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
)PY";

class StatsShoutcast : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    kx::test::TPyServer Server;
    int Port = kx::test::FreePort();
    TPlayerIni Settings;
    TTotalsReset Reset;
    void SetUp() override {
        Answer(4, 9);
        KX_NEED(Server.Start(kShoutcastScript, {QString::number(Port), Dir.path()},
                             QString("http://127.0.0.1:%1/probe").arg(Port)),
                "python3 serving HTTP");
        Settings.bEnableBroadcast = true;
        QFile::remove(Dir.filePath("requests"));
    }
    void Answer(const QByteArray& body) {
        QFile f(Dir.filePath("answer"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
    void Answer(int current, int peak) {
        Answer(QString("<?xml version=\"1.0\" standalone=\"yes\"?><SHOUTCASTSERVER><CURRENTLISTENERS>%1"
                       "</CURRENTLISTENERS><PEAKLISTENERS>%2</PEAKLISTENERS><MAXLISTENERS>100</MAXLISTENERS>"
                       "</SHOUTCASTSERVER>")
                   .arg(current)
                   .arg(peak)
                   .toUtf8());
    }
    QStringList Requests() {
        QFile f(Dir.filePath("requests"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    TBroadcastOutput& Add(const QString& server, const QString& password) {
        TBroadcastOutput& o = Settings.BOutputs->Add();
        o.bEnabled = true;
        o.sServer = server;
        o.sPassword = password;
        return o;
    }
};

TEST_F(StatsShoutcast, TheRequestIsExactlyTheServersViewxmlPage) {
    const QString host = QString("127.0.0.1:%1").arg(Port);
    Add("http://" + host, "p&ss w\u00f6rd");
    Add(host + ",2", "pw");
    TBroadcastOutput& relay = Add("", "unused");
    relay.bUseRelay = true;
    relay.iRelayType = 0;
    relay.sRelayAddress = host;
    relay.sRelayMount = "3";
    relay.sAdminPassword = "adm";
    // stream 1 again, through a statistics server: counted once
    TBroadcastOutput& again = Add("", "unused");
    again.bUseRelay = true;
    again.iRelayType = 0;
    again.sRelayAddress = host;
    again.sAdminPassword = "adm";
    TStatsReaderThrd reader(Settings);
    EXPECT_EQ(reader.Pass(), 12);
    EXPECT_EQ(Requests(), (QStringList{"/admin.cgi?pass=p%26ss+w%F6rd&mode=viewxml&page=1&sid=1",
                                       "/admin.cgi?pass=pw&mode=viewxml&page=1&sid=2",
                                       "/admin.cgi?pass=adm&mode=viewxml&page=1&sid=3",
                                       "/admin.cgi?pass=adm&mode=viewxml&page=1&sid=1"}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Listeners(Settings, i), 4);
        EXPECT_EQ(Error(Settings, i), "") << Error(Settings, i).toStdString();
    }
}

TEST_F(StatsShoutcast, TheServersPeakRaisesTheStoredPeakAndABadAnswerReadsZero) {
    TBroadcastOutput& o = Add(QString("127.0.0.1:%1").arg(Port), "pw");
    o.SetPeakListeners(5);
    TStatsReaderThrd reader(Settings);
    reader.Pass();
    EXPECT_EQ(Listeners(Settings, 0), 4);
    EXPECT_EQ(Peak(Settings, 0), 9); // above the stored 5 though the count is 4

    Answer(2, 3); // the server's peak is below the stored one: kept
    reader.Pass();
    EXPECT_EQ(Listeners(Settings, 0), 2);
    EXPECT_EQ(Peak(Settings, 0), 9);

    const QByteArray bad[] = {
        "<html><body>Service Unavailable",
        "<SHOUTCASTSERVER><CURRENTLISTENERS>many</CURRENTLISTENERS></SHOUTCASTSERVER>",
        // an internal subset is refused outright
        "<!DOCTYPE s [<!ENTITY n \"7\">]><SHOUTCASTSERVER><CURRENTLISTENERS>&n;</CURRENTLISTENERS>"
        "<PEAKLISTENERS>77</PEAKLISTENERS></SHOUTCASTSERVER>",
    };
    for (const QByteArray& body : bad) {
        SCOPED_TRACE(body.toStdString());
        Answer(6, 6);
        reader.Pass();
        ASSERT_EQ(Listeners(Settings, 0), 6);
        Answer(body);
        reader.Pass();
        EXPECT_EQ(Listeners(Settings, 0), 0);
        EXPECT_EQ(Peak(Settings, 0), 9);
    }
}

// A server that takes connections and never answers.
class TSilentServer {
public:
    int Port = 0;
    std::atomic<int> Accepted{0};
    TSilentServer() {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        ::listen(FSocket, 8);
        FThread = std::thread([this] {
            for (;;) {
                const int c = ::accept(FSocket, nullptr, nullptr);
                if (c < 0) return;
                FClients.push_back(c);
                ++Accepted;
            }
        });
    }
    ~TSilentServer() {
        ::shutdown(FSocket, SHUT_RDWR);
        ::close(FSocket);
        FThread.join();
        for (int c : FClients)
            ::close(c);
    }

private:
    int FSocket = -1;
    std::thread FThread;
    std::vector<int> FClients;
};

TEST_F(StatsShoutcast, AServerThatNeverAnswersTimesOutAndAStopEndsTheThreadAtOnce) {
    TSilentServer silent;
    Add(QString("127.0.0.1:%1").arg(silent.Port), "pw");
    Add(QString("127.0.0.1:%1").arg(Port), "pw");
    const TStatsTimeouts keep = StatsTimeouts();
    StatsTimeouts().RequestMs = 300;
    {
        TStatsReaderThrd reader(Settings);
        EXPECT_EQ(reader.Pass(), 4); // the next output is read after the time-out
        EXPECT_FALSE(Error(Settings, 0).isEmpty());
        EXPECT_EQ(Listeners(Settings, 1), 4);
    }
    StatsTimeouts() = keep; // 15 s: the stop must cut the request short
    StartStatsReader(Settings);
    ASSERT_TRUE(MainThreadWaitFor([&] { return silent.Accepted >= 2; }, kx::test::RealTimeMs(10000)));
    StopStatsReader();
    EXPECT_FALSE(StatsReaderRunning()); // ended within the 250 ms wait, and freed
}

// ---------------------------------------------------------------- write-back rules

class StatsRules : public ::testing::Test {
protected:
    kx::test::TTimeHarness Harness{1000, 1767268800000}; // 2026-01-01 12:00 UTC
    TPlayerIni Settings;
    TTotalsReset Reset;
    void SetUp() override { Settings.bEnableBroadcast = true; }
    // An output served by the built-in server on a port of its own: its
    // count is its own.
    TBroadcastOutput& Internal(int listeners) {
        TBroadcastOutput& o = Settings.BOutputs->Add();
        o.bEnabled = true;
        o.sServer = QString("[IA]:%1").arg(8000 + Settings.BOutputs->Count());
        o.SetListeners(listeners);
        return o;
    }
};

TEST_F(StatsRules, AnotherOutputObjectAtTheIndexDropsTheReadsResult) {
    TBroadcastOutput& o = Settings.BOutputs->Add();
    o.bEnabled = true;
    o.sServer = "127.0.0.1:1"; // refused at once: an error to write back
    TStatsReaderThrd reader(Settings);
    reader.OnAfterRead = [&](int i) {
        TBroadcastLock l;
        Settings.BOutputs->Delete(i);
        TBroadcastOutput& n = Settings.BOutputs->Insert(i);
        n.bEnabled = true;
        n.SetListeners(7);
    };
    EXPECT_EQ(reader.Pass(), 0);
    EXPECT_EQ(Listeners(Settings, 0), 7);
    EXPECT_EQ(Error(Settings, 0), "");
    EXPECT_EQ(Settings.BOutputs->GetItem(0).Q->Count(), 0);

    reader.OnAfterRead = nullptr; // the same object: written
    reader.Pass();
    EXPECT_EQ(Listeners(Settings, 0), 0);
    EXPECT_EQ(Peak(Settings, 0), 0);
    EXPECT_FALSE(Error(Settings, 0).isEmpty());
}

TEST_F(StatsRules, OneHistorySampleAMinuteAndDisabledOutputsCountNothing) {
    Internal(5);
    Internal(2);
    TStatsReaderThrd reader(Settings);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.PassAndPublish());
        Harness.Advance(10000);
    }
    const TListenerHistory& q = *Settings.BOutputs->GetItem(0).Q;
    ASSERT_EQ(q.Count(), 1);
    EXPECT_EQ(q.At(0).L, 5);
    EXPECT_EQ(TimeOf(q.At(0).TS).minute(), 0);
    Harness.Advance(30000); // 12:01
    Settings.BOutputs->GetItem(0).SetListeners(6);
    reader.PassAndPublish();
    ASSERT_EQ(q.Count(), 2);
    EXPECT_EQ(q.At(1).L, 6);
    EXPECT_EQ(TimeOf(q.At(1).TS).minute(), 1);
    EXPECT_EQ(GetTotalListeners(), 8);
    EXPECT_EQ(GetPeakListeners(), 8);

    for (TBroadcastOutput& o : *Settings.BOutputs)
        o.bEnabled = false;
    reader.PassAndPublish();
    EXPECT_EQ(GetTotalListeners(), 0);
    EXPECT_EQ(GetPeakListeners(), 8);
    // broadcasting off counts nothing either
    for (TBroadcastOutput& o : *Settings.BOutputs)
        o.bEnabled = true;
    Settings.bEnableBroadcast = false;
    reader.PassAndPublish();
    EXPECT_EQ(GetTotalListeners(), 0);
}

TEST(StatsXml, ValuesAndMountListeners) {
    const QString stats =
        "<icestats><listeners>9</listeners><source mount=\"/a\"><listeners>4</listeners></source>"
        "<source mount=\"/live\"><genre>x</genre><Listeners>3</Listeners></source></icestats>";
    EXPECT_EQ(ReadMountListeners(stats, "/live"), 3);
    EXPECT_EQ(ReadMountListeners(stats, "/a"), 4);
    EXPECT_EQ(ReadMountListeners(stats, "/LIVE"), 0); // the mount exactly
    EXPECT_EQ(ReadMountListeners(stats, "/none"), 0);
    EXPECT_EQ(ReadXmlValues(stats, {"LISTENERS", "genre", "missing"}), (QStringList{"9", "x", ""}));
}

} // namespace
} // namespace bctest
