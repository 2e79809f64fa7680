/*
 * Carries a new title from the playout to the stream outputs. SetBroadcastTitle writes NewTitle
 * into the outputs under the broadcast lock and wakes the thread; Pass copies the outputs, Send
 * talks to BASS with that lock released, and the accepted title goes back as LastCastTitle. An
 * output is due while those two titles differ, so no queue is needed. Pictures take a separate
 * way: they wait in the thread object until a title goes to a SHOUTcast v2 output. The thread's
 * pointer, the remembered title and the pending picture have a lock each.
 */
#include "broadcast/broadcast_title.h"

#include "broadcast/broadcast_bass.h"
#include "broadcast/broadcast_internal.h"
#include "broadcast/broadcast_main.h"
#include "broadcast/ov_export.h"
#include "audio/ov_relay.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "platform/system/kx_codepage.h"
#include "playout/ov_titles.h"
#include "toolkit/kx_picture.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>

#include <atomic>
#include <chrono>
#include <thread>

namespace kx {

namespace {

// The entry points' memory.
struct TTitleState {
    mutable std::mutex Lock; // guards the two below
    QString Title;
    TPlaylistEntry Entry; // BPM "*NIL": the last title came without an entry
};
TTitleState& T() {
    static TTitleState t;
    return t;
}
const QString kNil = QStringLiteral("*NIL");

// The one title thread; the module lock guards the reference.
std::mutex gThreadLock;
TThrdTitleUpdate* gThread = nullptr;
std::atomic<int> gPasses{0};

// Counts control characters and the space (codes up to 32) as blank, so an empty address is blank
// as well.
bool BlankAddress(const QString& s) {
    for (QChar ch : s)
        if (ch.unicode() > 32) return false;
    return true;
}

class TBroadcastTitleOutputs final : public ITitleOutputs {
public:
    void SetBroadcastTitle(const QString& title, const TPlaylistEntry* entry) override {
        // The kx:: qualifier picks the free function; without it the member would call itself. The
        // same holds for the other forwards of this class.
        kx::SetBroadcastTitle(title, entry);
    }
    QString GetBroadcastTitle() const override { return kx::GetBroadcastTitle(); }
    bool GetLastTitleEntry(TPlaylistEntry& entry) const override { return kx::GetLastTitleEntry(entry); }
    void SendBroadcastArtwork(const QByteArray& picture) override {
        // An empty array stands for "no picture" here and becomes nullptr, which clears a picture
        // still pending. SetExportArtwork below gets the pointer even when the array is empty.
        kx::SendBroadcastArtwork(picture.isEmpty() ? nullptr : &picture);
    }
    void SetExportArtwork(const QByteArray& picture) override { kx::SetExportArtwork(&picture); }
    void ExportNowPlaying(const TPlaylistEntry& entry, const TPlaylistEntry* next, int flag) override {
        QString text;
        // The text the export returns is not needed here and is dropped; only a flag of exactly 1
        // is passed on as true.
        kx::ExportNowPlaying(entry, next, flag == 1, text);
    }
    void SetLastPlaylistTitle(const QString& title) override {
        ITitleOutputs::SetLastPlaylistTitle(title);
        SetPlaylistCastTitle(title);
    }
    bool IsRelayConnected() const override { return kx::IsRelayConnected(); }
};
TBroadcastTitleOutputs& TitleOutputsObject() {
    // A function static lives until the program ends, so the pointer handed to SetTitleOutputs
    // stays valid as long as it is registered.
    static TBroadcastTitleOutputs o;
    return o;
}

} // namespace

// ---- entry points ----------------------------------------------------------------------------

void SetBroadcastTitle(const QString& title, const TPlaylistEntry* entry) {
    {
        // The broadcast lock is released before T().Lock is taken, so the two are not nested and
        // cannot deadlock here. NewTitle has to be in place before the wake-up at the end, or the
        // pass could find nothing changed.
        TBroadcastLock lock;
        if (TBroadcastOutputs* outs = LockedOutputs())
            for (TBroadcastOutput& o : *outs)
                o.NewTitle = (o.bUseCustomTitleFormat() && entry)
                                 ? ExpandTitleMacros(o.sCustomTitleFormat(), *entry, 0)
                                 : title;
    }
    {
        std::lock_guard lock(T().Lock);
        if (entry)
            T().Entry = *entry;
        else
            T().Entry.BPM = kNil; // the rest of the earlier entry stays
    }
    SetBroadcastTitleText(title);
}

void SetBroadcastTitleText(const QString& title) {
    EnsureTitleThread();
    // Waking before the text is stored does no harm, because a pass reads the outputs' NewTitle
    // and not T().Title.
    WakeTitleUpdate();
    std::lock_guard lock(T().Lock);
    T().Title = title;
}

QString GetBroadcastTitle() {
    std::lock_guard lock(T().Lock);
    return T().Title;
}

bool GetLastTitleEntry(TPlaylistEntry& entry) {
    std::lock_guard lock(T().Lock);
    if (T().Entry.BPM == kNil) return false;
    entry = T().Entry;
    return true;
}

// The picture goes out with the next title sent to a SHOUTcast v2 output, so it should be handed
// over before that title is set.
void SendBroadcastArtwork(const QByteArray* picture) {
    EnsureTitleThread();
    SetTitleArtwork(picture);
}

void EnsureTitleThread() {
    std::lock_guard lock(gThreadLock);
    if (gThread) return;
    gThread = new TThrdTitleUpdate();
    // Must be set before Start. Nothing here deletes the object; gThread is a borrowed pointer
    // that Execute clears under gThreadLock before the thread ends.
    gThread->FreeOnTerminate = true;
    gThread->Start();
}

void WakeTitleUpdate() {
    std::lock_guard lock(gThreadLock);
    if (gThread) gThread->StartUpdate();
}

void SetTitleArtwork(const QByteArray* picture) {
    std::lock_guard lock(gThreadLock);
    if (gThread) gThread->SetArtwork(picture);
}

void StopTitleThread() {
    {
        std::lock_guard lock(gThreadLock);
        if (!gThread) return;
        gThread->Terminate(); // also sets its event
    }
    // Waits at most 21 x 50 ms = 1050 ms. The lock is free during the wait because Execute needs
    // it to clear gThread, which is what ends this loop early.
    for (int i = 0; i < 21 && TitleThreadRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool TitleThreadRunning() {
    std::lock_guard lock(gThreadLock);
    return gThread != nullptr;
}

int TitlePasses() {
    return gPasses.load();
}

void RegisterBroadcastTitleOutputs(bool on) {
    SetTitleOutputs(on ? &TitleOutputsObject() : nullptr);
}

// ---- encodings and pictures ----------------------------------------------------------------

QByteArray CastTitleBytes(const QString& title, int addressKind, int encoding, int format, bool* sendable) {
    bool utf8;
    switch (addressKind) {
    case 0: // SHOUTcast v1 and the built-in server
        utf8 = encoding == 2;
        break;
    case 1: // Icecast
        utf8 = encoding == 2 || (encoding == 0 && format == 1);
        break;
    case 2: // SHOUTcast v2
        utf8 = encoding != 1;
        break;
    case 5: // Windows Media: a UTF-16 tag
        if (sendable) *sendable = false;
        // Two bytes per UTF-16 unit, without a terminator; the array copies them, so the result
        // does not depend on title's lifetime.
        return QByteArray(reinterpret_cast<const char*>(title.utf16()), title.size() * 2);
    default:
        if (sendable) *sendable = false;
        return {};
    }
    if (sendable) *sendable = true;
    return utf8 ? title.toUtf8() : sys::UnicodeToAnsi(title);
}

// The type is taken from the leading bytes, not from a file name. A GIF track picture below the
// re-encoding size is sent as 0x4100 + 3 = 0x4103.
bool SendPictureMeta(QIODevice& stream, DWORD baseType, int outIdx, HENCODE handle) {
    (void)outIdx;
    if (!stream.seek(0)) return false;
    const QByteArray head = stream.read(8);
    // Back to the start, since the picture must be sent with the bytes just looked at. A stream
    // shorter than a signature simply matches none and keeps kind 0.
    if (!stream.seek(0)) return false;
    DWORD kind = 0; // JPEG, and anything not recognised
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        kind = 1;
    else if (head.startsWith("BM"))
        kind = 2;
    else if (head.startsWith("GIF"))
        kind = 3;
    const qint64 size = stream.size();
    QByteArray data;
    if (size >= kPictureReencodeBytes) {
        kind = 1;
        if (size < kPictureMaxBytes) {
            data = stream.readAll();
            // A short read counts as an error, so a truncated picture is not sent.
            if (data.size() != size) return false;
            if (auto png = ConvertToPNG(data, 400)) data = *png;
        } // a larger one is not read: an empty picture removes the old one
    } else {
        data = stream.readAll();
        if (data.size() != size) return false;
    }
    return BroadcastBass().CastSendMeta(handle, baseType + kind, data) != 0;
}

// ---- the thread ------------------------------------------------------------------------------

TThrdTitleUpdate::TThrdTitleUpdate() : TThread("TitleUpdate") {}

void TThrdTitleUpdate::SetArtwork(const QByteArray* picture) {
    std::lock_guard lock(PictureSync);
    if (picture)
        FArtwork = *picture;
    else
        FArtwork.reset();
}

void TThrdTitleUpdate::Execute() {
    while (!Terminated()) {
        UpdEvnt.Wait();
        // Terminate sets the event too, so this wake-up may mean "end" and must not start another
        // pass.
        if (Terminated()) break;
        Pass();
        // Counts a pass that returned early as well, for instance with broadcasting switched off.
        ++gPasses;
        NotifyMainThread();
    }
    // Under the lock no other thread can be calling into this object through gThread while the
    // pointer is cleared.
    std::lock_guard lock(gThreadLock);
    if (gThread == this) gThread = nullptr;
}

void TThrdTitleUpdate::Pass() {
    Encoders.clear();
    QString logo;
    {
        TBroadcastLock lock;
        TPlayerIni* settings = BroadcastSettings();
        if (!settings || !settings->bEnableBroadcast()) return;
        logo = settings->StationLogo();
        for (const TBroadcastOutput& o : *settings->BOutputs) {
            if (Terminated()) break;
            // The values follow the field order of TTempEncoder. Outputs that will be skipped are
            // copied too, because the position in Encoders serves as the output's index later on.
            Encoders.push_back({o.bEnabled() && !o.bDoNotSendMetadata(), o.sServer(), o.iEncoding(),
                                o.hEncoder, o.iFormat(), o.StationLogoSent, o.ReaderThrd != nullptr,
                                o.LastCastTitle, o.NewTitle, o.ID});
        }
    }
    if (!logo.isEmpty()) logo = ResolveDataPath(logo);
    for (int i = 0; i < int(Encoders.size()) && !Terminated(); ++i) {
        const TTempEncoder& e = Encoders[size_t(i)];
        if (!e.bEnabled || e.LastCastTitle == e.NewTitle || BlankAddress(e.sServer) || !e.ReaderThrd)
            continue;
        // The network calls in Send run without the broadcast lock, so a slow server does not hold
        // up those who need it.
        if (Send(e, i, logo) && !Terminated()) {
            TBroadcastLock lock;
            TBroadcastOutputs* outs = LockedOutputs();
            // Only to the same output: one removed or moved meanwhile keeps its own.
            if (outs && i < outs->Count() && outs->GetItem(i).ID == e.Ref)
                outs->GetItem(i).LastCastTitle = e.NewTitle;
        }
    }
}

// The result tells about the title alone; a picture or logo that fails does not make the title go
// out again.
bool TThrdTitleUpdate::Send(const TTempEncoder& e, int index, const QString& logo) {
    TBroadcastBass& bass = BroadcastBass();
    const int kind = GetServerAddressKind(e.sServer);
    bool sendable = false;
    const QByteArray text = CastTitleBytes(e.NewTitle, kind, e.iEncoding, e.iFormat, &sendable);
    int err = BASS_ERROR_NOTAVAIL; // kinds that cannot be sent here
    bool ok = false;
    if (sendable) {
        ok = bass.CastSetTitle(e.hEncoder, text) != 0;
        // Read directly after the title call, before the picture calls below can replace the error
        // code.
        err = bass.ErrorGetCode();
    }
    if (sendable && kind == 2) {
        std::optional<QByteArray> picture;
        {
            std::lock_guard lock(PictureSync);
            // The swap empties the pending slot and keeps the lock short, so SetArtwork does not
            // wait for the sending. A picture taken here is not put back if its sending fails.
            picture.swap(FArtwork); // to the first SHOUTcast v2 output of the pass only
        }
        if (picture) {
            QBuffer buffer(&*picture);
            buffer.open(QIODevice::ReadOnly);
            SendPictureMeta(buffer, kTrackPictureMeta, index, e.hEncoder);
        }
        if (!e.StationLogoSent && !logo.isEmpty() && QFile::exists(logo)) {
            QFile file(logo);
            if (file.open(QIODevice::ReadOnly)) {
                const bool sent = SendPictureMeta(file, kStationLogoMeta, index, e.hEncoder);
                TBroadcastLock lock;
                TBroadcastOutputs* outs = LockedOutputs();
                // The flag belongs to the connection, so it is written only while the output still
                // has the same encoder handle. A failed logo leaves it false and is tried again
                // with the next title.
                if (outs && index < outs->Count() && outs->GetItem(index).hEncoder == e.hEncoder)
                    outs->GetItem(index).StationLogoSent = sent;
            }
        }
    }
    // Address kinds that cannot be sent end here too, with the preset BASS_ERROR_NOTAVAIL.
    if (!ok)
        BroadcastLog(
            QStringLiteral("[W%1] Warning! Title update failed (Output %2)").arg(err).arg(index + 1));
    return ok;
}

} // namespace kx
