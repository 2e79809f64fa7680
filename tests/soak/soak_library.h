#pragma once
// The soak station's generated library: music, jingles, adverts, voice
// tracks, a music bed and the recordings of the time announcement. Every file
// is one steady sine tone whose frequency names it, so what the no-sound
// device played can be told from the captured audio alone.
//
// The files are made once per seed (and generator version) into a cache
// folder and reused; a run links them into its own folder, so the faults a
// run injects never reach the cache.

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <vector>

namespace kx::soak {

enum class TItemKind { Music, Jingle, Advert, Voice, Bed, Hour, Minute };
const char* KindName(TItemKind kind);

struct TSoakItem {
    int Id = 0;
    TItemKind Kind = TItemKind::Music;
    QString Rel;          // path below the library folder ("music/a/m0001.mp3")
    int DurationMs = 0;   // sounding part
    int SilentEndMs = 0;  // silence after it
    double LevelDb = 0;   // tone level, dBFS
    // Stored cue points: a file with them sounds the cue marker tone for
    // CueLeadMs before its cue-in point and for CueTailMs after its cue-out
    // point, and keeps both points and its mix time (the overlap with the
    // next item) in its tag as the library reads it. 0: none.
    int CueLeadMs = 0, CueTailMs = 0, MixMs = 0;
    bool Cued() const { return CueLeadMs > 0; }
    int CueInMs() const { return CueLeadMs; }
    int CueOutMs() const { return CueLeadMs + DurationMs; }
    int Hz() const;       // the identity tone
};

// The tone of an identity and back: 200 Hz + 15 Hz per id (about 700 ids
// stay below 11 kHz, which every codec keeps at the library's rate).
int IdentityHz(int id);
int IdentityOfHz(double hz); // -1 when no identity lies within 5 Hz
// What a cued file sounds outside its cue points: heard, it was not honoured.
constexpr int kCueMarkHz = 170;
constexpr int kCueMarkId = 9999;

class TSoakLibrary {
public:
    static constexpr int kVersion = 2;
    static constexpr int kMusic = 400, kJingles = 40, kAdverts = 60, kVoice = 20;

    // Makes (or finds) the library of the seed below cacheRoot, running up to
    // `jobs` encoders at once; false with error set when a file could not be
    // made.
    bool Make(const QString& cacheRoot, uint32_t seed, int jobs, QString* error);
    // Links (or copies) every file into folder.
    bool LinkInto(const QString& folder, QString* error) const;

    const QString& CacheFolder() const { return FFolder; }
    const std::vector<TSoakItem>& Items() const { return FItems; }
    const TSoakItem* ItemOfRel(const QString& rel) const;
    const TSoakItem* ItemOfId(int id) const;
    bool WasCached() const { return FCached; }

private:
    void Plan(uint32_t seed);
    bool StoreCuePoints(const TSoakItem& item, QString* error) const;
    bool ReadManifest();
    void WriteManifest() const;
    QString FFolder;
    std::vector<TSoakItem> FItems;
    std::map<QString, int> FByRel;
    bool FCached = false;
};

} // namespace kx::soak
