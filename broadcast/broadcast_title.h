#pragma once
// Title and picture updates of the stream outputs. The entry points store
// the title each output is to carry (its own title format applied) and wake
// the one "TitleUpdate" thread, which sends it to every connected output
// whose last accepted title differs, in the text encoding its server kind
// and settings ask for; SHOUTcast v2 outputs also get the track's picture
// and, once per connection, the station logo. A failed send is retried at
// the next wake-up.
//
// Threads: the entry points run on the main thread and never wait for a
// server; GetBroadcastTitle and GetLastTitleEntry may be read from any
// thread. The thread holds the broadcast lock only to take its snapshot and
// to write back what an output accepted.

#include "broadcast/broadcast_event.h"
#include "foundation/BaseType.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <mutex>
#include <optional>
#include <vector>

class QIODevice;

namespace kx {

// Sets every output's NewTitle (the output's custom format expanded for the
// entry when it has one and an entry is given, else the text), keeps a copy
// of the entry (none: marked "*NIL") and publishes the text.
void SetBroadcastTitle(const QString& title, const TPlaylistEntry* entry);
// Makes sure the thread runs, wakes it and remembers the text.
void SetBroadcastTitleText(const QString& title);
// The remembered text (empty before the first title).
QString GetBroadcastTitle();
// The kept entry; false (none) when the last title came without one.
bool GetLastTitleEntry(TPlaylistEntry& entry);
// Hands a picture (nullptr: none) to the thread for its next pass; does not
// wake it.
void SendBroadcastArtwork(const QByteArray* picture);
void EnsureTitleThread();
void WakeTitleUpdate();
void SetTitleArtwork(const QByteArray* picture);
// Module end: asks the thread to end and gives it about a second.
void StopTitleThread();
bool TitleThreadRunning();
// Passes the thread has completed (every thread so far).
int TitlePasses();

// Registers (or removes) broadcasting as the playout's title outputs.
void RegisterBroadcastTitleOutputs(bool on);

// The title as sent to an output: by the address kind (GetServerAddressKind)
// and iEncoding (0 automatic, 1 ANSI, 2 UTF-8), with iFormat deciding
// automatic for Icecast (UTF-8 for Ogg Vorbis). Kind 5 (Windows Media)
// would take UTF-16; *sendable is false for it and any unknown kind.
QByteArray CastTitleBytes(const QString& title, int addressKind, int encoding, int format, bool* sendable);

// Metadata base types of SHOUTcast v2 pictures: + 0 JPEG (and anything
// not recognised), 1 PNG, 2 BMP, 3 GIF.
enum : DWORD { kStationLogoMeta = 0x4000, kTrackPictureMeta = 0x4100 };
// Pictures from this size on are sent as a 400-pixel PNG; from the second
// size on they are not read at all (an empty picture is sent).
constexpr qint64 kPictureReencodeBytes = 523680, kPictureMaxBytes = 12582912;
// Sends a picture read from the stream's start with the type base + kind;
// false on a read error or a failed send.
bool SendPictureMeta(QIODevice& stream, DWORD baseType, int outIdx, HENCODE handle);

// One output as the thread saw it when its pass began.
struct TTempEncoder {
    bool bEnabled = false; // enabled and not bDoNotSendMetadata
    QString sServer;
    int iEncoding = 0;
    HENCODE hEncoder = 0;
    int iFormat = 0;
    bool StationLogoSent = false;
    bool ReaderThrd = false; // connected
    QString LastCastTitle, NewTitle;
    int32_t Ref = 0; // the output's ID
};

class TThrdTitleUpdate final : public TThread {
public:
    TThrdTitleUpdate();
    void StartUpdate() { UpdEvnt.Set(); }
    // A copy of the picture (nullptr: none) replaces the pending one.
    void SetArtwork(const QByteArray* picture);

protected:
    void Execute() override;
    void TerminatedSet() override { UpdEvnt.Set(); }

private:
    void Pass();
    bool Send(const TTempEncoder& e, int index, const QString& logo);

    TAutoResetEvent UpdEvnt;
    std::mutex PictureSync; // guards FArtwork
    std::optional<QByteArray> FArtwork;
    std::vector<TTempEncoder> Encoders;
};

} // namespace kx
