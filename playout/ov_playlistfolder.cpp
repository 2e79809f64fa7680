#include "playout/ov_playlistfolder.h"

#include "toolkit/kx_mediafiles.h"
#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <algorithm>
#include <mutex>
#include <thread>

namespace kx {

QStringList CollectFolderSorted(const QString& dir, const TFolderAddOptions& o) {
    QString folder = dir;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    struct TShared {
        std::mutex Lock;
        QString Folder; // the folder being walked now
        QStringList Files;
        bool Done = false;
    };
    auto shared = std::make_shared<TShared>();
    QEventLoop loop;
    std::atomic<bool> never{false};
    std::atomic<bool>* abort = o.Abort ? o.Abort : &never;
    std::thread worker([shared, folder, abort, playable = o.IsPlayable, wake = &loop] {
        QStringList files;
        TCollectOptions co;
        co.cancel = abort;
        co.isPlayable = playable;
        co.onFolder = [&](const QString& f) {
            std::lock_guard<std::mutex> l(shared->Lock);
            shared->Folder = f;
        };
        CollectMediaFiles(folder, files, co);
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return CompareNatural(a, b) < 0; });
        {
            std::lock_guard<std::mutex> l(shared->Lock);
            shared->Files = std::move(files);
            shared->Done = true;
        }
        // Ends the loop at once (the loop outlives this thread: it is
        // joined before the loop goes).
        QMetaObject::invokeMethod(wake, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer detail;
    detail.setInterval(5);
    QString shown;
    QElapsedTimer sinceShown;
    sinceShown.start();
    // The loop's own timer shows the folder being walked at most every
    // 50 ms, and ends the loop when the walk is done.
    QObject::connect(&detail, &QTimer::timeout, [&] {
        QString now;
        bool finished;
        {
            std::lock_guard<std::mutex> l(shared->Lock);
            now = shared->Folder;
            finished = shared->Done;
        }
        if (finished) {
            loop.quit();
            return;
        }
        if (sinceShown.elapsed() < 50) return;
        sinceShown.restart();
        if (now != shown && o.OnFolder) o.OnFolder(now);
        shown = now;
    });
    detail.start();
    bool done = false;
    while (!done) {
        {
            std::lock_guard<std::mutex> l(shared->Lock);
            done = shared->Done;
        }
        if (!done) loop.exec();
    }
    worker.join();
    return std::move(shared->Files);
}

int AddFolderFiles(const QString& dir, const TFolderAddOptions& o) {
    const QStringList files = CollectFolderSorted(dir, o);
    const int n = int(files.size());
    const double divisor = n <= 1 ? 1.0 : double(n - 1);
    const int batch = std::max(1, o.Batch);
    int added = 0;
    for (int i = 0; i < n; ++i) {
        if (o.Abort && o.Abort->load()) break;
        if (i % batch == 0) {
            if (o.OnProgress) o.OnProgress(i * 100.0 / divisor);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (o.Abort && o.Abort->load()) break;
        }
        if (o.AddFile) o.AddFile(files[i]);
        ++added;
    }
    return added;
}

} // namespace kx
