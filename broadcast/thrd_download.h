#pragma once
// The playlist command "download": fetches a file from an http, https or
// ftp address, or the newest episode of a podcast feed, into a local file.
// Command form: "download [podcast ]address[ target]" (the target runs to
// the end and may hold blanks). One self-freeing thread per command; the
// result is one event-log line.
//
// The file is written under a temporary name and renamed over the target
// only when the whole download succeeded, so a failure leaves the old file
// whole. The target must lie in the data folder or an allowed media folder
// (the command may come from a playlist file).

#include "toolkit/kx_threads.h"

#include <QtCore/QIODevice>
#include <QtCore/QString>

namespace kx {

// A device that accepts and drops every write; position and size stay 0.
class TNullStream final : public QIODevice {
public:
    TNullStream() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    qint64 size() const override { return 0; }
    qint64 pos() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override { return len; }
};

struct TDownloadCommand {
    bool Podcast = false;
    QString Address, Target; // Target empty: none
};
// The parts of a command text (starting with "download ").
TDownloadCommand ParseDownloadCommand(const QString& command);

class TDownloadThrd final : public TThread {
public:
    explicit TDownloadThrd(QString command);
    ~TDownloadThrd() override;
    // Downloads running now (any thread).
    static int Running();

protected:
    void Execute() override;

private:
    QString InCmd;
};

// Starts a self-freeing download thread for the command.
void StartDownload(const QString& command);

} // namespace kx
