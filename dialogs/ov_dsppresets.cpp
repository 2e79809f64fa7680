/*
 * Reads, writes, lists and deletes the preset files of the built-in effects, and converts their
 * bytes to and from numbers. A TPresetKind supplies the folder, extension, section and size, so
 * the file functions serve every kind. Loading goes from ReadPresetBytes to a decoder, which
 * accepts short data and limits each value; saving goes from an encoder to WritePresetBytes. Names
 * are checked against CleanPresetName before they become part of a path.
 */
#include "dialogs/ov_dsppresets.h"

#include "foundation/ov_datafolder.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstring>

namespace kx {

// The last number is the most bytes ReadPresetBytes returns and must match the encoder: 12 gains
// of 4 bytes make 48, and 5 doubles of 8 bytes make 40.
const TPresetKind kEqPreset{"Presets/Equalizer/", ".eqp", "Equalizer", 48};
const TPresetKind kCompressorPreset{"Presets/Compressor/", ".cmp", "Compressor", 40};
const TPresetKind kAutoAmpPreset{"Presets/AutoAmp/", ".prs", "AutoAmp", 16};

namespace {

// No preset file is near this size; a larger one is not read.
constexpr qint64 kMaxPresetFile = 64 * 1024;
const QString kKey = QStringLiteral("Settings");

// A name passes only if cleaning leaves it unchanged: " Rock" is refused because it would become
// "Rock". Reading and deleting thus never act on a different file from the one named.
bool BareName(const QString& name) {
    return !name.isEmpty() && name == CleanPresetName(name);
}

// Joins the parts without any check, so callers must pass a name that BareName accepts or
// CleanPresetName returned.
QString FileOf(const TPresetKind& kind, const QString& name) {
    return PresetFolder(kind) + name + QLatin1String(kind.Ext);
}

// Builds the value from single bytes, lowest first, so the result does not depend on the machine's
// byte order: FE FF FF FF read as int32_t is -2. T must be 4 or 8 bytes wide, and the caller must
// make sure that at + sizeof(T) lies within b.
template <class T> T ReadLE(const QByteArray& b, int at) {
    typename std::conditional<sizeof(T) == 8, uint64_t, uint32_t>::type u = 0;
    for (int k = 0; k < int(sizeof(T)); ++k)
        u |= decltype(u)(uint8_t(b[at + k])) << (8 * k);
    T v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

template <class T> void WriteLE(QByteArray& b, T v) {
    typename std::conditional<sizeof(T) == 8, uint64_t, uint32_t>::type u = 0;
    std::memcpy(&u, &v, sizeof v);
    for (int k = 0; k < int(sizeof(T)); ++k)
        b.append(char(uint8_t(u >> (8 * k))));
}

} // namespace

QString PresetFolder(const TPresetKind& kind) {
    return DataFolder() + QLatin1String(kind.Folder);
}

QStringList ListPresets(const TPresetKind& kind) {
    QStringList names;
    const QString ext = QLatin1String(kind.Ext);
    for (const QString& f : QDir(PresetFolder(kind)).entryList({QStringLiteral("*") + ext}, QDir::Files))
        names << f.chopped(ext.size());
    return names;
}

QString CleanPresetName(const QString& typed) {
    QString n = StripInvalidFileNameChars(typed).trimmed();
    // Only dots would name the folder itself or its parent.
    if (n.count(u'.') == n.size()) return QString();
    return n;
}

std::optional<QByteArray> ReadPresetBytes(const TPresetKind& kind, const QString& name) {
    if (!BareName(name)) return std::nullopt;
    const QFileInfo info(FileOf(kind, name));
    // Checked before the INI object is made, so an oversized file is never parsed.
    if (!info.isFile() || info.size() > kMaxPresetFile) return std::nullopt;
    const TKxIniFile ini(info.filePath());
    const QString hex = ini.ReadString(QLatin1String(kind.Section), kKey, QString());
    if (hex.isEmpty()) return std::nullopt;
    const QByteArray b = ini.ReadBinary(QLatin1String(kind.Section), kKey);
    if (b.isEmpty()) return std::nullopt; // odd length or not hexadecimal
    // Extra bytes are cut off, but a short value is returned as it is; the decoders fill in what
    // is missing.
    return b.left(kind.Bytes);
}

// The file gets the cleaned name, which may differ from the typed one, and a later read needs the
// cleaned form. The error text is set only when saving throws; false with error untouched means
// the name was unusable.
bool WritePresetBytes(const TPresetKind& kind, const QString& name, const QByteArray& bytes, bool createFolder,
                      QString* error) {
    const QString clean = CleanPresetName(name);
    if (clean.isEmpty()) return false;
    if (createFolder) QDir().mkpath(PresetFolder(kind));
    TKxIniFile ini(FileOf(kind, clean));
    ini.WriteBinary(QLatin1String(kind.Section), kKey, bytes);
    try {
        ini.UpdateFile();
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool DeletePreset(const TPresetKind& kind, const QString& name) {
    return BareName(name) && QFile::remove(FileOf(kind, name));
}

double ClampPresetValue(double v, double lo, double hi, double fallback) {
    // NaN has to be caught first: its comparisons are all false, so clamp would hand it back
    // unchanged. Infinities need no such care and end at lo or hi.
    if (std::isnan(v)) return fallback;
    return std::clamp(v, lo, hi);
}

std::array<int, 12> DecodeEqPreset(const QByteArray& bytes) {
    std::array<int, 12> g{};
    // Only whole numbers are read: 10 bytes give two gains and the other ten stay 0. A stored 25
    // becomes 10.
    for (int i = 0; i < 12 && (i + 1) * 4 <= bytes.size(); ++i)
        g[size_t(i)] = std::clamp(ReadLE<int32_t>(bytes, i * 4), -10, 10);
    return g;
}

QByteArray EncodeEqPreset(const std::array<int, 12>& gains) {
    QByteArray b;
    for (int g : gains)
        WriteLE<int32_t>(b, g);
    return b;
}

std::array<double, 5> DecodeCompressorPreset(const QByteArray& bytes) {
    // Starting from the reset values lets a short preset keep sensible settings for the rest;
    // zeros would fall outside some ranges, such as the ratio's 1 to 20.
    std::array<double, 5> v = kCompressorReset;
    for (int i = 0; i < 5 && (i + 1) * 8 <= bytes.size(); ++i)
        v[size_t(i)] = ClampPresetValue(ReadLE<double>(bytes, i * 8), kCompressorMin[size_t(i)],
                                        kCompressorMax[size_t(i)], kCompressorReset[size_t(i)]);
    return v;
}

QByteArray EncodeCompressorPreset(const std::array<double, 5>& v) {
    QByteArray b;
    for (double x : v)
        WriteLE<double>(b, x);
    return b;
}

QString FormatBandFrequency(double hz) {
    // Fractions are dropped, not rounded: 999.9 shows as "999" and 1500 as "1K".
    const int f = int(hz);
    return f < 1000 ? QString::number(f) : QString::number(f / 1000) + QStringLiteral("K");
}

QString FormatBandGain(int dB) {
    return dB > 0 ? QStringLiteral("+%1").arg(dB) : QString::number(dB);
}

} // namespace kx
