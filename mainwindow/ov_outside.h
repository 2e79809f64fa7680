#pragma once
// The suite's other programs and the maker's outside programs as the main
// window starts them: their argument lists (never a command line through a
// shell), the crossfade editor's arguments and the playlist generator's
// start that waits for its endpoint without blocking. The track editor's
// launcher is library/thrd_cuebench.h.
//
// A "handle" on a command line is the main window's endpoint id (its
// process id). Programs keep their names without ".exe" and live in the
// program folder. Main thread only, except where said.

#include "toolkit/kx_files.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

namespace sys {
class TChildProcess;
}

// ---------------------------------------------------------------- command lines

QStringList ListsmithCommand(const QString& programFolder);
QStringList SetcrafterCommand(const QString& programFolder, int32_t handle);
// "fromplayer", the handle, a single blank (no library file) and the profile.
QStringList BaseCommand(const QString& programFolder, int32_t handle, const QString& profileFile);
QStringList LogsightCommand(const QString& programFolder, const QString& profileFile, int32_t handle);
QStringList SpotplannerCommand(const QString& programFolder, int32_t handle);
QStringList VoxtakerCommand(const QString& programFolder, int32_t handle);

// ---------------------------------------------------------------- crossfade editor

// Eight characters: "%.8d" for v >= 0, "-%.7d" of -v below.
QString FormatCrossfadeValue(int64_t value);

// The general crossfade category's defaults, in seconds, with their switches.
struct TCrossfadeDefaults {
    float FadeIn = 0, Mix = 0, FadeOut = 0;
    bool IsFadeIn = false, IsMix = false, IsFadeOut = false;
};
// fade-in, mix, fade-out (ms, 0 when switched off), the handle, then "+".
QString CrossfadeHead(const TCrossfadeDefaults& general, int32_t handle);

// One row as the editor gets it: ms values, -1 not set.
struct TCrossfadeRow {
    QString FileName;
    int32_t CueIn = -1, FadeIn = -1, FadeOut = -1, CueOut = -1, Mix = -1;
    double Level = 1.0;
    // The row's track category (-1 none); a user category (2 and above)
    // fills unset fade-in, fade-out and mix from its values (seconds).
    int Category = -1;
    float CategoryFadeIn = 0, CategoryFadeOut = 0, CategoryMix = 0;
};
QString CrossfadeGroup(const TCrossfadeRow& row);

// The editor's arguments for rows[0] and the rows after it (at most three);
// empty when there is no second row. threeTracks adds the third file.
QStringList BlendloomCommand(const QString& programFolder, const TCrossfadeDefaults& general, int32_t handle,
                             const std::vector<TCrossfadeRow>& rows, bool threeTracks);

// ---------------------------------------------------------------- playlist generator

// Starts the generator and, once its endpoint (its process id) appears,
// tells it the player's endpoint with WM_PLAYER_HANDLE. The wait runs on a
// 100 ms timer: the command returns at once, so playout's timers keep
// running. After kWaitMs without the endpoint (or when the program could
// not start, or ended) NotStarted is called.
class TListsmithStarter {
public:
    struct TPorts {
        // Starts the program; null when it could not start.
        std::function<std::unique_ptr<sys::TChildProcess>(const QStringList& args)> Start;
        // Whether endpoint id is served.
        std::function<bool(int32_t id)> EndpointAlive;
        // Posts the message to endpoint id; false when it could not.
        std::function<bool(int32_t id, uint32_t msg, int32_t wParam, int32_t lParam)> Post;
        // The error box (language string 0, caption "Error starting
        // playlist generator").
        std::function<void()> NotStarted;
    };
    // The time the generator gets to become idle (5 s) and to open its
    // endpoint (51 tries of 100 ms).
    static constexpr int64_t kPollMs = 100;
    static constexpr int kTries = 50 + 51;

    explicit TListsmithStarter(TPorts ports);
    ~TListsmithStarter();
    // Starts; a start while one is waiting is ignored (false).
    bool Start(const QStringList& args, int32_t playerHandle);
    bool Waiting() const { return FTimer.Enabled(); }
    TTimer& Timer() { return FTimer; }

private:
    void Poll();
    void Finish(bool found);

    TPorts FPorts;
    TTimer FTimer;
    std::unique_ptr<sys::TChildProcess> FChild;
    int32_t FHandle = 0;
    int FTriesLeft = 0;
};

// Missing outside programs: OutsideProgramFile and OutsideProgramMissingText
// of toolkit/kx_files.h (the library program names them the same way).

} // namespace kx
