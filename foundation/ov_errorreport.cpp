#include "foundation/ov_errorreport.h"

#include "toolkit/kx_threads.h"

#include <deque>

namespace kx {

namespace {

// Main thread only.
struct TErrorReportState {
    TErrorSink sink;
    std::deque<QString> kept;
    int64_t dropped = 0;
    bool flushing = false; // kept reports are being handed to a new sink
};

TErrorReportState& State() {
    static TErrorReportState state;
    return state;
}

void Deliver(const QString& text) {
    TErrorReportState& s = State();
    if (s.sink && !s.flushing) {
        s.sink(text);
        return;
    }
    if (s.kept.size() >= size_t(kMaxKeptErrorReports)) {
        s.kept.pop_front();
        ++s.dropped;
    }
    s.kept.push_back(text);
}

} // namespace

void ReportError(const QString& text) {
    QString line = text;
    line.remove(u'\r').remove(u'\n');
    QueueInMainThread([line = std::move(line)] { Deliver(line); });
}

void SetErrorSink(TErrorSink sink) {
    TErrorReportState& s = State();
    s.sink = std::move(sink);
    if (!s.sink) return;
    if (s.dropped > 0) {
        s.sink(QStringLiteral("%1 earlier error reports were dropped").arg(s.dropped));
        s.dropped = 0;
    }
    // A report the sink makes while being fed goes behind the kept ones.
    s.flushing = true;
    while (!s.kept.empty() && s.sink) {
        const QString text = std::move(s.kept.front());
        s.kept.pop_front();
        s.sink(text);
    }
    s.flushing = false;
}

} // namespace kx
