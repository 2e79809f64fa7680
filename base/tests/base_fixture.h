#pragma once
// The settings module on a scratch program and data folder (the program
// folder holds the shipped language files and templates), once per test
// process, and small library entries.
#include "foundation/BaseType.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "toolkit/kx_files.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace basetest {

inline QString ScratchRoot() {
    static QTemporaryDir dir;
    return dir.path();
}

inline void SettingsOnce() {
    static bool done = [] {
        const QString root = ScratchRoot();
        const QString prog = root + QStringLiteral("/prog");
        QDir().mkpath(prog);
        kx::CopyFolderTree(QStringLiteral(KX_SOURCE_DIR "/data/Lang"), prog + QStringLiteral("/Lang"), true, false);
        kx::InitSettingsModule({prog, QStringLiteral("Base"), root + QStringLiteral("/xdg"), root + QStringLiteral("/all")});
        kx::SetDataFolders(prog, root + QStringLiteral("/data"));
        kx::THostSettings h = *kx::HostSettings();
        h.ProgramFolder = kx::ProgramFolder();
        kx::SetHostSettings(std::move(h));
        QDir().mkpath(root + QStringLiteral("/data/Temp"));
        kx::LoadLangStrings(kx::GetLangFileName());
        return true;
    }();
    (void)done;
}

// Tags read in this process; stored parameters in an SQLite file of the test.
inline void OpenTrackStore(const QString& dbPath) {
    kx::InitTagLoader({});
    kx::CloseTrackInfoStorage();
    kx::TDatabaseParams db;
    db.DBPath = dbPath;
    db.UsrDir = kx::DataFolder();
    kx::InitTrackInfoStorage(kx::TAddInfoStorageType::aiSQLite, db);
}

inline kx::TPlaylistEntry Entry(const QString& artist, const QString& title, int64_t ms = 1000,
                                const QString& file = {}) {
    kx::TPlaylistEntry e = kx::EmptyPlaylistEntry();
    e.artist = artist;
    e.title = title;
    e.time = ms;
    e.filename = file.isEmpty() ? QStringLiteral("/music/%1 - %2.mp3").arg(artist, title) : file;
    return e;
}

} // namespace basetest
