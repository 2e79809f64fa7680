/*
 * Builds the argument lists for the suite's programs and runs the playlist generator's start. Each
 * list begins with the program path, joined by plain concatenation, so programFolder has to end
 * with a separator. The crossfade editor gets its numbers as one string: CrossfadeHead, then a
 * CrossfadeGroup per row, both made of FormatCrossfadeValue fields. TListsmithStarter launches a
 * child, polls on a timer for its endpoint, posts the player's handle there and ends through
 * Finish, whether that worked or not.
 */
#include "mainwindow/ov_outside.h"

#include "foundation/ov_messages.h"
#include "platform/system/kx_process.h"
#include "toolkit/kx_text.h"

#include <QtCore/QFileInfo>

#include <cmath>

namespace kx {

namespace {

QString Handle(int64_t h) {
    return QString::number(h);
}

// Seconds of a category setting in whole ms, truncated as the single-precision
// value gives them (a stored 2.3 s is 2299 ms).
int64_t CategoryMs(float seconds) {
    return int64_t(std::trunc(double(seconds) * 1000.0));
}

} // namespace

QStringList ListsmithCommand(const QString& programFolder) {
    return {programFolder + QStringLiteral("Listsmith")};
}

QStringList SetcrafterCommand(const QString& programFolder, int32_t handle) {
    return {programFolder + QStringLiteral("Setcrafter"), QStringLiteral("-plwnd=") + Handle(handle)};
}

QStringList BaseCommand(const QString& programFolder, int32_t handle, const QString& profileFile) {
    return {programFolder + QStringLiteral("Base"), QStringLiteral("fromplayer"), Handle(handle),
            QStringLiteral(" "), profileFile};
}

QStringList LogsightCommand(const QString& programFolder, const QString& profileFile, int32_t handle) {
    return {programFolder + QStringLiteral("Logsight"), QStringLiteral("-profile=") + profileFile,
            QStringLiteral("--handle=") + Handle(handle)};
}

QStringList SpotplannerCommand(const QString& programFolder, int32_t handle) {
    return {programFolder + QStringLiteral("Spotplanner"), QStringLiteral("-player=") + Handle(handle)};
}

QStringList VoxtakerCommand(const QString& programFolder, int32_t handle) {
    return {programFolder + QStringLiteral("Voxtaker"), Handle(handle)};
}

// The width is fixed because the fields are joined without separators: 1500 gives "00001500", -1
// gives "-0000001". It is a minimum, so a value above 99999999 or below -9999999 lengthens its
// field and shifts those after it.
QString FormatCrossfadeValue(int64_t value) {
    if (value >= 0) return QStringLiteral("%1").arg(value, 8, 10, QLatin1Char('0'));
    return QStringLiteral("-%1").arg(-value, 7, 10, QLatin1Char('0'));
}

QString CrossfadeHead(const TCrossfadeDefaults& general, int32_t handle) {
    auto ms = [](bool on, float s) { return on ? CategoryMs(s) : 0; };
    return FormatCrossfadeValue(ms(general.IsFadeIn, general.FadeIn)) +
           FormatCrossfadeValue(ms(general.IsMix, general.Mix)) +
           FormatCrossfadeValue(ms(general.IsFadeOut, general.FadeOut)) + FormatCrossfadeValue(handle) +
           QLatin1Char('+');
}

QString CrossfadeGroup(const TCrossfadeRow& row) {
    const bool user = row.Category >= 2;
    // Only -1 counts as unset; a stored 0 stays 0. With Category 2, FadeIn -1 and CategoryFadeIn
    // 2.5 the field is "00002500"; with Category 1 it stays "-0000001".
    auto fill = [&](int32_t v, float category) -> int64_t { return v == -1 && user ? CategoryMs(category) : v; };
    return FormatCrossfadeValue(row.CueIn) + FormatCrossfadeValue(fill(row.FadeIn, row.CategoryFadeIn)) +
           FormatCrossfadeValue(fill(row.FadeOut, row.CategoryFadeOut)) + FormatCrossfadeValue(row.CueOut) +
           FormatCrossfadeValue(fill(row.Mix, row.CategoryMix)) +
           FormatCrossfadeValue(RoundHalfEven(row.Level * 100.0));
}

QStringList BlendloomCommand(const QString& programFolder, const TCrossfadeDefaults& general, int32_t handle,
                             const std::vector<TCrossfadeRow>& rows, bool threeTracks) {
    if (rows.size() < 2) return {};
    QString arguments = CrossfadeHead(general, handle);
    // The third row's group goes in even when threeTracks is false; that flag only decides whether
    // its file name follows the number string.
    for (size_t i = 0; i < rows.size() && i < 3; ++i)
        arguments += CrossfadeGroup(rows[i]);
    QStringList args{programFolder + QStringLiteral("Blendloom"), rows[0].FileName, rows[1].FileName, arguments};
    if (threeTracks && rows.size() > 2) args << rows[2].FileName;
    return args;
}

// ---------------------------------------------------------------- TListsmithStarter

TListsmithStarter::TListsmithStarter(TPorts ports) : FPorts(std::move(ports)), FTimer(kPollMs) {
    FTimer.OnTimer = [this] { Poll(); };
}

TListsmithStarter::~TListsmithStarter() = default;

// False means only that a wait was already running. A program that could not start still gives
// true, because Finish has reported it through NotStarted.
bool TListsmithStarter::Start(const QStringList& args, int32_t playerHandle) {
    if (Waiting()) return false;
    FHandle = playerHandle;
    FChild = FPorts.Start ? FPorts.Start(args) : nullptr;
    if (!FChild) {
        Finish(false);
        return true;
    }
    FTriesLeft = kTries;
    FTimer.Start();
    return true;
}

// The endpoint is tested before the child's end and the countdown, so an answer on the last try
// still counts. 101 tries of 100 ms give up after about 10 s.
void TListsmithStarter::Poll() {
    const int32_t id = FChild ? int32_t(FChild->Pid()) : 0;
    if (id > 0 && FPorts.EndpointAlive && FPorts.EndpointAlive(id)) {
        if (FPorts.Post) FPorts.Post(id, WM_PLAYER_HANDLE, FHandle, kListsmithCheckValue);
        Finish(true);
        return;
    }
    // A generator that ended never opens its endpoint.
    if (!FChild || FChild->Wait(0) || --FTriesLeft <= 0) Finish(false);
}

// The timer stops and the child is dropped before NotStarted runs, so no poll arrives while its
// error box is open and the callback may call Start again.
void TListsmithStarter::Finish(bool found) {
    FTimer.Stop();
    FChild.reset(); // a running generator is left running and reaped when it ends
    if (!found && FPorts.NotStarted) FPorts.NotStarted();
}

} // namespace kx
