/*
 * Holds an INI file in memory as an ordered list of sections, each a list of lines kept with their
 * original text, so comments, blank lines and order survive a load and a save. SetBytes detects
 * the encoding and splits the text into that model; Bytes turns the model back into bytes in the
 * same encoding where it can. The typed readers parse the stored text at each call, and the typed
 * writers all end in WriteString. Changes stay in memory until UpdateFile writes them out.
 */
#include "toolkit/kx_ini.h"

#include "platform/system/kx_codepage.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace kx {

TKxIniFile::TKxIniFile(const QString& fileName, TIniEncoding newFileEncoding)
    : FFileName(fileName), FEncoding(newFileEncoding) {
    Clear();
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return;
    try {
        SetBytes(ReadWholeFile(fileName));
    } catch (const EFileStreamError& e) {
        // An EFileStreamError from reading does not leave the constructor: the object stays empty
        // but usable, and the message is kept.
        FLoadError = e.Message();
    }
}

void TKxIniFile::Clear() {
    FSections.clear();
    // Entry 0 is nameless and holds the lines ahead of the first header. SetBytes and WriteString
    // call back() on the list, so it must never be empty.
    FSections.push_back(TSection{});
}

void TKxIniFile::SetBytes(const QByteArray& bytes) {
    QString text;
    const uchar* b = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        FEncoding = TIniEncoding::Utf8;
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        FEncoding = TIniEncoding::Utf16LE;
        // Whole 16-bit units only: 7 bytes give (7 - 2) / 2 = 2 characters, and the odd last byte
        // is dropped.
        const qsizetype n = (bytes.size() - 2) / 2;
        text.resize(n);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char16_t(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
    } else {
        FEncoding = TIniEncoding::Ansi;
        text = kx::sys::AnsiToUnicode(bytes);
    }
    Clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // "a=1\r\n" splits into "a=1" and an empty piece. Keeping that piece would add a blank
        // line at each load and save.
        if (i == lines.size() - 1 && line.isEmpty()) break; // the final line end
        const QString t = line.trimmed();
        // A "[" with no "]" after it gives -1, and the line is then kept as ordinary text in the
        // current section.
        const qsizetype close = t.startsWith(QLatin1Char('[')) ? t.indexOf(QLatin1Char(']')) : -1;
        if (close > 0) { // anything after the "]" is ignored, as Windows does
            FSections.push_back(TSection{t.mid(1, close - 1).trimmed(), {}});
            continue;
        }
        // An empty Key marks a line that is no entry, such as a comment or a blank; lookups skip
        // it, while Text still carries it to the next save.
        TLine l{line, {}, {}};
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first "=" splits the line, so "a = b=c" has key "a" and value "b=c". A line starting
        // with "=" has no key and stays plain text.
        if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
            l.Key = line.left(eq).trimmed();
            l.Value = line.mid(eq + 1).trimmed();
        }
        FSections.back().Lines.push_back(std::move(l));
    }
}

QByteArray TKxIniFile::Bytes() const {
    QString text;
    bool first = true;
    for (const auto& s : FSections) {
        // Entry 0 is written without a header; a later section with an empty name still gets its
        // "[]", or its lines would join the section before.
        if (!first || !s.Name.isEmpty()) text += QLatin1Char('[') + s.Name + QStringLiteral("]\r\n");
        first = false;
        for (const auto& l : s.Lines)
            text += l.Text + QStringLiteral("\r\n");
    }
    switch (FEncoding) {
    case TIniEncoding::Utf8:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case TIniEncoding::Utf16LE: {
        QByteArray out("\xFF\xFE", 2);
        out.reserve(2 + text.size() * 2);
        for (QChar c : text)
            out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return out;
    }
    case TIniEncoding::Ansi:
        break;
    }
    // Text the code page cannot hold would turn into '?': such a file is
    // written as UTF-8 with its mark instead, which every reader here takes.
    QByteArray ansi = kx::sys::UnicodeToAnsi(text);
    // FEncoding itself stays Ansi here, so each save decides afresh whether the code page can hold
    // the text.
    if (kx::sys::AnsiToUnicode(ansi) != text) return "\xEF\xBB\xBF" + text.toUtf8();
    return ansi;
}

void TKxIniFile::UpdateFile() const {
    if (FFileName.isEmpty()) throw EFileStreamError(QStringLiteral("INI file has no name"));
    WriteFileAtomic(FFileName, Bytes());
}

const TKxIniFile::TSection* TKxIniFile::FindSection(const QString& name) const {
    // Starts at 1 because entry 0 has no header and cannot be reached by name, not even by an
    // empty one. Of several sections with one name, the first is found.
    for (size_t i = 1; i < FSections.size(); ++i)
        if (FSections[i].Name.compare(name, Qt::CaseInsensitive) == 0) return &FSections[i];
    return nullptr;
}

TKxIniFile::TSection* TKxIniFile::FindSection(const QString& name) {
    return const_cast<TSection*>(static_cast<const TKxIniFile*>(this)->FindSection(name));
}

const TKxIniFile::TLine* TKxIniFile::FindKey(const QString& section, const QString& key) const {
    const TSection* s = FindSection(section);
    if (!s) return nullptr;
    for (const auto& l : s->Lines)
        if (!l.Key.isEmpty() && l.Key.compare(key, Qt::CaseInsensitive) == 0) return &l;
    return nullptr;
}

QString TKxIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const TLine* l = FindKey(section, key);
    return l ? l->Value : def;
}

int64_t TKxIniFile::ReadInt64(const QString& section, const QString& key, int64_t def) const {
    const TLine* l = FindKey(section, key);
    if (!l) return def;
    QString v = l->Value;
    bool ok = false;
    int64_t r = 0;
    // Both "$1F" and "0x1F" read as 31; the prefix is cut off because the base is passed
    // explicitly.
    if (v.startsWith(QLatin1Char('$')))
        r = v.mid(1).toLongLong(&ok, 16);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        r = v.mid(2).toLongLong(&ok, 16);
    else
        r = v.toLongLong(&ok, 10);
    // Text that is not wholly a number, or does not fit 64 bits, gives the default.
    return ok ? r : def;
}

int TKxIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    // INT64_MIN stands for a missing or unreadable value. Signed and unsigned 32-bit numbers are
    // both accepted: 4294967295 passes, while 4294967296 gives the default.
    const int64_t v = ReadInt64(section, key, int64_t(INT64_MIN));
    if (v == INT64_MIN || v < INT32_MIN || v > UINT32_MAX) return def;
    return int(int32_t(uint32_t(v))); // "$FFFFFFFF" is -1, as 32-bit readers take it
}

bool TKxIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    const int64_t v = ReadInt64(section, key, int64_t(INT64_MIN));
    // Only numbers count: "2" is true and "0" is false, while a word such as "true" does not parse
    // and gives the default.
    return v == INT64_MIN ? def : v != 0;
}

QByteArray TKxIniFile::ReadBinary(const QString& section, const QString& key) const {
    const QByteArray hex = ReadString(section, key).toLatin1();
    // All or nothing: fromHex skips characters that are not hex digits, so without these two
    // checks a damaged value would come back as shorter or shifted data.
    if (hex.size() % 2) return {};
    for (char c : hex)
        if (!isxdigit(uchar(c))) return {};
    return QByteArray::fromHex(hex);
}

void TKxIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Line breaks would split the entry; they never belong in an INI value.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    TSection* s = FindSection(section);
    if (!s) {
        // A blank line before a new section keeps the file readable.
        TSection& last = FSections.back();
        // No blank line is added to an empty file, nor after a section that already ends in one.
        if ((FSections.size() > 1 || !last.Lines.empty()) &&
            (last.Lines.empty() || !last.Lines.back().Text.isEmpty()))
            last.Lines.push_back(TLine{});
        // Adding a section may move the others in memory, so s is taken afterwards and last must
        // not be used beyond this point.
        FSections.push_back(TSection{section, {}});
        s = &FSections.back();
    }
    for (auto& l : s->Lines)
        if (!l.Key.isEmpty() && l.Key.compare(key, Qt::CaseInsensitive) == 0) {
            // Trimmed as SetBytes would do, so a read now and a read after reloading give the same
            // value. The key keeps the spelling it already had in the file.
            l.Value = v.trimmed();
            l.Text = l.Key + QLatin1Char('=') + v;
            return;
        }
    // After the section's last non-blank line.
    auto pos = s->Lines.end();
    // Stepping back over trailing blanks keeps the gap before the next section: adding b to "a=1",
    // "" gives "a=1", "b=2", "".
    while (pos != s->Lines.begin() && std::prev(pos)->Text.trimmed().isEmpty())
        --pos;
    s->Lines.insert(pos, TLine{key + QLatin1Char('=') + v, key, v.trimmed()});
}

void TKxIniFile::WriteInteger(const QString& section, const QString& key, int64_t value) {
    WriteString(section, key, QString::number(value));
}

void TKxIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TKxIniFile::WriteBinary(const QString& section, const QString& key, const QByteArray& value) {
    WriteString(section, key, QString::fromLatin1(value.toHex().toUpper()));
}

bool TKxIniFile::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

bool TKxIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(section, key) != nullptr;
}

QStringList TKxIniFile::ReadSections() const {
    QStringList r;
    for (size_t i = 1; i < FSections.size(); ++i) {
        bool seen = false;
        for (const auto& n : r)
            seen = seen || n.compare(FSections[i].Name, Qt::CaseInsensitive) == 0;
        // Sections that share a name are listed once, in the spelling of the first.
        if (!seen) r.append(FSections[i].Name);
    }
    return r;
}

QStringList TKxIniFile::ReadSection(const QString& section) const {
    QStringList r;
    if (const TSection* s = FindSection(section))
        for (const auto& l : s->Lines)
            if (!l.Key.isEmpty()) r.append(l.Key);
    return r;
}

QStringList TKxIniFile::ReadSectionValues(const QString& section) const {
    QStringList r;
    if (const TSection* s = FindSection(section))
        for (const auto& l : s->Lines)
            if (!l.Key.isEmpty()) r.append(l.Key + QLatin1Char('=') + l.Value);
    return r;
}

void TKxIniFile::DeleteKey(const QString& section, const QString& key) {
    TSection* s = FindSection(section);
    if (!s) return;
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
        if (!it->Key.isEmpty() && it->Key.compare(key, Qt::CaseInsensitive) == 0) {
            // Only the first match goes; a second line with the same key stays and is what later
            // reads find. Erasing invalidates the iterator, so the loop must end here.
            s->Lines.erase(it);
            return;
        }
}

} // namespace kx
