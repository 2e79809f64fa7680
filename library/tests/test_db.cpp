/*
 * Puts the track database through one set of checks on two back ends: an SQLite file in a
 * temporary folder and a MariaDB server started by the test. The Check functions take a connected
 * store and a folder, so both back ends have to give the same results for track parameters, the
 * tag cache and the cleanup. Databases of older versions are built from FixtureSql and then opened
 * with Connect, which has to bring them to version 4. TErrors is attached before Connect, so the
 * text of a failed open is already there when an assertion prints it.
 */
#include "library/db_sqlite.h"
#include "tests/support/kx_mariadb.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace kx;
using namespace kx::test;

namespace {

// The callback keeps this object's address, so a copy of it would not receive the store's
// messages.
struct TErrors {
    QStringList texts;
    void Attach(TdmSQLite& db) {
        db.FOnError = [this](const QString& t) { texts << t; };
    }
};

// The numbers all differ from one another, so two swapped columns show up in ExpectParamsEqual.
// CueIn is 10 here and -1 in an empty entry, and the checks below use that difference to tell a
// found row from a missing one.
TPlaylistEntry SampleParams() {
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.BPM = "128";
    e.Rating = 7;
    e.Gender = 2;
    e.Language = QString::fromUtf8("Fran\u00e7ais \xF0\x9F\x8E\xB5"); // four-byte UTF-8 needs utf8mb4
    e.DateLastPlayed = "2024-05-01 10:00:00";
    e.DateAdded = "2024-01-01 00:00:00";
    e.PlayCount = 12;
    e.Intro = 1000;
    e.Outro = 2000;
    e.CueIn = 10;
    e.CueOut = 200000;
    e.FadeIn = 300;
    e.FadeOut = 400;
    e.MixPoint = 190000;
    e.HookIn = 5000;
    e.HookOut = 15000;
    e.TrackLen = 210000;
    e.Level = -2.5;
    e.Identifier = "ID-1";
    e.DisableSong = true;
    e.StartDate = "2024-01-01";
    e.EndDate = "2025-01-01";
    e.ReplayGain_T = "-6.5 dB";
    e.ReplayGain_A = "-7.0 dB";
    for (int i = 0; i < 5; ++i)
        e.OVField[size_t(i)] = QStringLiteral("f%1 'quoted' \\ ;?").arg(i + 1);
    e.VoiceIns = 3000;
    e.VoiceInsParams = "voice.mp3|0|100";
    return e;
}

// Uses EXPECT and not ASSERT, so one run names each field that differs. Only the fields set by
// SampleParams are compared; a newly stored field has to be added in both places, or its loss goes
// unnoticed.
void ExpectParamsEqual(const TPlaylistEntry& a, const TPlaylistEntry& b) {
    EXPECT_EQ(a.BPM, b.BPM);
    EXPECT_EQ(a.Rating, b.Rating);
    EXPECT_EQ(a.Gender, b.Gender);
    EXPECT_EQ(a.Language, b.Language);
    EXPECT_EQ(a.DateLastPlayed, b.DateLastPlayed);
    EXPECT_EQ(a.DateAdded, b.DateAdded);
    EXPECT_EQ(a.PlayCount, b.PlayCount);
    EXPECT_EQ(a.Intro, b.Intro);
    EXPECT_EQ(a.Outro, b.Outro);
    EXPECT_EQ(a.CueIn, b.CueIn);
    EXPECT_EQ(a.CueOut, b.CueOut);
    EXPECT_EQ(a.FadeIn, b.FadeIn);
    EXPECT_EQ(a.FadeOut, b.FadeOut);
    EXPECT_EQ(a.MixPoint, b.MixPoint);
    EXPECT_EQ(a.HookIn, b.HookIn);
    EXPECT_EQ(a.HookOut, b.HookOut);
    EXPECT_EQ(a.TrackLen, b.TrackLen);
    EXPECT_DOUBLE_EQ(a.Level, b.Level);
    EXPECT_EQ(a.Identifier, b.Identifier);
    EXPECT_EQ(a.DisableSong, b.DisableSong);
    EXPECT_EQ(a.StartDate, b.StartDate);
    EXPECT_EQ(a.EndDate, b.EndDate);
    EXPECT_EQ(a.ReplayGain_T, b.ReplayGain_T);
    EXPECT_EQ(a.ReplayGain_A, b.ReplayGain_A);
    EXPECT_EQ(a.OVField, b.OVField);
    EXPECT_EQ(a.VoiceIns, b.VoiceIns);
    EXPECT_EQ(a.VoiceInsParams, b.VoiceInsParams);
}

// Opened for reading and writing because Qt empties a file opened for writing alone, and
// setFileTime needs an open file. A failed ASSERT leaves only this helper; the calling check runs
// on.
void SetWriteTime(const QString& file, const QDateTime& t) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
}

// The checks every store must pass.
void CheckTrackParams(TdmSQLite& db, const QString& folder) {
    // No file is created at this path: the parameters are stored under the path's text alone.
    const QString fn = folder + "/Music/Song.mp3";
    const TPlaylistEntry in = SampleParams();
    ASSERT_TRUE(db.SetTrackParams(fn, in));
    TPlaylistEntry out = EmptyPlaylistEntry();
    ASSERT_TRUE(db.GetTrackParams(fn, out));
    ExpectParamsEqual(out, in);

    // Paths are keys as they are: another case is another file.
    TPlaylistEntry other = EmptyPlaylistEntry();
    // A missing row is no failure: the call returns true and leaves the entry alone. So a caller
    // can't tell from the result whether a row was found; false is what the unopened and the
    // stopped store give further down.
    ASSERT_TRUE(db.GetTrackParams(folder + "/music/song.mp3", other));
    EXPECT_EQ(other.CueIn, -1) << "no row: the entry stays unchanged";

    // ReplayGain from the row only fills empty fields.
    TPlaylistEntry rg = EmptyPlaylistEntry();
    // The row holds -6.5 dB for the track and -7.0 dB for the album. The first must not replace
    // the text already there, while the second fills the empty field.
    rg.ReplayGain_T = "from tags";
    db.GetTrackParams(fn, rg);
    EXPECT_EQ(rg.ReplayGain_T, "from tags");
    EXPECT_EQ(rg.ReplayGain_A, "-7.0 dB");

    db.RenameTrack(fn, folder + "/Music/Renamed.MP3");
    TPlaylistEntry renamed = EmptyPlaylistEntry();
    db.GetTrackParams(folder + "/Music/Renamed.MP3", renamed);
    EXPECT_EQ(renamed.CueIn, 10);
    // Copies from the renamed row, so the full comparison below shows that both the rename and the
    // copy carried every compared column along.
    db.CopyTrack(folder + "/Music/Renamed.MP3", folder + "/copy.mp3");
    TPlaylistEntry copy = EmptyPlaylistEntry();
    db.GetTrackParams(folder + "/copy.mp3", copy);
    ExpectParamsEqual(copy, in);
    ASSERT_TRUE(db.DelTrackParams(folder + "/copy.mp3"));
    TPlaylistEntry gone = EmptyPlaylistEntry();
    db.GetTrackParams(folder + "/copy.mp3", gone);
    EXPECT_EQ(gone.CueIn, -1);
}

// The steps build on one another: each expects the cached row as the step before left it. CacheGet
// answers with bits, crTag for usable tags and crLength for a usable length, and 0 when neither
// can be used. The file has to exist because its write time decides whether the row is still
// fresh.
void CheckTagCache(TdmSQLite& db, const QString& folder) {
    const QString fn = folder + "/cached.mp3";
    ASSERT_TRUE(WriteAll(fn, "x"));
    // An hour back, so the later shifts of 19 and 20 seconds still give times in the past.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    SetWriteTime(fn, base);
    TPlaylistEntry tags = EmptyPlaylistEntry();
    tags.title = QString::fromUtf8("T\u00eftle \xF0\x9F\x8E\xB8");
    tags.artist = "Artist";
    tags.ReplayGain_T = "-3 dB";
    tags.time = 123456;
    TPlaylistEntry e = EmptyPlaylistEntry();
    EXPECT_EQ(db.CacheGet(fn, e), 0u);
    db.CacheSet(fn, tags, crLength); // a length alone never reports tags
    EXPECT_EQ(db.CacheGet(fn, e), crLength);
    // Storing tags adds to the length stored before, since the file's write time is the same: both
    // bits come back.
    db.CacheSet(fn, tags, crTag);
    // A fresh entry, so the values checked below can only come from the cache.
    e = EmptyPlaylistEntry();
    EXPECT_EQ(db.CacheGet(fn, e), crTag | crLength);
    EXPECT_EQ(e.title, tags.title);
    EXPECT_EQ(e.ReplayGain_T, "-3 dB");
    EXPECT_EQ(e.time, 123456);

    // The limit itself counts as changed: a shift of 19 seconds keeps the row, one of 20 makes
    // both parts stale, and then the entry's time stays 0.
    SetWriteTime(fn, base.addSecs(19)); // within 20 s: still fresh
    e = EmptyPlaylistEntry();
    EXPECT_EQ(db.CacheGet(fn, e), crTag | crLength);
    SetWriteTime(fn, base.addSecs(20)); // changed: tags and length are stale
    e = EmptyPlaylistEntry();
    EXPECT_EQ(db.CacheGet(fn, e), 0u);
    EXPECT_EQ(e.time, 0);
    db.CacheSet(fn, tags, crTag); // re-read tags do not bring the old length back
    e = EmptyPlaylistEntry();
    EXPECT_EQ(db.CacheGet(fn, e), crTag);

    db.CachePurge(fn);
    EXPECT_EQ(db.CacheGet(fn, e), 0u);
    // Cached again so that the purge with the star has a row of this file to remove; without it
    // the last check would pass on the single purge alone.
    db.CacheSet(fn, tags, crTag);
    db.CacheSet(folder + "/other.mp3", tags, crTag);
    db.CachePurge("*");
    EXPECT_EQ(db.CacheGet(fn, e), 0u);
}

// A row may go only when its file is missing from a folder that exists and has something in it. A
// missing or empty folder may be a share that isn't mounted, and deleting there would lose the
// parameters of files that still exist. Of the five rows stored below, only the one for
// kept/deleted.mp3 meets the condition.
void CheckCleanup(TdmSQLite& db, const QString& folder) {
    QDir().mkpath(folder + "/kept");
    QDir().mkpath(folder + "/mnt");                        // an unmounted share: empty mount point
    ASSERT_TRUE(WriteAll(folder + "/kept/here.mp3", "x")); // exists
    ASSERT_TRUE(WriteAll(folder + "/kept/other.mp3", "x"));
    const TPlaylistEntry p = SampleParams();
    for (const QString& f : {folder + "/kept/here.mp3", folder + "/kept/deleted.mp3",
                             folder + "/mnt/share/x.mp3", folder + "/mnt/y.mp3", folder + "/gone/z.mp3"})
        ASSERT_TRUE(db.SetTrackParams(f, p));
    std::vector<float> progress;
    db.TracksCleanup([&](float v) { progress.push_back(v); });
    // Looks at CueIn because GetTrackParams returns true for a missing row as well: a stored row
    // gives 10, a deleted one leaves -1.
    auto has = [&](const QString& f) {
        TPlaylistEntry e = EmptyPlaylistEntry();
        db.GetTrackParams(f, e);
        return e.CueIn == p.CueIn;
    };
    EXPECT_TRUE(has(folder + "/kept/here.mp3"));
    EXPECT_FALSE(has(folder + "/kept/deleted.mp3")) << "a missing file in a reachable folder goes";
    EXPECT_TRUE(has(folder + "/mnt/share/x.mp3")) << "unreachable folder: nothing deleted";
    EXPECT_TRUE(has(folder + "/mnt/y.mp3")) << "empty mount point: nothing deleted";
    EXPECT_TRUE(has(folder + "/gone/z.mp3"));
    ASSERT_FALSE(progress.empty());
    // The last value reported lies just above 100, so code that shows the progress has to accept
    // more than 100.
    EXPECT_FLOAT_EQ(progress.back(), 100.01f);
}

// Schemas of older releases, one statement per line ("fn TYPE" is replaced).
QStringList FixtureSql(int version) {
    // Version 0 has just these two tables and the version number. Version 1 adds cache2 and
    // tracks, version 2 the dateadded column, and version 3 differs from 2 only in its number.
    // FNTYPE is replaced by the caller, with TEXT for SQLite and a latin1 VARCHAR(255) for
    // MariaDB.
    QStringList s = {"CREATE TABLE cache (fn FNTYPE, x TEXT)", "CREATE TABLE version (ver INT)"};
    if (version >= 1) {
        s << "CREATE TABLE cache2 (fn FNTYPE UNIQUE NOT NULL, modified DOUBLE NOT NULL, title TEXT, artist "
             "TEXT, "
             "album TEXT, year TEXT, comment TEXT, genre TEXT, length INT)";
        s << QStringLiteral("CREATE TABLE tracks (fn FNTYPE UNIQUE NOT NULL, bpm TEXT, rating INT, gender "
                            "INT, language TEXT, "
                            "lastplayed TEXT, playcount INT, intro INT, outro INT, cuein INT, cueout INT, "
                            "fadein INT, fadeout "
                            "INT, mixpoint INT, tracklen INT, level DOUBLE, identifier TEXT, disablesong "
                            "INT, startdate TEXT, "
                            "enddate TEXT, rgtrack TEXT, rgalbum TEXT, hookin TEXT, hookout TEXT, voiceins "
                            "TEXT, voiceinsparams "
                            "TEXT, field1 TEXT, field2 TEXT, field3 TEXT, field4 TEXT, field5 TEXT%1)")
                 .arg(version >= 2 ? ", dateadded TEXT" : "");
        // One row with a known cue point, to show that an upgrade keeps the data and doesn't
        // merely make new tables.
        s << "INSERT INTO tracks (fn, cuein) VALUES ('/old/track.mp3', 4321)";
    }
    s << QStringLiteral("INSERT INTO version (ver) VALUES (%1)").arg(version);
    return s;
}

// Takes the store's lock itself because it works on the connection directly. The two column
// queries need no rows: they fail if the upgrade did not add the columns.
void CheckUpgraded(TdmSQLite& db) {
    std::lock_guard lock(db.Lock());
    QString err;
    std::vector<TDbConnection::TRow> rows;
    ASSERT_TRUE(db.Connection()->Query("SELECT ver FROM version", {}, rows, err)) << err.toStdString();
    // Exactly one row: an upgrade has to replace the old number and not add a second one beside
    // it.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toInt(), 4);
    ASSERT_TRUE(db.Connection()->Query("SELECT replaygain_t, replaygain_a FROM cache2", {}, rows, err));
    ASSERT_TRUE(db.Connection()->Query("SELECT dateadded FROM tracks", {}, rows, err));
    // The expected failure lands in err and not in FOnError; the MariaDB test relies on that when
    // it finds no collected errors right after this call.
    EXPECT_FALSE(db.Connection()->Query("SELECT * FROM cache", {}, rows, err)) << "old table dropped";
}

// Gives each test a new database. The folder is declared before the store, so it is destroyed
// after it and the database file never loses its folder while the store is alive.
class SQLiteStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TdmSQLite db;
    TErrors errors;
    void SetUp() override {
        errors.Attach(db);
        db.Connect(dir.filePath("tracks.db"));
        ASSERT_TRUE(db.Usable()) << errors.texts.join("\n").toStdString();
    }
};

} // namespace

TEST_F(SQLiteStore, TrackParameters) {
    CheckTrackParams(db, dir.path());
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join("\n").toStdString();
}

TEST_F(SQLiteStore, TagCacheFreshness) {
    CheckTagCache(db, dir.path());
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join("\n").toStdString();
}

TEST_F(SQLiteStore, CleanupKeepsUnreachableFolders) {
    CheckCleanup(db, dir.path());
}

TEST_F(SQLiteStore, SchemaAndPragmasAsTheCliShowsThem) {
    // Asked through the store's own connection, since settings such as the busy timeout belong to
    // a connection and can't be seen from another program. The journal mode and page size are kept
    // in the file, so the command-line tool can confirm them below.
    EXPECT_EQ(db.CheckDBParams(),
              "read_uncommitted=0\nsync=1\nlock=normal\njournal=wal\npage=4096\nencoding=UTF-8\n"
              "auto_vacuum=0\nbusy_timeout=10000");
    KX_NEED_TOOL("sqlite3");
    const QString file = dir.filePath("tracks.db");
    auto cli = [&](const QString& sql) { return RunTool("sqlite3", {file, sql}).out.trimmed(); };
    EXPECT_EQ(cli("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(cli("PRAGMA page_size"), "4096");
    EXPECT_EQ(cli("SELECT ver FROM version"), "4");
    const QString schema = QString::fromUtf8(cli(".schema"));
    // SQLite keeps the text of a CREATE statement as it was given, so even different spacing or
    // another column order in the store's statement fails here.
    EXPECT_TRUE(
        schema.contains("CREATE TABLE cache2 (fn TEXT UNIQUE NOT NULL, modified DOUBLE NOT NULL, title TEXT, "
                        "artist TEXT, album TEXT, year TEXT, comment TEXT, genre TEXT, length INT, "
                        "replaygain_t TEXT, replaygain_a TEXT)"))
        << schema.toStdString();
    EXPECT_TRUE(schema.contains("field5 TEXT, dateadded TEXT)")) << schema.toStdString();
    EXPECT_TRUE(schema.contains("CREATE TABLE version (ver INT)"));
    EXPECT_EQ(cli("SELECT name FROM pragma_table_info('tracks') ORDER BY cid LIMIT 3"), "fn\nbpm\nrating");
}

// Statements are prepared once and kept: the same text run again binds its
// new values, a failed run leaves the kept statement usable, a table built
// anew under it is read as it now is, and batches still run whole.
TEST_F(SQLiteStore, KeptStatementsGiveFreshResults) {
    TDbConnection* c = db.Connection();
    std::vector<TDbConnection::TRow> rows;
    QString err;
    ASSERT_TRUE(c->Exec("CREATE TABLE t (k TEXT UNIQUE, v INT)", {}, err)) << err.toStdString();
    const QString insert = "INSERT INTO t (k, v) VALUES (?, ?)", select = "SELECT v FROM t WHERE k=?";
    ASSERT_TRUE(c->Exec(insert, {"a", 1}, err));
    ASSERT_TRUE(c->Exec(insert, {"b", 2}, err));
    EXPECT_FALSE(c->Exec(insert, {"a", 3}, err)) << "a duplicate key fails";
    EXPECT_TRUE(err.contains("UNIQUE")) << err.toStdString();
    ASSERT_TRUE(c->Exec(insert, {"c", 3}, err)) << "the kept insert works after its failure";
    // Key a must still give 1: the refused insert with 3 left nothing behind.
    for (const auto& [key, value] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}}) {
        ASSERT_TRUE(c->Query(select, {key}, rows, err));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].toInt(), value);
    }
    // The vector still holds the row of the last loop pass, so finding it empty also shows that
    // Query clears old results.
    ASSERT_TRUE(c->Query(select, {"none"}, rows, err));
    EXPECT_TRUE(rows.empty());
    // Three statements in one call, and the new table has its columns the other way round. A kept
    // select that still read v from its old second place would get the text 'a', which toInt turns
    // into 0 and not 9.
    ASSERT_TRUE(c->Exec("DROP TABLE t; CREATE TABLE t (v INT, k TEXT); INSERT INTO t VALUES (9, 'a')", {}, err))
        << err.toStdString();
    ASSERT_TRUE(c->Query(select, {"a"}, rows, err)) << err.toStdString();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toInt(), 9);
}

TEST(SQLiteUpgrade, OlderSchemasReachVersion4) {
    KX_NEED_TOOL("sqlite3");
    for (int v = 0; v <= 3; ++v) {
        SCOPED_TRACE(v);
        QTemporaryDir dir;
        const QString file = dir.filePath("tracks.db");
        // The statements are joined with semicolons and the last one gets its own, so the tool
        // runs them as one script.
        const QString sql = FixtureSql(v).join(";\n").replace("FNTYPE", "TEXT") + ";";
        ASSERT_EQ(RunTool("sqlite3", {file, sql}).exitCode, 0);
        TdmSQLite db;
        TErrors errors;
        errors.Attach(db);
        db.Connect(file);
        ASSERT_TRUE(db.Usable()) << errors.texts.join("\n").toStdString();
        CheckUpgraded(db);
        // Version 0 has no tracks table, so there is no old row to find.
        if (v >= 1) {
            TPlaylistEntry e = EmptyPlaylistEntry();
            db.GetTrackParams("/old/track.mp3", e);
            EXPECT_EQ(e.CueIn, 4321);
        }
    }
}

TEST(SQLiteStoreErrors, UnopenableFileIsReportedAndSkipped) {
    TdmSQLite db;
    TErrors errors;
    errors.Attach(db);
    // Nobody can create folders under /proc, not even root, so this open fails whoever runs the
    // test.
    db.Connect("/proc/no/such/folder/tracks.db");
    EXPECT_FALSE(db.Usable());
    EXPECT_FALSE(errors.texts.isEmpty());
    TPlaylistEntry e = EmptyPlaylistEntry();
    EXPECT_FALSE(db.GetTrackParams("/x.mp3", e));
    EXPECT_FALSE(db.SetTrackParams("/x.mp3", e));
}

TEST(MariaDbStore, SameChecksOutageAndRecovery) {
    TMariaDbServer server;
    // Start gives an empty text on success. The one text for a missing server is handled as a
    // missing tool; any other text fails the test.
    const QString why = server.Start();
    KX_NEED(why != "mariadbd is not installed", "mariadbd (mariadb-server)");
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    QTemporaryDir dir;
    const QString dbName = "kx tracks`; DROP DATABASE mysql; --"; // quoted as an identifier
    {
        TdmSQLite db;
        TErrors errors;
        errors.Attach(db);
        db.Connect("127.0.0.1", "root", "", dbName, server.Port());
        ASSERT_TRUE(db.Usable()) << errors.texts.join("\n").toStdString();
        ASSERT_TRUE(db.IsMySQL());
        CheckTrackParams(db, dir.path());
        CheckTagCache(db, dir.path());
        CheckCleanup(db, dir.path());
        CheckUpgraded(db);
        EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join("\n").toStdString();
        {
            std::lock_guard lock(db.Lock());
            std::vector<TDbConnection::TRow> rows;
            QString err;
            // If the backtick in the database name had ended the quoted identifier, the rest of
            // the name would have dropped this database. Its presence shows the whole text was
            // used as a name.
            ASSERT_TRUE(db.Connection()->Query("SHOW DATABASES LIKE 'mysql'", {}, rows, err));
            EXPECT_EQ(rows.size(), 1u);
        }

        // Outage: reads fail cleanly, the ping marks the store unusable.
        ASSERT_TRUE(db.SetTrackParams("/o.mp3", SampleParams()));
        server.Stop();
        TPlaylistEntry e = EmptyPlaylistEntry();
        EXPECT_FALSE(db.GetTrackParams("/o.mp3", e));
        EXPECT_EQ(e.CueIn, -1);
        EXPECT_FALSE(errors.texts.isEmpty());
        db.PingDatabase();
        EXPECT_FALSE(db.Usable());
        // Waits for the background attempt to end. With the server stopped it can't succeed, so
        // the calls below must still fail, and the cache must answer 0.
        db.WaitForReconnect();
        EXPECT_FALSE(db.GetTrackParams("/o.mp3", e));
        EXPECT_EQ(db.CacheGet("/o.mp3", e), 0u);

        // Restart: the background reconnect selects the database again.
        ASSERT_TRUE(server.Restart());
        db.PingDatabase(); // the old connection is gone: reconnect
        db.WaitForReconnect();
        // Pinged once more after the reconnect has ended, and only then is the store expected to
        // be usable. The entry still has CueIn -1 from the failed reads, so the 10 below comes
        // from the row stored before the outage.
        db.PingDatabase();
        ASSERT_TRUE(db.Usable()) << db.PingLastError().toStdString();
        ASSERT_TRUE(db.GetTrackParams("/o.mp3", e));
        EXPECT_EQ(e.CueIn, 10);
    }
    // Older schemas on the server.
    for (int v = 0; v <= 3; ++v) {
        SCOPED_TRACE(v);
        const QString name = QStringLiteral("kx_fixture_%1").arg(v);
        {
            TdmSQLite setup;
            // Connecting creates the database with the current tables. They are dropped below to
            // make room for the old ones, so the next store opens an existing database of version
            // v.
            setup.Connect("127.0.0.1", "root", "", name, server.Port());
            ASSERT_TRUE(setup.Usable());
            std::lock_guard lock(setup.Lock());
            QString err;
            for (const char* t : {"tracks", "cache2", "version"})
                ASSERT_TRUE(setup.Connection()->Exec(QStringLiteral("DROP TABLE %1").arg(t), {}, err));
            // Taken by value because replace changes the string in place.
            for (QString s : FixtureSql(v))
                ASSERT_TRUE(setup.Connection()->Exec(s.replace("FNTYPE", "VARCHAR(255) CHARACTER SET latin1"),
                                                     {}, err))
                    << err.toStdString();
        }
        TdmSQLite db;
        TErrors errors;
        errors.Attach(db);
        db.Connect("127.0.0.1", "root", "", name, server.Port());
        ASSERT_TRUE(db.Usable()) << errors.texts.join("\n").toStdString();
        CheckUpgraded(db);
        // CheckUpgraded has released the lock by now, so it can be taken here for another direct
        // query.
        std::lock_guard lock(db.Lock());
        std::vector<TDbConnection::TRow> rows;
        QString err;
        ASSERT_TRUE(
            db.Connection()->Query("SELECT CHARACTER_SET_NAME, CHARACTER_MAXIMUM_LENGTH FROM "
                                   "information_schema.COLUMNS WHERE TABLE_SCHEMA=? AND TABLE_NAME='tracks' "
                                   "AND COLUMN_NAME='fn'",
                                   {name}, rows, err));
        ASSERT_EQ(rows.size(), 1u);
        // The old column was latin1 with 255 characters, which can't hold every path. At up to
        // four bytes each, 768 characters make 3072 bytes, the longest key of an InnoDB index with
        // large prefixes, and the column is UNIQUE. Version 3 is left out of this check.
        if (v <= 2) {
            EXPECT_EQ(rows[0][0].toString(), "utf8mb4");
            EXPECT_EQ(rows[0][1].toInt(), 768);
        }
    }
}
