/*
 * Moves the generator's presets and options between INI text and plain structs, and turns preset
 * names into file paths. Reading starts from the struct's own defaults and replaces what the file
 * holds; writing fills a TKxIniFile, which the functions taking a file name then flush with
 * UpdateFile. The advertisement list goes a longer way: its lines are joined into one text and cut
 * into numbered keys, and loading collects the pieces untrimmed, joins them and splits the lines
 * again. The options share one table of keys and ranges, matched by position with arrays of the
 * struct's fields.
 */
#include "listsmith/ls_preset.h"

#include "toolkit/kx_ini.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>

#include <algorithm>

namespace kx {

namespace {

const QString kStep1 = QStringLiteral("Step1"), kStep2 = QStringLiteral("Step2"),
              kStep3 = QStringLiteral("Step3"), kStep4 = QStringLiteral("Step4"),
              kStep5 = QStringLiteral("Step5"), kStep6 = QStringLiteral("Step6");
const QString kOptions = QStringLiteral("Options");

// Piece 0 carries no number: 0 gives "Lists", 1 gives "Lists1". Reader and writer both build their
// keys here, so the two stay in step.
QString ListsKey(int n) {
    return n == 0 ? QStringLiteral("Lists") : QStringLiteral("Lists%1").arg(n);
}

// The values of a section exactly as stored: the reader trims values, and a
// piece of the advertisement list may begin or end with a blank of a path.
QHash<QString, QString> RawValues(const TKxIniFile& ini, const QString& section) {
    // Keys go in as lower case, so a lookup must use lower case too.
    QHash<QString, QString> values;
    const QStringList lines = DecodeTextBytes(ini.Bytes()).split(u'\n');
    bool inside = false;
    for (QString line : lines) {
        // Splitting at "\n" leaves the "\r" of a CRLF line end, which would otherwise become the
        // last character of the value.
        if (line.endsWith(u'\r')) line.chop(1);
        const QString t = line.trimmed();
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            inside = t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inside) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        // The first of several equal keys wins, also when the section appears twice. The value is
        // cut at the first "=", so later "=" signs and the blanks at both ends stay in it.
        if (!values.contains(key)) values.insert(key, line.mid(eq + 1));
    }
    return values;
}

} // namespace

// The row order is a contract: LimitOptions, ReadListsmithOptions and WriteListsmithOptions pair
// row i with entry i of their own arrays. Moving a row alone would store one option under
// another's key.
const TOptionRange kOptionRanges[5] = {{"MinTime", 0, 5},
                                       {"FindTime", 0, 10},
                                       {"TryCount", 0, 50000},
                                       {"FindTry", 10, 100},
                                       {"CfadeLen", 0, 10}};

QString JoinAdLists(const QStringList& lines) {
    QString text;
    for (const QString& l : lines)
        text += l + u'?';
    return text;
}

QStringList SplitAdLists(const QString& text) {
    QStringList lines = text.split(u'?');
    // Splitting yields at least one part even for an empty text, so there is something to remove
    // and an empty text gives an empty list.
    lines.removeLast(); // the text after the last "?" (empty when the text ends in one)
    return lines;
}

// Each number and flag passes its current member value as the default, so a missing key leaves the
// struct's default. Values are taken as stored, without a range check. "Type" and "PlayList" occur
// in several steps and are told apart only by the section.
TListsmithPreset ReadPreset(const TKxIniFile& ini) {
    TListsmithPreset p;
    p.Type = ini.ReadInteger(kStep1, QStringLiteral("Type"), p.Type);
    p.Count = ini.ReadInteger(kStep1, QStringLiteral("Count"), p.Count);
    p.StartTime = ini.ReadInteger(kStep1, QStringLiteral("StartTime"), p.StartTime);
    p.IsStartTime = ini.ReadBool(kStep1, QStringLiteral("IsStartTime"), p.IsStartTime);
    p.TrackSrc = ini.ReadInteger(kStep1, QStringLiteral("TrackSrc"), p.TrackSrc);
    p.BasePath = ini.ReadString(kStep1, QStringLiteral("BasePath"));
    p.RandomSelection = ini.ReadBool(kStep2, QStringLiteral("RandomSelection"), p.RandomSelection);
    p.FilterType = ini.ReadInteger(kStep2, QStringLiteral("Type"), p.FilterType);
    p.DontRepeat = ini.ReadBool(kStep2, QStringLiteral("DontRepeat"), p.DontRepeat);
    p.Comment = ini.ReadString(kStep2, QStringLiteral("Comment"));
    p.NoRepeatArtists = ini.ReadBool(kStep2, QStringLiteral("NoRepeatArtists"), p.NoRepeatArtists);
    p.IsRotation = ini.ReadBool(kStep3, QStringLiteral("IsRotation"), p.IsRotation);
    p.RotationType = ini.ReadInteger(kStep3, QStringLiteral("Type"), p.RotationType);
    p.RotationNum = ini.ReadInteger(kStep3, QStringLiteral("NumTrack"), p.RotationNum);
    p.RotationList = ini.ReadString(kStep3, QStringLiteral("PlayList"));
    p.IsJingles = ini.ReadBool(kStep4, QStringLiteral("IsJingles"), p.IsJingles);
    p.JingleType = ini.ReadInteger(kStep4, QStringLiteral("Type"), p.JingleType);
    p.JingleNum = ini.ReadInteger(kStep4, QStringLiteral("NumTrack"), p.JingleNum);
    p.JingleList = ini.ReadString(kStep4, QStringLiteral("PlayList"));
    p.IsClock = ini.ReadBool(kStep5, QStringLiteral("IsClock"), p.IsClock);
    p.ClockList = ini.ReadString(kStep5, QStringLiteral("PlayList"));
    p.IsAds = ini.ReadBool(kStep6, QStringLiteral("IsAds"), p.IsAds);
    const QHash<QString, QString> raw = RawValues(ini, kStep6);
    QString text;
    for (int n = 0;; ++n) {
        const auto it = raw.find(ListsKey(n).toLower());
        // The first missing number ends the list: with Lists, Lists1 and Lists3 stored, Lists3 is
        // not read.
        if (it == raw.end()) break;
        text += *it;
    }
    // The split must wait until the pieces are joined, because a cut can fall in the middle of a
    // path.
    p.AdLists = SplitAdLists(text);
    return p;
}

TListsmithPreset ReadPresetFile(const QString& fileName) {
    return ReadPreset(TKxIniFile(fileName));
}

// Changes only the ini object; the caller flushes it.
void WritePreset(TKxIniFile& ini, const TListsmithPreset& p) {
    ini.WriteInteger(kStep1, QStringLiteral("Type"), p.Type);
    ini.WriteInteger(kStep1, QStringLiteral("Count"), p.Count);
    ini.WriteInteger(kStep1, QStringLiteral("StartTime"), p.StartTime);
    ini.WriteBool(kStep1, QStringLiteral("IsStartTime"), p.IsStartTime);
    // The choice fields are reduced to their two stored values here and below: TrackSrc 5 becomes
    // 1, FilterType 0 becomes 1, RotationType or JingleType 0 becomes 2. Such a preset therefore
    // reads back different from the one written.
    ini.WriteInteger(kStep1, QStringLiteral("TrackSrc"), p.TrackSrc != 0 ? 1 : 0);
    ini.WriteString(kStep1, QStringLiteral("BasePath"), p.BasePath);
    ini.WriteBool(kStep2, QStringLiteral("RandomSelection"), p.RandomSelection);
    ini.WriteInteger(kStep2, QStringLiteral("Type"), p.FilterType == 2 ? 2 : 1);
    ini.WriteBool(kStep2, QStringLiteral("DontRepeat"), p.DontRepeat);
    ini.WriteString(kStep2, QStringLiteral("Comment"), p.Comment);
    ini.WriteBool(kStep2, QStringLiteral("NoRepeatArtists"), p.NoRepeatArtists);
    ini.WriteBool(kStep3, QStringLiteral("IsRotation"), p.IsRotation);
    ini.WriteInteger(kStep3, QStringLiteral("Type"), p.RotationType == 1 ? 1 : 2);
    ini.WriteInteger(kStep3, QStringLiteral("NumTrack"), p.RotationNum);
    ini.WriteString(kStep3, QStringLiteral("PlayList"), p.RotationList);
    ini.WriteBool(kStep4, QStringLiteral("IsJingles"), p.IsJingles);
    ini.WriteInteger(kStep4, QStringLiteral("Type"), p.JingleType == 1 ? 1 : 2);
    ini.WriteInteger(kStep4, QStringLiteral("NumTrack"), p.JingleNum);
    ini.WriteString(kStep4, QStringLiteral("PlayList"), p.JingleList);
    ini.WriteBool(kStep5, QStringLiteral("IsClock"), p.IsClock);
    ini.WriteString(kStep5, QStringLiteral("PlayList"), p.ClockList);
    ini.WriteBool(kStep6, QStringLiteral("IsAds"), p.IsAds);
    const QString text = JoinAdLists(p.AdLists);
    int n = 0;
    // A text of 4500 characters gives pieces of 2000, 2000 and 500 and leaves n at 3. The test for
    // n == 0 makes an empty list still write an empty "Lists", which replaces an older first piece
    // that the clean-up below would not delete.
    for (qsizetype pos = 0; pos < text.size() || n == 0; ++n) {
        // When the last character of a full piece is the first half of a pair, the piece is 1999
        // long and the pair opens the next one. The length cannot drop to 0 this way, so the loop
        // keeps advancing.
        qsizetype len = std::min<qsizetype>(kAdListPieceChars, text.size() - pos);
        // A surrogate pair stays in one piece.
        if (len > 0 && pos + len < text.size() && text[pos + len - 1].isHighSurrogate()) --len;
        ini.WriteString(kStep6, ListsKey(n), text.mid(pos, len));
        pos += len;
    }
    // The pieces of an earlier, longer list go: loading would append them.
    for (const QString& key : ini.ReadSection(kStep6)) {
        bool ok = false;
        // "Lists" is five characters long, so "Lists7" gives 7, while plain "Lists" leaves nothing
        // to convert and is kept. After three pieces, Lists3 and above go.
        const int k = key.mid(5).toInt(&ok);
        if (key.startsWith(QLatin1String("Lists"), Qt::CaseInsensitive) && ok && k >= n)
            ini.DeleteKey(kStep6, key);
    }
}

void WritePresetFile(const QString& fileName, const TListsmithPreset& preset) {
    TKxIniFile ini(fileName);
    WritePreset(ini, preset);
    ini.UpdateFile();
}

// ---------------------------------------------------------------- options

TListsmithOptions LimitOptions(TListsmithOptions o) {
    // Same order as kOptionRanges. A TryCount of 60000 becomes 50000 and a FindTry of 5 becomes
    // 10; LastPreset passes through unchanged.
    int* values[5] = {&o.MinTime, &o.FindTime, &o.TryCount, &o.FindTry, &o.CfadeLen};
    for (int i = 0; i < 5; ++i)
        *values[i] = std::clamp(*values[i], kOptionRanges[i].Min, kOptionRanges[i].Max);
    return o;
}

TListsmithOptions ReadListsmithOptions(const QString& fileName) {
    const TKxIniFile ini(fileName);
    TListsmithOptions o;
    int* values[5] = {&o.MinTime, &o.FindTime, &o.TryCount, &o.FindTry, &o.CfadeLen};
    for (int i = 0; i < 5; ++i)
        *values[i] = ini.ReadInteger(kOptions, QLatin1String(kOptionRanges[i].Key), *values[i]);
    o.LastPreset = ini.ReadString(kOptions, QStringLiteral("LastPreset"));
    // Limiting after reading means that a value edited by hand outside its range is pulled to the
    // nearest end.
    return LimitOptions(o);
}

// Stores the values as given; the limits apply when they are read, so a FindTry of 200 is written
// as 200 and comes back as 100.
void WriteListsmithOptions(const QString& fileName, const TListsmithOptions& o) {
    TKxIniFile ini(fileName);
    const int values[5] = {o.MinTime, o.FindTime, o.TryCount, o.FindTry, o.CfadeLen};
    for (int i = 0; i < 5; ++i)
        ini.WriteInteger(kOptions, QLatin1String(kOptionRanges[i].Key), values[i]);
    ini.WriteString(kOptions, QStringLiteral("LastPreset"), o.LastPreset);
    ini.UpdateFile();
}

// ---------------------------------------------------------------- names

TListsmithCommandLine ListsmithCommandLine(const QStringList& args) {
    TListsmithCommandLine c;
    // QStringList::value returns an empty string past the end, so missing arguments need no length
    // check.
    c.DefaultSourcePath = args.value(0);
    c.Unattended = args.value(1) == QLatin1String("hidden");
    c.PresetName = args.value(2);
    return c;
}

// The parts are simply joined, so dataFolder must end in a separator.
QString PresetFolder(const QString& dataFolder) {
    return dataFolder + QStringLiteral("Presets/Generator/");
}

bool IsValidPresetName(const QString& name) {
    // Two dots are refused anywhere, so "a..b" fails too, while a single dot as in "a.b" passes.
    if (name.trimmed().isEmpty() || name.contains(QLatin1String(".."))) return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

QString PresetFileOfName(const QString& dataFolder, const QString& name) {
    if (!IsValidPresetName(name)) return {};
    return PresetFolder(dataFolder) + name + QStringLiteral(".prs");
}

QStringList PresetNames(const QString& dataFolder) {
    // The name filter ignores case by default, and the four characters cut off are the extension
    // in either case. A missing folder gives an empty list.
    QStringList names;
    for (const QString& f :
         QDir(PresetFolder(dataFolder)).entryList({QStringLiteral("*.prs")}, QDir::Files, QDir::Name))
        names << f.left(f.size() - 4);
    return names;
}

// ---------------------------------------------------------------- strings

QString TGeneratorStrings::SourceSize(int count) const {
    // Works on a copy, because replace changes the string in place. It is a plain text
    // replacement, so a translation without "%d" simply shows no number.
    QString text = s4;
    return text.replace(QLatin1String("%d"), QString::number(count));
}

void TGeneratorStrings::Translate(const TKxIniFile& lang) {
    // The index is the number in the key, so the order must stay s0 to s4. Translating a second
    // time keeps the earlier language's text for keys the new file lacks.
    QString* texts[5] = {&s0, &s1, &s2, &s3, &s4};
    for (int i = 0; i < 5; ++i)
        *texts[i] = lang.ReadString(QStringLiteral("Strings"), QStringLiteral("s%1").arg(i), *texts[i]);
}

} // namespace kx
