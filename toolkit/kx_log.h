#pragma once
// TLog: an append-only text log written by a background "LogWriter" thread,
// so that the threads that log never wait for the disk. A log may rotate by
// size into one previous generation ("name_prv.ext").
//
// Log() may be called from any thread. One TLog per file.

#include "toolkit/kx_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kx {

enum class TLogEncoding { Utf8, Utf16LE };

class TLogWriter final : public TThread {
public:
    TLogWriter(QString fileName, TLogEncoding encoding, int maxSizeMB, size_t maxQueuedLines);
    ~TLogWriter() override;

    void Add(QString line);
    // Stops after writing what was queued before.
    void Close();

    // Batches that could not be written (they stay queued and are retried).
    int64_t WriteFailures() const { return FWriteFailures.load(); }
    // Lines thrown away because the queue was full.
    int64_t DroppedLines() const { return FDroppedTotal.load(); }

    // Name of the previous generation: "_prv" between base name and extension.
    static QString PreviousGenerationName(const QString& fileName);

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool WriteBatch(const QByteArray& bytes);
    void CheckSize();
    QByteArray Encode(const QString& text) const;

    const QString FFileName;
    const TLogEncoding FEncoding;
    const int FMaxSize; // MB; 0 or less: no rotation
    const size_t FMaxQueued;

    std::mutex L; // guards Q, FDropped, FSignalled
    std::condition_variable E;
    std::deque<QString> Q;
    int64_t FDropped = 0; // dropped since the last note in the log
    bool FSignalled = false;

    QByteArray FPending; // encoded text of a batch that failed to write
    std::atomic<int64_t> FWriteFailures{0};
    std::atomic<int64_t> FDroppedTotal{0};
};

class TLog {
public:
    // The file is not touched before the first line is written.
    // maxQueuedLines bounds memory when the disk cannot keep up or fails.
    TLog(const QString& fileName, TLogEncoding encoding, int maxSizeMB, size_t maxQueuedLines = 200000);
    // Writes every line queued before, then stops the writer.
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Queues one line; with addDateTime it becomes "[yyyy-mm-dd hh:nn:ss] text"
    // in the local time of this moment. Throws std::runtime_error("Log writer
    // not initialized.") when the writer is gone.
    void Log(const QString& text, bool addDateTime = false);
    // Stops the writer now (as the destructor does); later Log() calls throw.
    void Close();

    const QString& FileName() const { return FFileName; }
    TLogWriter* Writer() const { return LW.get(); }

private:
    std::unique_ptr<TLogWriter> LW;
    QString FFileName;
};

} // namespace kx
