#pragma once
// Error reports from any thread to the operator's event log.
//
// ReportError may be called on any thread and never blocks: the text is
// handed to the main thread, which gives it to the registered sink (the event
// log of the main window) as an error entry. Reports made while no sink is
// registered (early start-up, late shutdown) are kept, up to a limit, and
// delivered in order once a sink registers. Reports from one thread arrive in
// the order they were made.

#include <QtCore/QString>

#include <functional>

namespace kx {

// Receives one report text (CR and LF already removed). Main thread.
using TErrorSink = std::function<void(const QString& text)>;

void ReportError(const QString& text);

// Registers the sink and delivers the kept reports to it. An empty sink
// unregisters. Main thread only.
void SetErrorSink(TErrorSink sink);

// Reports kept while no sink was registered beyond this many are dropped,
// oldest first, and their number is reported when a sink registers.
constexpr int kMaxKeptErrorReports = 1000;

} // namespace kx
