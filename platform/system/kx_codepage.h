#pragma once
// "The system ANSI code page": one configured legacy code page (default
// windows-1252) used wherever stored text is not Unicode. Converted with ICU.
// Any thread.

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

// Conversion with a named code page; an unknown name falls back to the
// configured one.
QString DecodeCodePage(const QByteArray& bytes, const QByteArray& codePage);
QByteArray EncodeCodePage(const QString& text, const QByteArray& codePage);

} // namespace kx::sys
