#pragma once
// What the file-information panel needs from the main window: the shown
// list and its selected row, the playing track of the playing list, the
// stream stack's artwork, repainting a list and message boxes. The main
// window implements it; tests use a fake over a real TKxListModel.
// Main thread only.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kx {

class TKxListModel;

class IFileInfoHost {
public:
    virtual ~IFileInfoHost() = default;

    // The list the panel follows (the shown playlist); null when none.
    virtual TKxListModel* FileInfoList() = 0;
    // The selected row of the shown list; -1 when none.
    virtual int FileInfoSelection() = 0;
    // When row of list is the playing row of the playing list, the playing
    // track's file (a track-list row plays one chosen file); empty otherwise.
    virtual QString FileInfoPlayingFile(TKxListModel* list, int row) = 0;
    // The current source of the stream stack when it is a network stream with
    // stream data: its artwork and its current song title. False otherwise.
    virtual bool FileInfoStreamArtwork(QByteArray& picture, QString& songTitle) = 0;
    virtual void RepaintList(TKxListModel* list) = 0;
    // A modal message box.
    virtual void FileInfoMessage(const QString& text, const QString& caption) = 0;
    // True while the main window is closing: late tag results are dropped.
    virtual bool FileInfoClosing() { return false; }
};

} // namespace kx
