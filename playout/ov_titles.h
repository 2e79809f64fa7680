#pragma once
// Title publishing and the track-information export: whether an item's title
// may be broadcast, the broadcast title (the row's own title, a category's
// custom format, a network stream's title, or a rotation of title formats),
// the periodic and the post-connect re-sending, the relay's title and event
// hooks, and the background write-back of a played track's stored
// parameters. The TPlaylist methods of this topic are defined in
// ov_titles.cpp; the main-window parts (next-track display, now-playing
// title) are methods of TPlayoutEngine.
//
// The encoder outputs and the now-playing export (the broadcasting
// subsystem) are reached through ITitleOutputs; until one is registered a
// default keeps the last title and entry handed over and sends nothing.
// Main thread only, except TSetTagInfoThrd's work.

#include "foundation/BaseType.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

namespace kx {

class TPlaylist;
class TStreamStack;
class IPlayoutHost;
class IPlaylistHost;

class ITitleOutputs {
public:
    virtual ~ITitleOutputs() = default;
    // Hands a title to every encoder output; with an entry each output may
    // apply its own title format.
    virtual void SetBroadcastTitle(const QString& title, const TPlaylistEntry* entry);
    // The last title and entry handed over.
    virtual QString GetBroadcastTitle() const { return FLastTitle; }
    virtual bool GetLastTitleEntry(TPlaylistEntry& entry) const;
    // Picture bytes for the next title update of the outputs.
    virtual void SendBroadcastArtwork(const QByteArray& picture) { (void)picture; }
    // A copy of the current track's picture for the now-playing export
    // (empty: forget it).
    virtual void SetExportArtwork(const QByteArray& picture) { (void)picture; }
    // The now-playing export; flag 1 marks the empty state.
    virtual void ExportNowPlaying(const TPlaylistEntry& entry, const TPlaylistEntry* next, int flag) {
        (void)entry;
        (void)next;
        (void)flag;
    }
    // The export's last playlist title (used as the cast title while a
    // relay is connected).
    virtual void SetLastPlaylistTitle(const QString& title) { FLastPlaylistTitle = title; }
    QString LastPlaylistTitle() const { return FLastPlaylistTitle; }
    // Whether a relay runs and its stream reports connected.
    virtual bool IsRelayConnected() const { return false; }

protected:
    QString FLastTitle, FLastPlaylistTitle;
    bool FHasLastEntry = false;
    TPlaylistEntry FLastEntry;
};

// The registered outputs, or the default when none is registered. The
// caller keeps ownership; unregister (nullptr) before destroying them.
void SetTitleOutputs(ITitleOutputs* outputs);
ITitleOutputs& TitleOutputs();

// Gives the controller's title timers their handlers and tells the title
// publishing which stream stack and host to read (nullptr: forget them).
void InstallTitlePublishing(TPlaylist& playlist, TStreamStack* stack, IPlayoutHost* host);

// The relay's hooks (registered by the main window): a new relayed title is
// published, exported and put into the played history; relay events are
// logged and the playlist's title is sent again after a disconnection.
void RelayTitleHook(TPlaylist& playlist, const QString& Title);
void RelayEventHook(TPlaylist& playlist, uint8_t Kind);

// Writes a play (count and date) to the file's stored parameters on a thread
// of its own, then posts WM_PLAYING_ITEM_INFO with wParam 1 to the main
// window. The other parameters are those stored when it writes, not those
// read when the track started: an edit saved meanwhile is kept.
class TSetTagInfoThrd : public TThread {
public:
    TSetTagInfoThrd(const QString& FN, int32_t PlayCount, const QString& LastPlayed);

protected:
    void Execute() override;

private:
    QString FFN;
    int32_t FPlayCount;
    QString FLastPlayed;
};
void StartSetTagInfo(const QString& FN, int32_t PlayCount, const QString& LastPlayed);

} // namespace kx
