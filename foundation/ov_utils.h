#pragma once
// Small program helpers: the character conversion of published titles, the
// one-element XML texts of the remote control, encoder format names, the
// silence test of the main outputs, minute lists and joined texts.

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace kx {

using TNameValueList = QList<QPair<QString, QString>>;

// Replaces each character listed in the [Convert] section of the conversion
// file ("c=replacement", keys without regard to case) by its replacement.
// An empty file name means "textconversion.txt" in the data folder; a
// missing or unreadable file converts nothing. The file is read again only
// when it changes. Any thread.
QString ConvertTitleText(const QString& text, const QString& conversionFile = QString());

// <item name="value" … /> with names and values escaped. Any thread.
QString MakeXMLItem(const TNameValueList& values);
// The attributes of every "item" element, in document order. A text that is
// not well-formed gives the attributes read before the fault, and ok false.
// Any thread.
TNameValueList ParseXMLItem(const QString& text, bool* ok = nullptr);

// "MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS", "WMA" for 0..6; from 7 the
// custom encoder's name; "" otherwise. Any thread.
QString GetEncoderFormatName(int index);

// Whether the main and the monitor outputs are both unused or on the
// no-sound device. Main thread.
bool MainOutputsSilent();
// The process priority of the Priority setting: 0 idle, 1 normal, 2 high
// (nice 19, 0, -10). A refusal (no right to raise it) is logged and the
// priority stays; false then. Other values change nothing.
bool ApplyProcessPriority(int priority);

// Comma-separated minutes, each 0..59 (blanks around a number allowed).
// values gets one element per part (-1 for a part that is not a number);
// false when there is no part or a value lies outside 0..59. Any thread.
bool ParseMinuteList(const QString& text, std::vector<int>& values);

// "a - b" with separator '-', or whichever of the trimmed texts is not empty.
QString JoinWithSeparator(const QString& a, const QString& b, QChar separator);

} // namespace kx
