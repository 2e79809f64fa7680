#pragma once
// The file-information panel's logic, with no display: which file the panel
// follows (the selected row, the playing track, a track list's preview
// choice), the tag read on a worker (TGetTagInfoThrd; stale results dropped
// by FTagId, at most one read started per 2000 ms), the shown texts, editing
// and saving, and the cover: its bytes go to the picture helper program
// ("--picresize") to be scaled into the cover box; an answer for an older
// FImageId is dropped. TFileInfoFr shows this state.
// Main thread only, except where a member says otherwise.

#include "foundation/BaseType.h"
#include "foundation/ov_helperlink.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kx {

class IFileInfoHost;
class TKxListModel;

// What the panel shows; the widget copies it into its controls.
struct TFileInfoView {
    QString Title, Artist, Album, Year, Comment, Genre;
    QString FileName; // the full name ("..." while a track list chooses)
    QString TechLine;
    bool TechVisible = false;
    bool TagButtonsVisible = false;
    bool ID3v1 = false; // the "ID3v1" button is checked (else "ID3v2")
    bool SaveVisible = false, SaveEnabled = false;
    bool DiscardVisible = false;
};

// The six editable fields.
struct TFileInfoFields {
    QString Title, Artist, Album, Year, Comment, Genre;
};

// The technical line: upper-case extension, a blank, then (trimmed) the
// reader's line with "  BPM: n" when a BPM is known, CR LF, "Playcount: n"
// and "  Played: " with the last-played date in display form ("n/a" when none).
QString FileInfoTechLine(const QString& fileName, const QString& readerLine, const TPlaylistEntry& entry);
// The entry SaveTrackInfo is given: tag flag set, tag type, the fields; an
// empty artist, album, title, comment or year becomes one blank, so the tag
// field is overwritten rather than left as it was.
TPlaylistEntry FileInfoEntryToSave(const TFileInfoFields& fields, bool id3v1);

// Reads one file's tags, technical line and cover on a worker thread and
// hands them to the main thread. Frees itself.
class TGetTagInfoThrd final : public TThread {
public:
    using TDeliver = std::function<void(int tagId, const QString& fileName, const TPlaylistEntry& entry,
                                        const QString& techLine, const QByteArray& picture)>;
    // deliver runs on the main thread; running is cleared when the read is done.
    TGetTagInfoThrd(const QString& fileName, int tagId, std::shared_ptr<std::atomic<bool>> running,
                    TDeliver deliver);
    const int FTagId;

protected:
    void Execute() override;

private:
    QString FFileName;
    std::shared_ptr<std::atomic<bool>> FRunning;
    TDeliver FDeliver;
};

class TFileInfoCore {
public:
    static constexpr int64_t kTagReadGuardMs = 2000;

    // helperArgs: the picture helper's command line ("WNDHANDLE" stands for
    // our endpoint); empty: the program folder's orvalis_helper --picresize.
    explicit TFileInfoCore(IFileInfoHost* host, QStringList helperArgs = {});
    ~TFileInfoCore();
    TFileInfoCore(const TFileInfoCore&) = delete;
    TFileInfoCore& operator=(const TFileInfoCore&) = delete;

    // The widget's hooks: the state changed (copy View()), the cover changed.
    std::function<void()> OnViewChanged;
    std::function<void()> OnCoverChanged;
    // False while the panel is hidden: refreshing does nothing then.
    std::function<bool()> IsShown;
    // The cover box in pixels (the size the helper scales into).
    QSize CoverBox{81, 81};

    // Refreshes for row index of the shown list, or the selected row (-1).
    void UpdateFileInfo(bool force, int index);
    void ClearInfo();
    // A track list's choice is ready (WM_TRACKLIST_READY to the panel).
    void TrackListReady();

    // The operator changed the fields: editing on, discard shown.
    void FieldsEdited(const TFileInfoFields& fields);
    void Discard();
    // Saves the fields into the file (btSaveTag2, Enter in a field).
    void Save(const TFileInfoFields& fields, bool id3v1);
    // "Extract artist/title from filename": the fields with the split name.
    TFileInfoFields ExtractFromFileName(const TFileInfoFields& fields) const;

    const TFileInfoView& View() const { return FView; }
    QString CurrentFile() const;
    QString LastShown() const { return FLastShown; }
    bool Editing() const { return FEditing; }
    int TagId() const { return FTagId; }
    int ImageId() const { return FImageId; }
    int TrackIdx() const { return FTrackIdx; }
    const QByteArray& CoverBytes() const { return FImgStream; }
    const QImage& Bmp() const { return FBmp; }
    THelperProcess& Helper() { return *FHelper; }
    // Tag reads started so far.
    int TagReadsStarted() const { return FTagReads; }

    // The tag thread's result (on the main thread); public for tests.
    void ReadFileInfo(const TPlaylistEntry& entry, const QString& techLine, QByteArray picture);
    // A new cover waits to be scaled (WM_APP + 1 to the panel).
    void NewCoverWaiting();
    // Sends the cover to the helper (its hello after the ping or start).
    void ResizePicInit();
    // The helper's answer.
    void OnCopyData(uint32_t imageId, const QByteArray& bmp);

private:
    void SetCurrentFile(const QString& file);
    void ShowEntry(const TPlaylistEntry& entry, const QString& techLine);
    void DropCover();
    void Changed();
    void StartTagRead(const QString& file);

    IFileInfoHost* FHost;
    std::unique_ptr<THelperProcess> FHelper;
    QByteArray FImgStream;
    int FImageId = 0;
    int FTagId = 0;
    QImage FBmp;
    int FTrackIdx = -1;
    int FTagReads = 0;

    mutable std::mutex FFileLock; // the current file
    QString FCurrentFile;
    QString FLastShown;
    bool FEditing = false;
    std::shared_ptr<std::atomic<bool>> FTagRunning = std::make_shared<std::atomic<bool>>(false);
    int64_t FTagStart = 0;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    TFileInfoView FView;
};

} // namespace kx
