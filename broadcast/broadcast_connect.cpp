/*
 * Connects one started output on a thread of its own and admits the listeners of the built-in
 * server. Execute starts the encoder paused, copies the settings on the main thread, connects
 * without the broadcast lock, and then takes the lock again to publish the feed thread and unpause
 * the encoder. The output may be moved, stopped or restarted in between, so it is looked up anew
 * by ID and its mixer compared with the one this start was given. A failure goes through
 * PostEncoderConnect and EncoderNotify, which clean up and arm the next attempt.
 */
#include "broadcast/broadcast_connect.h"

#include "audio/funcs_bass.h"
#include "broadcast/broadcast_bass.h"
#include "broadcast/broadcast_main.h"
#include "broadcast/broadcast_source.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kx {

namespace {

// What the connection reads of its output and of the station, copied on the
// main thread when the thread begins.
struct TConnectInput {
    std::unique_ptr<TBroadcastOutput> Copy; // the output's keys, outside any collection
    HENCODE StartHandle = 0;                // the encoder this start made
    TEncoderNotifyData* Notify = nullptr;
    QString Title, Url, Genre, Desc;
    QString IntroFile; // empty: no intro
    int BufferMs = 2000;
};

QByteArray Ansi(const QString& text) {
    return sys::UnicodeToAnsi(text);
}

} // namespace

QByteArray ServerRequestText(const QString& text, bool utf8) {
    QString t = text;
    // A line break inside a value would end its header line early and turn the rest into a line of
    // its own; a value of two lines goes out joined as one.
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    return utf8 ? t.toUtf8() : Ansi(t);
}

TBroadcastInitThrd::TBroadcastInitThrd(const QByteArray& content, int outIdx, const QString& cmdline)
    : TThread("BroadcastInit"), content(content), outIdx(outIdx), FId(0), FCmd(cmdline) {
    TBroadcastLock lock;
    if (TBroadcastOutputs* outs = LockedOutputs(); outs && outIdx >= 0 && outIdx < outs->Count()) {
        const TBroadcastOutput& o = outs->GetItem(outIdx);
        FId = o.ID;
        // The mixer serves as the mark of this start: StopEncoder sets the output's MixChan to 0
        // and a new start makes another mixer, so a later mismatch tells the thread that it has
        // been overtaken.
        FMix = o.MixChan;
        FStatsOnly = o.StatsOnly();
        FWma = o.IsWMA();
    }
}

TBroadcastOutput* TBroadcastInitThrd::Owned() {
    // FindOutput also refreshes outIdx, which the next line relies on; the caller's lock keeps
    // that index valid while the returned pointer is used.
    if (!FindOutput()) return nullptr;
    TBroadcastOutput& o = LockedOutputs()->GetItem(outIdx);
    return o.MixChan == FMix ? &o : nullptr;
}

bool TBroadcastInitThrd::FindOutput() {
    TBroadcastLock lock;
    outIdx = FindOutputById(FId);
    return outIdx >= 0;
}

QByteArray TBroadcastInitThrd::GetIcyHeaders() {
    TBroadcastLock lock;
    if (!FindOutput()) return {};
    // Execute fills in the three values on the main thread, so they are there only after that
    // step.
    return "icy-icq: " + ServerRequestText(FIcq, false) + "\r\n" +
           "icy-aim: " + ServerRequestText(FAim, false) + "\r\n" +
           "icy-irc: " + ServerRequestText(FIrc, false) + "\r\n";
}

void TBroadcastInitThrd::Execute() {
    // The encoder, paused until the destination has accepted it (a Windows
    // Media output would get its encoder when it connects).
    const HENCODE started = FWma ? 0 : StartOutputEncoder(FStatsOnly, FMix, FCmd);
    // Read at once, because a later BASS call on this thread would replace the code.
    const int startError = started ? 0 : BroadcastBass().ErrorGetCode();
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = Owned();
        if (!o) {
            // Only the encoder is this thread's to stop; the channels belong to the output, and
            // StopEncoder queues them itself.
            StopEncoderLater(started, 0, 0);
            return;
        }
        if (!started && !FWma) {
            o->ConnectError =
                QStringLiteral("Cannot start encoder for broadcasting (output %1). Error code: %2")
                    .arg(outIdx + 1)
                    .arg(startError);
            BroadcastLog(o->ConnectError);
            // back to idle: no channels without an encoder
            StopEncoderLater(0, std::exchange(o->SplitChan, 0), std::exchange(o->MixChan, 0));
            // The delay and ID are copied now, since the lambda runs later on the main thread,
            // without this lock and without the pointer o.
            QueueInMainThread([ms = int64_t(o->ReconnectMS()), id = o->ID] { StartReconnectTimer(ms, id); });
            return;
        }
        o->hEncoder = started;
    }

    TConnectInput in;
    // Called without the broadcast lock: holding it here would deadlock with a main thread that is
    // waiting for it.
    RunInMainThread([&] {
        TBroadcastLock lock;
        TPlayerIni* settings = BroadcastSettings();
        TBroadcastOutput* owned = settings ? Owned() : nullptr;
        if (!owned) return;
        TBroadcastOutput& o = *owned;
        in.Copy = std::make_unique<TBroadcastOutput>();
        in.Copy->Assign(o);
        in.Copy->hEncoder = o.hEncoder;
        in.StartHandle = o.hEncoder;
        in.Notify = o.EncNotifyObj.get();
        o.EncNotifyObj->FiOutIdx = outIdx;
        const TBroadcastOutput& c = *in.Copy;
        // The output's own texts count as a set: with OverrideInfo on, an empty one is not filled
        // in from the station's.
        const bool own = c.OverrideInfo();
        in.Title = own ? c.sStreamTitle() : settings->sStreamTitle();
        in.Url = own ? c.sStreamUrl() : settings->sStreamUrl();
        in.Genre = own ? c.sStreamGenre() : settings->sStreamGenre();
        in.Desc = own ? c.sStreamDescription() : settings->sStreamDescription();
        FIcq = own ? c.sBroadcastICQ() : settings->sBroadcastICQ();
        FAim = own ? c.sBroadcastAIM() : settings->sBroadcastAIM();
        FIrc = own ? c.sBroadcastIRC() : settings->sBroadcastIRC();
        in.BufferMs = settings->InternalServerBufferSizeMs();
        if (settings->PlayIntro() && !o.StatsOnly()) in.IntroFile = settings->IntroFile();
    });
    if (!in.Copy) return; // the output is gone
    TBroadcastOutput& c = *in.Copy;
    const QString server = c.sServer();
    const QByteArray address = Ansi(server), password = Ansi(c.sPassword());
    // UTF-8 needs both a server kind other than 0 and an encoding setting other than 1; otherwise
    // the texts go out in the ANSI code page.
    const bool utf8 = GetServerAddressKind(server) != 0 && c.iEncoding() != 1;

    TBroadcastBass& bass = BroadcastBass();
    bool ok = false;
    int err = 0;
    if (c.StatsOnly()) {
        ok = true;
    } else if (server.startsWith(QLatin1String("[I"))) {
        // "[IA]:8000:50" splits into "[IA]", "8000" and "50": the port is field 1, the listener
        // limit field 2.
        const QStringList fields = server.split(QLatin1Char(':'));
        const QByteArray port = fields.size() > 1 ? fields[1].toLatin1() : QByteArray("");
        // FLAC (format 4) gets no bitrate on its command line, so 1400 kbit/s is assumed to size
        // the buffer.
        const int b = c.iFormat() == 4 ? 1400 : c.iBitrate();
        // The audio of BufferMs in bytes, rounded to whole kilobytes: 128 kbit/s for 2000 ms is
        // 128 * 2000 / 1000 / 8 = 32, so k is 32768 and the server gets a buffer and a burst of
        // 65536 bytes each.
        const DWORD k = DWORD(RoundHalfEven(double(b) * in.BufferMs / 1000.0 / 8.0) * 1024);
        // "[IL]": local listeners only, so the server listens on loopback.
        const QByteArray listen = server.startsWith(QLatin1String("[IL]")) ? "127.0.0.1:" + port : port;
        // The result is not looked at: after six seconds the listen is tried anyway, and a port
        // still held shows up as a ServerInit error.
        WaitEncoderStops(6000); // the server of a stopped start may still hold the port
        ok = bass.ServerInit(c.hEncoder, listen, 2 * k, 2 * k, BASS_ENCODE_SERVER_META,
                             InternalServerClientProc, nullptr) != 0;
    } else if (c.IsWMA()) {
        if (!bass.LoadWmaLibrary()) {
            BroadcastLog(QStringLiteral("Unable to start encoder: WMA library is not loaded."));
            err = BASS_ERROR_NOTAVAIL;
        }
    } else {
        ok = bass.CastInit(c.hEncoder, address, password, content, ServerRequestText(in.Title, utf8),
                           ServerRequestText(in.Url, utf8), ServerRequestText(in.Genre, utf8),
                           ServerRequestText(in.Desc, utf8), GetIcyHeaders(), DWORD(c.iBitrate()),
                           c.bPublic() ? TRUE : FALSE);
    }
    if (!ok && !err) err = bass.ErrorGetCode();
    if (!ok && !err) err = BASS_ERROR_UNKNOWN;

    // What a successful connection publishes is made before the lock is
    // taken (a thread start and a file open can take a while): the feed
    // thread waits for its first block, which can only come once published.
    TBroadcastFeedEncoderThrd* feed = nullptr;
    HSTREAM intro = 0;
    if (ok) {
        feed = new TBroadcastFeedEncoderThrd();
        feed->FreeOnTerminate = true;
        feed->EncNotifyObj = in.Notify;
        feed->OutputId = FId;
        feed->MixChan = FMix;
        feed->Encoder = c.hEncoder;
        // A statistics-only output has nothing to feed; its thread object stays unstarted until
        // StopFeedThread deletes it.
        if (!c.StatsOnly()) feed->Start();
        intro = OpenIntro(in.IntroFile);
    }
    bool failed = false, endedEarly = false;
    HENCODE h = c.hEncoder;
    {
        TBroadcastLock lock;
        // Nothing is published for an output that is gone, stopped or
        // started again meanwhile (another start owns it now).
        TBroadcastOutput* owned = Owned();
        if (!owned || owned->hEncoder != in.StartHandle) {
            // FreeOnTerminate acts only on a thread that runs, so an unstarted one is deleted
            // here.
            if (feed && feed->Started())
                feed->Terminate(); // it leaves and frees itself
            else
                delete feed;
            if (intro) BASS_StreamFree(intro);
            return;
        }
        TBroadcastOutput& o = *owned;
        o.hEncoder = h;
        if (ok) {
            o.ConnectError.clear();
            feed->SetSrcChan(o.SplitChan);
            o.ReaderThrd = feed;
            if (!o.IsWMA()) {
                // The notification goes in before the encoder is unpaused, so that an end caused
                // by the first data is reported.
                if (!bass.EncodeSetNotify(h, EncoderNotify, o.EncNotifyObj.get()))
                    BroadcastLog(QStringLiteral("Operation failed (output %1): SetNotify").arg(outIdx + 1));
                if (!o.StatsOnly()) bass.EncodeSetPaused(h, FALSE);
                // An encoder program that ended before its notification was
                // installed is handled as if it had told.
                endedEarly = bass.EncodeIsActive(h) == BASS_ACTIVE_STOPPED;
            }
            MixIntro(o, intro);
            if (!o.StatsOnly()) PostEncoderConnect(outIdx, 0);
        } else {
            o.ConnectError = QStringLiteral("[E%1] Cannot start broadcasting (output %2) Error %3 (%4)")
                                 .arg(err)
                                 .arg(outIdx + 1)
                                 .arg(err)
                                 .arg(GetBassErrorText(err, false));
            BroadcastLog(o.ConnectError);
            PostEncoderConnect(outIdx, 1);
            // Handled after the lock by EncoderNotify with handle 0, which accepts whatever
            // encoder the output has, and status 0, which logs nothing more but still arms the
            // reconnect.
            failed = true;
        }
    }
    // Outside the lock: stopping the encoder must not hold up the others.
    if (failed) EncoderNotify(0, 0, in.Notify);
    if (endedEarly) EncoderNotify(h, BASS_ENCODE_NOTIFY_ENCODER, in.Notify);
}

// ---- the built-in server -------------------------------------------------------------------

int InternalServerListenerLimit(const QString& server, int cap) {
    const QStringList fields = server.split(QLatin1Char(':'));
    bool number = false;
    int limit = fields.size() > 2 ? fields[2].toInt(&number) : 0;
    if (!number) limit = 0;
    if (cap <= 0) return limit;
    // A limit field of 50 with a cap of 20 gives 20; without a limit field the cap alone counts,
    // 20 again.
    return limit == 0 ? cap : std::min(limit, cap);
}

BOOL InternalServerClientProc(HENCODE handle, BOOL connect, const char* client, char* headers, void*) {
    const QString who = QString::fromUtf8(client ? client : "");
    int format = 0;
    QString refusal; // for the event log, written outside the broadcast lock
    {
        TBroadcastLock lock;
        TBroadcastOutputs* outs = LockedOutputs();
        int index = -1;
        // The test of handle keeps 0 from matching an idle output, whose hEncoder is 0.
        for (int i = 0; outs && handle && i < outs->Count(); ++i)
            if (outs->GetItem(i).hEncoder == handle) index = i;
        if (index < 0) return FALSE;
        TBroadcastOutput* o = &outs->GetItem(index);
        // The count as it would be after this event, checked before it is stored: with a limit of
        // 50 and 50 listeners, the next one gives 51 and is refused, and the stored count stays
        // 50.
        const int count = o->FListeners + (connect ? 1 : -1);
        TIntServerLog::Log((connect ? QStringLiteral("CONN\t") : QStringLiteral("DCON\t")) + who);
        const TPlayerIni* settings = BroadcastSettings();
        const int limit =
            InternalServerListenerLimit(o->sServer(), settings ? settings->InternalServerMaxListeners() : 0);
        if (connect && limit != 0 && limit < count) {
            TIntServerLog::Log(QStringLiteral("ERROR Unable to connect: listener limit reached"));
            if (headers) std::strcpy(headers, "HTTP/1.0 403 Server Full\r\n\r\n");
            refusal =
                QStringLiteral("Built-in server (output %1): listener %2 refused, %3 listeners is the limit")
                    .arg(QString::number(index + 1), who, QString::number(limit));
        } else {
            o->SetListeners(count);
            if (count > o->FPeakListeners) o->SetPeakListeners(count);
            format = o->iFormat();
        }
    }
    if (!refusal.isEmpty()) {
        BroadcastLog(refusal);
        return FALSE;
    }
    if (connect && headers) {
        QByteArray h = "HTTP/1.0 200 OK\r\n";
        switch (format) {
        case 0:
            h += "Content-Type: audio/mpeg\r\n";
            break;
        case 1:
        case 4:
        case 5:
            h += "Content-Type: application/ogg\r\n";
            break;
        case 2:
        case 3:
            h += "Content-Type: audio/aacp\r\n";
            break;
        // Other formats (WMA and custom encoders) get no Content-Type line.
        default:
            break;
        }
        h += "\r\n";
        // One byte more than size() takes along the terminating zero that QByteArray keeps after
        // its data.
        std::memcpy(headers, h.constData(), size_t(h.size()) + 1);
    }
    return TRUE;
}

void TIntServerLog::Log(const QString& text) {
    // No separator is added, so the data folder has to end with one.
    const QString folder = BroadcastDataFolder() + QStringLiteral("Log");
    if (!QDir().mkpath(folder)) return;
    QFile f(folder + QStringLiteral("/internalserver.txt"));
    // Opened and closed again for each line. There is no lock here; InternalServerClientProc calls
    // this under the broadcast lock, which keeps its lines in order.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    f.write((NowLocal().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('\t') + text +
             QLatin1Char('\n'))
                .toUtf8());
}

} // namespace kx
