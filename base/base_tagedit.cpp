/*
 * Moves track properties between playlist entries and the editor's form, and keeps the plain list
 * files behind its boxes. TagEditFormOf or BlankTagEditForm fills the form, CollectTagEdit turns
 * it back into one edited entry, and ApplyTagEdit merges that entry into a fresh reading of each
 * file before writing it. The steps share a set of "leave as it is" values, so a change to one in
 * CollectTagEdit needs the same change in MergeTagEdit. The list files are read by byte-order mark
 * and written back as UTF-16.
 */
#include "base/base_tagedit.h"

#include "foundation/ov_datafolder.h"
#include "library/TagEdit.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QCollator>
#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

#include <algorithm>

namespace kx {

QString NoChangeIdentifier() {
    // A control character rather than an empty string, because MergeTagEdit stores an empty
    // identifier like any other.
    return QString(QChar(1));
}

TTagEditForm BlankTagEditForm() {
    return TTagEditForm{};
}

TTagEditForm TagEditFormOf(const TPlaylistEntry& e, const QStringList& categoryIds, int fieldCount) {
    TTagEditForm f;
    f.Artist = e.artist;
    f.Title = e.title;
    f.Album = e.album;
    f.Year = e.year;
    f.Genre = e.genre;
    f.Comment = e.comment;
    f.Language = e.Language;
    // A value outside the list shows as the empty item. As 0 also means "leave" in MergeTagEdit,
    // saving the form untouched keeps the track's own value.
    f.Rating = e.Rating >= 0 && e.Rating <= 10 ? e.Rating : 0;
    f.Gender = e.Gender >= 0 && e.Gender <= 6 ? e.Gender : 0;
    f.FileType = -1;
    // Item i stands for category i + 1.
    for (int i = 0; i + 1 < categoryIds.size(); ++i)
        if (categoryIds[i + 1].compare(e.Identifier, Qt::CaseInsensitive) == 0) {
            f.FileType = i;
            break;
        }
    f.PlayCount = QString::number(e.PlayCount);
    for (int n = 0; n < std::min(fieldCount, 5); ++n)
        f.Fields[size_t(n)] = e.OVField[size_t(n)];
    f.Disable = e.DisableSong ? Qt::Checked : Qt::Unchecked;
    ParseStoredDayDate(e.StartDate, f.StartMonth, f.StartDay);
    ParseStoredDayDate(e.EndDate, f.EndMonth, f.EndDay);
    return f;
}

TPlaylistEntry CollectTagEdit(const TTagEditForm& f, const QStringList& categoryIds, int fieldCount) {
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.hastag = true;
    e.tagtype = TTagType::ttTag;
    e.artist = f.Artist;
    e.title = f.Title;
    e.album = f.Album;
    e.year = f.Year;
    e.genre = f.Genre;
    e.comment = f.Comment;
    e.Rating = f.Rating;
    e.Gender = f.Gender;
    e.Language = f.Language;
    if (f.NoChange)
        e.Identifier = NoChangeIdentifier();
    else if (f.FileType > 0 && f.FileType + 1 < categoryIds.size())
        e.Identifier = categoryIds[f.FileType + 1];
    bool ok = false;
    const int count = f.PlayCount.trimmed().toInt(&ok);
    // Text that is not a number, including an empty box, becomes -1, which MergeTagEdit skips.
    e.PlayCount = ok ? count : -1;
    for (int n = 0; n < std::min(fieldCount, 5); ++n)
        e.OVField[size_t(n)] = f.Fields[size_t(n)];
    e.DisableSong = f.Disable == Qt::Checked;
    e.StartDate = StoredDayDate(f.StartMonth, f.StartDay);
    e.EndDate = StoredDayDate(f.EndMonth, f.EndDay);
    return e;
}

void MergeTagEdit(const TPlaylistEntry& edited, Qt::CheckState disable, int fieldCount, TPlaylistEntry& t) {
    t.hastag = true;
    // An empty text leaves the track's text alone, so emptying a box does not clear the stored
    // value.
    const auto take = [](const QString& v, QString& into) {
        if (!v.isEmpty()) into = v;
    };
    take(edited.title, t.title);
    take(edited.artist, t.artist);
    take(edited.album, t.album);
    take(edited.year, t.year);
    take(edited.comment, t.comment);
    take(edited.genre, t.genre);
    take(edited.Language, t.Language);
    take(edited.StartDate, t.StartDate);
    take(edited.EndDate, t.EndDate);
    for (int n = 0; n < std::min(fieldCount, 5); ++n)
        take(edited.OVField[size_t(n)], t.OVField[size_t(n)]);
    if (edited.Gender != 0) t.Gender = edited.Gender;
    if (edited.Rating != 0) t.Rating = edited.Rating;
    if (edited.Identifier != NoChangeIdentifier()) t.Identifier = edited.Identifier;
    if (edited.PlayCount != -1) t.PlayCount = edited.PlayCount;
    // The box's state is used instead of edited.DisableSong, since a bool cannot hold the third
    // state. PartiallyChecked matches neither line and keeps the track's flag.
    if (disable == Qt::Checked) t.DisableSong = true;
    if (disable == Qt::Unchecked) t.DisableSong = false;
}

int ApplyTagEdit(const QStringList& files, const TPlaylistEntry& edited, Qt::CheckState disable, int fieldCount,
                 bool removeInfo, const std::function<bool(int done, int count)>& step) {
    int written = 0;
    const int n = int(files.size());
    for (int i = 0; i < n; ++i) {
        // Starts from an empty entry for each file, so nothing read from the previous one carries
        // over.
        TPlaylistEntry t = EmptyPlaylistEntry();
        ReadTrackInfo(files[i], t, 1);
        MergeTagEdit(edited, disable, fieldCount, t);
        // Removing the stored parameters writes the tags first, then deletes
        // the parameters (the deletion alone leaves the tags as they were).
        const bool ok = removeInfo ? SaveTrackInfo(files[i], t, 0) && SaveTrackInfo(files[i], t, 4)
                                   : SaveTrackInfo(files[i], t, 2);
        if (ok) ++written;
        // The count passed on is of files handled, failed ones included; the return value counts
        // the written ones.
        if (step && !step(i + 1, n)) break;
    }
    return written;
}

int DaysInMonth2000(int month) {
    // February has 29 days because 2000 was a leap year, so a stored 29 February stays valid.
    static const int days[] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 0 && month <= 12 ? days[month] : 0;
}

QString StoredDayDate(int month, int day) {
    if (month <= 0 || day <= 0) return {};
    return QStringLiteral("2000-%1-%2").arg(month, 2, 10, QChar(u'0')).arg(day, 2, 10, QChar(u'0'));
}

void ParseStoredDayDate(const QString& stored, int& month, int& day) {
    bool ok = false;
    // In "2000-03-07" the month is at index 5 and the day at 8. A shorter string gives an empty
    // piece, which fails to convert and ends as 0. With month 0 the day limit is 0 too, so no day
    // survives without its month.
    month = stored.mid(5, 2).toInt(&ok);
    if (!ok || month < 0 || month > 12) month = 0;
    day = stored.mid(8, 2).toInt(&ok);
    if (!ok || day < 0 || day > DaysInMonth2000(month)) day = 0;
}

// ---------------------------------------------------------------- list files

QString ReadListText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (const auto enc = QStringConverter::encodingForData(bytes)) {
        // ConvertInitialBom keeps the mark in the decoded text, which is why it is removed by hand
        // below.
        QStringDecoder d(*enc, QStringDecoder::Flag::ConvertInitialBom);
        QString text = d(bytes);
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        return text;
    }
    return sys::AnsiToUnicode(bytes);
}

void SaveListText(const QString& file, const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        // The low byte goes first on any machine, to agree with the FF FE mark: U+0416 is written
        // as 16 04.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    WriteFileAtomic(file, bytes);
}

namespace {
QStringList ListLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(u'\n');
    // A closing line break leaves one empty piece after the split. Just that one is dropped; empty
    // lines inside the list stay.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
} // namespace

QStringList ReadSortedList(const QString& file) {
    if (!QFile::exists(file)) return {};
    QStringList lines = ListLines(ReadListText(file));
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    // Lines that the collator finds equal keep their order from the file.
    std::stable_sort(lines.begin(), lines.end(), [&c](const QString& a, const QString& b) { return c.compare(a, b) < 0; });
    return lines;
}

bool AddToListFile(const QString& file, const QString& value) {
    if (value.isEmpty()) return false;
    QStringList lines = QFile::exists(file) ? ListLines(ReadListText(file)) : QStringList();
    for (const QString& l : lines)
        if (l.compare(value, Qt::CaseInsensitive) == 0) return false;
    lines << value;
    // The whole file is rewritten, so a list read as ANSI becomes UTF-16 and its line ends become
    // CR LF.
    SaveListText(file, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    return true;
}

void SaveCustomFieldNames(const QStringList& names) {
    WriteFileAtomic(DataFolder() + QStringLiteral("customfields.lst"),
                    sys::UnicodeToAnsi(names.join(QStringLiteral("\r\n")).trimmed()));
}

} // namespace kx
