#pragma once
// Track classification: the track category of an item, voice tracks,
// special items and items whose title is not published, teaser items,
// ReplayGain, and yearly date windows. Any thread, except where the track
// categories are read through the services (the caller's thread must be one
// that may read the profile).

#include "foundation/BaseType.h"
#include "foundation/ov_services.h"

#include <QtCore/QString>

#include <vector>

namespace kx {

// Index of the custom category of the profile.
constexpr int kCustomFileTypeIndex = 30000;

// The user category (index 2 and up) of an item, or -1: first the first
// category whose folder holds the file, else the one whose identifier occurs
// in the identifier, or else the item text (longest identifier wins, then the
// lower index). fileName is the path or entry text, itemText the artist and
// title, identifier the track's identifier.
int DetectFileType(const std::vector<TFileTypeInfo>& categories, const QString& fileName,
                   const QString& itemText, const QString& identifier);
// The same with the profile's categories.
int DetectFileType(const QString& fileName, const QString& itemText, const QString& identifier);

// Whether the file is a voice track: it lies in the voice-tracks folder, or
// its category has VoiceTrack. rowCategory is the category of the row that
// holds it when the caller has one (GetListItemFileType); without it the
// category is detected from the file's stored information.
bool IsVoiceTrack(const QString& fileName, const int* rowCategory = nullptr);

// Not a plain audio file: address, command, command file, track list with
// options, time announcement, live input, pause, TTS, DTMF or teaser.
bool IsSpecialItem(const QString& entry);
// Items whose title is never published.
bool IsNoTitleItem(const QString& entry);

// "teaser=" and nine "|"-separated parts; false when malformed (fields
// already read keep their values).
bool ParseTeaserItem(const QString& text, TTeaser& teaser);

// "+3.5 dB" → 3.5; unreadable → 0; limited to -100..100.
double ParseReplayGain(const QString& text);
// mode 1: track gain first, 2: album gain first. With a value: gain = value +
// preAmp and true; otherwise gain = defaultGain and false.
bool GetEntryReplayGain(const TPlaylistEntry& entry, int mode, int preAmp, double& gain, int defaultGain);

double DBToAmp(int dB);

// Whether (month, day) lies in the yearly window of two "yyyy-mm-dd" texts
// (the year is ignored; a window may wrap over New Year). True when any of
// the four numbers is 0.
bool IsDayInYearlyRange(const QString& start, const QString& end, int month, int day);

} // namespace kx
