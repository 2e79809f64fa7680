#pragma once
// Auto-intros: a short jingle laid over the opening of a music track so that
// it ends (or starts) at the track's intro point, its fade-in point or a
// fixed position. The profile's rules (TProfile.AutoJingles) say where the
// jingles come from, how often one plays and to which tracks; the play-next
// engine asks ApplyAutoIntro while it prepares a music track's stream and
// the audio engine plays the chosen jingle on a second channel.
//
// Main thread only: the rules are read and changed there.

#include "foundation/BaseType.h"
#include "foundation/ov_profile.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>

namespace kx {

// What choosing an auto-intro takes from outside. Any member left empty
// takes the program's own: a uniform generator, the track-information layer
// (tags and stored parameters) and the audio engine's duration lookup.
struct TAutoIntroServices {
    // A whole number from lo to hi, both included, uniformly.
    std::function<int(int lo, int hi)> Random;
    // Tags and stored parameters of a file into an entry that holds only its
    // file name; the entry stays so when nothing can be read.
    std::function<void(const QString& fileName, TPlaylistEntry& entry)> ReadTrackInfo;
    // Length of a media file in ms, 0 when unknown.
    std::function<int64_t(const QString& fileName)> FileDuration;
};

// The services with every empty member filled with the program's own.
TAutoIntroServices CompleteAutoIntroServices(TAutoIntroServices services = {});

// The search for a usable jingle gives up after a rejected candidate once
// this much time has passed since it began.
constexpr int64_t kAutoJingleSearchBudgetMs = 1000;

// Fills params for a track about to start: the first rule of the profile that
// matches the entry is drawn for; when it fires and the track has its point,
// a jingle is chosen from the rule's source and its end position set. The
// entry's FadeIn holds the fade-in point in effect for this start. Writes
// "Inserting auto-intro ..." to the event log when a rule fires.
void ApplyAutoIntro(TAJParams& params, const TPlaylistEntry& entry, const TAutoIntroServices& services = {});

// Whether the rule applies to the entry: enabled, and without a condition
// or with its condition met (trimmed, lower-cased texts).
bool AutoJingleMatches(const TPlaylistEntry& entry, const TAutoJingle& rule);

// One usable jingle of a source (a folder's audio files, an M3U/M3U8
// playlist's items, or one file) in random order; a blank entry when none
// qualifies or the search budget ran out on the process clock.
void GetAutoJingleTrack(const QString& path, TPlaylistEntry& result, const TAutoIntroServices& services = {});

// Whether a candidate jingle may play today: not disabled, and today (station
// time) inside its yearly date window.
bool IsJingleTrackAllowed(const TPlaylistEntry& entry);

// The hook the play-next engine calls (TPlayoutEngine::AutoIntroRules).
std::function<void(const TPlaylistEntry&, TAJParams&)> AutoIntroHook(TAutoIntroServices services = {});

} // namespace kx
