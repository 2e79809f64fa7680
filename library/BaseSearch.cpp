#include "library/BaseSearch.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_trackbase.h"
#include "library/TagEdit.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <atomic>
#include <map>
#include <mutex>

namespace kx {

namespace {

struct TBaseSearchCacheItem {
    double LastUpd = 0;
    std::shared_ptr<const TPlaylistEntryArr> List;
};

std::mutex gCacheLock;
std::map<QString, TBaseSearchCacheItem> gCache;
std::atomic<int> gLoads{0};

double FileStamp(const QString& fn) {
    const QFileInfo fi(fn);
    return fi.exists() ? static_cast<double>(fi.lastModified().toMSecsSinceEpoch()) + fi.size() * 1e-9 : 0;
}

QString LibraryFolder() {
    return MusicLibraryFolderPath();
}

QString FieldText(const TPlaylistEntry& e, int field) {
    switch (field) {
    case sfTitle:
        return e.title;
    case sfArtist:
        return e.artist;
    case sfAlbum:
        return e.album;
    case sfYear:
        return e.year;
    case sfGenre:
        return e.genre;
    case sfComment:
        return e.comment;
    case sfDuration:
        return MsToMinSec(e.time);
    default:
        return e.filename;
    }
}

} // namespace

class TSearchThrd : public TThread {
public:
    TSearchThrd() : TThread("SearchThrd") {}
    TBaseSearch* ParentSB = nullptr;
    QString FN, SearchStr;
    int SearchField = 0;
    bool ReadInfo = false;
    std::shared_ptr<TPlaylistEntryArr> List;
    std::vector<TPlaylistEntry> ResultArr;

    // Blocking hand-over to the main thread; nothing reaches the handler once
    // the search was stopped.
    void Send(int code) {
        if (Terminated()) return;
        RunInMainThread([this, code] {
            if (!Terminated() && ParentSB->FHandler) ParentSB->FHandler(ResultArr, code);
        });
    }

    void Load() {
        auto list = std::make_shared<TPlaylistEntryArr>();
        const QFileInfo fi(FN);
        if (fi.isDir()) {
            WalkFiles(
                FN, true,
                [&](const QString& file) {
                    const QString ext = QFileInfo(file).suffix();
                    if (ext.isEmpty() || !IsAudioExtension(u'.' + ext)) return;
                    TPlaylistEntry e;
                    e.filename = file;
                    try {
                        ReadTrackInfo(file, e, 1);
                    } catch (const std::exception&) {
                    }
                    e.filename = file;
                    list->push_back(std::move(e));
                },
                {}, &TerminatedFlag);
        } else if (FN == u"*") {
            const QDir dir(LibraryFolder());
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
                QString error;
                TTrackBase::LoadBase(dir.filePath(name), *list, error, false, this);
                if (!error.isEmpty()) {
                    ReportError(QStringLiteral("Error loading library file: ") + error);
                    break;
                }
            }
            ++gLoads;
        } else {
            const QString key = FN.toLower();
            const double stamp = FileStamp(FN);
            {
                std::lock_guard lock(gCacheLock);
                auto it = gCache.find(key);
                if (it != gCache.end() && it->second.LastUpd == stamp) {
                    *list = *it->second.List;
                    List = list;
                    return;
                }
            }
            QString error;
            TTrackBase::LoadBase(FN, *list, error, true, this);
            ++gLoads;
            std::lock_guard lock(gCacheLock);
            gCache.erase(key);
            if (!error.isEmpty())
                ReportError(QStringLiteral("Error loading library file: ") + error);
            else if (!Terminated())
                gCache[key] = TBaseSearchCacheItem{stamp, std::make_shared<const TPlaylistEntryArr>(*list)};
        }
        List = list;
    }

    void Execute() override {
        if (!List) {
            Load();
            if (Terminated()) return;
            auto list = List;
            RunInMainThread([this, list] {
                if (!Terminated()) ParentSB->List = list;
            });
        }
        Send(-2);
        const QString needle = SearchStr.toUpper();
        QSet<QString> seen; // duplicate file names among the first 2000 matches
        const qsizetype total = static_cast<qsizetype>(List->size());
        for (qsizetype i = 0; i < total && !Terminated(); ++i) {
            TPlaylistEntry& e = (*List)[i];
            if (needle.isEmpty() || FieldText(e, SearchField).contains(needle, Qt::CaseInsensitive)) {
                if (ResultArr.size() >= 2000 || !seen.contains(e.filename)) {
                    if (ResultArr.size() < 2000) seen.insert(e.filename);
                    ResultArr.push_back(e); // amortised constant time
                    TPlaylistEntry& m = ResultArr.back();
                    m.PlayCount = 0;
                    if (ReadInfo) {
                        TPlaylistEntry p;
                        try {
                            ReadTrackInfo(e.filename, p, 2);
                            m.PlayCount = p.PlayCount;
                            m.DateLastPlayed = p.DateLastPlayed;
                            if (p.CueOut > 0) m.time = p.CueOut;
                            if (p.CueIn > 0) m.time -= p.CueIn;
                        } catch (const std::exception&) {
                        }
                    }
                }
            }
            if ((i + 1) % 500 == 0) Send(static_cast<int>((i + 1) * 100.0 / total + 0.5));
        }
        Send(-1);
    }

    std::atomic<bool> TerminatedFlag{false};
    void TerminatedSet() override { TerminatedFlag = true; }
};

TBaseSearch::TBaseSearch(const QString& fn, TSearchHandler handler, bool readInfo)
    : FFN(fn), FHandler(std::move(handler)), FReadInfo(readInfo) {}

TBaseSearch::~TBaseSearch() {
    Stop();
}

void TBaseSearch::SetFN(const QString& value) {
    if (value != FFN) LastUpd = 0;
    FFN = value;
}

double TBaseSearch::SourceStamp(const QString& fn) {
    if (fn == u"*") {
        const QFileInfoList files = QDir(LibraryFolder()).entryInfoList(QDir::Files);
        if (files.isEmpty()) return 0;
        double sum = 0;
        for (const auto& f : files)
            sum += FileStamp(f.filePath());
        return sum / files.size();
    }
    return FileStamp(fn);
}

int TBaseSearch::LoadCount() {
    return gLoads.load();
}

void TBaseSearch::Search(const QString& searchStr, int searchField) {
    const double stamp = SourceStamp(FFN);
    if (LastUpd == 0 || LastUpd != stamp) {
        LastUpd = stamp;
        List.reset();
    }
    Stop();
    Thrd = std::make_unique<TSearchThrd>();
    Thrd->ParentSB = this;
    Thrd->FN = FFN;
    Thrd->SearchStr = searchStr;
    Thrd->SearchField = searchField;
    Thrd->ReadInfo = FReadInfo;
    Thrd->List = List;
    Thrd->Start();
}

void TBaseSearch::Stop() {
    if (!Thrd) return;
    Thrd->Terminate();
    Thrd->WaitFor();
    Thrd.reset();
}

void TBaseSearch::WaitFor() {
    if (Thrd) Thrd->WaitFor();
}

} // namespace kx
