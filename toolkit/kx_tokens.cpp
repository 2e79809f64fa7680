#include "toolkit/kx_tokens.h"

#include "toolkit/kx_clock.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

namespace kx {

namespace {

bool StartsWithCI(const QString& text, QLatin1StringView prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

std::mutex gTtsAccessLock; // guards gTtsAccess
TTtsTextFileAccess gTtsAccess;

} // namespace

int LastPosOf(const QString& sub, const QString& text) {
    if (sub.isEmpty()) return 0;
    return int(text.lastIndexOf(sub)) + 1;
}

QString EntryFileNamePart(const QString& entry) {
    const qsizetype cut = std::max(entry.lastIndexOf(u'\\'), entry.lastIndexOf(u'/'));
    return entry.mid(cut + 1);
}

QString EntryExtension(const QString& entry) {
    const QString name = EntryFileNamePart(entry);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool IsURL(const QString& entry) {
    return StartsWithCI(entry, QLatin1StringView("http://")) ||
           StartsWithCI(entry, QLatin1StringView("ftp://")) ||
           StartsWithCI(entry, QLatin1StringView("mms://")) ||
           StartsWithCI(entry, QLatin1StringView("https://"));
}

int LineInIndex(const QString& entry) {
    const QString name = EntryFileNamePart(entry);
    if (StartsWithCI(name, QLatin1StringView("line.in"))) return 1;
    if (StartsWithCI(name, QLatin1StringView("line2.in"))) return 2;
    return 0;
}

bool IsLineInEntry(const QString& entry) {
    return LineInIndex(entry) > 0;
}

bool IsM3UFile(const QString& entry) {
    const QString ext = EntryExtension(entry).toLower();
    return ext == u"m3u" || ext == u"m3u8";
}

bool IsVideoFile(const QString& entry) {
    return HasExtensionIn(entry, VideoExtensions());
}

bool IsPauseEntry(const QString& entry) {
    return StartsWithCI(entry, QLatin1StringView("pause ")) ||
           StartsWithCI(EntryFileNamePart(entry), QLatin1StringView("pause "));
}

bool IsTeaserEntry(const QString& entry) {
    return StartsWithCI(entry, QLatin1StringView("teaser="));
}
bool IsDtmfEntry(const QString& entry) {
    return StartsWithCI(entry, QLatin1StringView("dtmf="));
}
bool IsTtsEntry(const QString& entry) {
    return StartsWithCI(entry, QLatin1StringView("tts="));
}
bool IsSayTimeEntry(const QString& entry) {
    return StartsWithCI(entry, QLatin1StringView("saytime="));
}

bool IsPodcastEntry(const QString& entry) {
    const QString rest = StripLastParam(entry);
    const int blank = LastPosOf(QStringLiteral(" "), rest);
    if (blank == 0) return false;
    return rest.mid(blank).trimmed().compare(u"podcast", Qt::CaseInsensitive) == 0;
}

bool HasTrackListOptions(const QString& entry) {
    auto isHex = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); };
    const qsizetype n = entry.size();
    if (n >= 2 && entry[n - 2] == u'*' && isHex(entry[n - 1])) return true;
    return n >= 3 && entry[n - 3] == u'*' && isHex(entry[n - 2]) && isHex(entry[n - 1]);
}

QString TrailingParam(const QString& entry) {
    return entry.mid(LastPosOf(QStringLiteral(" "), entry)).trimmed();
}

int64_t ParseDurationParam(const QString& entry) {
    QString param = TrailingParam(entry);
    int64_t unit = 60000;
    if (param.startsWith(u'#')) {
        param.remove(0, 1);
        unit = 1000;
    }
    bool ok = false;
    const qlonglong n = param.toLongLong(&ok);
    // A negative or absurd length is no pause length at all.
    if (!ok || n < 0 || n > std::numeric_limits<int64_t>::max() / unit) return 0;
    return n * unit;
}

QString StripLastParam(const QString& entry) {
    const int blank = LastPosOf(QStringLiteral(" "), entry);
    return blank == 0 ? entry.trimmed() : entry.left(blank - 1).trimmed();
}

namespace {
// 1-based position of the last "*" when it is one of the last three
// characters, else 0.
int OptionStar(const QString& entry) {
    const int star = LastPosOf(QStringLiteral("*"), entry);
    return (star > 0 && star >= entry.size() - 2) ? star : 0;
}
} // namespace

int GetTrackListOptions(const QString& entry) {
    const int star = OptionStar(entry);
    if (star == 0) return 0;
    bool ok = false;
    const int v = entry.mid(star).toInt(&ok, 16);
    return ok ? v : 0;
}

QString StripTrackListOptions(const QString& entry) {
    const int star = OptionStar(entry);
    return star == 0 ? entry : entry.left(star - 1);
}

QString GetDtmfDigits(const QString& entry) {
    return QLocale().toUpper(entry.mid(5));
}

int GetTtsRate(const QString& entry) {
    bool ok = false;
    const int v = entry.mid(4, 2).toInt(&ok);
    return ok ? v : 0;
}

QString ExpandTtsText(const QString& entry, const QDateTime& now) {
    const QDateTime t = now.isValid() ? now : NowLocal();
    const QLocale loc;
    QString s = entry.mid(7);
    s.replace(QStringLiteral("%M"), loc.monthName(t.date().month(), QLocale::LongFormat));
    s.replace(QStringLiteral("%D"), QString::number(t.date().day()));
    s.replace(QStringLiteral("%dw"), loc.dayName(t.date().dayOfWeek(), QLocale::LongFormat));
    s.replace(QStringLiteral("%h"), QString::number(t.time().hour()));
    s.replace(QStringLiteral("%m"), QString::number(t.time().minute()));
    s.replace(QStringLiteral("%s"), QString::number(t.time().second()));
    return s;
}

void SetTtsTextFileAccess(TTtsTextFileAccess access) {
    std::lock_guard lock(gTtsAccessLock);
    gTtsAccess = std::move(access);
}

void LoadTtsTextFile(QString& entry, const QDateTime& now) {
    const QString text = ExpandTtsText(entry, now);
    if (!text.startsWith(u'/')) return;

    TTtsTextFileAccess access;
    {
        std::lock_guard lock(gTtsAccessLock);
        access = gTtsAccess;
    }
    // Links are resolved first, so a link inside an allowed folder cannot
    // lead the reader out of it.
    bool allowed = false;
    if (access.AllowedFolders) {
        const QStringList folders = access.AllowedFolders();
        allowed = std::any_of(folders.begin(), folders.end(),
                              [&](const QString& folder) { return IsRealPathInside(text, folder); });
    }
    if (!allowed) {
        if (access.Refused) access.Refused(text);
        return;
    }
    QString content;
    QFile f(ResolveLinks(text));
    if (f.open(QIODevice::ReadOnly)) content = DecodeTextBytes(f.readAll()).trimmed();
    entry = entry.left(7) + content;
}

TArtistTitle SplitArtistTitle(const QString& fileName) {
    if (IsURL(fileName)) return {fileName, {}};
    QString name = EntryFileNamePart(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);

    // Separators with blanks (or underscores standing for blanks) on both
    // sides come first, so a hyphen inside a name ("Jay-Z - Song") does not
    // split it; then the one-sided and bare ones.
    static const QString seps[] = {
        QStringLiteral(" - "), QStringLiteral("_-_"), QStringLiteral(" _ "),     QStringLiteral(" \u2013 "),
        QStringLiteral("_ "),  QStringLiteral(" _"),  QStringLiteral(" \u2013"), QStringLiteral("\u2013 "),
        QStringLiteral("-"),   QStringLiteral("_"),   QStringLiteral("\u2013"),
    };
    TArtistTitle r{name, {}};
    for (const QString& sep : seps) {
        const qsizetype at = name.indexOf(sep);
        if (at >= 0) {
            r.artist = name.left(at);
            r.title = name.mid(at + sep.size());
            break;
        }
    }
    for (QString* s : {&r.artist, &r.title}) {
        s->replace(QStringLiteral("%20"), QStringLiteral(" "));
        s->replace(u'_', u' ');
        for (int i = 0; i < 2; ++i)
            s->replace(QStringLiteral("  "), QStringLiteral(" "));
        *s = s->trimmed();
    }
    return r;
}

QString GetDisplayFileName(const QString& entry) {
    if (IsURL(entry)) return entry;
    QString name = EntryFileNamePart(entry);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    return name;
}

const QStringList& AudioExtensions() {
    static const QStringList list = {"wav",  "mp3",  "ogg", "wma", "wmv",  "cda", "spx",  "aac", "mp4",
                                     "ac3",  "alac", "mpc", "ofr", "tta",  "wv",  "mp2",  "m4a", "m4b",
                                     "flac", "mp3",  "ape", "mac", "mp+",  "mpp", "ofs",  "fla", "oga",
                                     "midi", "mid",  "rmi", "kar", "opus", "aif", "aiff", "aifc"};
    return list;
}

const QStringList& VideoExtensions() {
    static const QStringList list = {"3gp",  "avi", "divx", "flv", "mkv", "mov",
                                     "mpeg", "mpg", "vob",  "wmv", "mp4", "m2ts"};
    return list;
}

bool HasExtensionIn(const QString& fileName, const QStringList& extensions) {
    const QString ext = EntryExtension(fileName);
    return !ext.isEmpty() && extensions.contains(ext, Qt::CaseInsensitive);
}

int GetServerAddressKind(const QString& address) {
    if (address.isEmpty()) return 0;
    if (address.startsWith(QLatin1StringView("WMA="))) return 5;
    const qsizetype colon = address.indexOf(u':');
    if (colon < 0 || address.indexOf(u'/', colon) >= 0) return 1;
    return address.contains(u',') ? 2 : 0;
}

namespace {
int LeadingNumber(const QString& s) {
    qsizetype n = 0;
    while (n < s.size() && s[n] >= u'0' && s[n] <= u'9')
        ++n;
    bool ok = false;
    const int v = s.left(n).toInt(&ok);
    return ok ? v : 0;
}
} // namespace

int GetWmaPort(const QString& address) {
    return LeadingNumber(address.mid(4));
}

int GetWmaMaxClients(const QString& address) {
    const qsizetype semi = address.indexOf(u';', 4);
    return semi < 0 ? 0 : LeadingNumber(address.mid(semi + 1));
}

QString GetWmaPublishUrl(const QString& address) {
    return address.mid(4);
}
bool IsWmaPublishAddress(const QString& address) {
    return address.contains(u'/');
}

QString GetUserPart(const QString& field) {
    const qsizetype colon = field.indexOf(u':');
    return colon < 0 ? QString() : field.left(colon);
}

QString GetPasswordPart(const QString& field) {
    const qsizetype colon = field.indexOf(u':');
    return colon < 0 ? field : field.mid(colon + 1);
}

} // namespace kx
