/*
 * Converts the fixed-size copy-data records to and from structs, field by field at explicit
 * offsets, so struct padding and the machine's byte order never reach the wire. Reading checks the
 * total size first, which keeps every later offset inside the buffer. Writing starts from a zeroed
 * buffer of full size and gives an empty array as soon as one text does not fit, so callers must
 * test for that before sending.
 */
#include "foundation/ov_copydata.h"

#include "toolkit/kx_tokens.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace kx {

namespace {

int32_t GetI32(const char* p) {
    return qFromLittleEndian<int32_t>(p);
}
void PutI32(char* p, int32_t v) {
    qToLittleEndian<int32_t>(v, p);
}

// Crossfade record offsets: five int32 columns and a float column of three
// slots each, then three names.
constexpr int kCueInAt = 4, kFadeInAt = 16, kFadeOutAt = 28, kCueOutAt = 40, kMixAt = 52, kLevelAt = 64;
// Six columns of 3 * 4 bytes after the count end at 4 + 72 = 76. Three names of 602 bytes end at
// 1882, which leaves two unused bytes of the 1884.
constexpr int kNamesAt = 76;
constexpr int kNameBytes = TCrossfadeResultRecord::NameChars * 2;

// Library-update record offsets.
constexpr int kDaysAt = 0, kTimeAt = 8, kCommandAt = 16;

} // namespace

QString ReadUtf16Field(const char* field, int maxChars) {
    int n = 0;
    // Both bytes must be zero to end the text: U+0100 has a zero low byte and is still a
    // character. A full field has no terminator, so maxChars is the other stop.
    while (n < maxChars && (field[2 * n] != 0 || field[2 * n + 1] != 0))
        ++n;
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QChar(qFromLittleEndian<uint16_t>(field + 2 * i));
    return s;
}

bool WriteUtf16Field(char* field, int maxChars, const QString& text) {
    // Length counts UTF-16 units, and a text that exactly fills the field is accepted without a
    // terminator. On refusal the field is left untouched.
    if (text.size() > maxChars) return false;
    std::memset(field, 0, size_t(maxChars) * 2);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<uint16_t>(text[i].unicode(), field + 2 * i);
    return true;
}

std::optional<TPathRecord> TPathRecord::Read(const QByteArray& bytes) {
    if (bytes.size() != Size) return std::nullopt;
    return TPathRecord{ReadUtf16Field(bytes.constData(), MaxChars)};
}

QByteArray TPathRecord::Write() const {
    QByteArray out(Size, '\0');
    if (!WriteUtf16Field(out.data(), MaxChars, Path)) return {};
    return out;
}

std::optional<TCrossfadeResultRecord> TCrossfadeResultRecord::Read(const QByteArray& bytes) {
    if (bytes.size() != Size) return std::nullopt;
    const char* p = bytes.constData();
    TCrossfadeResultRecord r;
    r.Count = GetI32(p);
    // All three slots are decoded whatever Count holds.
    for (int s = 0; s < SlotCount; ++s) {
        TCrossfadeSlot& slot = r.Slots[size_t(s)];
        slot.CueIn = GetI32(p + kCueInAt + 4 * s);
        slot.FadeIn = GetI32(p + kFadeInAt + 4 * s);
        slot.FadeOut = GetI32(p + kFadeOutAt + 4 * s);
        slot.CueOut = GetI32(p + kCueOutAt + 4 * s);
        slot.Mix = GetI32(p + kMixAt + 4 * s);
        slot.Level = qFromLittleEndian<float>(p + kLevelAt + 4 * s);
        slot.FileName = ReadUtf16Field(p + kNamesAt + kNameBytes * s, NameChars);
    }
    return r;
}

QByteArray TCrossfadeResultRecord::Write() const {
    QByteArray out(Size, '\0');
    char* p = out.data();
    PutI32(p, Count);
    for (int s = 0; s < SlotCount; ++s) {
        const TCrossfadeSlot& slot = Slots[size_t(s)];
        PutI32(p + kCueInAt + 4 * s, slot.CueIn);
        PutI32(p + kFadeInAt + 4 * s, slot.FadeIn);
        PutI32(p + kFadeOutAt + 4 * s, slot.FadeOut);
        PutI32(p + kCueOutAt + 4 * s, slot.CueOut);
        PutI32(p + kMixAt + 4 * s, slot.Mix);
        qToLittleEndian<float>(slot.Level, p + kLevelAt + 4 * s);
        if (!WriteUtf16Field(p + kNamesAt + kNameBytes * s, NameChars, slot.FileName)) return {};
    }
    return out;
}

std::optional<TLibraryUpdateRecord> TLibraryUpdateRecord::Read(const QByteArray& bytes) {
    if (bytes.size() != Size) return std::nullopt;
    const char* p = bytes.constData();
    TLibraryUpdateRecord r;
    // The weekday flags are seven raw characters; byte 7 stays unused so that the double starts at
    // offset 8.
    std::memcpy(r.Days.data(), p + kDaysAt, r.Days.size());
    r.StartTime = qFromLittleEndian<double>(p + kTimeAt);
    r.Command = ReadUtf16Field(p + kCommandAt, MaxCommandChars);
    return r;
}

QByteArray TLibraryUpdateRecord::Write() const {
    QByteArray out(Size, '\0');
    char* p = out.data();
    std::memcpy(p + kDaysAt, Days.data(), Days.size());
    qToLittleEndian<double>(StartTime, p + kTimeAt);
    if (!WriteUtf16Field(p + kCommandAt, MaxCommandChars, Command)) return {};
    return out;
}

std::optional<TSongRequestRecord> TSongRequestRecord::Read(const QByteArray& bytes) {
    if (bytes.size() != Size) return std::nullopt;
    return TSongRequestRecord{ReadUtf16Field(bytes.constData(), MaxChars),
                              ReadUtf16Field(bytes.constData() + 2 * MaxChars, MaxChars)};
}

QByteArray TSongRequestRecord::Write() const {
    QByteArray out(Size, '\0');
    // The message starts right after the path's full 2050 bytes, however short the path is.
    if (!WriteUtf16Field(out.data(), MaxChars, Path) ||
        !WriteUtf16Field(out.data() + 2 * MaxChars, MaxChars, Message))
        return {};
    return out;
}

QString LibraryUpdateTaskFile(const QString& command) {
    // "makelibrary " has 12 characters and the opening quote is the 13th. From makelibrary
    // "a.txt"|x this leaves a.txt"|x, where the bar is at 6 and left(5) gives a.txt.
    QString name = command.trimmed().mid(13);
    const qsizetype bar = name.indexOf(u'|');
    // With the bar at 0 the length would be -1, which QString::left takes as the whole string; the
    // lower limit of 0 gives an empty name instead.
    if (bar >= 0)
        name = name.left(std::max<qsizetype>(0, bar - 1)); // the closing quote goes too
    else
        name.chop(1);
    return EntryFileNamePart(name);
}

} // namespace kx
