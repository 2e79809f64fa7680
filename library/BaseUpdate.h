#pragma once
// Library building for the "makelibrary" command: a music library file is
// rebuilt from folders (with their subfolders), playlists and other library
// files on a "TBaseUpdateThrd" thread. The file is replaced, atomically, only
// when every source has been processed: a stopped or failed build leaves the
// previous complete library in place.
//
// StartLibraryUpdate, StopLibraryUpdates and WaitForLibraryUpdates: main
// thread. RunningLibraryUpdates: any thread.

#include "foundation/BaseType.h"
#include "foundation/ov_baseini.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

class TBaseUpdateThrd : public TThread {
public:
    TBaseUpdateThrd(const QString& fn, const QStringList& dirs);
    ~TBaseUpdateThrd() override;

    TBaseIni B;       // own settings, read on the main thread at the start
    QStringList Dirs; // sources, in order
    QString FN;       // library file

protected:
    void Execute() override;
    void Run();

private:
    // Appends the files of one source to files; false when it was skipped.
    bool CollectFiles(const QString& source, QStringList& files);
    // Processes the files of one source into list; false ends the run.
    bool ProcessFiles(const QStringList& files, TPlaylistEntryArr& list);
    bool Stopping() const;
};

// Splits a parameter text by the delimited-text rules of the command: items
// separated by "|", blanks and control characters, unless enclosed in double
// quotes (a doubled quote inside stands for one quote).
QStringList SplitLibraryParams(const QString& params);

// "makelibrary" parameters: library file, then sources. A library file given
// without a folder lies in the music library folder. The library file and
// every source must lie in the data folder, the music library folder or an
// allowed media folder, and the library file must be an ".xml" file; what is
// refused is reported and left out (a refused library file starts nothing).
// Returns whether a build was started.
bool StartLibraryUpdate(const QString& params);
// Asks every running build to stop (shutdown); none of them writes its file.
void StopLibraryUpdates();
// Waits, serving main-thread work, up to about one second for running builds.
void WaitForLibraryUpdates();
int RunningLibraryUpdates();

} // namespace kx
