#pragma once
// TKxIniFile: the INI files of the suite (uid.ini, setup.ini, lang.ini,
// run.ini, schedules, window positions, presets) read and written the way
// the Windows program's files are: "[Section]" lines and "Key=Value" lines,
// CR LF line ends, sections and keys compared without regard to case.
//
// The whole file is held in memory; reading keeps every line, so comments,
// blank lines, the order of sections and keys and unknown lines survive a
// rewrite. Writing a key that exists replaces its value in place; a new key
// goes to the end of its section, a new section to the end of the file.
// Nothing reaches the disk until UpdateFile(), which replaces the file
// atomically.
//
// Encoding: a UTF-8 or UTF-16 LE byte-order mark selects that encoding; a file
// without one is read through the configured ANSI code page (kx_codepage.h).
// A file is written back in the encoding it was read in, unless SetEncoding
// chose another; a new file is written in the encoding given to the
// constructor (ANSI by default). Text that the ANSI code page cannot hold is
// never turned into '?': such a file is written as UTF-8 with its mark.
//
// One object per thread at a time; no locking.

#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

enum class TIniEncoding {
    Ansi,    // the configured ANSI code page, no mark
    Utf8,    // with the byte-order mark EF BB BF
    Utf16LE, // with the byte-order mark FF FE
};

class TKxIniFile {
public:
    // Reads the file when it exists. A file that cannot be read leaves the
    // object empty and LoadError() says why; callers that ignore INI errors
    // simply get the defaults of their reads.
    explicit TKxIniFile(const QString& fileName = {}, TIniEncoding newFileEncoding = TIniEncoding::Ansi);

    const QString& FileName() const { return FFileName; }
    const QString& LoadError() const { return FLoadError; }
    TIniEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TIniEncoding encoding) { FEncoding = encoding; }

    // Replaces the content with the bytes of an INI file (encoding detected).
    void SetBytes(const QByteArray& bytes);
    // The file's bytes as UpdateFile writes them.
    QByteArray Bytes() const;
    // Writes the file atomically (kx_safefile.h). Throws EFileStreamError.
    void UpdateFile() const;

    // Values are trimmed of blanks; a missing key gives the default.
    QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal or "$"/"0x" hexadecimal; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int def = 0) const;
    int64_t ReadInt64(const QString& section, const QString& key, int64_t def = 0) const;
    // "0" is false, any other integer true; a non-integer gives the default.
    bool ReadBool(const QString& section, const QString& key, bool def = false) const;
    // Hexadecimal text; empty when missing or malformed.
    QByteArray ReadBinary(const QString& section, const QString& key) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int64_t value);
    void WriteBool(const QString& section, const QString& key, bool value);                // "1" / "0"
    void WriteBinary(const QString& section, const QString& key, const QByteArray& value); // upper-case hex

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;                      // in file order
    QStringList ReadSection(const QString& section) const; // keys in file order
    // "Key=Value" lines of the section in file order.
    QStringList ReadSectionValues(const QString& section) const;
    void DeleteKey(const QString& section, const QString& key);
    void Clear();

private:
    struct TLine {
        QString Text;  // the line as read (or as last written)
        QString Key;   // key of a "Key=Value" line, else empty
        QString Value; // trimmed value
    };
    struct TSection {
        QString Name;             // empty for the lines before the first section
        std::vector<TLine> Lines; // the header line excluded
    };

    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    const TLine* FindKey(const QString& section, const QString& key) const;

    QString FFileName;
    QString FLoadError;
    TIniEncoding FEncoding;
    std::vector<TSection> FSections; // [0] holds the lines before the first section
};

} // namespace kx
