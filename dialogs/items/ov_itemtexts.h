#pragma once
// The item texts of the special playlist items and of two scheduler
// commands, composed exactly as playout and the scheduler read them
// (toolkit/kx_tokens): "saytime=" + folder, "TTS=" + rate + ";" + text,
// a stream address with its duration, a track-list source with its option
// flags, a live input file with its duration. Every text is one M3U line:
// line breaks are removed from what the operator typed or pasted.
// Pure functions; any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

// Track-list option bits.
enum : int {
    kTrackListRandom = 0x01,
    kTrackListRecurse = 0x04,
    kTrackListIgnoreRepeat = 0x08,
    kTrackListSeries = 0x10,
};

// Removes CR, LF, U+2028 and U+2029 (joins the lines with nothing between).
QString RemoveLineBreaks(const QString& text);

QString SayTimeItemText(const QString& folder);

// The TTS rate as two characters: "-9" ... "-1", "+0", "+1" ... "+9"
// (out-of-range rates are clamped).
QString TtsRateText(int rate);
QString TtsItemText(int rate, const QString& text);
// The rate a TTS item opens with: GetTtsRate of it, 0 when outside -9 ... 9.
int TtsRateOfItem(const QString& item);

// Hours, minutes and seconds as seconds (each 0 ... 6000).
int DurationSeconds(int hours, int minutes, int seconds);
// Address (without its last blank-separated word when it holds a blank),
// " podcast" when podcast, " #" and the seconds (0: unlimited).
QString StreamItemText(const QString& address, bool podcast, int seconds);
// The drop-down list of the stream dialog: each history line without its
// last word, once (ignoring case, the first form kept), empty lines skipped.
QStringList StreamHistoryEntries(const QStringList& history);

// The choices of the track-list dialog.
struct TTrackListChoice {
    enum TOrder { Random, InOrder, Series };
    TOrder Order = Random;
    bool Recurse = false;
    bool IgnoreRepeat = false;

    // 0x10 for a series (which always ignores repeat protection), else 0x01
    // when random; then 0x04 and 0x08 for the two ticks.
    int Flags() const;
    // The choices an existing item opens with.
    static TTrackListChoice FromItem(const QString& item);
    bool operator==(const TTrackListChoice&) const = default;
};
// Source + "*" + the flags in upper-case hexadecimal without leading zeros.
QString TrackListItemText(const QString& source, int flags);
// The scheduler command that moves a series on: "series advance " + item.
QString SeriesEventText(const QString& source, int flags);

// dataFolder (ending in a path delimiter) + "line.in" (input 1) or
// "line2.in" (input 2) + " #" + minutes x 60 + seconds.
QString LineInItemText(const QString& dataFolder, int input, int minutes, int seconds);

} // namespace kx
