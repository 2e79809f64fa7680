/*
 * Decides whether a text is a playlist command by comparing its unquoted, lower-cased form with
 * one ordered word table. The text tests all rest on that lookup, so a new command needs both an
 * enum code and a table row, and one that yields a track must be added to the track test as well.
 * Command files are told by their extension alone. No state is kept between calls.
 */
#include "foundation/ov_commands.h"

#include "toolkit/kx_tokens.h"

namespace kx {

namespace {

// An exact word must equal the whole text, the others need only begin it. A blank at the end of a
// word demands an argument: "setvol 50" matches, "setvol" does not. Words must be lower case,
// since the text is lowered first.
struct TCommandWord {
    const char* word;
    bool exact;
    int code;
};

// In test order: the first word that matches decides.
constexpr TCommandWord kWords[] = {
    {"stop", true, cmdStop},
    {"next", true, cmdNext},
    {"prev", true, cmdPrev},
    {"profile ", false, cmdProfile},
    {"setvol ", false, cmdSetVol},
    {"playfile ", false, cmdPlayFile},
    {"playrequestedsong", false, cmdPlayRequestedSong},
    {"playlist ", false, cmdPlaylist},
    {"play", false, cmdPlay},
    {"set ", false, cmdSetClr},
    {"clr ", false, cmdSetClr},
    {"load ", false, cmdLoad},
    {"poweroff", false, cmdPowerOff},
    {"reboot", false, cmdReboot},
    {"clearplaylist", true, cmdClearPlaylist},
    {"getrandomplaylist ", false, cmdGetRandomPlaylist},
    {"fadeout", false, cmdFadeOut},
    {"read_folder", false, cmdReadFolder},
    {"generate", false, cmdGenerate},
    {"pause", false, cmdPause}, // unless the text is a pause entry
    {"connect", false, cmdConnect},
    {"disconnect", false, cmdDisconnect},
    {"scheduler ", false, cmdScheduler},
    {"run ", false, cmdRun},
    {"streamarchive ", false, cmdStreamArchive},
    {"makelibrary ", false, cmdMakeLibrary},
    {"adsupdate", true, cmdAdsUpdate},
    {"createbackup ", false, cmdCreateBackup},
    {"download ", false, cmdDownload},
    {"setencodersource ", false, cmdSetEncoderSource},
    {"silencedetector ", false, cmdSilenceDetector},
    {"getfile ", false, cmdGetFile},
    {"weather ", false, cmdWeather},
    {"series ", false, cmdSeries},
    {"send ", false, cmdSend},
    {"setdtmfsource ", false, cmdSetDtmfSource},
    {"stopoverlays", false, cmdStopOverlays},
    {"enablegroup ", false, cmdEnableGroup},
    {"disablegroup ", false, cmdDisableGroup},
    {"enablevo", false, cmdEnableVO},
    {"disablevo", false, cmdDisableVO},
    {"autointro ", false, cmdAutoIntro},
    {"relaystart ", false, cmdRelayStart},
    {"relaystop", false, cmdRelayStop},
    {"eqpreset ", false, cmdEqPreset},
    {"resetplayedstate", true, cmdResetPlayedState},
    {"adsremote", true, cmdAdsRemote},
};

} // namespace

void StripQuotes(QString& text) {
    // A lone quote character is both first and last and would otherwise pass for a pair.
    if (text.size() < 2) return;
    const QChar first = text.front();
    if ((first == u'\'' || first == u'"') && text.back() == first) text = text.mid(1, text.size() - 2);
}

int ClassifyCommand(const QString& text) {
    QString t = text;
    StripQuotes(t);
    // QString::toLower uses the Unicode default mapping, never the locale's
    // (a Turkish locale must not turn "I" into a dotless i).
    t = t.toLower();
    for (const TCommandWord& w : kWords) {
        const QLatin1String word(w.word);
        // "playlist x" meets "playlist " and gives 44; "playlist" without the blank falls through
        // to "play" and gives 6.
        const bool hit = w.exact ? t == word : t.startsWith(word);
        if (!hit) continue;
        // No later word begins with "pause", so a pause entry runs to the end and gives cmdNone.
        if (w.code == cmdPause && IsPauseEntry(t)) continue;
        return w.code;
    }
    return cmdNone;
}

bool IsCommand(const QString& text) {
    return ClassifyCommand(text) > 0;
}

bool IsTrackCommandCode(int code) {
    return code == cmdGetRandomPlaylist || code == cmdPlayRequestedSong || code == cmdGetFile;
}

bool IsTrackCommand(const QString& text) {
    return IsTrackCommandCode(ClassifyCommand(text));
}

bool IsCommandFile(const QString& fileName) {
    return EntryExtension(fileName).compare(QLatin1String("command"), Qt::CaseInsensitive) == 0;
}

} // namespace kx
