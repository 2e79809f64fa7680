#pragma once
// Text and time helpers shared by the whole suite: duration texts, ISO
// date-times, XML and URL escaping, natural and linguistic comparison,
// random identifiers, fixed-size text buffers, the program's version text,
// and the one rounding helper for figures that round half to even.
//
// Any thread, unless stated otherwise.

#include "toolkit/kx_datetime.h"

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QLabel;
class QSpinBox;

namespace kx {

// Rounds half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), the rounding the
// stored figures and displays of the suite rely on.
int64_t RoundHalfEven(double value);

// Local date-times as the stored day count (kx_datetime.h's TDateTime).
using TDateTimeDays = TDateTime; // the earlier name, kept for callers
TDateTime DaysFromQDateTime(const QDateTime& local);
QDateTime QDateTimeFromDays(TDateTime days); // local time

// Duration texts. Milliseconds.
QString MsToMinSec(int64_t ms);        // "mm:ss", total minutes; 0 gives "––:––"
QString MsToHourMinSec(int64_t ms);    // "h:mm:ss"
QString MsToDayHourMinSec(int64_t ms); // "Nd h:mm:ss"
QString MsToMinSecTenths(int64_t ms);  // "mm:ss.t"
// "mm:ss" (or "m:ss") -> seconds; minutes 0 when not a number, seconds
// `defaultSeconds` when not a number.
int MinSecToSeconds(const QString& text, int defaultSeconds);

QString FormatIsoDateTime(TDateTime value); // "yyyy-mm-dd hh:nn:ss"
// "y-m-d", optionally followed by a blank and "h:n" or "h:n:s".
bool TryParseIsoDateTime(const QString& text, TDateTime& value);

// The words of MinutesToDurationText (translated; empty until set).
// Main thread only.
void SetDurationUnitWords(const QString& day, const QString& hour, const QString& minute);
// "(1 day 2 hours 5 minutes)"; empty below 60 minutes. Main thread only.
QString MinutesToDurationText(int minutes);
// Shows MinutesToDurationText of the spin box's value in the label, or hides
// and empties the label when the text is empty. Main thread only.
void MinutesToDurationLabel(const QSpinBox* upDown, QLabel* label);
// The repeat-protection intervals the dialogs offer: caption and minutes.
struct TIntervalPreset {
    const char* Caption;
    int Minutes;
};
extern const TIntervalPreset kIntervalPresets[10];

// Escapes & < > " ' CR LF; keeps tab and the characters valid in XML (valid
// surrogate pairs included); drops other control characters, lone
// surrogates, U+FFFE and U+FFFF.
QString EscapeXml(const QString& text);
// Keeps A-Z a-z 0-9 ! $ ' ( ) * - . @ _, a blank becomes "+", every other
// byte "%XX" with upper-case hexadecimal digits.
QByteArray UrlEncode(const QByteArray& bytes);

// Digit runs compare by value, letters without regard to case
// (track2 < track10). Returns -1, 0 or 1.
int CompareNatural(QStringView a, QStringView b);
inline int CompareNatural(const QString& a, const QString& b) {
    return CompareNatural(QStringView(a), QStringView(b));
}
// Linguistic comparison in the user's locale ignoring case and diacritics
// (ICU collator at primary strength); -1, 0 or 1.
int CompareTextLinguistic(const QString& a, const QString& b);

// The process-wide random generator (seeded from the system at start;
// tests may seed it): a uniform integer in 0..range-1, 0 when range <= 0.
int RandomInt(int range);
void SeedRandom(uint64_t seed);
// `count` random letters from "A" to "Y".
QString RandomLetters(int count);
// Unbiased in-place shuffle.
void ShuffleStrings(QStringList& list);

// Writes the text in the system ANSI code page into buf (size n + 1): at most
// n + 1 bytes, followed by a zero byte when fewer were written.
void StrToAnsiBuf(const QString& text, char* buf, int n);
// The same with UTF-16 code units (buffer of n + 1 units).
void StrToWideBuf(const QString& text, char16_t* buf, int n);

// The program's version as "a.b.c.d" (from the application version; Linux
// files carry no version resource). The first non-empty result is kept for
// the life of the process and returned for every later call.
QString GetFileVersionText(const QString& fileName);

// A diagnostic hook without output.
template <typename... TArgs> inline void DebugTrace(const char*, TArgs&&...) {}

// Text file bytes to text: a UTF-8 or UTF-16 byte-order mark decides; bytes
// without one are UTF-8 when valid, else the system ANSI code page.
QString DecodeTextBytes(const QByteArray& bytes);

} // namespace kx
