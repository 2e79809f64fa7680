#pragma once
// A station of its own for a benchmark: the program, data and all-users
// folders under a temporary folder, the settings module on them, and one
// playlist tab "Main" in the profile.

#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"

#include "bench/kx_bench.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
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

// A 1 kHz sine of seconds made with sox in the folder (48 kHz, 16-bit
// stereo WAV); the benchmark fails without it.
inline QString MakeBenchTone(const QTemporaryDir& dir, const QString& name, double seconds) {
    const QString tone = dir.filePath(name);
    QProcess sox;
    sox.start("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", QString::number(seconds), "sine",
                      "1000"});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0 || !QFile::exists(tone))
        Fail("sox could not make the test tone");
    return tone;
}

} // namespace kxbench
