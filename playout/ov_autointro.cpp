/*
 * Decides whether a starting track gets a jingle, which file it is and where it sits.
 * AutoIntroHook wraps ApplyAutoIntro, which finds the first matching rule through
 * AutoJingleMatches, draws against its probability and passes its path to GetAutoJingleTrack. That
 * function shuffles the files from Candidates and takes the first one that exists and passes
 * IsJingleTrackAllowed. Random numbers, track information and durations come through
 * TAutoIntroServices, so a caller can replace each of them.
 */
#include "playout/ov_autointro.h"

#include "audio/funcs_bass.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "library/TagEdit.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_clock.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRandomGenerator>

#include <exception>
#include <utility>

namespace kx {

// Members already set are kept, so completing a set twice changes nothing; ApplyAutoIntro hands
// its completed set to GetAutoJingleTrack, which completes it again.
TAutoIntroServices CompleteAutoIntroServices(TAutoIntroServices s) {
    // The upper bound of bounded is exclusive, hence hi + 1: Random(1, 100) can return 100.
    if (!s.Random)
        s.Random = [](int lo, int hi) { return int(QRandomGenerator::global()->bounded(lo, hi + 1)); };
    if (!s.ReadTrackInfo)
        s.ReadTrackInfo = [](const QString& fileName, TPlaylistEntry& entry) {
            // Reading goes into a copy, so an exception halfway cannot leave the entry partly
            // filled.
            TPlaylistEntry read = entry;
            try {
                ReadTrackInfo(fileName, read, 1);
                entry = std::move(read);
            } catch (const std::exception&) {
                // No track-information store: the entry keeps only its name.
            }
        };
    if (!s.FileDuration)
        s.FileDuration = [](const QString& fileName) { return int64_t(GetFileDuration(fileName)); };
    return s;
}

namespace {

// Field and condition both pass through here, so " Jazz " equals "jazz"; lower-casing follows the
// default locale.
QString Prepared(const QString& text) {
    return QLocale().toLower(text.trimmed());
}

QString TestedField(const TPlaylistEntry& e, TAJConditionField field) {
    switch (field) {
    case cfArtist:
        return e.artist;
    case cfGenre:
        return e.genre;
    case cfComment:
        return e.comment;
    case cfPath:
        return e.filename;
    }
    // A field outside the four cases reads as empty text, which meets only the two negated rules
    // once the condition has text.
    return {};
}

QStringList Candidates(const QString& path) {
    QStringList files;
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isDir()) {
        // Sorted, so that a seeded generator gives the same choice every run.
        const QFileInfoList list = QDir(path).entryInfoList(QDir::Files, QDir::Name);
        // suffix() comes without its dot, while the extension test is given one.
        for (const QFileInfo& f : list)
            if (IsAudioExtension(QLatin1Char('.') + f.suffix())) files << f.filePath();
        return files;
    }
    // Playlist items are taken without an extension check; whether they exist is tested later in
    // GetAutoJingleTrack.
    const QString ext = info.suffix().toLower();
    if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8")) {
        TPlaylistEntryArr entries;
        LoadM3UFast(path, entries);
        for (const TPlaylistEntry& e : entries)
            files << e.filename;
        return files;
    }
    if (!path.isEmpty()) files << path;
    return files;
}

} // namespace

bool AutoJingleMatches(const TPlaylistEntry& entry, const TAutoJingle& rule) {
    if (!rule.Enabled) return false;
    if (!rule.Condition) return true;
    const QString value = Prepared(TestedField(entry, rule.CondField));
    const QString cond = Prepared(rule.CondText);
    // A blank condition matches every entry. Without this exit "not contains" could never match,
    // since every text contains the empty one.
    if (cond.isEmpty()) return true;
    switch (TAJConditionRule(rule.CondRule)) {
    case crStarts:
        return value.startsWith(cond);
    case crEnds:
        return value.endsWith(cond);
    case crContains:
        return value.contains(cond);
    case crNotContains:
        return !value.contains(cond);
    case crEquals:
        return value == cond;
    case crNotEquals:
        return value != cond;
    }
    return false;
}

bool IsJingleTrackAllowed(const TPlaylistEntry& entry) {
    if (entry.DisableSong) return false;
    const QDate today = GetStationNow().date();
    // Only month and day are passed, so the window applies in any year.
    return IsDayInYearlyRange(entry.StartDate, entry.EndDate, today.month(), today.day());
}

void GetAutoJingleTrack(const QString& path, TPlaylistEntry& result, const TAutoIntroServices& services) {
    const TAutoIntroServices svc = CompleteAutoIntroServices(services);
    result = EmptyPlaylistEntry();
    QStringList files = Candidates(path);
    // A Fisher-Yates shuffle: with three files i = 2 draws from 0 to 2 and i = 1 from 0 to 1,
    // giving six equally likely orders. An empty list skips the loop.
    for (qsizetype i = files.size() - 1; i >= 1; --i)
        files.swapItemsAt(i, svc.Random(0, int(i)));
    const int64_t start = Clock().Ticks();
    for (const QString& file : std::as_const(files)) {
        // A playlist may name files that are gone: they are passed over like
        // a disabled jingle, so the others still get their turn.
        if (QFileInfo(file).isFile()) {
            TPlaylistEntry candidate = EmptyPlaylistEntry();
            candidate.filename = file;
            svc.ReadTrackInfo(file, candidate);
            // The name is set again in case the reader changed it, so the result names the file
            // that was just checked.
            candidate.filename = file;
            if (IsJingleTrackAllowed(candidate)) {
                result = std::move(candidate);
                return;
            }
        }
        // Checking after the candidate means at least one is examined, however slow the disk is.
        if (Clock().Ticks() - start > kAutoJingleSearchBudgetMs) return;
    }
}

void ApplyAutoIntro(TAJParams& params, const TPlaylistEntry& entry, const TAutoIntroServices& services) {
    params.Reset();
    if (!SettingsModuleReady()) return;
    const TAutoJingles& rules = *Profile().AutoJingles;
    const TAutoJingle* rule = nullptr;
    // List order is priority: the search stops at the first match, and a lost draw does not move
    // on to later rules. The pointer refers into the profile's list, which must not change during
    // this call.
    for (int i = 0; i < rules.Count() && !rule; ++i)
        if (AutoJingleMatches(entry, rules.GetItem(i))) rule = &rules.GetItem(i);
    if (!rule) return;
    const TAutoIntroServices svc = CompleteAutoIntroServices(services);
    // A probability of 30 fires on draws 1 to 30, 0 never fires and 100 always does.
    params.Enabled = rule->Probability >= svc.Random(1, 100);
    const TAJPosSpecial special = rule->PosSpecial;
    // A negative point means that the track has none, so a rule tied to it cannot fire.
    if ((special == psIntro && entry.Intro < 0) || (special == psFadeIn && entry.FadeIn < 0))
        params.Enabled = false;
    if (!params.Enabled) return;

    GetAutoJingleTrack(rule->Path, params.T, svc);
    params.FN = params.T.filename;
    switch (special) {
    case psNone:
        params.Pos = rule->PosValue;
        params.RawTime = true;
        break;
    case psIntro:
        params.Pos = entry.Intro;
        break;
    case psFadeIn:
        params.Pos = entry.FadeIn;
        break;
    }
    // Pos is where the jingle ends, so a rule that gives its start adds the length: a point at
    // 12000 and a jingle of 5000 ms give 17000.
    if (TAJPosType(rule->PosType) == ptStartAt && !params.FN.isEmpty())
        params.Pos += svc.FileDuration(params.FN);
    AddLogEntry(QStringLiteral("Inserting auto-intro \"%1\" (%2)")
                    .arg(rule->Name(), params.FN.isEmpty() ? QString() : QFileInfo(params.FN).fileName()),
                lkNone);
}

std::function<void(const TPlaylistEntry&, TAJParams&)> AutoIntroHook(TAutoIntroServices services) {
    // The closure owns its completed services, so the caller's object need not outlive the hook.
    return [svc = CompleteAutoIntroServices(std::move(services))](
               const TPlaylistEntry& entry, TAJParams& params) { ApplyAutoIntro(params, entry, svc); };
}

} // namespace kx
