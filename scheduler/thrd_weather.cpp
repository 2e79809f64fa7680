// The weather command and its lookup thread.
#include "scheduler/thrd_weather.h"

#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QXmlStreamReader>

#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

namespace kx {

const char* const kDefaultWeatherService = kDefaultWeatherServiceText;

TWeatherService TWeatherService::Parse(const QString& text) {
    TWeatherService s;
    const QString t = text.trimmed();
    const qsizetype slash = t.indexOf(u'/');
    const QString hostPort = slash < 0 ? t : t.left(slash);
    s.Key = slash < 0 ? QString() : t.mid(slash + 1);
    const qsizetype colon = hostPort.lastIndexOf(u':');
    bool ok = false;
    const int port = colon < 0 ? 0 : hostPort.mid(colon + 1).toInt(&ok);
    s.Host = colon >= 0 && ok ? hostPort.left(colon) : hostPort;
    s.Port = colon >= 0 && ok && port > 0 && port < 65536 ? port : 80;
    return s;
}

QByteArray WeatherCityQuery(const QString& command) {
    QString city = command.mid(8).trimmed();
    city.replace(QStringLiteral("  "), QStringLiteral(" "));
    city.replace(QStringLiteral(", "), QStringLiteral(","));
    return UrlEncode(city.toUtf8());
}

QString CheckWeatherAnswer(const QByteArray& body) {
    if (body.isEmpty()) return QStringLiteral("empty answer");
    QXmlStreamReader xml(body);
    QString root;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && root.isEmpty()) root = xml.name().toString();
    }
    if (xml.hasError())
        return QStringLiteral("the answer is not well-formed XML (%1)").arg(xml.errorString());
    if (root.isEmpty()) return QStringLiteral("the answer holds no XML element");
    if (root.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("the answer is an HTML page");
    return {};
}

void TSchedulerEngine::ProcessWeatherCommand(const QString& command) {
    const int64_t now = GetTicks64();
    if (FLastWeatherTick >= 0 && now - FLastWeatherTick < kWeatherRateLimitMs) {
        Log(QStringLiteral("Weather command skipped because of rate limitation."), lkSystem);
        return;
    }
    FLastWeatherTick = now;
    PurgeCommandThreads();
    TWeatherService service = FWeather;
    if (WeatherServiceSetting) {
        const QString text = WeatherServiceSetting().trimmed();
        service = TWeatherService::Parse(text.isEmpty() ? QString::fromLatin1(kDefaultWeatherService) : text);
    }
    auto t = std::make_unique<TWeatherThread>(command, service, FWeatherLimits, [] {
        UpdateWeatherSummary(false);
        AddLogEntry(QStringLiteral("Weather data updated."), lkScheduler);
    });
    t->Start();
    FCommandThreads.push_back(std::move(t));
}

// ---------------------------------------------------------------- thread

namespace {

void GlobalCurlInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer {
    TWeatherThread* Thread = nullptr;
    const TWeatherLimits* Limits = nullptr;
    std::function<bool()> Terminated;
    QByteArray Body;
    std::chrono::steady_clock::time_point Start, LastData;
    QString Abort; // why the transfer was ended by us
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const size_t n = size * count;
    if (t->Body.size() + qsizetype(n) > t->Limits->MaxBytes) {
        t->Abort = QStringLiteral("the answer is larger than %1 bytes").arg(t->Limits->MaxBytes);
        return 0;
    }
    t->Body.append(data, qsizetype(n));
    t->LastData = std::chrono::steady_clock::now();
    return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    auto ms = [&](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    if (t->Terminated()) {
        t->Abort = QStringLiteral("the lookup was stopped");
        return 1;
    }
    if (ms(now - t->Start) > t->Limits->TotalMs) {
        t->Abort = QStringLiteral("no complete answer within %1 ms").arg(t->Limits->TotalMs);
        return 1;
    }
    if (ms(now - t->LastData) > t->Limits->ReadTimeoutMs) {
        t->Abort = QStringLiteral("Read timed out (%1 ms)").arg(t->Limits->ReadTimeoutMs);
        return 1;
    }
    return 0;
}

} // namespace

TWeatherThread::TWeatherThread(QString command, TWeatherService service, TWeatherLimits limits,
                               std::function<void()> onSuccess)
    : TThread("WeatherUpdate"), FCommand(std::move(command)), FService(std::move(service)), FLimits(limits),
      FOnSuccess(std::move(onSuccess)) {}

QByteArray TWeatherThread::Fetch(const QByteArray& url) {
    GlobalCurlInit();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("the HTTP client could not be created");
    TTransfer t;
    t.Thread = this;
    t.Limits = &FLimits;
    t.Terminated = [this] { return Terminated(); };
    t.Start = t.LastData = std::chrono::steady_clock::now();
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(FLimits.ReadTimeoutMs));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = curl_easy_perform(c);
    if (!t.Abort.isEmpty()) throw std::runtime_error(t.Abort.toStdString());
    if (rc != CURLE_OK)
        throw std::runtime_error(errorBuffer[0] ? std::string(errorBuffer)
                                                : std::string(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw std::runtime_error(QStringLiteral("HTTP status %1").arg(status).toStdString());
    const QString why = CheckWeatherAnswer(t.Body);
    if (!why.isEmpty()) throw std::runtime_error(why.toStdString());
    return t.Body;
}

void TWeatherThread::Execute() {
    const QByteArray query = "q=" + WeatherCityQuery(FCommand) + "&mode=xml&APPID=" + FService.Key.toUtf8();
    const QByteArray base = "http://" + FService.Host.toUtf8() + ':' + QByteArray::number(FService.Port);
    const std::pair<const char*, bool> requests[] = {{"/data/2.5/forecast/daily?", true},
                                                     {"/data/2.5/weather?", false}};
    try {
        for (const auto& [path, forecast] : requests) {
            const QByteArray body = Fetch(base + path + query);
            const QString file = GetWeatherFileName(forecast);
            QDir().mkpath(QFileInfo(file).absolutePath());
            WriteFileAtomic(file, body);
        }
    } catch (const EFileStreamError& e) {
        ReportError(QStringLiteral("Weather update error: ") + e.Message());
        return;
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("Weather update error: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (FOnSuccess) QueueInMainThread(FOnSuccess);
}

} // namespace kx
