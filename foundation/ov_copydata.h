#pragma once
// The copy-data records other programs of the suite hand to the player's main
// window, and the one it hands to the track editor. Each is a fixed-size
// wire format: text is UTF-16LE, numbers are little-endian, and the sizes,
// offsets and unused bytes are part of the format. Readers take exactly the
// record's size (anything else is not that record); writers zero-fill and
// refuse texts that do not fit. Any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>

namespace kx {

// The record codes (dwData) are CD_* of foundation/ov_messages.h.

// A path of at most 1025 characters in 2050 bytes; it ends at the first zero
// character or fills the field. Also the track editor's file record.
struct TPathRecord {
    static constexpr int Size = 2050;
    static constexpr int MaxChars = 1025;
    QString Path;

    static std::optional<TPathRecord> Read(const QByteArray& bytes);
    // Empty when the path has more than MaxChars characters.
    QByteArray Write() const;
};
using TCuebenchFileRecord = TPathRecord;

// New cue, fade, mix and level values for up to three consecutive rows.
struct TCrossfadeSlot {
    int32_t CueIn = 0, FadeIn = 0, FadeOut = 0, CueOut = 0, Mix = 0; // ms; below 1 = not set
    float Level = 0;
    QString FileName; // at most 301 characters
};

struct TCrossfadeResultRecord {
    static constexpr int Size = 1884;
    static constexpr int SlotCount = 3;
    static constexpr int NameChars = 301;
    int32_t Count = 0; // slots in use
    std::array<TCrossfadeSlot, SlotCount> Slots;

    static std::optional<TCrossfadeResultRecord> Read(const QByteArray& bytes);
    // Empty when a file name has more than NameChars characters.
    QByteArray Write() const;
};

// An automatic library update Base asks the scheduler to run.
struct TLibraryUpdateRecord {
    static constexpr int Size = 4120;
    static constexpr int MaxCommandChars = 2049;
    std::array<char, 7> Days{'0', '0', '0', '0', '0', '0', '0'}; // "1" = run on that weekday
    double StartTime = 0;                                        // time of day as a fraction of a day
    QString Command;

    static std::optional<TLibraryUpdateRecord> Read(const QByteArray& bytes);
    // Empty when the command has more than MaxCommandChars characters.
    QByteArray Write() const;
};

// A listener's song request handed on by another program: the file and the
// listener's message, each at most 1025 characters in 2050 bytes.
struct TSongRequestRecord {
    static constexpr int Size = 4100;
    static constexpr int MaxChars = 1025;
    QString Path;
    QString Message;

    static std::optional<TSongRequestRecord> Read(const QByteArray& bytes);
    // Empty when a text has more than MaxChars characters.
    QByteArray Write() const;
};

// The library file named by a "makelibrary" command, by the character
// positions the command's fixed form gives ("makelibrary \"<file>\"|..."):
// the file-name part, read with either separator.
QString LibraryUpdateTaskFile(const QString& command);

// UTF-16LE text of a fixed field: the characters up to the first zero, at
// most maxChars. Writes: the characters, zero-filled to the field; false
// when the text does not fit.
QString ReadUtf16Field(const char* field, int maxChars);
bool WriteUtf16Field(char* field, int maxChars, const QString& text);

} // namespace kx
