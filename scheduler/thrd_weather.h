#pragma once
// The weather lookup: TWeatherThread ("WeatherUpdate") fetches the daily
// forecast and the current weather of a city from the weather service over
// HTTP (libcurl) and stores each answer, atomically, as the weather file
// that the weather macros read. Only a complete, well-formed XML answer
// replaces a file; anything else (an error status, an empty, HTML,
// truncated or oversized answer, a silent or too slow server) is reported
// as "Weather update error: …" through ReportError and leaves the file as it
// was. Terminate() aborts a lookup at once.
// The thread runs once; its owner (the scheduler engine) frees it.

#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace kx {

// The city of a "weather " command as the service gets it: the text after
// "weather ", trimmed, double blanks (one pass) and ", " collapsed, UTF-8,
// URL-encoded.
QByteArray WeatherCityQuery(const QString& command);

// Checks an answer: well-formed XML with a root element that is not an HTML
// page. Empty when good, else why not.
QString CheckWeatherAnswer(const QByteArray& body);

class TWeatherThread final : public TThread {
public:
    // onSuccess runs on the main thread after both files were written.
    TWeatherThread(QString command, TWeatherService service, TWeatherLimits limits,
                   std::function<void()> onSuccess);

protected:
    void Execute() override;

private:
    // The answer's body; throws std::runtime_error with the reason.
    QByteArray Fetch(const QByteArray& url);

    QString FCommand;
    TWeatherService FService;
    TWeatherLimits FLimits;
    std::function<void()> FOnSuccess;
};

} // namespace kx
