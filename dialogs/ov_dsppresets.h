#pragma once
// The preset files of the built-in effects' windows, without a display:
// INI text files with one section and the key "Settings", whose value is
// the preset's bytes as upper-case hexadecimal (little-endian numbers).
//   equaliser  Presets/Equalizer/<name>.eqp  [Equalizer]  12 int32 (dB)
//   compressor Presets/Compressor/<name>.cmp [Compressor] 5 double
//   automatic gain Presets/AutoAmp/<name>.prs [AutoAmp]   4 float
// Reads are bounded (a file larger than any preset is not read; at most
// the preset's size is decoded), values are clamped to their controls'
// ranges (NaN takes the reset value), and a name is a bare file name or
// nothing is written. Main thread only.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <optional>

namespace kx {

struct TPresetKind {
    const char* Folder;  // below the data folder, with a trailing "/"
    const char* Ext;     // with the dot
    const char* Section; // INI section
    int Bytes;           // size of the value
};
extern const TPresetKind kEqPreset, kCompressorPreset, kAutoAmpPreset;

QString PresetFolder(const TPresetKind& kind);
// The preset names of the folder (file names without the extension).
QStringList ListPresets(const TPresetKind& kind);
// The typed name without \ / : * ? " < > | and surrounding blanks; "" when
// nothing (or only dots) is left.
QString CleanPresetName(const QString& typed);
// The preset's bytes, at most kind.Bytes of them; nullopt when the name is
// not a bare name, the file is missing, too large or its value is not hex.
std::optional<QByteArray> ReadPresetBytes(const TPresetKind& kind, const QString& name);
// Writes the bytes under the cleaned name (the folder is made when
// createFolder). False with the reason in error; nothing is written for a
// name that cleans to nothing.
bool WritePresetBytes(const TPresetKind& kind, const QString& name, const QByteArray& bytes, bool createFolder,
                      QString* error);
bool DeletePreset(const TPresetKind& kind, const QString& name);

// The equaliser's 12 gains: a shorter value leaves the rest 0; each is
// clamped to -10 … 10 dB.
std::array<int, 12> DecodeEqPreset(const QByteArray& bytes);
QByteArray EncodeEqPreset(const std::array<int, 12>& gains);
// The compressor's gain, threshold, ratio, attack, release: a shorter
// value leaves the rest at the reset values; each is clamped to its range,
// NaN takes the reset value.
std::array<double, 5> DecodeCompressorPreset(const QByteArray& bytes);
QByteArray EncodeCompressorPreset(const std::array<double, 5>& v);
inline constexpr std::array<double, 5> kCompressorReset{4, -16, 5, 10, 200};
inline constexpr std::array<double, 5> kCompressorMin{-30, -30, 1, 1, 1};
inline constexpr std::array<double, 5> kCompressorMax{30, 0, 20, 1000, 2000};
// One value clamped to lo … hi; NaN gives fallback.
double ClampPresetValue(double v, double lo, double hi, double fallback);

// "999", "1K", "18K": below 1000 the number, else whole thousands + "K".
QString FormatBandFrequency(double hz);
// "+3", "-3", "0".
QString FormatBandGain(int dB);

} // namespace kx
