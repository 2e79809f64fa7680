#pragma once
// The working state of one call of the play-next engine (shared by the files
// that implement it; not part of the engine's interface).

#include "playout/ov_playout.h"

#include <QtCore/QString>

namespace kx {

// Playlist and folder expansions one call makes at most.
constexpr int kMaxExpansions = 20;

struct TPlayoutEngine::TCallState {
    int Delta = 1;
    bool Skip = false;  // the chosen item is not started
    QString SkipReason; // logged by the closing step
    bool PrevWasScheduled = false;
    bool FromQueue = false;            // the next row is the head the queue just lost
    TKxListModel* PendingLV = nullptr; // queue mode: the played row to delete
    int PendingIdx = -1;
    QString FileToPlay;
    int Expansions = 0;
    bool LeaveAfterCommands = false;
};

} // namespace kx
