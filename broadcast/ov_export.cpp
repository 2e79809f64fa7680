/*
 * Publishes the playing track to a file, a picture, an FTP server and a list of HTTP requests.
 * ExportNowPlaying runs on the main thread, builds the text there and starts up to four workers,
 * whose constructors copy the settings and data they need so that Execute does not read them from
 * the settings. What the threads share sits in S() and in the counters of gRunning. Each file
 * writer draws a sequence number when it is constructed, and Publish uses it to keep the files in
 * the order of the exports, whichever worker finishes first.
 */
#include "broadcast/ov_export.h"

#include "audio/ov_relay.h"
#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/ov_net.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_utils.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_picture.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace kx {

namespace {

const QString kEnDash = QString(QChar(0x2013));
const QString kCRLF = QStringLiteral("\r\n");
const QString kClose = QStringLiteral(" />");

// Indexed by worker kind. A worker counts from its construction, before its thread runs, so the
// limit test in ExportNowPlaying sees the ones it has just created.
std::atomic<int> gRunning[4];

struct TModuleState {
    std::mutex Lock;
    // Needs no lock because the workers get their own copy through their constructors.
    std::optional<QByteArray> Artwork; // main thread only
    QString CastTitle;                 // guarded by Lock
    std::function<void()> WriterHook;  // guarded by Lock
    // Starts at 1, above the 0 that a new entry in Published holds, so the first writer of a path
    // is never taken for an outdated one.
    std::atomic<uint64_t> NextSeq{1};
    // Compared with a worker's own address and never dereferenced, as that worker may be gone by
    // then.
    std::atomic<const void*> NewestHttp{nullptr};
    // The newest writer that published each file; older ones give way.
    std::map<QString, uint64_t> Published; // guarded by Lock
};
// Created at first use; the language makes that first call safe to race from several threads.
TModuleState& S() {
    static TModuleState s;
    return s;
}

// Counts a running worker of one kind for its whole life.
class TCounted {
public:
    explicit TCounted(int kind) : FKind(kind) { gRunning[kind].fetch_add(1); }
    ~TCounted() { gRunning[FKind].fetch_sub(1); }
    TCounted(const TCounted&) = delete;
    TCounted& operator=(const TCounted&) = delete;

private:
    int FKind;
};

// Blanks and control characters cut from both ends.
QString TrimBlanks(const QString& s) {
    // Both loops stop where the ends meet, so a text of blanks alone gives "". Characters above
    // 32, a no-break space among them, are kept.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString Attr(const QString& value) {
    return EscapeXml(value);
}

QString DurationText(int64_t ms) {
    // Only exactly 0 counts as unknown and gives dashes. 999 ms gives "00:00", and 3725000 ms is
    // 3725 s, which gives "62:05": minutes are not carried into hours.
    if (ms == 0) return kEnDash + kEnDash + u':' + kEnDash + kEnDash;
    const int64_t secs = ms / 1000;
    return QString::asprintf("%.2lld:%.2lld", static_cast<long long>(secs / 60),
                             static_cast<long long>(secs % 60));
}

// The element cut before its final " />", the attribute added, closed again.

QString CleanControls(QString s) {
    // XML 1.0 forbids NUL and most other control characters. A line break inside a comment field
    // becomes a blank too, which keeps the element on one line.
    s.remove(QChar(0));
    for (QChar& ch : s)
        if (ch.unicode() < 0x20) ch = u' ';
    return s;
}

// A file published under a temporary name and renamed into place, unless a
// newer writer of the same file published first. Without bytes the file is
// deleted (under the same ordering rule). Returns the error text ("" = none).
QString Publish(const QString& path, uint64_t seq, const QByteArray* bytes) {
    QString tmp;
    if (bytes) {
        // The sequence number makes the temporary name different for each writer, so two workers
        // writing the same path at once do not share a file.
        tmp = path + QStringLiteral(".~%1").arg(seq);
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return f.errorString();
        // The flush brings a late write error, such as a full disk, to light before the rename
        // could replace the good file with a short one.
        if (f.write(*bytes) != bytes->size() || !f.flush()) {
            const QString err = f.errorString();
            f.close();
            QFile::remove(tmp);
            return err;
        }
        f.close();
    }
    // The order test and the rename or removal must happen under one lock; otherwise an older
    // writer could pass the test and still rename after a newer one. The slow writing above is
    // left outside it.
    std::lock_guard lock(S().Lock);
    uint64_t& last = S().Published[path];
    // If writer 7 has published and writer 5 arrives late, 5 < 7 holds: its temporary file is
    // dropped and "" returned, since giving way is no error.
    if (seq < last) {
        if (bytes) QFile::remove(tmp);
        return {};
    }
    last = seq;
    if (!bytes) {
        QFile::remove(path);
        return {};
    }
    // rename replaces an existing target in one step, so a reader finds either the old file or the
    // complete new one.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString err = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(tmp);
        return err;
    }
    return {};
}

void RunWriterHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(S().Lock);
        // The hook is copied and called without the lock. It may therefore block, or call
        // functions that take the lock, without a deadlock.
        hook = S().WriterHook;
    }
    if (hook) hook();
}

// ---- the workers -------------------------------------------------------------------------

class TNPThrd final : public TThread {
public:
    // The bytes are encoded and the sequence number is drawn on the calling thread, so the order
    // of the exports counts and not the order in which the workers get to run.
    TNPThrd(QString fn, const QString& text, bool ansi)
        : TThread("NowPlaying"), FN(std::move(fn)), Bytes(NowPlayingFileBytes(text, ansi)),
          Seq(S().NextSeq++) {}

protected:
    void Execute() override {
        RunWriterHook();
        const QString err = Publish(FN, Seq, &Bytes);
        if (!err.isEmpty()) ReportErrorNoNotify(QStringLiteral("NowPlaying can not be updated: ") + err);
    }

private:
    TCounted Count{0};
    QString FN;
    QByteArray Bytes;
    uint64_t Seq;
};

// The kept picture as the exported PNG (longer side 350 pixels); none when
// there is no picture or it cannot be read. Runs on the workers, so the
// main thread never decodes or encodes a picture.
std::optional<QByteArray> ArtworkPng(const std::optional<QByteArray>& picture) {
    if (!picture) return std::nullopt;
    return ConvertToPNG(*picture, 350);
}

class TArtThrd final : public TThread {
public:
    TArtThrd(QString fn, std::optional<QByteArray> picture)
        : TThread("ArtworkExport"), FFN(std::move(fn)), FPicture(std::move(picture)), Seq(S().NextSeq++) {}

protected:
    void Execute() override {
        // Without a usable picture FStream stays empty and Publish gets a null pointer, which
        // deletes the earlier track's picture from disk.
        FStream = ArtworkPng(FPicture);
        RunWriterHook();
        // Write errors are not reported: the artwork is a courtesy.
        Publish(FFN, Seq, FStream ? &*FStream : nullptr);
    }

private:
    TCounted Count{1};
    QString FFN;
    std::optional<QByteArray> FPicture, FStream;
    uint64_t Seq;
};

class TFTPThrd final : public TThread {
public:
    TFTPThrd(const QString& text, std::optional<QByteArray> picture)
        : TThread("FTPExport"), S8(text.toUtf8()), FPicture(std::move(picture)) {
        // The settings are copied here, on the thread that creates the worker; Execute uses the
        // copies alone.
        TPlayerIni& ini = PlayerIni();
        Target.Host = ini.sFTPServer();
        Target.User = ini.sFTPUser();
        Target.Password = ini.sFTPPassword();
        // Keeps the low 16 bits, the range of a port: 65557 becomes 21.
        Target.Port = ini.iFTPPort() & 0xFFFF;
        Target.Passive = ini.bFTPPasv();
        Target.Dir = ini.sFTPDir();
        ExportFN = QFileInfo(NowPlayingExportPath()).fileName();
        ExportArtworkFN = QFileInfo(ArtworkExportPath()).fileName();
        Options.ConnectTimeoutMs = 8000;
        Options.StallTimeoutMs = 10000;
        Options.Schemes = {QStringLiteral("ftp")};
    }

protected:
    void Execute() override {
        PS = ArtworkPng(FPicture);
        QString err;
        bool ok = FtpUpload(Target, ExportFN, S8, Options, err);
        // The picture follows only after the text has arrived, so one dead server costs one failed
        // attempt and one log line. Without a picture nothing is sent in its place.
        if (ok && PS) ok = FtpUpload(Target, ExportArtworkFN, *PS, Options, err);
        if (!ok) ReportErrorNoNotify(QStringLiteral("FTP error: %1").arg(err));
    }

private:
    TCounted Count{2};
    TFtpTarget Target;
    TNetOptions Options;
    QString ExportFN, ExportArtworkFN;
    QByteArray S8;
    std::optional<QByteArray> FPicture, PS;
};

struct THttpReq {
    bool Enabled = true;
    QString URL;
    bool NotifyPlayback = true;
    int HttpEncoding = 0;
};

class THTTPThrd final : public TThread {
public:
    THTTPThrd(const TPlaylistEntry& entry, QString castTitle)
        : TThread("HTTPExport"), T(entry), CastTitle(std::move(castTitle)) {
        // Plain copies of the request settings, so the user can edit the list while the requests
        // are running. Disabled entries are copied too, which keeps the positions.
        TPlayerIni& ini = PlayerIni();
        for (const THTTPRequest& r : *ini.HTTPReq)
            Req.push_back({r.Enabled(), r.URL(), r.NotifyPlayback(), r.HttpEncoding()});
        FUserAgent = ini.HTTPRequestUserAgent();
    }

protected:
    void Execute() override {
        const QString tuneIn = QLatin1String(kTuneInAirTimeHost);
        // The requests go out one after the other, and a failed one does not stop those after it.
        for (size_t i = 0; i < Req.size(); ++i) {
            const THttpReq& r = Req[i];
            if (!r.Enabled || !r.NotifyPlayback || IsMailTarget(r.URL)) continue;
            const bool isUnicode = r.HttpEncoding == 0;
            // A title-only entry is split into artist and title for TuneIn, whose address is
            // recognised by its host name in any letter case.
            if (r.URL.contains(tuneIn, Qt::CaseInsensitive) && T.artist.isEmpty() && !T.title.isEmpty()) {
                const TArtistTitle at = SplitArtistTitle(T.title);
                T.artist = at.artist;
                T.title = at.title;
            }
            QString url = ExpandTitleMacros(r.URL, T, tmUrlEncode | (isUnicode ? tmUtf8 : 0u));
            // Replaced after the other macros, so that text inside the cast title is not itself
            // expanded as a macro. The encoded title is plain ASCII, hence fromLatin1.
            url.replace(QStringLiteral("%casttitle"), QString::fromLatin1(UrlEncode(CastTitle.toUtf8())));
            TNetOptions o;
            o.UserAgent = FUserAgent;
            QString err;
            // The empty sink discards the answer. An error is logged only by the worker started
            // last; once a newer track has its own, the older one fails silently. The number is
            // the position in the user's list, counted from 1, with skipped entries included.
            if (!NetGet(url, o, {}, err) && S().NewestHttp.load() == this)
                ReportErrorNoNotify(QStringLiteral("HTTP Request (#%1) error: %2").arg(i + 1).arg(err));
        }
    }

private:
    TCounted Count{3};
    TPlaylistEntry T;
    QString CastTitle;
    std::vector<THttpReq> Req;
    QString FUserAgent;
};

template <class TThrd, class... TArgs> TThrd* StartFree(TArgs&&... args) {
    auto* t = new TThrd(std::forward<TArgs>(args)...);
    // Set before Start, because a started worker can finish at once; the caller must not touch the
    // pointer after Start.
    t->FreeOnTerminate = true;
    return t;
}

// Where a stored export name lands: an absolute name as stored, a name led
// by one backslash in the data folder, any other relative name inside the
// data folder too.
QString ExportTarget(const QString& stored) {
    // An empty name stays empty, which ExportNowPlaying takes as "no file"; joined to the data
    // folder it would name the folder itself.
    if (stored.isEmpty() || !ExportPathIsRelative(stored)) return stored;
    if (stored.startsWith(u'\\')) return ResolveDataPath(stored);
    return QDir(DataFolder()).filePath(stored);
}

} // namespace

// ---- formatting ----------------------------------------------------------------------------

void AppendAttr(QString& element, const QString& attr) {
    // Adding B="2" to <TRACK A="1" /> cuts the last three characters and gives <TRACK A="1" B="2"
    // />. The attribute brings its own leading blank.
    if (element.endsWith(kClose)) element.chop(kClose.size());
    element += attr + kClose;
}

QString FormatTrackXML(const TPlaylistEntry& e, bool started) {
    // One arg call with all the texts fills the places in a single pass. Chained calls would
    // search the inserted texts again, and a title containing "%2" would swallow the next value.
    QString s = QStringLiteral(
                    "<TRACK ARTIST=\"%1\" TITLE=\"%2\" ALBUM=\"%3\" YEAR=\"%4\" GENRE=\"%5\" COMMENT=\"%6\" "
                    "FILENAME=\"%7\" DURATION=\"%8\" ")
                    .arg(Attr(TrimBlanks(e.artist)), Attr(TrimBlanks(e.title)), Attr(TrimBlanks(e.album)),
                         Attr(TrimBlanks(e.year)), Attr(TrimBlanks(e.genre)), Attr(TrimBlanks(e.comment)),
                         Attr(e.filename), DurationText(e.time));
    if (started)
        s +=
            QStringLiteral(" STARTED=\"%1\"").arg(NowLocal().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // Intro and Outro are kept in milliseconds and written in seconds: 12500 gives "12.50".
    s += QStringLiteral(" PLAYCOUNT=\"%1\" LASTPLAYED=\"%2\" INTRO=\"%3\" OUTRO=\"%4\" LANGUAGE=\"%5\" />")
             .arg(QString::number(e.PlayCount), Attr(e.DateLastPlayed),
                  QString::asprintf("%.2f", e.Intro / 1000.0), QString::asprintf("%.2f", e.Outro / 1000.0),
                  Attr(e.Language));
    // The number goes in first and the user's text last, so a "%" in the text is not searched for
    // places any more.
    for (int i = 0; i < 5; ++i)
        AppendAttr(s, QStringLiteral(" F%1=\"%2\"").arg(i + 1).arg(Attr(e.OVField[size_t(i)])));
    return CleanControls(s);
}

QString FormatTrackXMLWithCast(const TPlaylistEntry& e, bool started) {
    QString s = FormatTrackXML(e, started);
    const QString cast = IsRelayConnected() ? PlaylistCastTitle() : GetBroadcastTitle();
    AppendAttr(s, QStringLiteral(" CASTTITLE=\"%1\"").arg(Attr(cast)));
    AppendAttr(s, QStringLiteral(" LISTENERS=\"%1\"").arg(GetTotalListeners()));
    const QString show = GetShowName();
    if (!show.isEmpty()) AppendAttr(s, QStringLiteral(" SHOWNAME=\"%1\"").arg(Attr(show)));
    // Cleaned a second time, since the attributes added here came after the pass in
    // FormatTrackXML.
    return CleanControls(s);
}

QString NowPlayingXml(const TPlaylistEntry& current, const TPlaylistEntry* next) {
    QString line = FormatTrackXMLWithCast(current, true);
    if (next) {
        QString n = FormatTrackXML(*next, true);
        // The next track has not been sent to the encoders, so its CASTTITLE comes from its own
        // Identifier; the listener count and show name are left to the current track.
        AppendAttr(n, QStringLiteral(" CASTTITLE=\"%1\"").arg(Attr(next->Identifier)));
        line += QStringLiteral("<NEXTTRACK>") + CleanControls(n) + QStringLiteral("</NEXTTRACK>");
    }
    return QStringList{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<PLAYER name=\"Orvalis\" version=\"%1\">").arg(GetFileVersionText(QString())), line,
        QStringLiteral("</PLAYER>")}
        .join(kCRLF);
}

QString NowPlayingText(const QString& title, const TPlaylistEntry* next) {
    QString s = ConvertExportText(title);
    if (next) s += kCRLF + ConvertExportText(GetEntryTitle(*next));
    // Runs last so that it covers both lines, including dashes that the conversion or the entry
    // title brought in.
    s.replace(kEnDash, QStringLiteral("-"));
    return s;
}

QByteArray NowPlayingFileBytes(const QString& text, bool ansi) {
    if (ansi) return sys::UnicodeToAnsi(text);
    // The mark is written even for an empty text, so such a file has 3 bytes.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// ---- the export ----------------------------------------------------------------------------

void ExportNowPlaying(const TPlaylistEntry& current, const TPlaylistEntry* next, bool stopped,
                      QString& text) {
    text.clear();
    TPlayerIni& ini = PlayerIni();
    const bool includeNext = ini.IncludeNextTrack() && next;
    // The text is also built when only FTP is on, because the FTP worker sends the same text.
    if (!NowPlayingExportPath().isEmpty() || ini.bFTPOn()) {
        const QString title = stopped ? QString(ini.StrNowPlayingEmpty()) : GetBroadcastTitle();
        bool ansi = false;
        // 0 is the XML document, 1 text in the system code page, 2 text in UTF-8; another value
        // leaves the text empty.
        switch (ini.iExportFormat()) {
        case 0:
            text = NowPlayingXml(current, includeNext ? next : nullptr);
            break;
        case 1:
            ansi = true;
            text = NowPlayingText(title, includeNext ? next : nullptr);
            break;
        case 2:
            text = NowPlayingText(title, includeNext ? next : nullptr);
            break;
        default:
            break;
        }
        const QString path = ExportTarget(ini.XMLExportFileName());
        if (ini.bEnableExport() && !path.isEmpty()) {
            // Only the main thread creates workers, so the count can fall but not rise between
            // this test and the start. Of the four kinds, this one alone reports a full house; the
            // others skip the track.
            if (gRunning[0].load() < kMaxExportThreads)
                StartFree<TNPThrd>(path, text, ansi)->Start();
            else
                ReportError(QStringLiteral("NowPlaying can not be updated: too many threads."));
        }
    }
    if (stopped) return;
    // The workers share the kept picture's bytes (copy on write) and
    // convert it themselves.
    const bool artwork = ini.ArtworkExport();
    if (artwork) {
        const QString artPath = ArtworkExportPath();
        // Started without a picture as well: that worker's job is to remove the picture of the
        // track before.
        if (gRunning[1].load() < kMaxExportThreads && !artPath.isEmpty())
            StartFree<TArtThrd>(artPath, S().Artwork)->Start();
    }
    if (ini.bFTPOn() && gRunning[2].load() < kMaxExportThreads)
        StartFree<TFTPThrd>(text, artwork ? S().Artwork : std::nullopt)->Start();
    if ((!IsRelayConnected() || ini.HTTPReqForRelay()) && ini.bHTTPOn() &&
        gRunning[3].load() < kMaxExportThreads) {
        auto* t = StartFree<THTTPThrd>(current, GetBroadcastTitle());
        // Stored before Start: a worker that failed at once would otherwise not find itself here
        // and would keep its error quiet.
        S().NewestHttp.store(t);
        t->Start();
    }
}

void SetExportArtwork(const QByteArray* picture) {
    // An empty picture counts as none. The picture stays in force for later exports until the next
    // call replaces or clears it.
    if (picture && !picture->isEmpty())
        S().Artwork = *picture;
    else
        S().Artwork.reset();
}

void ReportErrorNoNotify(const QString& text) {
    // Suppressing and logging share one call on the main thread, so no other entry can slip
    // between them and lose its notification instead. User names and passwords in addresses are
    // masked before the text reaches the log.
    RunInMainThread([text] {
        SuppressNextLogNotification();
        AddLogEntry(MaskUrlCredentials(text), lkError);
    });
}

QString ConvertExportText(const QString& text) {
    return ConvertTitleText(text);
}

bool ExportPathIsRelative(const QString& path) {
    return !path.startsWith(u'/');
}

QString PlaylistCastTitle() {
    std::lock_guard lock(S().Lock);
    return S().CastTitle;
}

void SetPlaylistCastTitle(const QString& title) {
    std::lock_guard lock(S().Lock);
    S().CastTitle = title;
}

bool IsMailTarget(const QString& target) {
    // The colon rules out full URLs that carry a user name before "@", and the "mailto:" form too;
    // only the bare address counts.
    return !target.contains(u':') && target.contains(u'@');
}

int ExportThreadsRunning(int kind) {
    // A kind outside 0 to 3 answers 0 instead of reading past the array.
    return kind >= 0 && kind < 4 ? gRunning[kind].load() : 0;
}

void SetExportWriterHook(std::function<void()> hook) {
    std::lock_guard lock(S().Lock);
    S().WriterHook = std::move(hook);
}

} // namespace kx
