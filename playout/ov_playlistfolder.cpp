#include "playout/ov_playlistfolder.h"

#include "toolkit/kx_files.h"
#include "toolkit/kx_mediafiles.h"
#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kx {

namespace {

QString WithoutTrailingSlash(const QString& dir) {
    QString folder = dir;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// The indices of files in natural order. The files share the walked
// folder's path: only what follows the last '/' of the common beginning is
// compared, which orders them exactly as whole paths (that beginning is the
// same in both and ends in no digit).
std::vector<int> NaturalOrder(const QStringList& files) {
    std::vector<int> order(size_t(files.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    qsizetype common = files.isEmpty() ? 0 : files.front().size();
    for (const QString& f : files) {
        common = std::min(common, f.size());
        qsizetype k = 0;
        while (k < common && f[k] == files.front()[k])
            ++k;
        common = k;
    }
    const qsizetype cut = common == 0 ? 0 : QStringView(files.front()).left(common).lastIndexOf(u'/') + 1;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareNatural(QStringView(files[a]).mid(cut), QStringView(files[b]).mid(cut)) < 0;
    });
    return order;
}

// The walk and the sort (worker thread).
QStringList WalkSorted(const QString& folder, std::atomic<bool>* abort,
                       const std::function<bool(const QString&)>& playable,
                       const std::function<void(const QString&)>& onFolder) {
    QStringList files;
    TCollectOptions co;
    co.cancel = abort;
    co.isPlayable = playable;
    co.onFolder = onFolder;
    CollectMediaFiles(folder, files, co);
    QStringList sorted;
    sorted.reserve(files.size());
    for (const int i : NaturalOrder(files))
        sorted << files[i];
    return sorted;
}

} // namespace

QStringList CollectFolderSorted(const QString& dir, const TFolderAddOptions& o) {
    const QString folder = WithoutTrailingSlash(dir);
    struct TShared {
        std::mutex Lock;
        QString Folder; // the folder being walked now
        QStringList Files;
        bool Done = false;
    };
    auto shared = std::make_shared<TShared>();
    // Lives on the main thread: the worker posts to it to wake the main
    // thread (an empty call: what it says is in shared, under its lock). It
    // outlives the worker, which is joined before it goes.
    QObject waker;
    std::atomic<bool> never{false};
    std::atomic<bool>* abort = o.Abort ? o.Abort : &never;
    std::thread worker([shared, folder, abort, playable = o.IsPlayable, wake = &waker] {
        QStringList files = WalkSorted(folder, abort, playable, [&](const QString& f) {
            std::lock_guard<std::mutex> l(shared->Lock);
            shared->Folder = f;
        });
        {
            std::lock_guard<std::mutex> l(shared->Lock);
            shared->Files = std::move(files);
            shared->Done = true;
        }
        QMetaObject::invokeMethod(wake, [] {}, Qt::QueuedConnection);
    });
    QTimer detail;
    detail.setInterval(5);
    QString shown;
    QElapsedTimer sinceShown;
    sinceShown.start();
    // A timer shows the folder being walked at most every 50 ms.
    QObject::connect(&detail, &QTimer::timeout, [&] {
        QString now;
        bool finished;
        {
            std::lock_guard<std::mutex> l(shared->Lock);
            now = shared->Folder;
            finished = shared->Done;
        }
        if (finished || sinceShown.elapsed() < 50) return;
        sinceShown.restart();
        if (now != shown && o.OnFolder) o.OnFolder(now);
        shown = now;
    });
    detail.start();
    // The operator's events are served until the walk is done.
    for (;;) {
        {
            std::lock_guard<std::mutex> l(shared->Lock);
            if (shared->Done) break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    return std::move(shared->Files);
}

int ReadFolderEntries(const QString& dir, const TFolderAddOptions& o,
                      const std::function<TPlaylistEntry(const QString& file)>& read,
                      const std::function<void(std::vector<TPlaylistEntry>& entries, int done, int total)>& take) {
    struct TShared {
        std::mutex Lock;
        std::condition_variable Changed; // a file found, the walk done
        QStringList Walked;              // in walk order
        std::vector<int> Order;          // Walked's indices in natural order
        bool Sorted = false;             // the walk is over and Order set
        std::vector<TPlaylistEntry> Ready; // read in natural order, not yet taken
        // Taken entries go back to the reader to be freed there: what the
        // reader allocated is freed on its own thread, without the two
        // threads contending for the allocator's locks.
        std::vector<std::vector<TPlaylistEntry>> Spent;
        int Total = 0;
        bool Done = false; // the reader is through
    };
    TShared shared;
    std::atomic<bool> never{false};
    std::atomic<bool>* abort = o.Abort ? o.Abort : &never;
    const std::function<bool(const QString&)> playable =
        o.IsPlayable ? o.IsPlayable : std::function<bool(const QString&)>(IsPlayableMediaFile);
    // Lives on the main thread: the reader posts to it to wake the main
    // thread. Declared before the threads, so they are joined first.
    QObject waker;
    // The walk hands every file to the reader at once, so reading starts
    // with the first file found; the sort follows the walk.
    std::jthread walker([&, folder = WithoutTrailingSlash(dir)] {
        WalkFiles(
            folder, true,
            [&](const QString& file) {
                if (!playable(file)) return;
                std::lock_guard<std::mutex> l(shared.Lock);
                shared.Walked << file;
                shared.Changed.notify_one();
            },
            {}, abort);
        QStringList files;
        {
            std::lock_guard<std::mutex> l(shared.Lock);
            files = shared.Walked; // shared, not copied: nothing is added any more
        }
        std::vector<int> order = NaturalOrder(files);
        std::lock_guard<std::mutex> l(shared.Lock);
        shared.Order = std::move(order);
        shared.Sorted = true;
        shared.Changed.notify_one();
    });
    // A few files per hand-over: the lock and the wake-up are paid once per
    // piece, and the main thread gets rows to make while the next are read.
    constexpr size_t kPiece = 32;
    std::jthread reader([&] {
        // Until the order is known the files are read as the walk finds
        // them; early[i] is Walked[i]'s entry.
        std::vector<TPlaylistEntry> early;
        std::unique_lock<std::mutex> l(shared.Lock);
        for (;;) {
            shared.Changed.wait(l, [&] { return shared.Sorted || shared.Walked.size() > qsizetype(early.size()); });
            if (shared.Sorted || abort->load()) break;
            const QString file = shared.Walked.at(qsizetype(early.size()));
            l.unlock();
            early.push_back(read(file));
            l.lock();
        }
        const QStringList files = shared.Walked;
        const std::vector<int> order = std::move(shared.Order);
        l.unlock();
        std::vector<TPlaylistEntry> piece;
        piece.reserve(kPiece);
        const auto handOver = [&](bool last) {
            std::vector<std::vector<TPlaylistEntry>> spent;
            {
                std::lock_guard<std::mutex> g(shared.Lock);
                spent.swap(shared.Spent);
                shared.Total = int(order.size());
                std::move(piece.begin(), piece.end(), std::back_inserter(shared.Ready));
                shared.Done = last;
            }
            piece.clear();
            QMetaObject::invokeMethod(&waker, [] {}, Qt::QueuedConnection);
        };
        for (size_t k = 0; k < order.size() && !abort->load(); ++k) {
            const size_t i = size_t(order[k]);
            piece.push_back(i < early.size() ? std::move(early[i]) : read(files.at(qsizetype(i))));
            if (piece.size() == kPiece) handOver(false);
        }
        handOver(true);
    });
    int taken = 0;
    std::vector<TPlaylistEntry> got;
    for (;;) {
        bool done;
        int total;
        {
            std::lock_guard<std::mutex> l(shared.Lock);
            got.swap(shared.Ready);
            done = shared.Done;
            total = shared.Total;
        }
        const bool any = !got.empty();
        if (any && !abort->load()) {
            taken += int(got.size());
            take(got, taken, total);
        }
        if (any && !done) {
            std::lock_guard<std::mutex> l(shared.Lock);
            shared.Spent.push_back(std::move(got));
        }
        got = {};
        if (done) break;
        // take may serve events itself (the progress window does) and so
        // consume the reader's wake-up: look again before waiting.
        if (any) continue;
        // Until the reader's next piece or the operator's next event.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return taken;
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
