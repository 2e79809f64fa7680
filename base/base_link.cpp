/*
 * Passes work from the music library to the player and the track editor through a message
 * endpoint, and starts the editor as a child process. For a scheduled update, LibraryUpdateName
 * and LibraryUpdateCommand prepare the text that SendLibraryUpdate packs into a record.
 * StartCuebench hands the process to a detached thread that reports its end. No state is kept
 * between calls, so the caller supplies the endpoint and ids each time.
 */
#include "base/base_link.h"

#include "foundation/ov_copydata.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "library/thrd_cuebench.h"
#include "platform/system/kx_process.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <thread>

namespace kx {

QString DBTempFileName() {
    return DataFolder() + QStringLiteral("Temp/DBTemp.m3u8");
}

bool SendPlaylistToPlayer(ipc::TIpcEndpoint& endpoint, int32_t player, int position) {
    if (player == 0) return false;
    int32_t answer = 0;
    if (!endpoint.Send(player, WM_PING, 0, 0, kPlayerPingTimeoutMs, &answer) || answer != kPingAnswer)
        return false;
    // Any position outside 1 to 3 becomes 3. It travels in the high word with 1 in the low word,
    // so position 2 is sent as 131073.
    if (position < 1 || position > 3) position = 3;
    return endpoint.Post(player, WM_LOAD_PLAYLIST_FILE, 1, (position << 16) + 1);
}

QString LibraryUpdateName(const QString& libraryFile, const QString& musicLibraryFolder) {
    const QFileInfo fi(libraryFile);
    auto withSlash = [](QString p) {
        if (!p.endsWith(u'/')) p += u'/';
        return p;
    };
    // Both folders get a closing slash first, so "/music" and "/music/" count as the same. A
    // library in a subfolder does not match and keeps its full path.
    if (!musicLibraryFolder.isEmpty() &&
        withSlash(fi.absolutePath()).compare(withSlash(musicLibraryFolder), Qt::CaseInsensitive) == 0)
        return fi.fileName();
    return libraryFile;
}

QString LibraryUpdateCommand(const QString& libraryName, const QString& folders, QString* error) {
    auto unsafe = [](const QString& s) {
        return s.contains(u'"') || s.contains(u'|') || s.contains(u'\n') || s.contains(u'\r');
    };
    if (unsafe(libraryName)) {
        if (error) *error = QStringLiteral("The library name \"%1\" cannot be scheduled.").arg(libraryName);
        return {};
    }
    QString cmd = QStringLiteral("makelibrary \"%1\"").arg(libraryName);
    // Splitting an empty string would give one empty line and so add an empty pair; with no
    // folders the command has to end after the name.
    const QStringList lines = folders.isEmpty() ? QStringList() : folders.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        line = line.trimmed();
        if (unsafe(line)) {
            if (error) *error = QStringLiteral("The folder \"%1\" cannot be scheduled.").arg(line);
            return {};
        }
        cmd += QStringLiteral("|\"%1\"").arg(line);
    }
    if (cmd.size() > TLibraryUpdateRecord::MaxCommandChars) {
        if (error) *error = QStringLiteral("The folder list is too long to be scheduled.");
        return {};
    }
    return cmd;
}

int32_t SendLibraryUpdate(ipc::TIpcEndpoint& endpoint, int32_t player, const std::array<bool, 7>& sundayFirst,
                          double timeOfDay, const QString& command, int32_t dialogId) {
    TLibraryUpdateRecord r;
    for (size_t i = 0; i < 7; ++i)
        r.Days[i] = sundayFirst[i] ? '1' : '0';
    r.StartTime = timeOfDay;
    r.Command = command;
    const QByteArray block = r.Write();
    if (block.isEmpty() || player == 0) return 0;
    int32_t answer = 0;
    // The player adds the event before it answers; that may take a while.
    if (!endpoint.SendCopyData(player, dialogId, CD_LIBRARY_UPDATE, block, 30000, &answer)) return 0;
    return answer;
}

QStringList BaseCuebenchArgs(const QString& programFolder, const QString& file, const QString& profile,
                             int32_t endpointId) {
    // Widened before the sign is turned, because the lowest int32_t has no positive counterpart in
    // 32 bits.
    return CuebenchCommand(programFolder, file, profile, -int64_t(endpointId));
}

bool StartCuebench(const QStringList& args, int row, QPointer<QObject> receiver,
                   std::function<void(int row)> onEnded) {
    std::unique_ptr<sys::TChildProcess> child;
    QString error;
    if (!RunCommandLine(args, &child, error) || !child) return false;
    // The waiter owns the process and ends by itself.
    std::thread([child = std::move(child), row, receiver, onEnded = std::move(onEnded)]() mutable {
        // The process object is destroyed before its end is reported.
        child->Wait();
        child.reset();
        if (row < 0 || !onEnded) return;
        // receiver is tested inside the queued call, on the main thread, since it may go away
        // between queueing and running.
        QueueInMainThread([receiver, row, onEnded] {
            if (receiver) onEnded(row);
        });
    }).detach();
    return true;
}

int CuebenchStepTarget(int selected, int step, int rows) {
    if (selected < 0 || step == 0) return -1;
    // The sum is taken in 64 bits so that a large step cannot overflow. With 5 rows, row 4 and
    // step 1 give 5, which is past the end, hence -1.
    const int64_t t = int64_t(selected) + step;
    return t >= 0 && t < rows ? int(t) : -1;
}

bool CuebenchFileFits(const QString& file) {
    return file.size() <= TCuebenchFileRecord::MaxChars;
}

bool SendCuebenchFile(ipc::TIpcEndpoint& endpoint, int32_t editor, int32_t self, const QString& file) {
    const QByteArray block = TCuebenchFileRecord{file}.Write();
    if (block.isEmpty()) return false;
    int32_t answer = 0;
    // Success here is the delivery alone; the value the editor answers with is not looked at.
    return endpoint.SendCopyData(editor, self, CD_CUEBENCH_FILE, block, kCuebenchFileTimeoutMs, &answer);
}

} // namespace kx
