/*
 * Turns playlist bytes into text, text into lines and lines into track entries. LoadM3U pairs each
 * "#EXTINF:" line with the line after it, resolves relative items against the playlist's folder
 * and then takes the titles from the playlist text or from the track's tags. GetM3UDuration uses
 * the same reading, splitting and pairing but only adds up the seconds. Nothing is shared between
 * calls, so the result depends on the arguments, the files and the configured code page.
 */
#include "library/m3u_playlist.h"

#include "library/TagEdit.h"
#include "toolkit/kx_tokens.h"
#include "platform/system/kx_codepage.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

namespace kx {

namespace {

// CR, LF and CR LF each end one line. Blank lines are kept, but a terminator at the very end adds
// none: "a\r\n\nb\n" gives "a", "" and "b".
QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

bool ReadPlaylistText(const QString& fileName, bool utf8ByExtension, QString& text) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    // The extension counts only when the caller asks for it: LoadM3U does, GetM3UDuration does
    // not. A byte-order mark overrides both.
    const bool utf8 = utf8ByExtension && fileName.toLower().endsWith(QLatin1String(".m3u8"));
    text = DecodePlaylistBytes(bytes, utf8);
    return true;
}

// The duration in whole seconds before the first comma after "#EXTINF:".
int32_t ExtinfSeconds(const QString& rest, qsizetype comma) {
    // Without a comma, or with anything but a whole number before it, the duration is 0:
    // "215,Song" gives 215, "21.5,Song" gives 0. A negative number such as -1 is passed on.
    if (comma < 0) return 0;
    bool ok = false;
    const int32_t v = rest.left(comma).trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

QString DecodePlaylistBytes(const QByteArray& bytes, bool utf8WithoutMark) {
    auto decode = [](QStringConverter::Encoding enc, QByteArrayView b) {
        // Stateless makes a sequence cut off at the end count as an error too. Text with any
        // decoding error comes back empty rather than partly decoded.
        QStringDecoder d(enc, QStringConverter::Flag::Stateless);
        QString s = d.decode(b);
        return d.hasError() ? QString() : s;
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    if (utf8WithoutMark) return decode(QStringConverter::Utf8, bytes);
    return sys::AnsiToUnicode(bytes);
}

// A single leading backslash still counts as relative, because MakeAbsolutePath completes it with
// the playlist's drive. "C:\a.mp3" and "\\server\share\a.mp3" do not.
bool IsRelativePath(const QString& item) {
    if (IsURL(item)) return false;
    if (item.startsWith(QLatin1Char('/'))) return false; // absolute here
    if (item.size() < 2) return true;
    return item[1] != QLatin1Char(':') && !item.startsWith(QLatin1String("\\\\"));
}

bool IsCommandItem(const QString& item) {
    if (EntryExtension(item) == QLatin1String("command")) return true;
    const QString l = item.toLower();
    // The start of the item is enough, in any case: "Pause 5" matches "pause". LoadM3U leaves such
    // items without a folder.
    for (const char* p : {"tts", "saytime", "dtmf", "teaser", "pause"})
        if (l.startsWith(QLatin1String(p))) return true;
    return false;
}

// Joins by text alone and does not resolve "..". For the playlist "D:\lists\x.m3u", "a.mp3"
// becomes "D:\lists\a.mp3" and "\music\a.mp3" becomes "D:\music\a.mp3".
QString MakeAbsolutePath(const QString& item, const QString& playlistFile) {
    if (item.size() < 2) return item;
    const qsizetype slash =
        std::max(playlistFile.lastIndexOf(QLatin1Char('/')), playlistFile.lastIndexOf(QLatin1Char('\\')));
    const QString folder = slash >= 0 ? playlistFile.left(slash + 1) : QString();
    const bool unixPaths = playlistFile.startsWith(QLatin1Char('/'));
    if (item.startsWith(QLatin1Char('\\')) && !unixPaths) {
        // Drive-relative: the drive (or server and share) of the playlist.
        QString drive;
        if (playlistFile.size() >= 2 && playlistFile[1] == QLatin1Char(':'))
            drive = playlistFile.left(2) + QLatin1Char('\\');
        else if (playlistFile.startsWith(QLatin1String("\\\\"))) {
            const QStringList parts = playlistFile.mid(2).split(QLatin1Char('\\'));
            // A playlist at "\\srv\share\lists\x.m3u" gives the root "\\srv\share\".
            if (parts.size() >= 2) drive = QStringLiteral("\\\\%1\\%2\\").arg(parts[0], parts[1]);
        }
        return drive + item.mid(1);
    }
    return folder + item;
}

int LoadM3U(const QString& source, TPlaylistEntryArr& entries, bool fast, bool fromText) {
    QStringList lines;
    if (fromText) {
        lines = SplitLines(source);
    } else {
        // A missing file returns before entries is touched; one that exists but cannot be read
        // leaves no lines, so the resize below empties entries.
        if (!QFile::exists(source)) return 0;
        QString text;
        if (ReadPlaylistText(source, true, text)) {
            text.replace(QChar(0), QChar(20));
            lines = SplitLines(text);
        }
    }
    int count = 0;
    qsizetype i = 0;
    while (i < lines.size()) {
        QString line = lines[i++];
        if (line.trimmed() == QLatin1String("#EXTM3U")) continue;
        TPlaylistEntry e = EmptyPlaylistEntry();
        int32_t seconds = 0;
        QString item;
        const qsizetype tag = line.indexOf(QLatin1String("#EXTINF:"));
        if (tag >= 0) {
            const QString rest = line.mid(tag + 8);
            const qsizetype comma = rest.indexOf(QLatin1Char(','));
            seconds = ExtinfSeconds(rest, comma);
            // Everything after the first comma becomes the title; it is not split into artist and
            // title as a bare item is.
            if (fast) e.title = comma >= 0 ? rest.mid(comma + 1) : rest;
            if (i >= lines.size()) break; // a final "#EXTINF:" without its item
            item = lines[i++];
        } else {
            item = line;
            if (fast) {
                const TArtistTitle at = SplitArtistTitle(item);
                e.artist = at.artist;
                e.title = at.title;
            }
        }
        // Playlist text has no folder to resolve against, so its items stay as written. This must
        // come before ReadTrackInfo, which needs the final path.
        if (!fromText && IsRelativePath(item) && !IsCommandItem(item)) item = MakeAbsolutePath(item, source);
        if (!fast) ReadTrackInfo(item, e, 0);
        if (size_t(count) >= entries.size()) entries.emplace_back(); // the vector grows by doubling
        // Existing slots are overwritten in place; the resize after the loop cuts off those left
        // over from a longer list.
        TPlaylistEntry& out = entries[size_t(count)];
        // Widened before the multiplication, since seconds times 1000 can exceed 32 bits; 215
        // becomes 215000.
        out.time = int64_t(seconds) * 1000;
        out.title = e.title;
        out.artist = e.artist;
        out.album = e.album;
        out.year = e.year;
        out.comment = e.comment;
        out.genre = e.genre;
        out.filename = item;
        ++count;
    }
    entries.resize(size_t(count));
    return count;
}

int LoadM3UFast(const QString& fileName, TPlaylistEntryArr& entries) {
    return LoadM3U(fileName, entries, true, false);
}

int32_t GetM3UDuration(const QString& fileName) {
    QString text;
    if (!ReadPlaylistText(fileName, false, text)) return 0;
    const QStringList lines = SplitLines(text);
    if (lines.isEmpty() || lines[0].trimmed() != QLatin1String("#EXTM3U")) return 0;
    int64_t total = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype tag = lines[i].indexOf(QLatin1String("#EXTINF:"));
        if (tag < 0) continue;
        const QString rest = lines[i].mid(tag + 8);
        total += ExtinfSeconds(rest, rest.indexOf(QLatin1Char(',')));
        // Skips the item line, so that a tag text inside an item is not counted as a duration.
        ++i;
    }
    // Summed in 64 bits and clamped, so a very long list gives the largest 32-bit value instead of
    // wrapping.
    return int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

} // namespace kx
