#pragma once
// A station of its own for a benchmark: the program, data and all-users
// folders under a temporary folder, the settings module on them, and one
// playlist tab "Main" in the profile.

#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace kxbench {

inline void InitBenchStation(const QTemporaryDir& dir) {
    qputenv("XDG_DATA_HOME", dir.filePath("xdg").toUtf8());
    QDir().mkpath(dir.filePath("prog"));
    kx::TDataFolderSetup setup;
    setup.ProgramFolder = dir.filePath("prog");
    setup.ExecutableName = "player";
    setup.AllUsersBase = dir.filePath("varlib");
    kx::InitSettingsModule(setup);
    kx::Profile().PlaylistTabs->Add().Caption = "Main";
}

// The station's tag reader and its track database ("tracks.db", SQLite, in
// the temporary folder).
inline void InitBenchTrackDatabase(const QTemporaryDir& dir) {
    kx::InitTagLoader({});
    kx::TDatabaseParams p;
    p.DBPath = dir.filePath("tracks.db");
    p.UsrDir = kx::DataFolder();
    kx::InitTrackInfoStorage(kx::TAddInfoStorageType::aiSQLite, p);
}

} // namespace kxbench
