#pragma once
// The music library program's link to the player and the track editor,
// without a display: handing the player a playlist to insert, building and
// sending the scheduled library-update record, starting the track editor
// with a waiter that reports its end, and answering the editor's requests
// for the next file.
#include "platform/ipc/kx_ipc.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <functional>

namespace kx {

// How long the player has to answer the ping and the editor to take a file.
constexpr int kPlayerPingTimeoutMs = 5000;
constexpr int kCuebenchFileTimeoutMs = 1000;

// <data folder>Temp/DBTemp.m3u8.
QString DBTempFileName();

// Pings the player's endpoint and, only when it answers as the player,
// posts it the order to insert DBTempFileName at position (1 end of
// playlist, 2 after the playing track, 3 after the cursor). True when posted.
bool SendPlaylistToPlayer(ipc::TIpcEndpoint& endpoint, int32_t player, int position);

// The library's name in the update command: the file name alone when the
// library lies directly in the music-library folder, else the full path.
QString LibraryUpdateName(const QString& libraryFile, const QString& musicLibraryFolder);
// "makelibrary \"<name>\"" followed by "|\"<folder>\"" per line of folders
// (trimmed; an empty line gives an empty pair). Empty, with *error set, when
// a name or folder holds '"', '|' or a line break (the player splits the
// command at them) or the command is too long for the record.
QString LibraryUpdateCommand(const QString& libraryName, const QString& folders, QString* error);
// Sends the record; the player's answer (1 = added), 0 when it gave none.
int32_t SendLibraryUpdate(ipc::TIpcEndpoint& endpoint, int32_t player, const std::array<bool, 7>& sundayFirst,
                          double timeOfDay, const QString& command, int32_t dialogId = 0);

// The track editor's arguments: program folder + "Cuebench", the file,
// "--profile=<profile>", "--handle=<-endpoint>".
QStringList BaseCuebenchArgs(const QString& programFolder, const QString& file, const QString& profile,
                             int32_t endpointId);
// Starts the editor. A thread of its own waits for it to end and then, when
// row >= 0, calls onEnded(row) on the main thread while receiver lives.
// False when the start failed.
bool StartCuebench(const QStringList& args, int row, QPointer<QObject> receiver,
                   std::function<void(int row)> onEnded);

// The answer to the editor's step request: the row whose file is sent
// (-1: none, so WM_CUEBENCH_NOFILE is posted). selected is the selected
// row (-1 none), rows the shown row count.
int CuebenchStepTarget(int selected, int step, int rows);
// Whether the path fits the editor's file record.
bool CuebenchFileFits(const QString& file);
// Sends the file record of `file` to the editor (false when it is too long
// for the record or the editor did not take it in time).
bool SendCuebenchFile(ipc::TIpcEndpoint& endpoint, int32_t editor, int32_t self, const QString& file);

} // namespace kx
