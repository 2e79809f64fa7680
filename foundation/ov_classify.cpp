/*
 * Sorts playlist entries into file categories, voice tracks and special kinds, and reads teaser
 * fields, replay gains and yearly date ranges from their stored texts. Categories and the voice
 * track folder come through callbacks from FoundationServices; each is tested before the call, so
 * an unset one drops its test or gives no match. IsNoTitleItem asks IsVoiceTrack last, because
 * that may run a category detection.
 */
#include "foundation/ov_classify.h"

#include "foundation/ov_commands.h"
#include "foundation/ov_macros.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// A stored folder names a full path: "/…", or a Windows drive or share path
// written by an older installation.
bool IsFullPath(const QString& f) {
    if (f.startsWith(u'/')) return true;
    // The length test keeps f[1] within the string; "C:" alone is too short to count.
    return f.size() >= 3 && (f.startsWith(QLatin1String("\\\\")) || f[1] == u':');
}

// The folder part of a path without its trailing separator ("" when none).
QString FolderOf(const QString& path) {
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return sep < 0 ? QString() : path.left(sep);
}

} // namespace

int DetectFileType(const std::vector<TFileTypeInfo>& categories, const QString& fileName,
                   const QString& itemText, const QString& identifier) {
    const QString n = fileName.toLower();
    const QString ident = TrimText(identifier);
    const bool byIdentifier = !ident.isEmpty();
    QString search = byIdentifier ? ident.toLower() : itemText.toLower();
    if (EntryExtension(n) == QLatin1String("command")) search = n;

    // A track list with options names a folder itself.
    const QString folderOfFile =
        HasTrackListOptions(fileName) ? StripTrackListOptions(fileName) : FolderOf(fileName);
    const bool url = IsURL(n);
    const bool matchInName = url || IsTtsEntry(n) || IsSayTimeEntry(n) || IsTeaserEntry(n) || IsDtmfEntry(n);

    int best = -1;
    qsizetype bestLen = 0;
    // Categories 0 and 1 are never matched. A folder match returns at once, even over an
    // identifier hit found earlier; among identifier hits the longest wins and a tie keeps the
    // first. For the text "my jingle", "jingle" beats "jin" in either order.
    for (int k = 2; k < int(categories.size()); ++k) {
        const TFileTypeInfo& c = categories[size_t(k)];
        const QString folder = TrimText(c.FileTypeFolders);
        if (IsFullPath(folder) && !folderOfFile.isEmpty() && IsPathInside(folderOfFile, folder)) return k;
        // Categories with IdentSearch 1 match by Id only when the entry has an identifier of its
        // own, not through its item text.
        if (c.Id.isEmpty() || (!byIdentifier && c.IdentSearch == 1)) continue;
        const QString id = c.Id.toLower();
        // For a URL only the address is searched, so words in its title cannot pick a category.
        const bool hit = (!url && search.contains(id)) || (matchInName && n.contains(id));
        if (hit && id.size() > bestLen) {
            best = k;
            bestLen = id.size();
        }
    }
    return best;
}

int DetectFileType(const QString& fileName, const QString& itemText, const QString& identifier) {
    const auto services = FoundationServices();
    if (!services->FileTypes) return -1;
    return DetectFileType(services->FileTypes(), fileName, itemText, identifier);
}

bool IsVoiceTrack(const QString& fileName, const int* rowCategory) {
    const auto services = FoundationServices();
    const QString vtFolder = services->VoiceTracksFolder ? services->VoiceTracksFolder() : QString();
    if (!vtFolder.isEmpty()) {
        // The folders must lie inside each other both ways, so a file in a subfolder does not pass
        // this test.
        QString dir = FolderOf(fileName), vt = vtFolder;
        while (vt.size() > 1 && (vt.endsWith(u'/') || vt.endsWith(u'\\')))
            vt.chop(1);
        // Paths are case-sensitive here.
        if (!dir.isEmpty() && IsPathInside(dir, vt) && IsPathInside(vt, dir)) return true;
    }
    if (!services->FileTypes || !services->MainWindowReady || !services->MainWindowReady()) return false;
    const std::vector<TFileTypeInfo> categories = services->FileTypes();
    bool anyVoiceTrack = false;
    for (size_t k = 2; k < categories.size(); ++k)
        anyVoiceTrack |= categories[k].VoiceTrack;
    if (!anyVoiceTrack) return false;

    int category = -1;
    if (rowCategory)
        category = *rowCategory;
    else if (services->DetectFileCategory)
        category = services->DetectFileCategory(fileName);
    if (category >= 2 && category < int(categories.size())) return categories[size_t(category)].VoiceTrack;
    if (category == kCustomFileTypeIndex && services->CustomFileType)
        return services->CustomFileType().VoiceTrack;
    return false;
}

bool IsSpecialItem(const QString& entry) {
    return IsURL(entry) || IsCommand(entry) || IsCommandFile(entry) || HasTrackListOptions(entry) ||
           IsSayTimeEntry(entry) || IsLineInEntry(entry) || IsPauseEntry(entry) || IsTtsEntry(entry) ||
           IsDtmfEntry(entry) || IsTeaserEntry(entry);
}

bool IsNoTitleItem(const QString& entry) {
    return IsCommand(entry) || IsCommandFile(entry) || IsTtsEntry(entry) || IsSayTimeEntry(entry) ||
           IsDtmfEntry(entry) || IsTeaserEntry(entry) || IsVoiceTrack(entry);
}

bool ParseTeaserItem(const QString& text, TTeaser& teaser) {
    teaser = TTeaser();
    // The first seven characters are skipped unchecked, so the caller must know that this is a
    // teaser entry. Exactly nine fields are required; a "|" inside a field makes the count wrong.
    // After a false return, teaser may be partly filled.
    const QStringList parts = text.mid(7).split(u'|');
    if (parts.size() != 9) return false;
    auto toInt = [](const QString& s, int32_t& out) {
        bool ok = false;
        const int v = s.trimmed().toInt(&ok);
        if (ok) out = v;
        return ok;
    };
    teaser.S = parts[0];
    teaser.T = parts[1];
    teaser.E = parts[2];
    teaser.TrackSrcType = parts[3];
    if (!toInt(parts[4], teaser.TrackAhead)) return false;
    teaser.TrackSrc = parts[5];
    if (!toInt(parts[6], teaser.Cnt)) return false;
    teaser.Shuffle = parts[7] == QLatin1String("R");
    return toInt(parts[8], teaser.AutoHook);
}

double ParseReplayGain(const QString& text) {
    QString t = text;
    t.remove(QLatin1String("db"), Qt::CaseInsensitive).remove(u' ').remove(u'+');
    bool ok = false;
    double v = TrimText(t).toDouble(&ok);
    if (!ok || !std::isfinite(v)) v = 0;
    return std::clamp(v, -100.0, 100.0);
}

bool GetEntryReplayGain(const TPlaylistEntry& entry, int mode, int preAmp, double& gain, int defaultGain) {
    QString text;
    if (mode == 1)
        text = TrimText(entry.ReplayGain_T).isEmpty() ? entry.ReplayGain_A : entry.ReplayGain_T;
    else if (mode == 2)
        text = TrimText(entry.ReplayGain_A).isEmpty() ? entry.ReplayGain_T : entry.ReplayGain_A;
    // Modes other than 1 and 2 leave the text empty and get defaultGain without preAmp. "-6 dB"
    // with preAmp 2 gives -4; unreadable text still counts as present and gives preAmp alone.
    if (!TrimText(text).isEmpty()) {
        gain = ParseReplayGain(text) + preAmp;
        return true;
    }
    gain = defaultGain;
    return false;
}

double DBToAmp(int dB) {
    return std::pow(10.0, double(dB) / 20.0);
}

bool IsDayInYearlyRange(const QString& start, const QString& end, int month, int day) {
    auto number = [](const QString& s, int from) {
        bool ok = false;
        const int v = s.mid(from, 2).toInt(&ok);
        return ok ? v : 0;
    };
    // Month and day are read at the positions they have in "yyyy-mm-dd"; the year is ignored. A
    // part that cannot be read becomes 0, and the range then admits every day.
    const int sm = number(start, 5), sd = number(start, 8), em = number(end, 5), ed = number(end, 8);
    if (sm == 0 || sd == 0 || em == 0 || ed == 0) return true;
    const int md = month * 100 + day, s = sm * 100 + sd, e = em * 100 + ed;
    const bool afterStart = md >= s, beforeEnd = md <= e;
    // A start after the end means the range crosses New Year, where one condition is enough. From
    // 12-20 to 01-06, s is 1220 and e is 106: January 3 (103) passes as before the end, March 1
    // (301) fails both.
    return s <= e ? afterStart && beforeEnd : afterStart || beforeEnd;
}

} // namespace kx
