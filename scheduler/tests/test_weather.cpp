// The weather lookup against a Python stand-in of the service on loopback:
// the request paths and the city's encoding, a good answer, every kind of
// bad answer (old files kept, no thread left), the rate limit on the
// monotonic clock, and the abort at shutdown.
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "scheduler/tests/scheduler_fixture.h"
#include "scheduler/thrd_weather.h"
#include "tests/support/kx_sourcepath.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace schedtest {
namespace {

class WeatherTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        ASSERT_TRUE(kx::test::HaveTool("python3"));
        ServerDir = Dir.filePath("server");
        QDir().mkpath(ServerDir);
        Mode("good");
        // Started through the spawn helper: a fork of this threaded process
        // would hide its locks from the thread checker.
        Server = std::make_unique<kx::test::TPipedChild>(QStringList{
            QStringLiteral("python3"), kx::test::SourceFolder(__FILE__) + "/weather_server.py", ServerDir});
        ASSERT_TRUE(Server->Started());
        ASSERT_TRUE(Server->ReadUntil([](const QByteArray& out) { return out.contains('\n'); }, 20000));
        const int port = Server->Output().left(Server->Output().indexOf('\n')).trimmed().toInt();
        ASSERT_GT(port, 0);
        TWeatherService service;
        service.Host = QStringLiteral("127.0.0.1");
        service.Port = port;
        service.Key = QStringLiteral("0123456789abcdef0123456789ABCDEF");
        E->SetWeatherService(service);
        TWeatherLimits limits;
        limits.ReadTimeoutMs = 700;
        limits.TotalMs = 2500;
        limits.MaxBytes = 64 * 1024;
        E->SetWeatherLimits(limits);
        Forecast = GetWeatherFileName(true);
        Current = GetWeatherFileName(false);
        QDir().mkpath(QFileInfo(Current).absolutePath());
        kx::test::WriteAll(Forecast, "old forecast");
        kx::test::WriteAll(Current, "old current");
    }
    void TearDown() override {
        Server.reset(); // killed and waited for
        SchedulerTest::TearDown();
    }
    void Mode(const char* mode) { kx::test::WriteAll(ServerDir + "/mode", mode); }
    // Runs a lookup to its end; the log lines it wrote.
    QStringList Lookup(const QString& command = QStringLiteral("weather Berlin")) {
        const int before = Log.Count();
        H.Advance(31 * 60 * 1000); // past the rate limit
        E->ProcessWeatherCommand(command);
        EXPECT_TRUE(E->WaitForCommandThreads(20000));
        EXPECT_EQ(E->RunningCommandThreads(), 0);
        ProcessMainThreadQueue();
        QStringList lines;
        for (int i = before; i < Log.Count(); ++i)
            lines << std::as_const(*Log._items[i]).SubItems[1];
        return lines;
    }
    QStringList Requests() const {
        return QString::fromUtf8(kx::test::ReadAll(ServerDir + "/requests.log"))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    QString ServerDir, Forecast, Current;
    std::unique_ptr<kx::test::TPipedChild> Server;
};

TEST_F(WeatherTest, AGoodAnswerWritesBothFiles) {
    EXPECT_EQ(WeatherCityQuery(QStringLiteral("weather S\u00e3o Paulo,  BR ")), "S%C3%A3o+Paulo%2CBR");
    EXPECT_EQ(Lookup(QStringLiteral("weather S\u00e3o Paulo,  BR")), QStringList({"Weather data updated."}));
    EXPECT_EQ(Requests(), QStringList({"/data/2.5/forecast/daily?q=S%C3%A3o+Paulo%2CBR&mode=xml&APPID="
                                       "0123456789abcdef0123456789ABCDEF",
                                       "/data/2.5/weather?q=S%C3%A3o+Paulo%2CBR&mode=xml&APPID="
                                       "0123456789abcdef0123456789ABCDEF"}));
    EXPECT_TRUE(kx::test::ReadAll(Forecast).contains("<weatherdata>"));
    EXPECT_TRUE(kx::test::ReadAll(Current).contains("<current>"));
}

TEST_F(WeatherTest, BadAnswersKeepTheOldFiles) {
    for (const char* mode : {"404", "500", "empty", "html", "truncated", "oversized", "silent", "trickle"}) {
        Mode(mode);
        QElapsedTimer t;
        t.start();
        const QStringList lines = Lookup();
        ASSERT_EQ(lines.size(), 1) << mode;
        EXPECT_TRUE(lines[0].startsWith("Weather update error: ")) << mode << ": " << lines[0].toStdString();
        EXPECT_EQ(kx::test::ReadAll(Forecast), "old forecast") << mode;
        EXPECT_EQ(kx::test::ReadAll(Current), "old current") << mode;
        EXPECT_LT(t.elapsed(), kx::test::RealTimeMs(10000))
            << mode << " must end within the shortened limits";
    }
    // The forecast succeeds, the current weather fails: only the forecast is new.
    Mode("fail-current");
    const QStringList lines = Lookup();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "Weather update error: HTTP status 500");
    EXPECT_TRUE(kx::test::ReadAll(Forecast).contains("<weatherdata>"));
    EXPECT_EQ(kx::test::ReadAll(Current), "old current");
}

TEST_F(WeatherTest, RateLimitAndShutdown) {
    EXPECT_EQ(Lookup(), QStringList({"Weather data updated."}));
    H.Advance(10 * 60 * 1000);
    E->ProcessWeatherCommand(QStringLiteral("weather Berlin"));
    EXPECT_EQ(E->RunningCommandThreads(), 0);
    EXPECT_EQ(std::as_const(*Log._items[Log.Count() - 1]).SubItems[1],
              "Weather command skipped because of rate limitation.");
    EXPECT_EQ(std::as_const(*Log._items[Log.Count() - 1]).SubItems[0], "system");
    H.Advance(21 * 60 * 1000); // 31 minutes after the first
    Mode("silent");
    E->SetWeatherLimits(TWeatherLimits{}); // the real 15 s read time-out
    E->ProcessWeatherCommand(QStringLiteral("weather Berlin"));
    EXPECT_EQ(E->RunningCommandThreads(), 1);
    QElapsedTimer t;
    t.start();
    while (Requests().size() < 3 && t.elapsed() < kx::test::RealTimeMs(10000))
        usleep(10000);
    ASSERT_EQ(Requests().size(), 3) << "the lookup reached the silent server";
    t.start();
    E->Shutdown();
    // Well below the 15 s read time-out it would otherwise wait for.
    EXPECT_LT(t.elapsed(), std::min<int64_t>(kx::test::RealTimeMs(5000), 10000))
        << "shutdown aborts the lookup";
    EXPECT_EQ(E->RunningCommandThreads(), 0);
}

// The service comes from the player setting at each lookup: the key an
// operator enters is the one sent next. Unset, the setting holds the
// program's default service.
TEST_F(WeatherTest, TheServiceSettingIsReadAtEachLookup) {
    QString setting;
    E->WeatherServiceSetting = [&] { return setting; };
    const int serverPort = Server->Output().left(Server->Output().indexOf('\n')).trimmed().toInt();
    for (const char* key : {"11111111111111111111111111111111", "feedfacefeedfacefeedfacefeedface"}) {
        setting = QStringLiteral("127.0.0.1:%1/%2").arg(serverPort).arg(QString::fromLatin1(key));
        EXPECT_EQ(Lookup(), QStringList({"Weather data updated."})) << key;
        ASSERT_FALSE(Requests().isEmpty());
        EXPECT_TRUE(Requests().last().endsWith(QStringLiteral("&APPID=") + QString::fromLatin1(key)))
            << Requests().last().toStdString();
    }
    EXPECT_EQ(kx::TPlayerIni().WeatherService(), QString::fromLatin1(kDefaultWeatherService));
}

} // namespace
} // namespace schedtest
