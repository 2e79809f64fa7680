/*
 * Checks backup archives at two levels: first the functions that write and restore an archive, on
 * real temporary folders, then TSettingsBackup with recorded callbacks, a fake progress display
 * and a fake restart. TDataFolder supplies the files, and its Kept list is the expected outcome in
 * both directions. The tools zipinfo, unzip, 7z and zip must be installed, since they inspect or
 * make archives independently of the tested code, while MakeZip builds entries they would not. The
 * operator tests start work that ends later, so they call Wait() before looking at results. The
 * hold on settings saves outlives a fixture and has to be released by the test that leaves it on.
 */
#include "foundation/ov_backup.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {
namespace {

bool Put(const QString& path, const QByteArray& bytes) {
    // The parent folders have to exist before the file can be written, so a test can name a nested
    // path in an empty folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return test::WriteAll(path, bytes);
}

// The names zipinfo lists (files only), sorted.
QStringList ZipInfoNames(const QString& zip) {
    const auto r = test::RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zip});
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QStringList names = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Entries that end in a slash are folders; whether an archive stores them does not matter to
    // the comparison.
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.endsWith('/'); }),
                names.end());
    names.sort();
    return names;
}

// The pairs show how far each rule reaches. A .bak file, "~tmp" and the Log folder are dropped at
// the top but kept further down, as "Playlist/~tmp" is. A bug report is dropped at both levels and
// whatever its case. "Templates" and "Logos" show that a folder must match by its whole name, not
// by its beginning.
TEST(SettingsBackup, FilterTable) {
    const struct {
        const char* Path;
        bool Kept;
    } cases[] = {
        {"player.ini", true},
        {"player.ini.bak", false},
        {"Profile/Default.prf.bak", true},
        {"~tmp", false},
        {"~TMP_AD", false},
        {"Playlist/~tmp", true},
        {"bugreport_1.txt", false},
        {"Playlist/BugReport_2.zip", false},
        {"Temp/ptemp.dat", false},
        {"temp/sub/x", false},
        {"Log/2026-01-01.log", false},
        {"Logs/x.txt", false},
        {"Templates/print.html", true},
        {"Logos/station.png", true},
        {"Playlist/logs.m3u", true},
        {"Playlist/Log/keep.m3u", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupKeepsFile(QString::fromUtf8(c.Path)), c.Kept) << c.Path;
}

// A data folder with files the filter keeps and files it drops.
struct TDataFolder {
    QTemporaryDir Dir;
    QString Root() const { return Dir.path(); }
    QString Path(const char* rel) const { return Dir.filePath(QString::fromUtf8(rel)); }
    // Must list exactly the files that survive the filter, because whole lists are compared with
    // it. The last name has a blank and letters outside ASCII, so name encoding is covered by each
    // test that uses the list.
    QStringList Kept{QStringLiteral("Playlist/logs.m3u"),
                     QStringLiteral("Profile/Default.prf"),
                     QStringLiteral("Profile/Default.prf.bak"),
                     QStringLiteral("Templates/print.html"),
                     QStringLiteral("player.ini"),
                     QStringLiteral("Weiß ä.txt")};
    TDataFolder() {
        // The content repeats the file's own name, so a restore that mixed up two files would be
        // noticed.
        for (const QString& k : Kept)
            Put(Dir.filePath(k), "kept " + k.toUtf8());
        // None of these may be in Kept.
        for (const char* d :
             {"player.ini.bak", "~tmp", "Temp/ptemp.dat", "Log/today.log", "Logs/x.log", "bugreport_1.txt"})
            Put(Path(d), "dropped");
        // ZipInfoNames returns a sorted list, so this one must be sorted the same way to compare
        // equal.
        Kept.sort();
    }
};

TEST(SettingsBackup, ArchiveHoldsExactlyTheKeptFilesOwnerOnly) {
    TDataFolder data;
    // A link out of the data folder is not followed.
    QTemporaryDir outside;
    Put(outside.filePath(QStringLiteral("secret")), "outside");
    // The link lies beside files that are kept, so being a link is the reason it must be missing
    // from the archive.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("secret"))).constData(),
                        QFile::encodeName(data.Path("Profile/link")).constData()),
              0);
    // The archive is written inside the data folder and must not hold itself;
    // an old archive of that name is replaced.
    const QString zip = data.Path("Profile/backup.zip");
    Put(zip, "old");
    const TBackupArchiveResult r = WriteBackupArchive(data.Root(), zip);
    ASSERT_TRUE(r.Ok()) << r.FatalError.toStdString();
    EXPECT_TRUE(r.FileErrors.isEmpty());
    // One comparison covers several rules: the dropped files, the link and the archive itself
    // would each show up as an extra name.
    EXPECT_EQ(ZipInfoNames(zip), data.Kept);
    EXPECT_EQ(r.FileCount, data.Kept.size());
    // Qt keeps one hexadecimal digit per class of user: 0x0070 is the group and 0x0007 is everyone
    // else.
    EXPECT_EQ(QFileInfo(zip).permissions() & 0x0077, 0) << "owner-only";
    EXPECT_FALSE(QFile::exists(zip + QStringLiteral(".partial")));
    // Has unzip read every entry and compare its checksum, which the list of names alone does not
    // prove.
    const auto t = test::RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
    EXPECT_EQ(t.exitCode, 0) << t.out.constData();
}

TEST(SettingsBackup, FailedBackupKeepsTheOldArchive) {
    TDataFolder data;
    QTemporaryDir target;
    const QString zip = target.filePath(QStringLiteral("b.zip"));
    Put(zip, "old archive");
    // The source folder does not exist, so the backup fails as a whole; the file already at the
    // target must keep its content.
    const TBackupArchiveResult r = WriteBackupArchive(data.Path("missing"), zip);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(test::ReadAll(zip), QByteArray("old archive"));
}

// Builds a ZIP with the entries given, through libarchive (the crafted kind a
// normal tool will not make).
struct TEntry {
    QByteArray Name;
    QByteArray Data;
    QByteArray LinkTarget; // non-empty: a symbolic link
};
// Returns void because ASSERT needs it. A failed ASSERT leaves only this function, and the calling
// test goes on.
void MakeZip(const QString& path, const std::vector<TEntry>& entries) {
    archive* a = archive_write_new();
    // The format has to be chosen before the file is opened.
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const TEntry& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.Name.constData());
        if (!e.LinkTarget.isEmpty()) {
            archive_entry_set_filetype(en, AE_IFLNK);
            archive_entry_set_symlink(en, e.LinkTarget.constData());
            archive_entry_set_size(en, 0);
        } else {
            archive_entry_set_filetype(en, AE_IFREG);
            // The size belongs to the header, so it must be set before the header is written;
            // libarchive takes no more data than was declared.
            archive_entry_set_size(en, e.Data.size());
        }
        archive_entry_set_perm(en, 0644);
        archive_write_header(a, en);
        // A link has its target in the header and a size of 0, so no data follows it.
        if (e.LinkTarget.isEmpty()) archive_write_data(a, e.Data.constData(), size_t(e.Data.size()));
        archive_entry_free(en);
    }
    // Closing writes the directory at the end of the ZIP, without which the file could not be read
    // back.
    archive_write_close(a);
    archive_write_free(a);
}

TEST(SettingsBackup, RestoreFromOurZipAndFrom7zMadeBy7z) {
    TDataFolder source;
    QTemporaryDir work;
    const QString zip = work.filePath(QStringLiteral("b.zip"));
    ASSERT_TRUE(WriteBackupArchive(source.Root(), zip).Ok());
    // 7z of the same files, named .zip: the kind is read from the content.
    const QString seven = work.filePath(QStringLiteral("b7.zip"));
    {
        // 7z expands the wildcard itself and stores names relative to the folder.
        const QStringList args{QStringLiteral("a"), QStringLiteral("-t7z"), seven,
                               source.Root() + QStringLiteral("/*")};
        const auto r = test::RunTool(QStringLiteral("7z"), args, {}, 120000);
        ASSERT_EQ(r.exitCode, 0) << r.out.constData();
    }
    EXPECT_EQ(DetectArchiveKind(seven), TArchiveKind::SevenZip);
    EXPECT_EQ(DetectArchiveKind(zip), TArchiveKind::Zip);

    for (const QString& archive : {zip, seven}) {
        QTemporaryDir target;
        // Two files exist before the restore: one must be overwritten, the other must survive.
        Put(target.filePath(QStringLiteral("player.ini")), "newer, replaced");
        Put(target.filePath(QStringLiteral("~tmp")), "lock of the running program");
        const TRestoreArchiveResult r = RestoreBackupArchive(archive, target.path());
        ASSERT_FALSE(r.Refused()) << r.RefusedError.toStdString();
        EXPECT_TRUE(r.EntryErrors.isEmpty()) << r.EntryErrors.join('\n').toStdString();
        for (const QString& k : source.Kept)
            EXPECT_EQ(test::ReadAll(target.filePath(k)), "kept " + k.toUtf8()) << k.toStdString();
        // 7z packed the whole folder without the filter, so that archive does hold a "~tmp" with
        // the text "dropped". The old text survives only if the restore filters entries as well.
        EXPECT_EQ(test::ReadAll(target.filePath(QStringLiteral("~tmp"))),
                  QByteArray("lock of the running program"));
    }
}

TEST(SettingsBackup, CraftedEntriesAreRefusedAndNothingChanges) {
    QTemporaryDir work, outside;
    const QString victim = outside.filePath(QStringLiteral("x"));
    Put(victim, "untouched");
    // Worked out from a folder "data" that is never made. The real targets data0, data1 and so on
    // lie beside it at the same depth, so the relative path leads from each of them to the same
    // file.
    const QByteArray rel =
        QFile::encodeName(QDir(work.filePath(QStringLiteral("data"))).relativeFilePath(victim));
    // Each set has a way out of the target: steps upward, an absolute path, a link followed by a
    // file beneath it, a drive letter, or backslashes. "Profile/../../x" goes one folder down and
    // two up, so it ends beside the data folder. The good entry comes first on purpose: it would
    // already be on disk if entries were checked only while being unpacked.
    const std::vector<std::vector<TEntry>> crafted = {
        {{"good.txt", "g", {}}, {"../x", "evil", {}}},
        {{"good.txt", "g", {}}, {QFile::encodeName(victim), "evil", {}}},
        {{"good.txt", "g", {}}, {"Profile/../../x", "evil", {}}},
        {{"good.txt", "g", {}}, {rel, "evil", {}}},
        {{"link", {}, QFile::encodeName(outside.path())}, {"link/x", "evil", {}}},
        {{"good.txt", "g", {}}, {"C:\\x", "evil", {}}},
        {{"good.txt", "g", {}}, {"..\\x", "evil", {}}},
    };
    for (size_t i = 0; i < crafted.size(); ++i) {
        const QString data = work.filePath(QStringLiteral("data%1").arg(i));
        QDir().mkpath(data);
        const QString zip = work.filePath(QStringLiteral("c%1.zip").arg(i));
        MakeZip(zip, crafted[i]);
        const TRestoreArchiveResult r = RestoreBackupArchive(zip, data);
        EXPECT_TRUE(r.Refused()) << i;
        // Refusal covers the whole archive, so even good.txt must not be there.
        EXPECT_TRUE(QDir(data).isEmpty()) << "nothing written " << i;
        EXPECT_EQ(test::ReadAll(victim), QByteArray("untouched")) << i;
        // The folder holds just the victim file; a second entry would be something written next to
        // it.
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1) << i;
    }
}

// Here the archive's names are harmless and the links are already in the data folder, so the
// archive is accepted and trouble is reported for single entries.
TEST(SettingsBackup, LinkInsideTheDataFolderDoesNotLeadOut) {
    QTemporaryDir data, outside;
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(data.filePath(QStringLiteral("Profile"))).constData()),
              0);
    // The target "t" does not exist. Writing through this link would create it, which the check
    // for an empty outside folder would catch.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("t"))).constData(),
                        QFile::encodeName(data.filePath(QStringLiteral("player.ini"))).constData()),
              0);
    QTemporaryDir work;
    const QString zip = work.filePath(QStringLiteral("b.zip"));
    MakeZip(zip, {{"Profile/Default.prf", "evil", {}}, {"player.ini", "new ini", {}}});
    const TRestoreArchiveResult r = RestoreBackupArchive(zip, data.path());
    ASSERT_FALSE(r.Refused());
    EXPECT_EQ(r.EntryErrors.size(), 1); // the way through the linked folder
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    // The link at the file's own name is replaced, not followed.
    EXPECT_FALSE(QFileInfo(data.filePath(QStringLiteral("player.ini"))).isSymLink());
    EXPECT_EQ(test::ReadAll(data.filePath(QStringLiteral("player.ini"))), QByteArray("new ini"));
}

// ---- the operator's backup and restore, with the worker and a fake restart

struct TFakeProgress final : IBackupProgress {
    // The recorder is read only after the work has ended, and a test starts it afresh by assigning
    // an empty one.
    QList<int> Positions;
    bool DoneCalled = false, Released = false;
    void SetPosition(int p) override { Positions << p; }
    void Done() override { DoneCalled = true; }
    void Release() override { Released = true; }
};

struct TFakeRestart final : IGuardRestart {
    int Calls = 0;
    // Sampled during the call, because a look at the state afterwards could not tell whether the
    // hold was already on when the restart was asked for.
    bool SavesHeldAtRestart = false;
    void RestartThroughGuard() override {
        ++Calls;
        SavesHeldAtRestart = SettingsSavesHeld();
    }
};

// The callbacks capture this, so a fixture must stay where it was made and not be copied.
struct TOperatorFixture {
    TDataFolder Data;
    TFakeProgress Progress;
    TFakeRestart Restart;
    QStringList Shown, Quiet;
    int StatsStops = 0, StatsStarts = 0;
    // Declared after the members its services refer to: they are built before it and destroyed
    // after it.
    TSettingsBackup Backup{Services()};
    TBackupServices Services() {
        TBackupServices s;
        s.DataFolder = [this] { return Data.Root() + '/'; };
        s.StopListenerStats = [this] { ++StatsStops; };
        s.StartListenerStats = [this] { ++StatsStarts; };
        // Kind, caption and text are joined into one string, so a test can compare the complete
        // message in one step.
        s.ShowError = [this](const QString& t, const QString& c) { Shown << "error " + c + ": " + t; };
        s.ShowInfo = [this](const QString& t, const QString& c) { Shown << "info " + c + ": " + t; };
        s.ReportQuiet = [this](const QString& t) { Quiet << t; };
        // The same object is handed out for each run, so its records add up until a test resets
        // them.
        s.ShowProgress = [this](bool) -> IBackupProgress* { return &Progress; };
        s.Restart = &Restart;
        return s;
    }
    bool Wait() {
        // Work is over when Busy() turns false; the result tells a test whether that came within
        // the limit.
        return MainThreadWaitFor([this] { return !Backup.Busy(); }, 60000);
    }
};

TEST(SettingsBackup, OperatorBackupThenRestoreRestarts) {
    TOperatorFixture f;
    QTemporaryDir work;
    const QString zip = work.filePath(QStringLiteral("2026-01-01.zip"));
    bool ok = false;
    ASSERT_TRUE(f.Backup.Create(zip, false, [&](bool r) { ok = r; }));
    // The first backup is still busy, so a second one is turned down at once through the return
    // value.
    EXPECT_FALSE(f.Backup.Create(zip, false)) << "one at a time";
    ASSERT_TRUE(f.Wait());
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.Shown, QStringList{"info Settings backup/restore: Backup successfully created!"});
    EXPECT_TRUE(f.Progress.DoneCalled && f.Progress.Released);
    EXPECT_EQ(f.Progress.Positions.value(0), 0);
    // The statistics stop once for the backup and start again after it, so the two counts must
    // match.
    EXPECT_EQ(f.StatsStops, 1);
    EXPECT_EQ(f.StatsStarts, 1);

    Put(f.Data.Path("player.ini"), "changed after the backup");
    f.Shown.clear();
    // Assigned in place, since ShowProgress goes on returning the address of this member.
    f.Progress = {};
    EXPECT_FALSE(SettingsSavesHeld());
    ASSERT_TRUE(f.Backup.Restore(zip));
    // Checked before Wait(): the hold must already be on when Restore() returns, or a save could
    // overwrite files being restored.
    EXPECT_TRUE(SettingsSavesHeld()) << "held from the start of the restore";
    ASSERT_TRUE(f.Wait());
    // Runs what is still queued for the main thread, so the restart has been asked for before it
    // is counted.
    ProcessMainThreadQueue();
    EXPECT_EQ(test::ReadAll(f.Data.Path("player.ini")), QByteArray("kept player.ini"));
    EXPECT_EQ(f.Shown, QStringList{"info Settings backup/restore: Settings backup restored successfully! "
                                   "Click OK to restart Orvalis."});
    EXPECT_EQ(f.Restart.Calls, 1);
    EXPECT_TRUE(f.Restart.SavesHeldAtRestart);
    // One start comes from the backup and one from the restore.
    EXPECT_EQ(f.StatsStarts, 2);
    // A successful restore leaves the hold on for the restart. No real restart happens here, so it
    // is released by hand; other tests expect it to be off.
    HoldSettingsSaves(false);
}

TEST(SettingsBackup, RefusedRestoreDoesNotRestartOrHoldSaves) {
    TOperatorFixture f;
    QTemporaryDir work;
    const QString zip = work.filePath(QStringLiteral("evil.7z")); // a ZIP under a 7z name
    MakeZip(zip, {{"../x", "evil", {}}});
    // True only means that the work was started. The refusal arrives later as an error message.
    ASSERT_TRUE(f.Backup.Restore(zip));
    ASSERT_TRUE(f.Wait());
    EXPECT_EQ(f.Restart.Calls, 0);
    EXPECT_FALSE(SettingsSavesHeld());
    ASSERT_EQ(f.Shown.size(), 1);
    EXPECT_TRUE(
        f.Shown[0].startsWith("error Settings backup/restore: Unable to restore from backup. Error: "));
    EXPECT_TRUE(f.Progress.Released);
}

TEST(SettingsBackup, GuardCommandLine) {
    TGuardRestart guard;
    // The blank in the folder shows that the command is a list of arguments, in which a path stays
    // in one piece without quoting.
    guard.ProgramFolder = QStringLiteral("/opt/orvalis dir");
    EXPECT_EQ(guard.CommandLine(),
              (QStringList{QStringLiteral("/opt/orvalis dir/orvalis_guard"), QStringLiteral("--restart"),
                           QString::number(::getpid()), QCoreApplication::applicationFilePath()}));
}

TEST(SettingsBackup, QuietBackupWithLockedTargetLogsOneLine) {
    TOperatorFixture f;
    QTemporaryDir work;
    // A folder of the target's name cannot be replaced by a file (a lock
    // would do the same on another system).
    const QString target = work.filePath(QStringLiteral("b.zip"));
    // Put() makes the parent folders, so "b.zip" itself becomes a folder, and not an empty one.
    Put(target + QStringLiteral("/inside"), "x");
    // Starts as true, so the false checked below proves that the callback was called.
    bool ok = true;
    EXPECT_FALSE(f.Backup.Create(target, true, [&](bool r) { ok = r; }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.Quiet, QStringList{"Backup error: unable to delete file"});
    EXPECT_TRUE(f.Shown.isEmpty());
    // The failure comes before any work begins, so the statistics were not stopped and there is
    // nothing to wait for.
    EXPECT_EQ(f.StatsStops, 0);
}

} // namespace
} // namespace kx

namespace kx {
namespace {

TEST(SettingsBackup, NamesFromOlderZipToolsLandInTheirFolders) {
    // Info-ZIP stores names as their bytes, without the UTF-8 flag: a name in
    // the ANSI code page and one with a Windows separator.
    QTemporaryDir source, work, data;
    // A backslash is an ordinary character in a file name here, so this makes one file in the top
    // folder. The restore must split the name into a folder and a file.
    ASSERT_TRUE(test::WriteAll(source.path() + QStringLiteral("/Profile\\Default.prf"), "prf"));
    QDir().mkpath(source.filePath(QStringLiteral("Playlist")));
    const QByteArray ansiName =
        QFile::encodeName(source.filePath(QStringLiteral("Playlist"))) + "/Caf\xe9.m3u";
    // The byte E9 alone is not valid UTF-8, so the file is made with the C functions, which take
    // the name as raw bytes.
    FILE* f = std::fopen(ansiName.constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("m3u", f);
    std::fclose(f);
    const QString zip = work.filePath(QStringLiteral("w.zip"));
    // zip runs inside the source folder with "." as its input, so the stored names are relative to
    // that folder.
    ASSERT_EQ(test::RunTool(QStringLiteral("zip"), {QStringLiteral("-qr"), zip, QStringLiteral(".")}, {}, 60000,
                            source.path())
                  .exitCode,
              0);

    const TRestoreArchiveResult r = RestoreBackupArchive(zip, data.path());
    ASSERT_FALSE(r.Refused()) << r.RefusedError.toStdString();
    EXPECT_TRUE(r.EntryErrors.isEmpty());
    EXPECT_EQ(test::ReadAll(data.filePath(QStringLiteral("Profile/Default.prf"))), QByteArray("prf"));
    // The single byte E9 has to come back as "é", which needs the name to be read in the ANSI code
    // page.
    EXPECT_EQ(test::ReadAll(data.filePath(QStringLiteral("Playlist/Café.m3u"))), QByteArray("m3u"));
    std::remove(ansiName.constData()); // QDir cannot name it to remove it
}

} // namespace
} // namespace kx
