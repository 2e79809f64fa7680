#pragma once
// Crash-safe whole-file writes and the ".bak" copy kept beside every settings
// file.
//
// WriteFileAtomic writes a temporary file in the same folder, flushes it to
// disk and renames it over the target, so a reader (or a restart after a
// crash, a full disk or a kill) finds either the old or the new file, never a
// mixture. The ".bak" copy is refreshed only after a save succeeded, so it is
// always the last complete save.
//
// Any thread. Errors that the functions report instead of raising go to the
// process-wide file reporter (SetFileReporter), which the application points
// at its message box or its log; by default they go to qWarning.

#include <functional>
#include <stdexcept>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kx {

// A file could not be read or written; the message says which and why.
class EFileStreamError : public std::runtime_error {
public:
    explicit EFileStreamError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// Replaces the file's content with bytes, atomically. An existing file keeps
// its permission bits (a 0600 file stays 0600); a new one gets 0666 less the
// umask. Throws EFileStreamError; the old file is untouched then.
void WriteFileAtomic(const QString& fileName, const QByteArray& bytes);

// Fault injection for the long station runs that prove every save survives a
// failing disk: the hook is asked before each WriteFileAtomic with the target
// name; a non-zero errno it returns makes that write fail half-way, as a full
// disk would (the old file stays, EFileStreamError is thrown). Only those
// runs set it; returns the previous hook. Any thread.
using TWriteFaultHook = std::function<int(const QString& fileName)>;
TWriteFaultHook SetWriteFaultHook(TWriteFaultHook hook);
// The errno the hook injects into a write of fileName now (0: none); other
// writers of the toolkit (the log writer's appends) ask it too.
int InjectedWriteFault(const QString& fileName);

// Reads a whole file. Throws EFileStreamError when it cannot be opened or read.
QByteArray ReadWholeFile(const QString& fileName);

// True when the file exists and holds at least one byte.
bool FileHasData(const QString& fileName);

inline QString BackupName(const QString& fileName) {
    return fileName + QStringLiteral(".bak");
}

// Copies the file to fileName + ".bak" (atomically), overwriting an older
// copy. On failure reports "Copy failed: %s (%s)" (the .bak name, the error)
// with an empty caption and returns false; nothing is raised.
bool BackupFile(const QString& fileName);

// When the file is missing or empty and fileName + ".bak" exists, copies the
// backup over it. When that copy fails: throws EFileStreamError if
// raiseOnFailure, else reports "Unable to load file %s (%s). Failed to restore
// file from backup. Loading default settings." with the caption "Error".
// Returns true when the file was restored.
bool RestoreFromBackup(const QString& fileName, bool raiseOnFailure);

enum class TFileReportKind {
    Error, // shown to the user (a message box in the application)
    Note,  // written to the log only (e.g. "loaded from backup")
};
using TFileReporter = std::function<void(TFileReportKind kind, const QString& caption, const QString& text)>;

// Installs the reporter (empty: back to qWarning); returns the previous one.
// Called at start-up on the main thread, before workers run. The reporter is
// called on the thread that met the problem: a message box must be queued to
// the main thread, and a worker's report should go to the log only.
TFileReporter SetFileReporter(TFileReporter reporter);
void ReportFileProblem(TFileReportKind kind, const QString& caption, const QString& text);

} // namespace kx
