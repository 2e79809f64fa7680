#pragma once
// What the playlist controller (TPlaylist) needs of the main window and of
// the subsystems around it, as small interfaces: the main window implements
// IPlaylistHost (page container, messages, repaint, overlay level, track
// information), and the main player's stream stack is seen through
// IPlayoutStreams (TStreamStackView in ov_streamview.h adapts TStreamStack).
// Tests implement both with recording fakes, so the controller runs with no
// display and no sound.
// Main thread only.

#include "audio/AudioEngine.h"
#include "foundation/BaseType.h"
#include "foundation/ov_messages.h"

#include <QtCore/QString>

#include <cstdint>

namespace kx {

class TKxListModel;

// The messages the playout side posts to the main window are named in
// foundation/ov_messages.h.

// What the controller reads of one source of the main player.
struct TPlayoutStreamInfo {
    int64_t SongLen = 0;          // ms that play, added silence included; 0 open length
    int64_t RealSongLen = 0;      // SongLen less the cut tail
    int64_t DetectedMixPoint = 0; // ms before the end of the file, 0 none
    double StartSec = 0;          // silence cut at the start, s
    double EndSec = 0;            // silence cut at the end, s
    bool IsVideo = false;
    int32_t AttenuateAtMix = 0; // dB, 0 none
    int64_t SongPos = 0;        // ms
    bool Playing = false;       // state "playing"
    bool FadedOut = false;      // its fade-out ran
    QString FileName;
    int32_t StreamID = 0; // identity of the source within the stack
};

// The main player's stream stack as the controller uses it. Index 0 is the
// newest source. Calls with an index that holds no source do nothing.
class IPlayoutStreams {
public:
    virtual ~IPlayoutStreams() = default;
    virtual int Count() const = 0;
    // False (info untouched) when the index holds no source.
    virtual bool Info(int index, TPlayoutStreamInfo& info) const = 0;
    // Volume 0..100, at once (cancels a running slide).
    virtual void SetVolume(int index, int percent) = 0;
    // Fades in from silence to percent over ms.
    virtual void FadeIn(int index, int ms, int percent) = 0;
    // The source's pre-amplification parts; null when no source.
    virtual TPreampData* PreAmp(int index) = 0;
    // Time labels 1 mix, 2 fade-out, 3 intro countdown: ms before the end.
    virtual float GetTimeLabel(int index, int label) const = 0;
    virtual void SetTimeLabel(int index, int label, float ms) = 0;
    virtual void SetAttenuateAtMix(int index, int32_t dB) = 0;
    // Slides the source's volume to percent over ms (voice-track attenuation).
    virtual void SlideVolume(int index, int percent, int ms) = 0;

    // The voice-track bed: a looping file added to the music mixer at volume
    // 0, slid to levelDb over fadeInMs; freed by the mixer when it ends.
    // Returns its handle, 0 when the file cannot be opened.
    virtual uint32_t StartBed(const QString& fileName, double levelDb, int fadeInMs) = 0;
    // Slides the bed to silence over fadeOutMs and lets it end at the end of
    // its file (loop off).
    virtual void StopBed(uint32_t bed, int fadeOutMs) = 0;
};

// The main window as the controller sees it.
class IPlaylistHost {
public:
    virtual ~IPlaylistHost() = default;

    // The main player's sources; null before the stack exists.
    virtual IPlayoutStreams* Streams() = 0;

    // The playlist page container: page i belongs to profile playlist tab i.
    virtual int PageCount() const = 0;
    // The list of page i when its first component is a list view, else null.
    virtual TKxListModel* PageList(int index) const = 0;

    // Posts a message to the main window (queued, runs later on the main thread).
    virtual void PostMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) = 0;
    // Repaints a list (invalidate); headless owners may ignore it.
    virtual void RepaintList(TKxListModel* lv) = 0;

    // The lowest level (0..100) that running overlays, carts and the relay
    // allow the playlist; 100 when none is registered.
    virtual int GetMinOverlayVolume() = 0;

    // Wakes the background track-information reader, which fills rows whose
    // CheckedIntro is clear.
    virtual void WakeInfoReader() {}

    // Tags and stored parameters of a file (flags as the track-information
    // reader: 0 tags, 1 tags and stored parameters, 2 stored parameters
    // only). The default reads through the track-information layer and
    // leaves the entry as it is when that fails.
    virtual void ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags);
    // Length of a media file in ms, 0 when unreadable. Default: the audio
    // engine's duration lookup.
    virtual int64_t FileDuration(const QString& fileName);
    // Whether the calling thread is the main thread (FillPlaylistItemInfo).
    virtual bool InMainThread() const;
};

} // namespace kx
