#pragma once
// Rich text as the notes editor keeps it: RTF read into a QTextDocument and
// a QTextDocument written as RTF. Qt reads no RTF, and stored notes hold RTF
// as Windows rich-edit controls wrote it, so this covers what a rich-edit
// note uses: the font and colour tables, bold, italic, underline, font and
// size, text colour, paragraph alignment, bullets, "\'hh" bytes in the code
// page of the font's character set (else of \ansicpg, else the configured
// one) and "\uN" characters. Unknown control words and destinations are
// skipped; reading stops at a fixed group depth and input size and keeps
// what it read. Any thread (the document must not be shown meanwhile).

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QTextDocument;

namespace kx {

// The input reading gives up at (the document keeps what came before).
constexpr int kRtfMaxDepth = 100;
constexpr qsizetype kRtfMaxSize = 32 * 1024 * 1024;

// True when the text begins with "{\rtf" (after blanks).
bool IsRtf(const QByteArray& text);
bool IsRtf(const QString& text);

// Replaces the document's content with the RTF's. codePage: the code page
// of "\'hh" bytes when the RTF names none (empty: the configured one).
// Returns false when the text is no RTF or a limit cut it short.
bool ReadRtf(const QByteArray& rtf, QTextDocument& doc, const QByteArray& codePage = {});

// The document as RTF (7-bit text): characters the code page holds as
// "\'hh", all others as "\uN?".
QByteArray WriteRtf(const QTextDocument& doc, const QByteArray& codePage = {});

} // namespace kx
