#pragma once
// What the search frame needs of the main window: the shown playlist, the
// pre-listen window, the track editor and the playlist-editing right. The
// main window implements it; tests use a fake over a real list model.
// Main thread only.

#include "toolkit/kx_listitems.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace kx {

class ISearchHost {
public:
    virtual ~ISearchHost() = default;
    // The playlist-editing right; false (with its message) when missing.
    virtual bool CanEditPlaylist() = 0;
    // Inserts the files after the selected row of the shown playlist, in
    // order, then marks the playlist changed.
    virtual void InsertFilesAfterSelected(const QStringList& files) = 0;
    // Appends the files to the shown playlist, then marks it changed.
    virtual void AddFilesToEnd(const QStringList& files) = 0;
    // Appends ready rows at the end of the shown playlist in one update,
    // then marks it changed.
    virtual void AppendRows(const std::vector<TVirtualItem>& rows) = 0;
    // Opens the pre-listen player on the file.
    virtual void Prelisten(const QString& file) = 0;
    // The same from a search frame's result list (source: the frame's
    // registry id), so the window can step through that list.
    virtual void PrelistenFrom(const QString& file, int source) {
        (void)source;
        Prelisten(file);
    }
    // Starts the track editor on the file.
    virtual void OpenTrackEditor(const QString& file) = 0;
    // The caption of the main window's columns command.
    virtual QString ColumnsCaption() const = 0;
};

} // namespace kx
