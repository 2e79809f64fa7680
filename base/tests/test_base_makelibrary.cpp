// A library built by the "makelibrary" command from real audio files opens
// in the library model, and saving it writes exactly the library format of
// its entries.
#include "audio/funcs_bass.h"
#include "base/base_library.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_eventlog.h"
#include "toolkit/kx_listmodel.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseUpdate.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

using namespace kx;

// Builds a library from real MP3 files through the update command and checks that the library
// model reads it and writes it back byte for byte. The tag loader, track store, sound library and
// host settings are set up first, then the update runs in the background while the test waits for
// it to end. The resulting file is loaded, compared with its sources and saved under a second
// name.
TEST(BaseMakeLibrary, BuiltLibraryOpensAndSavesUnchanged) {
    basetest::SettingsOnce();
    KX_NEED_TOOL("ffmpeg");
    QTemporaryDir media;
    // Makes tracks of 1, 2 and 3 seconds, so the last should read about 3000 ms.
    for (int i = 0; i < 3; ++i) {
        const auto r = test::RunTool(
            "ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                       QStringLiteral("sine=frequency=%1:duration=%2").arg(300 + 100 * i).arg(1 + i), "-metadata",
                       QStringLiteral("title=Song & %1").arg(i), "-metadata", "artist=Ünïcode \"Band\"",
                       media.filePath(QStringLiteral("t%1.mp3").arg(i))});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    SetAllowedMediaFolders({media.path()});
    TKxListModel Log;
    SetLogListView(&Log);
    InitTagLoader({});
    TDatabaseParams db;
    db.DBPath = media.filePath("tracks.db");
    db.UsrDir = DataFolder();
    InitTrackInfoStorage(TAddInfoStorageType::aiSQLite, db);
    // An earlier test in the same process may have initialised the library already, which counts
    // as success.
    ASSERT_TRUE(BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr) ||
                BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    // Works on a copy, so only the duration lookup is replaced and the other settings stay.
    THostSettings host = *HostSettings();
    host.FileDuration = [](const QString& f) -> int64_t { return GetFileDuration(f); };
    SetHostSettings(host);
    {
        TBaseIni b;
        b.SetDateAdded = false;
        ASSERT_TRUE(b.Save());
    }
    QDir().mkpath(MusicLibraryFolderPath());
    ASSERT_TRUE(StartLibraryUpdate(QStringLiteral("\"Built.xml\"|\"%1\"").arg(media.path())));
    // The update counts as finished when none is running any more; what it left in the main
    // thread's queue is run right after.
    ASSERT_TRUE(MainThreadWaitFor([] { return RunningLibraryUpdates() == 0; }, test::RealTimeMs(60000)));
    ProcessMainThreadQueue();
    const QString built = MusicLibraryFolderPath() + "Built.xml";
    // Collected only to explain a failure when no library file was made.
    QStringList log;
    for (int i = 0; i < Log.Count(); ++i) {
        const TVirtualItem& r = *Log._items.Get(i);
        log << r.Caption + " " + r.SubItems[0] + " " + r.SubItems[1];
    }
    ASSERT_TRUE(QFile::exists(built)) << log.join('\n').toStdString();

    TBaseLibrary lib;
    ASSERT_EQ(lib.Load(built), QString());
    // The track database lies in the scanned folder too, so a count of 3 also shows that it was
    // not taken for a track.
    ASSERT_EQ(lib.Count(), 3);
    EXPECT_EQ(lib.List2()[0]->E.title, "Song & 0");
    EXPECT_EQ(lib.List2()[0]->E.artist, "Ünïcode \"Band\"");
    // The tolerance of 100 ms allows for MP3 encoding, which works in whole frames and adds
    // padding.
    EXPECT_NEAR(double(lib.List2()[2]->E.time), 3000, 100);
    const QString saved = MusicLibraryFolderPath() + "Saved.xml";
    lib.Save(saved, false);
    EXPECT_EQ(test::ReadAll(saved), TTrackBase::FormatBase(lib.Entries(false)));
    // What the command wrote is what the model writes back.
    EXPECT_EQ(test::ReadAll(saved), test::ReadAll(built));
    // Both settings outlive the test, and the log model is a local object, so they are reset
    // before it goes.
    SetAllowedMediaFolders({});
    SetLogListView(nullptr);
}
