#pragma once
// Overlay players and ducking.
//
// An overlay plays a file, a playlist file or a folder over the programme on
// an engine of its own ("JP"), in a tab of its own under the main window's
// log, while the main playlist is ducked or paused. Jingle keys start jingle
// overlays, scheduler events marked "above" start scheduled ones.
//
// The volume-object list (VolObjList) is the one registry of everything that
// holds the main playlist down while it plays: overlays, cart cells and the
// stream relay. The playlist's target level is always the lowest registered
// level, 100 with none. Each object is addressed by its id; an object keeps a
// guarded reference to its overlay frame (none for carts and the relay) and
// how to tell its owner that it was dropped ("stopoverlays").
//
// The module lies below the window and the shell: it reaches the overlay tab
// strip through IOverlayStrip and the main playlist, the pause action, the
// command interpreter and the events through IOverlayHost.
//
// Main thread only.

#include "audio/AudioEngine.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace kx {

class TSchedule;

// The frame an overlay shows on its page of the log strip: the strip's close
// button on that tab presses the frame's "Cancel", which ends the overlay
// (whose code then removes the page).
class IOverlayPageFrame {
public:
    virtual ~IOverlayPageFrame() = default;
    virtual void ClickCancel() = 0;
};

// The main window's overlay tab strip (rkSmartTabs5 over pcOverlay).
class IOverlayStrip {
public:
    virtual ~IOverlayStrip() = default;
    // Adds a page with the frame (the page owns it from then) and its tab.
    virtual void AddOverlayPage(const QString& caption, QWidget* frame) = 0;
    // Makes the frame's tab the active one.
    virtual void ShowOverlayPage(QWidget* frame) = 0;
    // Drops the frame's page and tab; the frame is no longer the page's.
    virtual void RemoveOverlayPage(QWidget* frame) = 0;
};

// What overlays need of the main window and its playout.
class IOverlayHost {
public:
    virtual ~IOverlayHost() = default;
    virtual IOverlayStrip* OverlayStrip() = 0;
    // Posts WM_OVERLAY_FINISHED to the main window.
    virtual void PostOverlaysChanged() = 0;
    // Slides the main playlist's level (0…100) over timeMs.
    virtual void SlidePlaylistVol(int toValue, int timeMs) = 0;
    virtual bool PlaylistPlaying() = 0;
    // The main playout is paused.
    virtual bool PlaylistPaused() = 0;
    // The main window's pause action (pauses, or resumes when paused).
    virtual void PauseAction() = 0;
    // The main playing list's row marked as playing (with the stream bound to
    // it), -1 none.
    virtual int64_t MarkedRow() = 0;
    // The main playlist's current track category.
    virtual int CurrentCategory() = 0;
    // Runs a "getfile" command; the file it fetched, empty none.
    virtual QString RunGetFile(const QString& command) = 0;
    virtual void MarkGetfileForDeletion(const QString& fileName) = 0;
    // The scheduler event with that id, null when it is gone.
    virtual const TSchedule* EventById(const QString& id) = 0;
};
// The host of every overlay; null: none (nothing is ducked or shown).
void SetOverlayHost(IOverlayHost* host);
IOverlayHost* OverlayHost();

enum class TStreamType { stJingle, stSchedule };

class TOverlayPlaybackFr;

// A volume object: a level the main playlist is held at while it exists.
struct TVolObj {
    int Id = 0;
    int Vol = 100;
    bool PausePlaylist = false;
    QPointer<TOverlayPlaybackFr> Frame; // the overlay it belongs to, if any
    // Tells a frameless owner (cart cell, relay) that "stopoverlays" dropped
    // its object, so it forgets the id.
    std::function<void()> OnDropped;
};

// Registers an object and returns its id (never 0, never reused).
int AddVolObj(int vol, bool pausePlaylist, TOverlayPlaybackFr* frame, std::function<void()> onDropped = {});
// Removes the object (an unknown id does nothing) and posts
// WM_OVERLAY_FINISHED.
void RemoveVolObj(int id);
// The lowest level of the registered objects, 100 with none; `except`
// leaves that frame's objects out.
int GetMinOverlayVolume(const TOverlayPlaybackFr* except = nullptr);
// Some registered object pauses the main playlist.
bool OverlayPausesPlaylist();
// The frame's object is gone (its overlay has finished).
bool OverlayFinished(const TOverlayPlaybackFr* frame);
// A running overlay plays that file (an exact, case-sensitive match).
bool OverlayPlaying(const QString& fileName);
// Asks every overlay whose DTMF end codes are `codes` to close, once per
// overlay; how many were asked now.
int StopOverlaysByDTMF(const QString& codes);
// Drops every object at once: overlays are stopped and their tabs dropped,
// every other owner is told to forget its object.
void StopOverlayPlayers();
const std::vector<TVolObj>& GetVolObjList();

// What a scheduler event adds to an overlay.
struct TOverlayEvent {
    QString Id;      // the event, found by this
    QString DtmfOut; // its DTMF end codes, empty none
    // The maximum wait: the overlay waits (tmrWait) for the current track to
    // end; at Expires (GetTicks64; at or before the start: expired already)
    // it does ExpireAction (0 cancel, 1 play).
    bool WaitTimer = false;
    int64_t Expires = 0;
    int ExpireAction = 0;
    bool HideVolumeBar = true;
};

// Opens an overlay, starts it unless it waits, and returns its frame (owned
// by its page; null without a host). idx is the scheduler event's index, -1
// for a jingle.
TOverlayPlaybackFr* CreateOverlayPlayer(const QString& fn, const QString& caption, int vol, int slideTime,
                                        TStreamType streamType, int idx,
                                        const TOverlayEvent* event = nullptr);
// The window's clean-up on WM_OVERLAY_FINISHED: drops the tab of every
// finished overlay and mutes the others while the relay is connected.
void DropFinishedOverlays();

class TOverlayPlaybackFr final : public QWidget, public IOverlayPageFrame, public IAudioEngineOwner {
    Q_OBJECT
public:
    explicit TOverlayPlaybackFr(QWidget* parent = nullptr);
    ~TOverlayPlaybackFr() override;

    struct TItem {
        QString Name;
        QString Status;
    };

    // Writing FN builds the items.
    const QString& FN() const { return FFN; }
    void SetFN(const QString& fn);
    const std::vector<TItem>& Items() const { return FItems; }

    void InitAudioStream();
    void Init();
    // Closes with a fade.
    void Deinit();
    void ClickCancel() override { Deinit(); }

    bool Mute() const { return FMute; }
    void SetMute(bool mute);

    TAudioEngine* D() const { return FD.get(); }
    int PlaylistIdx() const { return FPlaylistIdx; }
    int64_t SongLen() const { return FSongLen; }
    bool Finished() const { return FFinished; }

    // ---- IAudioEngineOwner
    int EngineEnded(TAudioEngine* engine) override;
    int EnginePosition(TAudioEngine* engine, int what) override;
    void NetStreamStatus(int32_t streamID, int kind) override;

    // Volume bar (jingle overlays store it as JinglVolume) and seeking.
    void tbVolumeChange(int position);
    void pbMouseDown(int x);

    // Fields the opener sets.
    QString TabName;
    int VolObj = 0;
    int Idx = -1;
    QString EventId;
    QString DtmfOut;
    bool WMCloseSent = false;
    int64_t Expires = 0; // GetTicks64 of the wait's end
    int ExpireAction = 0;
    bool FPauseFlag = false;
    int FSlideTime = 600;
    TStreamType FStreamType = TStreamType::stJingle;
    int64_t FCurSong = -1;
    bool Flag1 = false;

    TTimer Timer1{50, false};
    TTimer Timer2{1000, false};
    TTimer Timer3{1000, false};
    TTimer tmrDeInit{400, false};
    TTimer tmrWait{100, false};

    QTreeWidget* lvList = nullptr;
    QProgressBar* pb = nullptr;
    QSlider* tbVolume = nullptr;
    QPushButton* Button1 = nullptr;

    // A closure to run on this frame after the current handler (the frame's
    // posted messages); nothing runs once the frame is gone.
    void PostToSelf(std::function<void()> what);
    // The overlay's messages.
    void WMOverlayPlayItem();
    void WMOverlayClose() { Deinit(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Timer1Timer();
    void Timer3Timer();
    void tmrWaitTimer();
    void Finish();
    void PlayItem(int i);
    std::unique_ptr<TAudioEngine> CreateEngine();
    void RefreshList();
    bool IsLastItem() const { return FPlaylistIdx >= int(FItems.size()) - 1; }
    void DropEngines();

    QString FFN;
    std::vector<TItem> FItems;
    std::unique_ptr<TAudioEngine> FD;
    std::vector<std::unique_ptr<TAudioEngine>> DelAE;
    int FPlaylistIdx = 0;
    int64_t FSongLen = 0;
    bool FMute = false;
    bool FFinished = false;
    int FDeadTicks = 0;
    int64_t FCreatedTick = 0;
    friend void StopOverlayPlayers();
};

} // namespace kx
