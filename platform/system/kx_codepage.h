#pragma once
// "The system ANSI code page": one configured legacy code page (default
// windows-1252) used wherever stored text is not Unicode. Converted with ICU.
// Any thread.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kx::sys {

// Sets the code page by ICU converter name ("windows-1252", "windows-1251",
// "ISO-8859-2", …). Returns false, and keeps the current one, when ICU does
// not know the name.
bool SetAnsiCodePage(const QByteArray& name);
QByteArray AnsiCodePage();

// Bytes in the configured code page to text, and back. Characters the code
// page cannot hold become '?'.
QString AnsiToUnicode(const QByteArray& bytes);
QByteArray UnicodeToAnsi(const QString& text);

// The ICU name of a Windows code page number as settings store it (1251 ->
// "windows-1251", 65001 -> "UTF-8", 28592 -> "ISO-8859-2", 437 -> "cp437").
// 0 ("the system default") gives an empty name, which the functions here
// read as the configured code page. Whether ICU knows the name is not
// checked: SetAnsiCodePage refuses an unknown one.
QByteArray CodePageName(uint32_t windowsCodePage);

// Conversion with a named code page; an unknown name falls back to the
// configured one.
QString DecodeCodePage(const QByteArray& bytes, const QByteArray& codePage);
QByteArray EncodeCodePage(const QString& text, const QByteArray& codePage);

} // namespace kx::sys
