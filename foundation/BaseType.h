#pragma once
// The track record every subsystem passes around, and the small records and
// enumerations shared with it. Plain values: any thread.

#include "foundation/ov_services.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_settings.h"
#include "toolkit/kx_vismode.h" // TNPVisMode

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kx {

enum class TTagType : uint8_t { ttTag, ttID3v1, ttID3v2 };
enum class TEngineState : uint8_t { esStop, esPlay, esPause, esEnd };
enum class TAddInfoStorageType : uint8_t { aiNotSet, aiAPE, aiSQLite, aiMySQL };

// What is known about one track or playlist item. A default-constructed entry
// is all zero; readers of track information start from EmptyPlaylistEntry().
struct TPlaylistEntry {
    bool hastag = false;
    TTagType tagtype = TTagType::ttTag;
    QString title;
    QString artist;
    QString album;
    QString year;
    QString comment;
    QString genre;
    QString filename; // full path, or the item text of a non-file item
    // When set, the title sent to the stream outputs instead of the one built
    // from the title format. Copies of the entry share the text.
    std::shared_ptr<const QString> BroadcastTitle;
    int64_t time = 0;    // duration, ms (0 = not measured)
    int64_t size = 0;    // bytes
    int32_t bitrate = 0; // kbit/s
    QString BPM;
    int32_t Rating = 0;     // 1..10, 0 = not rated
    int32_t Gender = 0;     // 0 not set, 1 male, 2 female, 3 group, 4 male group, 5 female group, 6 duet
    QString DateAdded;      // "yyyy-mm-dd hh:nn:ss"
    QString DateLastPlayed; // same form
    int32_t PlayCount = 0;
    // Points in ms; -1 = not set (CueOut: 0 or below = not set).
    int32_t Intro = 0;
    int32_t Outro = 0;
    int32_t CueIn = 0;
    int32_t CueOut = 0;
    int32_t FadeIn = 0;
    int32_t FadeOut = 0;
    int32_t MixPoint = 0;
    int32_t HookIn = 0;
    int32_t HookOut = 0;
    int32_t VoiceIns = 0;   // negative: no voice insert
    QString VoiceInsParams; // "path|position|probability"
    double Level = 0.0;     // dB added to the source's gain
    bool DisableSong = false;
    QString Language;
    QString StartDate; // "yyyy-mm-dd", empty = no limit
    QString EndDate;
    int32_t TrackLen = 0; // stored length, ms
    QString Identifier;
    QString ReplayGain_T;
    QString ReplayGain_A;
    std::array<QString, 5> OVField; // user fields 1..5 are OVField[0..4]
    uint32_t AddSilence = 0;        // ms of silence in front of the item
    int32_t BedLevel = 0;           // dB
    int32_t Priority = 0;           // run-time only, never stored
    TDateTime LastInfoUpdate = 0;   // run-time only, never stored

    bool HasBroadcastTitle() const { return BroadcastTitle != nullptr; }
};

using TPlaylistEntryArr = std::vector<TPlaylistEntry>;

// The empty track record: all zero, except the ten point fields at -1.
const TPlaylistEntry& EmptyPlaylistEntry();

// Voice-insert parameters.
struct TVIParams {
    QString Path;              // voice file, or a folder to pick one from
    int32_t Position = 0;      // 0: the voice-over starts at the insert point, 1: it ends there
    int32_t Probability = 100; // percent

    void Reset() { *this = TVIParams(); }
    // "path|position|probability"; position 0 and probability 100 when not a
    // number. False (record not to be used) unless there are exactly three fields.
    bool Parse(const QString& text);
};

// Filler material prepared for a scheduled event.
struct TFillerData {
    TPlaylistEntryArr D;
    TDateTime TS = 0;
    bool FillerInserted = false;
};

// A parsed teaser item.
struct TTeaser {
    QString S;
    QString T;
    QString E;
    QString TrackSrcType;
    int32_t TrackAhead = 0;
    QString TrackSrc;
    int32_t Cnt = 0;
    bool Shuffle = false;
    int32_t AutoHook = 0;
    QString Upcoming;
};

// One sample of a stream output's listener history.
struct TBOListeners {
    int32_t L = 0;
    TDateTime TS = 0;
};

} // namespace kx
