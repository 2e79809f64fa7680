/*
 * Gathers log lines in a queue and appends them to a file from one background thread. Add only
 * moves a line into the queue under the lock; Execute takes the whole queue at once, encodes it
 * and hands it to WriteBatch, and CheckSize follows each successful write. Bytes that could not be
 * written wait in FPending, which only the writer thread touches, and go out ahead of newer lines.
 * TLog owns the writer, starts it on construction and ends it on Close.
 */
#include "toolkit/kx_log.h"
#include "toolkit/kx_safefile.h"

#include "toolkit/kx_clock.h"

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace kx {

namespace {
// Wait before a failed batch is written again when nothing new arrives.
constexpr int kRetryMs = 1000;
} // namespace

// A bound of 0 is raised to 1, as Add would otherwise drop every line.
TLogWriter::TLogWriter(QString fileName, TLogEncoding encoding, int maxSizeMB, size_t maxQueuedLines)
    : TThread("LogWriter"), FFileName(std::move(fileName)), FEncoding(encoding), FMaxSize(maxSizeMB),
      FMaxQueued(maxQueuedLines ? maxQueuedLines : 1) {}

// The thread uses the queue, mutex and file name held here, so it has to end before they are
// destroyed.
TLogWriter::~TLogWriter() { Close(); }

void TLogWriter::Add(QString line) {
    {
        std::lock_guard g(L);
        // A full queue refuses the new line and keeps the older ones. No wake-up is needed here:
        // the lines in the queue have set FSignalled already, and Execute clears that flag only
        // when it takes the queue.
        if (Q.size() >= FMaxQueued) {
            ++FDropped;
            ++FDroppedTotal;
            return;
        }
        Q.push_back(std::move(line));
        FSignalled = true;
    }
    E.notify_one();
}

void TLogWriter::Close() {
    if (!Started()) return;
    Terminate();
    WaitFor();
}

void TLogWriter::TerminatedSet() {
    {
        // Setting the flag under L keeps the wake-up from falling between Execute's test of the
        // flag and its sleep.
        std::lock_guard g(L);
        FSignalled = true;
    }
    E.notify_one();
}

// "player.log" gives "player_prv.log" and "player" gives "player_prv"; a leading dot starts no
// extension, so ".log" gives ".log_prv".
QString TLogWriter::PreviousGenerationName(const QString& fileName) {
    QFileInfo fi(fileName);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString prv = dot > 0 ? name.left(dot) + QStringLiteral("_prv") + name.mid(dot) : name + QStringLiteral("_prv");
    return fi.dir().filePath(prv);
}

QByteArray TLogWriter::Encode(const QString& text) const {
    if (FEncoding == TLogEncoding::Utf8) return text.toUtf8();
    QByteArray out;
    out.resize(text.size() * 2);
    char* p = out.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *p++ = char(u & 0xFF);
        *p++ = char(u >> 8);
    }
    return out;
}

bool TLogWriter::WriteBatch(const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(FFileName);
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    if (InjectedWriteFault(FFileName) != 0) return false;
    FILE* f = std::fopen(path.constData(), "ab");
    if (!f) return false;
    char buffer[4096];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    bool ok = true;
    // Where an append stream stands after opening is left to the implementation, so the end is
    // sought before the size is read.
    std::fseek(f, 0, SEEK_END);
    const long before = std::ftell(f);
    // An empty file gets its byte order mark first, which covers a new log and the fresh file
    // after a rotation.
    if (before == 0) {
        static const char bomUtf8[] = "\xEF\xBB\xBF";
        static const char bomUtf16[] = "\xFF\xFE";
        if (FEncoding == TLogEncoding::Utf8)
            ok = std::fwrite(bomUtf8, 1, 3, f) == 3;
        else
            ok = std::fwrite(bomUtf16, 1, 2, f) == 2;
    }
    if (ok) ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    // Flushing sends the buffered bytes to the file before the cut below, so a late write error
    // still shows up in time.
    if (std::fflush(f) != 0) ok = false;
    // A half-written batch is cut off again, so the retry does not repeat it.
    if (!ok && before >= 0) (void)!ftruncate(fileno(f), before);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

void TLogWriter::CheckSize() {
    if (FMaxSize <= 0) return;
    const qint64 size = QFileInfo(FFileName).size(); // 0 when it cannot be read
    if (size <= qint64(FMaxSize) * 1048576) return;
    const QString previous = PreviousGenerationName(FFileName);
    // QFile::rename does not replace an existing file, so the old generation has to go first.
    QFile::remove(previous);
    QFile::rename(FFileName, previous); // on failure the check repeats after the next batch
}

void TLogWriter::Execute() {
    for (;;) {
        std::deque<QString> lines;
        int64_t dropped = 0;
        {
            std::unique_lock l(L);
            if (!Terminated()) {
                if (FPending.isEmpty())
                    E.wait(l, [this] { return FSignalled; });
                else
                    E.wait_until(l, std::chrono::system_clock::now() + std::chrono::milliseconds(kRetryMs),
                                 [this] { return FSignalled; });
            }
            FSignalled = false;
            lines.swap(Q);
            dropped = FDropped;
            FDropped = 0;
        }
        QString text;
        for (const QString& line : lines) {
            text += line;
            text += QStringLiteral("\r\n");
        }
        // The note follows the lines because the refused ones came after everything that was
        // queued.
        if (dropped > 0)
            text += QStringLiteral("[log writer] %1 line(s) dropped: the queue was full\r\n").arg(dropped);
        if (!text.isEmpty()) FPending += Encode(text);
        if (!FPending.isEmpty()) {
            // A bounded retry buffer: beyond it the oldest failed text goes.
            const qsizetype limit = qsizetype(FMaxQueued) * 256;
            if (FPending.size() > limit) FPending = FPending.right(limit);
            if (WriteBatch(FPending)) {
                FPending.clear();
                CheckSize();
            } else {
                ++FWriteFailures;
            }
        }
        if (Terminated()) {
            std::lock_guard g(L);
            if (Q.empty()) break; // lines added during the last pass get one more
        }
    }
}

// ---------------------------------------------------------------------------

TLog::TLog(const QString& fileName, TLogEncoding encoding, int maxSizeMB, size_t maxQueuedLines)
    : LW(std::make_unique<TLogWriter>(fileName, encoding, maxSizeMB, maxQueuedLines)), FFileName(fileName) {
    LW->Start();
}

TLog::~TLog() { Close(); }

void TLog::Close() {
    if (!LW) return;
    LW->Close();
    LW.reset();
}

void TLog::Log(const QString& text, bool addDateTime) {
    if (!LW) throw std::runtime_error("Log writer not initialized.");
    if (addDateTime)
        LW->Add(QStringLiteral("[%1] %2").arg(NowLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), text));
    else
        LW->Add(text);
}

} // namespace kx
