#pragma once
// Small helpers for tests: temporary folders, running outside tools.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

namespace kx::test {

struct TToolResult {
    int exitCode = -1;   // -1: could not start or crashed
    QByteArray out;      // standard output
    QByteArray err;      // standard error
};

// Runs a program with arguments (no shell), feeding stdin, waiting up to
// timeoutMs of real time for it to end.
TToolResult RunTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                    int timeoutMs = 120000);

// True when the program is on PATH.
bool HaveTool(const QString& program);

// Reads a whole file; empty when missing.
QByteArray ReadAll(const QString& path);
// Writes a whole file; false on failure.
bool WriteAll(const QString& path, const QByteArray& bytes);

} // namespace kx::test

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
