#pragma once
// The schedule file (".sdl"): INI text, one section per event, written as
// UTF-8 with a byte-order mark and read in the encoding its mark announces
// (without one: the configured ANSI code page). One event's keys, their
// order, the reader's defaults and the value forms are fixed here; the
// engine's LoadSchedule and SaveSchedule use them, and so does the event
// editor for its default-event file.
// Any thread (pure functions), but an event belongs to the main thread.

#include "foundation/ov_schedule.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_text.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <array>
#include <utility>
#include <vector>

namespace kx {

class TKxIniFile;

// The keys of one section as read: key (lower case) -> trimmed value; the
// first line of a key wins.
struct TScheduleSection {
    QString Name;
    QHash<QString, QString> Values;
};

// The sections of an INI text in file order.
std::vector<TScheduleSection> ParseScheduleSections(const QString& text);

// Bytes of a schedule file to text. False (why in error) when the bytes are
// not readable text: a NUL byte outside UTF-16, bad UTF-8 after a UTF-8 mark,
// an odd-sized UTF-16 text.
bool DecodeScheduleText(const QByteArray& bytes, QString& text, QString* error = nullptr);

// One event's keys and values in the order they are written.
std::vector<std::pair<QString, QString>> ScheduleEventValues(const TSchedule& event);
// The INI text of a section ("[name]" and its lines, CR LF).
QString ScheduleSectionText(const QString& section, const TSchedule& event);

// Reads and writes one event as one section. Reading sets the run-time
// fields: IntTimeToStart 2147483647, ItemImageIndex -1, WasStartedLast
// false, FillerData.FillerInserted false.
void ReadScheduleEvent(const TScheduleSection& section, TSchedule& event);
void ReadScheduleEvent(const TKxIniFile& ini, TSchedule& event, const QString& section);
void WriteScheduleEvent(TKxIniFile& ini, const QString& section, const TSchedule& event);

// "yyyy-mm-dd hh:nn:ss" (seconds optional), else the locale's short date
// and a time, else 0.
TDateTime ParseStoredDateTime(const QString& text, const QLocale& locale = QLocale());

// A mask text copied as ANSI characters into a fixed mask: a shorter text
// fills its own positions and ends with a zero character, the later
// positions keep what they held.
template <size_t N> void SetMaskFromText(std::array<char, N>& mask, const QString& text) {
    StrToAnsiBuf(text, mask.data(), int(N) - 1);
}
// The mask up to its first zero character.
template <size_t N> QString MaskText(const std::array<char, N>& mask) {
    size_t n = 0;
    while (n < N && mask[n] != 0)
        ++n;
    return sys::AnsiToUnicode(QByteArray(mask.data(), qsizetype(n)));
}

// The action text as stored: line breaks (CR LF) become tabs, and back.
QString FileNameToStored(const QString& fileName);
QString FileNameFromStored(const QString& stored);

} // namespace kx
