#pragma once
// The playlist generator's files and start-up words: the six-step preset
// file, the options file Listsmith.ini, the command line, the preset names
// and the message strings. No display; main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

class TKxIniFile;

// One preset as stored: the keys of the six steps with their defaults.
struct TListsmithPreset {
    // [Step1]
    int Type = 1;      // 1 number of tracks, 2 minutes
    int Count = 1;     // tracks or minutes, by Type
    int StartTime = 1; // start hour
    bool IsStartTime = false;
    int TrackSrc = 0; // 0 the default source, else BasePath
    QString BasePath;
    // [Step2]
    bool RandomSelection = true;
    int FilterType = 1; // 2: comment filter
    bool DontRepeat = false;
    QString Comment;
    bool NoRepeatArtists = false;
    // [Step3]
    bool IsRotation = false;
    int RotationType = 1; // 1 random, else in list order
    int RotationNum = 1;
    QString RotationList;
    // [Step4]
    bool IsJingles = false;
    int JingleType = 1; // 1 random, else by turn
    int JingleNum = 1;
    QString JingleList;
    // [Step5]
    bool IsClock = false;
    QString ClockList;
    // [Step6]
    bool IsAds = false;
    QStringList AdLists;

    bool operator==(const TListsmithPreset&) const = default;
};

// The advertisement list is one text, every line followed by "?", stored in
// pieces of this many characters: Lists, Lists1, Lists2, …
constexpr int kAdListPieceChars = 2000;

// Reads a preset file; a missing file (or key) gives the defaults.
TListsmithPreset ReadPresetFile(const QString& fileName);
TListsmithPreset ReadPreset(const TKxIniFile& ini);
// Writes every key in the table's order into the existing file's content;
// Lists<n> keys beyond those written are removed.
void WritePreset(TKxIniFile& ini, const TListsmithPreset& preset);
// Writes the preset into its file (created when missing) and flushes it.
// Throws on a write error.
void WritePresetFile(const QString& fileName, const TListsmithPreset& preset);

// The joined advertisement text and its lines.
QString JoinAdLists(const QStringList& lines);
QStringList SplitAdLists(const QString& text);

// Listsmith.ini [Options], limited to the ranges of the option sliders.
struct TListsmithOptions {
    int MinTime = 2;    // 0..5
    int FindTime = 5;   // 0..10
    int TryCount = 100; // 0..50000
    int FindTry = 50;   // 10..100
    int CfadeLen = 0;   // 0..10
    QString LastPreset;
};
struct TOptionRange {
    const char* Key;
    int Min, Max;
};
// MinTime, FindTime, TryCount, FindTry, CfadeLen, in that order.
extern const TOptionRange kOptionRanges[5];
TListsmithOptions ReadListsmithOptions(const QString& fileName);
TListsmithOptions LimitOptions(TListsmithOptions options);
// Throws on a write error.
void WriteListsmithOptions(const QString& fileName, const TListsmithOptions& options);

// The command line after the program name.
struct TListsmithCommandLine {
    QString DefaultSourcePath; // argument 1
    bool Unattended = false;   // argument 2 is "hidden", exactly
    QString PresetName;        // argument 3
};
TListsmithCommandLine ListsmithCommandLine(const QStringList& argumentsAfterProgram);

// The preset folder under a data folder: "Presets/Generator/".
QString PresetFolder(const QString& dataFolder);
// True when the name names a file inside the preset folder: not empty, no
// folder separator, no "..", no control character.
bool IsValidPresetName(const QString& name);
// The file of a preset name; empty when the name is not valid.
QString PresetFileOfName(const QString& dataFolder, const QString& name);
// The preset names in the folder ("*.prs" without the extension), sorted.
QStringList PresetNames(const QString& dataFolder);

// The five message strings (s3 is not used).
struct TGeneratorStrings {
    QString s0 = QStringLiteral("Ошибка при создании плейлиста! (недостаточно треков) ");
    QString s1 = QStringLiteral("Ошибка");
    QString s2 = QStringLiteral("нет");
    QString s3;
    QString s4 = QStringLiteral("База: %d файлов");
    // s4 with the number.
    QString SourceSize(int count) const;
    // Keys s0..s4 of [Strings]; the current text is the default.
    void Translate(const TKxIniFile& languageFile);
};

} // namespace kx
