/*
 * Answers the player's remote-control requests: it checks the password, then runs a command, an
 * action or an uploaded schedule package. TRemoteControl owns the server and a stop flag shared
 * with the dispatcher, and gives the server two entries: HandleAtOnce, which answers without the
 * main thread or declines, and Handle, which does the full work. Handle must run off the main
 * thread, because Hop queues a closure there and waits for it; slow work such as reading tags,
 * files and statistics stays on the request's thread. A stop raises the flag first, so waiting
 * hops throw ERemoteStopping and Handle answers 503.
 */
#include "broadcast/ov_remote.h"

#include "broadcast/ov_net.h"
#include "broadcast/ov_remote_upload.h"
#include "broadcast/ov_stats.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_users.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <condition_variable>
#include <thread>

namespace kx {

// ---------------------------------------------------------------- hop

namespace {

// Shared by the waiting request and the queued closure through a shared_ptr each, because the
// request may give up and leave while the closure is still in the queue. Lock guards the three
// fields below it.
struct THopState {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
    std::exception_ptr Error;
};

} // namespace

// Runs work on the main thread and blocks until it is done; what work throws is thrown again here,
// in the caller. Called on the main thread itself it would wait for a closure that cannot run.
void RemoteMainHop(const std::function<void()>& work, const std::shared_ptr<std::atomic<bool>>& stopping) {
    if (stopping && stopping->load()) throw ERemoteStopping();
    auto state = std::make_shared<THopState>();
    QueueInMainThread([state, work] {
        {
            // Callers pass closures that refer to their local variables. Once the request has
            // given up, those variables are gone, so a closure that starts later must not call
            // work.
            std::lock_guard<std::mutex> l(state->Lock);
            if (state->Abandoned) return; // the request has gone: do nothing
        }
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            // Stored rather than let out into the main thread's queue, where the request could not
            // see it.
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> l(state->Lock);
        // Error is written under the same lock as Finished and before the wake-up, so the waiter
        // that sees Finished also sees the error.
        state->Error = error;
        state->Finished = true;
        state->Done.notify_all();
    });
    std::unique_lock<std::mutex> l(state->Lock);
    // Polls the stop flag: the stopping main thread does not run closures.
    while (!state->Finished) {
        // The wait releases the lock meanwhile, which the closure needs to report its end. A
        // notify ends it early; otherwise the stop flag is looked at about every 20 ms.
        state->Done.wait_for(l, std::chrono::milliseconds(20));
        // Finished is tested first, so a result that arrives together with the stop is still
        // delivered.
        if (!state->Finished && stopping && stopping->load()) {
            state->Abandoned = true;
            throw ERemoteStopping();
        }
    }
    if (state->Error) std::rethrow_exception(state->Error);
}

// ---------------------------------------------------------------- dispatcher

bool RemoteCommandNeedsAdmin(const QString& command) {
    QString cased = command.trimmed();
    return CommandNeedsAdministrator(ClassifyCommand(cased), cased.toLower());
}

namespace {

constexpr int64_t kWrongPasswordPauseMs = 200;
constexpr int64_t kWrongPasswordMaxMs = 5000;

TRemoteHttpAnswer Text(const QString& text, unsigned status = 200) {
    TRemoteHttpAnswer a;
    a.Status = status;
    a.Body = text.toUtf8();
    return a;
}

// Leaves the status at the answer's default; errors that need another status go through Text.
TRemoteHttpAnswer Xml(const QStringList& lines) {
    TRemoteHttpAnswer a;
    a.ContentType = "text/xml; charset=UTF-8";
    a.Body = RemoteXmlBody(lines);
    return a;
}

TRemoteHttpAnswer NotAllowed() { return Text(QStringLiteral("E403: Not allowed"), 403); }

// Rights of the actions that change something; the rest need only the
// password.
// An event's FileName that runs an administrator command.
bool EventNeedsAdmin(const TNameValueList& fields) {
    // The field name is compared without regard to case. An event without a FileName needs no
    // administrator.
    for (const auto& [name, value] : fields)
        if (name.compare(QLatin1String("FileName"), Qt::CaseInsensitive) == 0) return RemoteCommandNeedsAdmin(value);
    return false;
}

// Gives the one right RunAction asks for before it does anything. No value means that the action
// needs none here; "schedule" is among these because RunSchedule asks by request type. Names are
// compared exactly, as in RunAction, so a new action that changes something needs an entry in both
// places.
std::optional<TUACPerm> ActionRight(const QString& action, const TRemoteParams& p) {
    if (action == QLatin1String("inserttrack") || action == QLatin1String("delete") ||
        action == QLatin1String("move"))
        return ucEditPlaylist;
    // The microphone action has two forms: without "on" it reads the state and needs no right,
    // with "on" it switches and needs ucPlayback.
    if (action == QLatin1String("setnexttrack") || action == QLatin1String("toggleshuffle") ||
        action == QLatin1String("setcasttitle") || action == QLatin1String("songrequestclear") ||
        (action == QLatin1String("mic") && p.Has(QStringLiteral("on"))))
        return ucPlayback;
    if (action == QLatin1String("setsettings") || action == QLatin1String("setencoder") ||
        action == QLatin1String("deleteencoder") || action == QLatin1String("setfiletypes") ||
        action == QLatin1String("sethttp"))
        return ucSettings;
    if (action == QLatin1String("writetag")) return ucLibrary;
    return std::nullopt;
}

} // namespace

TRemoteDispatcher::TRemoteDispatcher(IRemotePlayer& player, std::shared_ptr<std::atomic<bool>> stopping)
    : FPlayer(player), FStopping(std::move(stopping)) {}

// Kept as UTF-8 bytes, the form PasswordMatches compares. The lock is needed because requests read
// the password on other threads.
void TRemoteDispatcher::SetPassword(const QString& password) {
    std::lock_guard<std::mutex> l(FLock);
    FPassword = password.toUtf8();
}

bool TRemoteDispatcher::PasswordEmpty() const {
    std::lock_guard<std::mutex> l(FLock);
    return FPassword.isEmpty();
}

// With no password set, a request without "pass" matches, as both texts are empty, while a request
// that sends one does not.
bool TRemoteDispatcher::PasswordMatches(const QByteArray& given) const {
    QByteArray want;
    {
        std::lock_guard<std::mutex> l(FLock);
        // Copied out, so the comparison runs without holding the lock.
        want = FPassword;
    }
    // Constant time in the content: every byte of the longer text is visited.
    const qsizetype n = std::max(want.size(), given.size());
    // The lengths take part because the shorter text is padded with zero bytes below: "ab" against
    // "ab" plus a zero byte would otherwise be equal. Here diff starts at 2 ^ 3 = 1 and can only
    // gain bits.
    unsigned diff = unsigned(want.size() ^ given.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char a = i < want.size() ? uchar(want[i]) : 0;
        const unsigned char b = i < given.size() ? uchar(given[i]) : 0;
        diff |= unsigned(a ^ b);
    }
    return diff == 0;
}

// The pause doubles with each recorded failure: 0 failures give 200 ms, 1 gives 400, 4 give 3200.
// With 5 the loop reaches 6400, which the last line cuts to 5000.
int64_t TRemoteDispatcher::PenaltyMs(const QString& client) const {
    std::lock_guard<std::mutex> l(FLock);
    const auto it = FFailures.find(client);
    const int n = it == FFailures.end() ? 0 : it->second;
    int64_t ms = kWrongPasswordPauseMs;
    for (int i = 0; i < n && ms < kWrongPasswordMaxMs; ++i) ms *= 2;
    return std::min(ms, kWrongPasswordMaxMs);
}

void TRemoteDispatcher::RecordFailure(const QString& client) {
    std::lock_guard<std::mutex> l(FLock);
    // Bounded: a flood of addresses cannot grow the table without end.
    if (FFailures.size() > 4096 && !FFailures.count(client)) FFailures.clear();
    // A client not yet in the table is inserted with a count of 0.
    int& n = FFailures[client];
    // The cap loses nothing, since PenaltyMs reaches its maximum at 5 failures.
    if (n < 16) ++n;
}

// One right password clears the client's whole history, so its next mistake costs the shortest
// pause again.
void TRemoteDispatcher::RecordSuccess(const QString& client) {
    std::lock_guard<std::mutex> l(FLock);
    FFailures.erase(client);
}

void TRemoteDispatcher::Hop(const std::function<void()>& work) { RemoteMainHop(work, FStopping); }

void TRemoteDispatcher::ApplySet(const QString& action, const std::function<void()>& work) {
    try {
        work();
    } catch (const ERemoteStopping&) {
        // Passed on so that Handle answers 503; the handler below would log the stop as an error
        // and let the action answer normally.
        throw;
    } catch (const std::exception& e) {
        // The client gets its normal answer; the operator sees what went
        // wrong in the event log.
        ReportError(QStringLiteral("Remote control, %1: %2").arg(action, QString::fromUtf8(e.what())));
    }
}

// Rights are read on the main thread. During a stop this throws, so a false result means that the
// right is missing, not that the question went unanswered.
bool TRemoteDispatcher::Allowed(int perm) {
    bool ok = false;
    Hop([&] { ok = FPlayer.HasPerm(perm); });
    return ok;
}

// The outer frame of a request: a method other than POST is treated as a GET, and exceptions
// become answers here. The stop has to be caught before the general case to get its own status,
// 503 instead of 500.
TRemoteHttpAnswer TRemoteDispatcher::Handle(const TRemoteHttpRequest& request) {
    try {
        if (request.Method == "POST") return HandleUpload(request);
        return HandleGet(request);
    } catch (const ERemoteStopping& e) {
        return Text(QString::fromUtf8(e.what()), 503);
    } catch (const std::exception& e) {
        return Text(QString::fromUtf8(e.what()), 500);
    }
}

TRemoteHttpAnswer TRemoteDispatcher::HandleGet(const TRemoteHttpRequest& request) {
    const TRemoteParams p = DecodeRemoteQuery(request.Query);
    // Nothing in the query is acted on before this test. The refusal goes out with status 200, so
    // a client has to read the E001 text.
    if (!PasswordMatches(p.Value(QStringLiteral("pass")).toUtf8()))
        return WrongPassword(request.Client, QStringLiteral("E001: Wrong password"), 200);
    RecordSuccess(request.Client);
    const QString cmd = p.Value(QStringLiteral("cmd"));
    // A request that carries both "cmd" and "action" runs the command and ignores the action.
    if (!cmd.isEmpty()) return RunCommand(cmd);
    const QString action = p.Value(QStringLiteral("action"));
    if (!action.isEmpty()) return RunAction(action, p);
    return Text(QStringLiteral("E003: Nothing to do"));
}

// Both values are read on the calling thread: the answer waits for no
// main-thread pass, so panels polling it cost the playout nothing.
TRemoteHttpAnswer TRemoteDispatcher::Status() {
    const QString version = FPlayer.VersionText();
    const int64_t uptime = FPlayer.UptimeMs();
    // The uptime is sent in whole seconds, rounded down: 61999 ms gives 61.
    return Xml({QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Status>"),
                QStringLiteral("<Player version=\"%1\" uptime=\"%2\" />").arg(EscapeXml(version)).arg(uptime / 1000),
                QStringLiteral("</Status>")});
}

// An empty result means that the request needs Handle, which decodes the query and checks the
// password again from the start. What is answered here must therefore not wait for the main
// thread.
std::optional<TRemoteHttpAnswer> TRemoteDispatcher::HandleAtOnce(const TRemoteHttpRequest& request) {
    if (request.Method != "GET") return std::nullopt;
    TRemoteParams p;
    try {
        p = DecodeRemoteQuery(request.Query);
    } catch (const ERemoteDecode&) {
        // Handle decodes the query again and deals with the failure there.
        return std::nullopt;
    }
    // A wrong password: its pause is the server's (the answer is held back).
    if (!PasswordMatches(p.Value(QStringLiteral("pass")).toUtf8()))
        return WrongPassword(request.Client, QStringLiteral("E001: Wrong password"), 200);
    // The test for "cmd" keeps the precedence of HandleGet: a request with a command and
    // action=status must run the command.
    if (!p.Value(QStringLiteral("cmd")).isEmpty() || p.Value(QStringLiteral("action")) != QLatin1String("status"))
        return std::nullopt;
    // Recorded only once the answer is certain to come from here; for a declined request HandleGet
    // does it.
    RecordSuccess(request.Client);
    return Status();
}

// An administrator command passes two gates: a set password with ucAdmin, and then ucPlayback like
// any other command. The order matters little for the result, but each right asked costs one
// main-thread pass.
TRemoteHttpAnswer TRemoteDispatcher::RunCommand(const QString& command) {
    if (RemoteCommandNeedsAdmin(command)) {
        // Never while anyone on the machine may call without a password.
        if (PasswordEmpty() || !Allowed(ucAdmin)) return NotAllowed();
    }
    if (!Allowed(ucPlayback)) return NotAllowed();
    int code = 0;
    Hop([&] { code = FPlayer.ExecRemoteCommand(command); });
    // Code 0 means that the command was not accepted; it is answered as invalid and leaves no
    // report line.
    if (code == 0) return Text(QStringLiteral("E002: Invalid command"));
    // The command is masked before it is written, as it may quote an address with a user name and
    // password.
    Hop([&] { FPlayer.WriteReport(QStringLiteral("Command (API): ") + MaskUrlCredentials(command)); });
    return Text(QStringLiteral("OK"));
}

TRemoteHttpAnswer TRemoteDispatcher::WrongPassword(const QString& client, const QString& text, unsigned status) {
    // Read before the failure is counted, so the first wrong password waits 200 ms and the second
    // 400 ms.
    const int64_t pause = PenaltyMs(client);
    RecordFailure(client);
    TRemoteHttpAnswer a = Text(text, status);
    a.DelayMs = pause; // sent after the pause, without a thread waiting for it
    return a;
}

// The password travels inside the package, so the header has to be read before the sender can be
// checked. Type, right and the upload lock are tested after that, and the data folder is touched
// last.
TRemoteHttpAnswer TRemoteDispatcher::HandleUpload(const TRemoteHttpRequest& request) {
    QFile body(request.UploadFile);
    if (!body.open(QIODevice::ReadOnly)) return Text(QStringLiteral("Cannot read the upload"), 500);
    TRemoteUploadHeader header;
    try {
        header = ReadRemoteUploadHeader(body);
    } catch (const ERemoteUpload& e) {
        return Text(QString::fromUtf8(e.what()), 500);
    }
    if (!PasswordMatches(header.Password.toUtf8()))
        return WrongPassword(request.Client, QStringLiteral("E: Incorrect password"), 400);
    RecordSuccess(request.Client);
    // Type 1 is the one kind of package handled here. The password was right, so this refusal adds
    // no pause.
    if (header.Type != 1) return Text(QStringLiteral("E: Incorrect type"), 400);
    if (!Allowed(ucAds)) return NotAllowed();
    // A second upload is turned away at once instead of queueing. The lock is held until the
    // function returns, so unpacking into the folder and loading the schedule from it are not
    // mixed with another package.
    std::unique_lock<std::mutex> one(FUploadLock, std::try_to_lock);
    if (!one.owns_lock()) return Text(QStringLiteral("Another upload is being processed"), 503);
    QString folder;
    Hop([&] { folder = FPlayer.DataFolderPath(); });
    try {
        // Unpacking runs on the request's thread; the main thread is used only to name the folder
        // and to load the result.
        const QString events = UnpackSpotplannerPackage(body, folder);
        bool ok = false;
        Hop([&] { ok = FPlayer.UpdateSpotplan(events); });
        if (!ok) return Text(QStringLiteral("The advertisement schedule could not be read"), 500);
    } catch (const ERemoteUpload& e) {
        return Text(QString::fromUtf8(e.what()), 500);
    }
    // Success is a default answer without text.
    return {};
}

TRemoteHttpAnswer TRemoteDispatcher::RunAction(const QString& action, const TRemoteParams& p) {
    // The right is asked once, before any branch, so the branches below need not repeat it. Paths,
    // row numbers and schedule rights are still checked where they are used.
    if (const auto right = ActionRight(action, p); right && !Allowed(*right)) return NotAllowed();

    if (action == QLatin1String("status")) return Status();
    if (action == QLatin1String("streamarchivestatus")) {
        bool active = false;
        Hop([&] { active = FPlayer.StreamArchiveActive(); });
        return Text(active ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (action == QLatin1String("synctime")) {
        // The empty closure does nothing itself, but "OK" is sent only after the main thread has
        // come round to run it.
        Hop([] {});
        return Text(QStringLiteral("OK"));
    }
    if (action == QLatin1String("getplaylist2")) {
        // With no "cnt", or 0 or less, the whole list is sent; otherwise a window of at most that
        // many rows around the marked one.
        const int cnt = p.Int(QStringLiteral("cnt"), 0);
        QStringList lines;
        // Count, change stamp and rows are read in one pass, so they describe the same state of
        // the list.
        Hop([&] {
            const int count = FPlayer.RowCount();
            const int c = count - 1;
            lines << QString::fromLatin1(kRemoteXmlHead) +
                         QStringLiteral("\r\n<Playlist COUNT=\"%1\" TS=\"%2\">").arg(count).arg(FPlayer.PlaylistLastChanged());
            int s = 0, e = c;
            if (cnt > 0) {
                const int m = cnt - 1;
                auto limit = [c](int v) { return std::max(0, std::min(v, c)); };
                const int marked = FPlayer.MarkedRow();
                if (marked < 0) {
                    s = 0;
                    e = limit(m);
                } else {
                    // With 100 rows, cnt 10 (m = 9) and row 50 marked, s is 46 and e is 55: ten
                    // rows with the marked one near the middle.
                    s = limit(marked - m / 2);
                    e = limit(s + m);
                    // Near the end the window is moved back to keep its size: with row 98 marked,
                    // s is 94 and e is cut to 99, so s becomes 90. A list shorter than the window
                    // starts at 0.
                    if (e - s < m) s = limit(e - m);
                }
            }
            // The second test matters for an empty list: c is -1 there, but limit still returns 0,
            // so e can be 0 with no row to read.
            for (int i = s; i <= e && i < count; ++i) {
                const TRemoteRow r = FPlayer.Row(i);
                QString type;
                // Row kinds not listed here are sent with an empty ITEMTYPE.
                switch (r.ImageIndex) {
                case 24: type = QStringLiteral("SCHEDULE_NP"); break;
                case 25: type = QStringLiteral("SCHEDULE"); break;
                case 54: type = QStringLiteral("TRACK"); break;
                case 55: type = QStringLiteral("TRACK_PLAYED"); break;
                default: break;
                }
                // The nine texts go in with one arg call, which replaces the markers in a single
                // pass, so a title that contains "%2" stays as it is. The second half has its own
                // numbering and is formatted separately: PLAYLISTINDEX counts from 0, INDEX from
                // 1.
                lines << QStringLiteral("<TRACK STARTTIME=\"%1\" CASTTITLE=\"%2\" DURATION=\"%3\" FILENAME=\"%4\" "
                                        "RATING=\"%5\" PLAYCOUNT=\"%6\" INTRO=\"%7\" OUTRO=\"%8\" BPM=\"%9\" ")
                                 .arg(EscapeXml(r.StartTime), EscapeXml(r.Title), EscapeXml(r.Duration),
                                      EscapeXml(r.FileName), EscapeXml(r.Rating), EscapeXml(r.PlayCount),
                                      EscapeXml(r.Intro), EscapeXml(r.Outro), EscapeXml(r.Bpm)) +
                             QStringLiteral("PLAYLISTINDEX=\"%1\" INDEX=\"%2\" FT_IDX=\"%3\" ITEMTYPE=\"%4\" />")
                                 .arg(i)
                                 .arg(i + 1)
                                 .arg(r.FileType)
                                 .arg(type);
            }
        });
        lines << QStringLiteral("</Playlist>");
        return Xml(lines);
    }
    if (action == QLatin1String("delete")) {
        const int pos = p.Int(QStringLiteral("pos"), -1);
        // Positions count from 1. A missing or impossible position deletes nothing and is still
        // answered "OK".
        if (pos >= 1)
            Hop([&] {
                // Tested in the same pass as the deletion, because the list may change between two
                // passes.
                if (pos - 1 < FPlayer.RowCount()) FPlayer.DeleteRow(pos - 1);
            });
        return Text(QStringLiteral("OK"));
    }
    if (action == QLatin1String("move")) {
        const int a = p.Int(QStringLiteral("pos1"), -1), b = p.Int(QStringLiteral("pos2"), -1);
        if (a >= 1 && b >= 1)
            Hop([&] {
                const int n = FPlayer.RowCount();
                // Both rows must exist at the moment of the move; otherwise the list is left
                // alone.
                if (a - 1 < n && b - 1 < n) FPlayer.MoveRow(a - 1, b - 1);
            });
        return Text(QStringLiteral("OK"));
    }
    if (action == QLatin1String("setnexttrack")) {
        // Without "pos" the first row is meant, unlike "delete" and "move", where a missing
        // position does nothing.
        const int pos = p.Int(QStringLiteral("pos"), 1);
        bool ok = false;
        Hop([&] { ok = pos >= 1 && FPlayer.SetNextTrack(pos - 1); });
        return Text(ok ? QStringLiteral("OK") : QStringLiteral("E004: Invalid position"));
    }
    if (action == QLatin1String("toggleshuffle")) {
        Hop([&] {
            // Reading and switching share one pass, so two toggles arriving together cancel out
            // instead of both setting the same state.
            const bool was = FPlayer.Shuffle();
            FPlayer.SetShuffle(!was, was);
        });
        return {};
    }
    if (action == QLatin1String("mic")) {
        const QString on = p.Value(QStringLiteral("on"));
        if (on.isEmpty()) {
            bool down = false;
            Hop([&] { down = FPlayer.MicOn(); });
            return Text(down ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Only the text "0" switches the microphone off; any other value that is not empty
        // switches it on.
        Hop([&] { FPlayer.SetMic(on != QLatin1String("0")); });
        return Text(QStringLiteral("OK"));
    }
    if (action == QLatin1String("playbackinfo")) {
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Info>")};
        Hop([&] { lines << FPlayer.PlaybackInfoLines(); });
        lines << QStringLiteral("</Info>");
        return Xml(lines);
    }
    if (action == QLatin1String("trackinfo")) {
        // A missing "pos" gives -2, which fails the range test below, so the line stays empty and
        // the answer has no lines.
        const int index = p.Int(QStringLiteral("pos"), -1) - 1;
        QString line;
        // The row count is read on the main thread with the row itself.
        Hop([&] {
            if (index >= 0 && index < FPlayer.RowCount()) line = FPlayer.TrackInfoLine(index);
        });
        if (line.isEmpty()) return Xml({});
        return Xml({QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Info>"), QStringLiteral("<Track>"), line,
                    QStringLiteral("</Track>"), QStringLiteral("</Info>")});
    }
    if (action == QLatin1String("getlastplayed")) {
        const bool published = p.Value(QStringLiteral("filter")) == QLatin1String("1");
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<LastPlayed>")};
        Hop([&] { lines << FPlayer.LastPlayedLines(101, published); });
        lines << QStringLiteral("</LastPlayed>");
        return Xml(lines);
    }
    if (action == QLatin1String("getplaylist")) {
        const int first = p.Int(QStringLiteral("from"), 0) - 1, last = p.Int(QStringLiteral("to"), 0) - 1;
        // "from" counts from 1, and 0 or a missing value becomes -1 and is let through to
        // RowFiles. from=-1 becomes -2 and is refused with that number in the text.
        if (first < -1) return Text(QStringLiteral("List index out of bounds (%1)").arg(first), 500);
        std::vector<std::pair<QString, QString>> rows;
        // File names and durations are copied in one pass; the list may change afterwards without
        // disturbing the loop below.
        Hop([&] { rows = FPlayer.RowFiles(first, last); });
        // Tags are read here, not on the main thread.
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Playlist>")};
        // The row's duration is converted from seconds to milliseconds for FileTrackLine.
        for (const auto& [file, duration] : rows)
            lines << FPlayer.FileTrackLine(file, int64_t(MinSecToSeconds(duration, -1)) * 1000);
        lines << QStringLiteral("</Playlist>");
        return Xml(lines);
    }
    if (action == QLatin1String("inserttrack")) {
        const QString file = p.Value(QStringLiteral("filename"));
        // A refused path is said so, not answered "OK".
        const QString title = p.Value(QStringLiteral("streamingtitle"));
        const int pos = p.Int(QStringLiteral("pos"), -2);
        bool added = false;
        // An empty file name is refused without asking the player.
        Hop([&] { added = !file.isEmpty() && FPlayer.InsertFile(file, title, pos); });
        return Text(added ? QStringLiteral("OK") : QStringLiteral("ENNN: Path not allowed"));
    }
    if (action == QLatin1String("schedule")) return RunSchedule(p);
    if (action == QLatin1String("getsettings")) {
        QString line;
        Hop([&] { line = FPlayer.SettingsLine(); });
        return Xml({QString::fromLatin1(kRemoteXmlHead), QStringLiteral("<Settings>"), line, QStringLiteral("</Settings>")});
    }
    if (action == QLatin1String("setsettings")) {
        ApplySet(action, [&] {
            // Parsed on the request's thread and before the hop: if the data cannot be read, the
            // exception skips the hop and no setting is changed.
            const auto elements = ReadRemoteElements(p.Value(QStringLiteral("data")));
            Hop([&] { FPlayer.SetSettings(elements); });
        });
        return {};
    }
    if (action == QLatin1String("getfiletypes")) {
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<FileTypes>")};
        Hop([&] { lines << FPlayer.FileTypeLines(); });
        lines << QStringLiteral("</FileTypes>");
        return Xml(lines);
    }
    if (action == QLatin1String("setfiletypes")) {
        ApplySet(action, [&] {
            // As with "setsettings", the records must be complete before the main thread applies
            // them.
            const auto records =
                ReadRemoteRecords(p.Value(QStringLiteral("data")), QStringLiteral("FileType"));
            Hop([&] { FPlayer.SetFileTypes(records); });
        });
        return {};
    }
    if (action == QLatin1String("songrequest")) {
        const QString file = p.Value(QStringLiteral("filename")), message = p.Value(QStringLiteral("message"));
        QString refused;
        Hop([&] { refused = FPlayer.AddSongRequest(file, message); });
        // The player's reason is used only as a yes or no; the client gets a fixed text.
        return Text(refused.isEmpty() ? QStringLiteral("OK") : QStringLiteral("ENNN: Path not allowed"));
    }
    if (action == QLatin1String("songrequestclear")) {
        Hop([&] { FPlayer.ClearSongRequests(); });
        return Text(QStringLiteral("OK"));
    }
    if (action == QLatin1String("songrequestlist")) {
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<SongRequest>")};
        Hop([&] { lines << FPlayer.SongRequestLines(); });
        lines << QStringLiteral("</SongRequest>");
        return Xml(lines);
    }
    if (action == QLatin1String("getlog")) {
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Log>")};
        Hop([&] { lines << FPlayer.LogLines(); });
        lines << QStringLiteral("</Log>");
        return Xml(lines);
    }
    if (action == QLatin1String("library")) return ReadLibrary(p.Value(QStringLiteral("filename")));
    if (action == QLatin1String("readtag") || action == QLatin1String("writetag")) {
        const QString fn = p.Value(QStringLiteral("fn"));
        bool allowed = false;
        // Both tag actions share this path check. writetag has had its right checked at the top of
        // the function, while readtag needs only an allowed path.
        Hop([&] { allowed = !fn.isEmpty() && FPlayer.PathAllowed(fn); });
        if (!allowed) return {};
        if (action == QLatin1String("readtag")) {
            // The file is read on the request's thread, so a slow disk does not hold up the main
            // thread.
            const QString line = FPlayer.TagLine(fn, fn);
            return Xml({QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<TagInfo>"), line,
                        QStringLiteral("</TagInfo>")});
        }
        // Has its own handler so that unreadable data or a failed write comes back as "Error: ..."
        // with status 200 instead of the 500 that Handle would send.
        try {
            const auto records = ReadRemoteRecords(p.Value(QStringLiteral("data")), QStringLiteral("File"));
            if (records.empty()) return Text(QStringLiteral("OK"));
            // Only the first record is used, as the request names one file.
            const QString error = FPlayer.WriteTags(fn, records.front());
            return Text(error.isEmpty() ? QStringLiteral("OK") : QStringLiteral("Error: ") + error);
        } catch (const std::exception& e) {
            return Text(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        }
    }
    if (action == QLatin1String("trackartwork") || action == QLatin1String("nexttrackartwork")) {
        QString file;
        Hop([&] { file = FPlayer.ArtworkFile(action == QLatin1String("trackartwork") ? 0 : 1); });
        // No track, or artwork that is not an existing file, gives an empty answer.
        if (file.isEmpty() || !QFileInfo(file).isFile()) return {};
        TRemoteHttpAnswer a;
        // Cleared because the kind of picture is not determined here.
        a.ContentType.clear();
        a.Body = FPlayer.Picture(file);
        return a;
    }
    if (action == QLatin1String("getstats")) return GetStats(p);
    if (action == QLatin1String("getencoder")) {
        const int id = p.Int(QStringLiteral("id"), -1);
        QString line;
        Hop([&] { line = FPlayer.EncoderLine(id); });
        // An unknown id shows as an answer without lines, not as an error text.
        if (line.isEmpty()) return Xml({});
        return Xml({QString::fromLatin1(kRemoteXmlHead), line});
    }
    if (action == QLatin1String("setencoder")) {
        // Unreadable data changes no output; the settings are still saved.
        std::vector<TRemoteRecord> records;
        ApplySet(action, [&] {
            records = ReadRemoteRecords(p.Value(QStringLiteral("data")), QStringLiteral("Encoder"));
        });
        const int id = p.Int(QStringLiteral("id"), -1), limit = p.Int(QStringLiteral("limit"), -1);
        // Starts as true, so if SetEncoder throws, ApplySet reports the error and the client still
        // reads "OK". "Limit reached" is sent only when SetEncoder itself returns false.
        bool ok = true;
        ApplySet(action, [&] { Hop([&] { ok = FPlayer.SetEncoder(id, limit, records); }); });
        return Text(ok ? QStringLiteral("OK") : QStringLiteral("Limit reached"));
    }
    if (action == QLatin1String("deleteencoder")) {
        const int id = p.Int(QStringLiteral("id"), -1);
        Hop([&] { FPlayer.DeleteEncoder(id); });
        return Text(QStringLiteral("OK"));
    }
    if (action == QLatin1String("encoderstatus")) {
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Encoders>")};
        Hop([&] { lines << FPlayer.EncoderStatusLines(); });
        lines << QStringLiteral("</Encoders>");
        return Xml(lines);
    }
    if (action == QLatin1String("gethttp")) {
        QStringList lines{QString::fromLatin1(kRemoteXmlHead), QStringLiteral("<Notify>")};
        Hop([&] { lines << FPlayer.HttpLines(); });
        lines << QStringLiteral("</Notify>");
        return Xml(lines);
    }
    if (action == QLatin1String("sethttp")) {
        ApplySet(action, [&] {
            // An unreadable list throws here and leaves the present requests in place.
            const auto records = ReadRemoteRecords(p.Value(QStringLiteral("data")), QStringLiteral("Http"));
            Hop([&] { FPlayer.SetHttp(records); });
        });
        return {};
    }
    if (action == QLatin1String("setcasttitle")) {
        const QString title = p.Value(QStringLiteral("title"));
        Hop([&] { FPlayer.SetCastTitle(title); });
        return Text(QStringLiteral("OK"));
    }
    // Reached by names that match no branch, a different letter case included, as the comparisons
    // are exact.
    return Text(QStringLiteral("E005: Unknown action"));
}

// Returns the file as it is stored, without parsing it. Every refusal gives the same empty answer,
// whether the name is missing, badly formed or unknown.
TRemoteHttpAnswer TRemoteDispatcher::ReadLibrary(const QString& name) {
    QString folder;
    Hop([&] { folder = FPlayer.LibraryFolder(); });
    if (name.isEmpty() || folder.isEmpty()) return {};
    // Only files of the library folder itself: no other folder, no link out.
    const QDir dir(folder);
    QString chosen;
    // The name with ".xml" added is tried first, so "Rock" finds Rock.xml; the bare name is the
    // second choice for callers that send the extension themselves.
    for (const QString& candidate : {name + QStringLiteral(".xml"), name}) {
        const QString path = dir.filePath(candidate);
        if (QFileInfo(path).isFile()) {
            chosen = path;
            break;
        }
    }
    // The name must be a plain file name: separators and a leading dot are refused before anything
    // is opened.
    if (chosen.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) return {};
    const QString real = QFileInfo(chosen).canonicalFilePath();
    const QString base = QFileInfo(folder).canonicalFilePath();
    // Both paths have their links resolved, so a link inside the folder that points elsewhere has
    // another parent and is refused. An empty canonical path means that the file or folder does
    // not exist.
    if (real.isEmpty() || base.isEmpty() || QFileInfo(real).absolutePath() != base) return {};
    QFile f(real);
    if (!f.open(QIODevice::ReadOnly)) return {};
    TRemoteHttpAnswer a;
    a.ContentType = "text/xml; charset=UTF-8";
    a.Body = f.readAll();
    return a;
}

TRemoteHttpAnswer TRemoteDispatcher::GetStats(const TRemoteParams& p) {
    const bool json = p.Value(QStringLiteral("type")).compare(QLatin1String("JSON"), Qt::CaseInsensitive) == 0;
    // Anything but the exact text "hour" counts by day, a missing value included.
    const TStatsResolution resolution = p.Value(QStringLiteral("resolution")) == QLatin1String("hour") ? srHour : srDay;
    TDateTime from = 0, to = 0;
    if (!TryParseIsoDateTime(p.Value(QStringLiteral("from")), from) ||
        !TryParseIsoDateTime(p.Value(QStringLiteral("to")), to))
        return Xml({QStringLiteral("ERR From or To time period not specified.")});
    if (to - from > 1000) return Xml({QStringLiteral("ERR Time period is too long")});
    QString file;
    Hop([&] { file = FPlayer.StatsFile(); });
    // A read-only connection of its own: a long period does not hold the
    // main thread.
    QString error;
    // Without a statistics file the result is an empty list, not an error.
    const TStatsData rows = file.isEmpty() ? TStatsData() : Tdm_stats::ReadStats(file, Tdm_stats::CreateStatsSQL(resolution, from, to), &error);
    if (!error.isEmpty()) return Xml({QStringLiteral("ERR SQL Exception ") + error});
    QStringList lines{json ? QStringLiteral("{ \"stats\": [")
                           : QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Stats>")};
    for (const TStatsDataItem& r : rows) {
        if (json)
            lines << QStringLiteral("{ \"date\": \"%1\", \"hour\": \"%2\", \"avg\": \"%3\" },").arg(r.Date).arg(r.Hour).arg(r.L);
        else
            lines << QStringLiteral("<i date=\"%1\" hour=\"%2\" avg=\"%3\" />").arg(r.Date).arg(r.Hour).arg(r.L);
    }
    // Each JSON row ends in a comma, and the last one must lose it to keep the array valid. With
    // no rows the only line is the opening one, whose bracket would be cut instead; hence the size
    // test.
    if (json && lines.size() > 1) lines.last().chop(1);
    lines << (json ? QStringLiteral("]}") : QStringLiteral("</Stats>"));
    return Xml(lines);
}

// Handles the scheduler requests by "type". Rights are asked in the branches because they differ:
// listing needs none, running needs ucRunNow, and changing needs ucScheduler.
TRemoteHttpAnswer TRemoteDispatcher::RunSchedule(const TRemoteParams& p) {
    // Lower-cased without the locale: "LIST" is "list" everywhere.
    const QString type = p.Value(QStringLiteral("type")).toLower();
    const QString id = p.Value(QStringLiteral("id"));
    // True when the id has nothing but blanks and control characters. It trims a copy; the player
    // receives the id as it was sent.
    const auto blankId = [&] {
        QString t = id;
        while (!t.isEmpty() && t.front() <= QChar(u' ')) t.remove(0, 1);
        while (!t.isEmpty() && t.back() <= QChar(u' ')) t.chop(1);
        return t.isEmpty();
    };
    const QString missing = QStringLiteral("E101: event does not exist");
    if (type == QLatin1String("list")) {
        QStringList lines{QString::fromLatin1(kRemoteXmlHead) + QStringLiteral("\r\n<Events>")};
        Hop([&] { lines << FPlayer.ScheduleLines(); });
        lines << QStringLiteral("</Events>");
        return Xml(lines);
    }
    if (type == QLatin1String("delete") || type == QLatin1String("run")) {
        if (!Allowed(type == QLatin1String("run") ? ucRunNow : ucScheduler)) return NotAllowed();
        if (blankId()) return Text(missing);
        bool found = false;
        const bool skipNext = p.Value(QStringLiteral("skipnext")) == QLatin1String("1");
        Hop([&] {
            found = type == QLatin1String("run") ? FPlayer.RunEvent(id, skipNext) : FPlayer.DeleteEvent(id);
        });
        // An id that the player does not know gives the same text as a blank one.
        return Text(found ? QStringLiteral("OK") : missing);
    }
    if (type == QLatin1String("add") || type == QLatin1String("update")) {
        if (!Allowed(ucScheduler)) return NotAllowed();
        // The whole element is read before anything changes.
        bool ok = false;
        const TNameValueList fields = ParseXMLItem(p.Value(QStringLiteral("event")), &ok);
        if (!ok) return Text(QStringLiteral("Malformed event element"), 500);
        // An event would run its command later without a further check of the caller, so it needs
        // here what RunCommand asks: a set password and ucAdmin, on top of ucScheduler.
        if (EventNeedsAdmin(fields) && (PasswordEmpty() || !Allowed(ucAdmin))) return NotAllowed();
        // For "add" the key is "0" and an id in the request is ignored; "update" without an id is
        // refused on the next line.
        const QString key = type == QLatin1String("add") ? QStringLiteral("0") : id;
        if (key.isEmpty()) return Text(QStringLiteral("E102: incorrect parameter"));
        bool found = false;
        Hop([&] { found = FPlayer.AddUpdateEvent(key, fields); });
        return Text(found ? QStringLiteral("OK") : QStringLiteral("E102: incorrect parameter"));
    }
    if (type == QLatin1String("state")) {
        const QString set = p.Value(QStringLiteral("set"));
        // Three cases: on, off, or no wish. Any other text, "ON" included, leaves this empty, so
        // the request only reads the state and needs no right.
        std::optional<bool> want;
        if (set == QLatin1String("on")) want = true;
        if (set == QLatin1String("off")) want = false;
        if (want && !Allowed(ucScheduler)) return NotAllowed();
        bool on = false;
        Hop([&] { on = FPlayer.SchedulerSwitch(want); });
        return Text(on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    return Text(QStringLiteral("E100: incorrect request type"));
}

// ---------------------------------------------------------------- module

TRemoteControl::TRemoteControl(IRemotePlayer& player, QString dataFolder)
    : FPlayer(player), FDataFolder(std::move(dataFolder)), FStopping(std::make_shared<std::atomic<bool>>(false)),
      FDispatcher(player, FStopping) {}

// Stops the server while the dispatcher still exists, because the server's handlers call it
// through this object.
TRemoteControl::~TRemoteControl() { StopRemoteServer(); }

void TRemoteControl::EnableRemoteControl(bool enable, uint16_t port, const QString& password) {
    if (enable)
        StartRemoteServer(port, password);
    else
        StopRemoteServer();
}

void TRemoteControl::StartRemoteServer(uint16_t port, const QString& password) {
    // Set before the early return below, so a changed password takes effect even when the server
    // keeps running.
    FDispatcher.SetPassword(password);
    // Setting a first password or clearing the last one changes who can connect, so it needs a new
    // server even on the same port.
    const bool loopbackOnly = password.isEmpty();
    // Same port and the same reach: a changed password is in force already,
    // open connections stay.
    if (FServer && FServer->Listening() && FServer->Port() == port && FServer->LoopbackOnly() == loopbackOnly)
        return;
    StopRemoteServer();
    // Must follow the stop, which leaves the flag raised; with it up, each Hop would throw at once
    // and the new server would answer 503.
    FStopping->store(false);
    FServer = std::make_unique<TRemoteHttpServer>(
        [this](const TRemoteHttpRequest& r) { return FDispatcher.Handle(r); },
        QDir(FDataFolder).filePath(QStringLiteral("Temp/RemoteUpload")));
    // Set before Start, so no request can arrive while it is still empty.
    FServer->QuickHandler = [this](const TRemoteHttpRequest& r) { return FDispatcher.HandleAtOnce(r); };
    QString error;
    // After a failure the server object stays but is not listening, so the next call with the same
    // port tries again.
    if (!FServer->Start(port, loopbackOnly, &error)) {
        AddLogEntry(QStringLiteral("Remote Control error: ") + error, lkError);
        return;
    }
    // Logged once in this object's life, not at each restart.
    if (loopbackOnly && !FLoggedLoopback) {
        FLoggedLoopback = true;
        AddLogEntry(QStringLiteral("Remote control: no password set, answering this computer only"), lkSystem);
    }
}

void TRemoteControl::StopRemoteServer() {
    if (!FServer) return;
    // Requests waiting for this thread give up (503) so the stop cannot hang.
    FStopping->store(true);
    FServer->Stop();
    // Destroyed only after Stop. The dispatcher stays for the next start and keeps its failure
    // counts, so restarting does not shorten a client's pause.
    FServer.reset();
}

} // namespace kx
