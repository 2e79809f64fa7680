#pragma once
// The support services of the player: where the update service, the
// download server and the bug-report service live, the update check (a
// self-freeing worker whose result the main thread keeps) and the download
// of the installer (a worker owned by its dialog).
//
// The addresses come from the environment, empty by default: without them
// the check ends as "n/a" and the bug-report sender fails with an error.
//   ORVALIS_UPDATE_URL     base of the update service ("https://host")
//   ORVALIS_DOWNLOAD_URL   base of the download server
//   ORVALIS_BUGREPORT_URL  base of the bug-report service
//   ORVALIS_SUPPORT_CA     a certificate file trusted for the three
// Every transfer verifies certificates and offers TLS 1.2 or later.

#include "broadcast/ov_net.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kx {

struct TSupportAddresses {
    QString UpdateService, DownloadServer, BugReportService, CaFile;
};
TSupportAddresses SupportAddresses();
// The client settings of the support transfers: user agent
// "Orvalis/player", 15000 ms time-outs, no cookies, certificates verified.
TNetOptions SupportNetOptions();

// The maker's web site and news page (links of the check dialog).
inline constexpr const char* kMakerWebSite = "https://orvalis.example.org/";
inline constexpr const char* kMakerNewsPage = "https://orvalis.example.org/news/";

// ---------------------------------------------------------------- update check

struct TUpdateCheckResult {
    QString InstalledVer, LatestVer, LatestDate;
};
// A copy of the process-wide result. Main thread.
TUpdateCheckResult GetUpdateCheckResult();

// The longest reply of the update service that is read.
inline constexpr int kMaxUpdateReply = 64 * 1024;

// Line 1 and line 2 of a reply; fewer than two lines: "n/a" and "".
void SplitUpdateReply(const QString& reply, QString& latestVer, QString& latestDate);

enum class TCheckOutcome { Failed, Newer, Latest };
TCheckOutcome CheckOutcome(const QString& installedVer, const QString& latestVer);

// Posts the request; the reply text, or false with error set.
bool RequestLatestVersion(const QString& installedVer, QString& reply, QString& error);

// The check on a worker. The callback runs on the main thread when the
// check has ended (and the result has been stored), unless the application
// is closing; with checkFormExists it is dropped when no check dialog is
// open any more. onError (main thread, not silent only) gets the error box
// text "An error occurred: %s".
class TCheckLatestThrd final : public TThread {
public:
    TCheckLatestThrd(bool silent, std::function<void()> terminateCallback, bool checkFormExists,
                     std::function<void(const QString&)> onError = {});
    bool FSilent;
    std::function<void()> FTerminateCallback;
    bool CheckFormExists;

protected:
    void Execute() override;

private:
    void CheckTerminated();
    std::function<void(const QString&)> FOnError;
};

// A silent check whose callback runs on the main thread when it has ended.
void StartUpdateCheck(std::function<void()> callback);

// Whether a check dialog is open (CheckFormExists looks at it). Main thread.
void SetCheckDialogOpen(bool open);
bool CheckDialogOpen();
// Check threads still running (tests wait for them).
int RunningUpdateChecks();

// ---------------------------------------------------------------- download

// <data folder>Temp/orvalis_setup.exe
QString UpdateInstallerFileName();

// Downloads the installer from the download server into
// UpdateInstallerFileName(): written under a temporary name of its own and
// renamed once the transfer succeeded with as many bytes as announced.
// Progress(received, total) and Done(error) run on the main thread as queued
// calls (progress coalesced: one waits at a time); Done's error is empty on
// success. Terminate() cancels the transfer and the partial file goes.
class TUpdateDownloadThrd final : public TThread {
public:
    std::function<void(int64_t received, int64_t total)> Progress;
    std::function<void(const QString& error)> Done;
    QString Url; // empty: the download server's "/orvalis_setup.exe"

protected:
    void Execute() override;

private:
    std::shared_ptr<std::atomic<bool>> FProgressPending = std::make_shared<std::atomic<bool>>(false);
};

} // namespace kx
