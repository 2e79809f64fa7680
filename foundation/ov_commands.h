#pragma once
// The playlist command vocabulary: whether a text (a playlist row, an event,
// a cart, a remote request) is a command, and which one. Pure functions:
// any thread.

#include <QtCore/QString>

namespace kx {

// Command codes, 0 = not a command.
enum TCommandCode : int {
    cmdNone = 0,
    cmdStop = 1,
    cmdNext = 2,
    cmdPrev = 3,
    cmdProfile = 4,
    cmdSetVol = 5,
    cmdPlay = 6,
    cmdSetClr = 7,
    cmdLoad = 8,
    cmdPowerOff = 9,
    cmdReboot = 10,
    cmdPlayFile = 11,
    cmdClearPlaylist = 12,
    cmdGetRandomPlaylist = 13,
    cmdFadeOut = 14,
    cmdReadFolder = 15,
    cmdGenerate = 16,
    cmdPause = 17,
    cmdConnect = 18,
    cmdDisconnect = 19,
    cmdScheduler = 20,
    cmdRun = 21,
    cmdStreamArchive = 22,
    cmdMakeLibrary = 23,
    cmdAdsUpdate = 24,
    cmdCreateBackup = 25,
    cmdDownload = 26,
    cmdSetEncoderSource = 27,
    cmdSilenceDetector = 28,
    cmdPlayRequestedSong = 29,
    cmdGetFile = 30,
    cmdWeather = 31,
    cmdSeries = 32,
    cmdSend = 33,
    cmdSetDtmfSource = 34,
    cmdStopOverlays = 35,
    cmdEnableGroup = 36,
    cmdDisableGroup = 37,
    cmdEnableVO = 38,
    cmdDisableVO = 39,
    cmdAutoIntro = 40,
    cmdRelayStart = 41,
    cmdRelayStop = 42,
    cmdEqPreset = 43,
    cmdPlaylist = 44,
    cmdResetPlayedState = 45,
    cmdAdsRemote = 46,
};

// Removes one pair of equal surrounding quotes (' or ") from a text of at
// least two characters; otherwise leaves it unchanged.
void StripQuotes(QString& text);

// The command code of a text: quotes stripped, lower-cased without regard to
// the locale, then tested word by word in a fixed order (several words are
// prefixes of others); blanks are not trimmed.
int ClassifyCommand(const QString& text);

bool IsCommand(const QString& text);
// Codes that yield a track to play: 13, 29, 30.
bool IsTrackCommandCode(int code);
bool IsTrackCommand(const QString& text);
// The file's extension is ".command" (any case).
bool IsCommandFile(const QString& fileName);

} // namespace kx
