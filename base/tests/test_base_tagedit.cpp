// The track properties editor: how the controls fill and collect, how an
// edit merges into several tracks, tags written to real files read back by
// ffprobe, stored parameters removed, the list files and the custom fields.
#include "base/base_tagedit.h"
#include "base/frm_tagedit.h"
#include "base_fixture.h"
#include "foundation/ov_datafolder.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "library/tests/lib_media.h"
#include "platform/system/kx_codepage.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/KxConfirmCheckBox.h"
#include "base/base_helpers.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

using namespace kx;

namespace {
// The position in this list is the category number. The file type box leaves out the empty first
// entry, so its item n stands for position n + 1: JINGLE at position 2 is item 1, and AD at
// position 3 is item 2.
const QStringList kIds = {"", "MUSIC", "JINGLE", "AD"};

// Carries values that differ from a blank entry, so a merge that overwrites a field it should keep
// shows up as a changed value.
TPlaylistEntry Track() {
    TPlaylistEntry t = EmptyPlaylistEntry();
    t.artist = "Band";
    t.title = "Song";
    t.genre = "Rock";
    t.PlayCount = 12;
    t.DisableSong = true;
    t.Rating = 4;
    t.Gender = 2;
    t.Identifier = "JINGLE";
    t.StartDate = "2000-03-05";
    return t;
}
} // namespace

// Runs the form without a window: CollectTagEdit turns the form into an entry, and MergeTagEdit
// lays that entry over a track. A field that the form leaves blank must keep the track's own
// value, because one form may be merged into several different tracks.
TEST(BaseTagEdit, FormRulesAndMerge) {
    // Several rows: the blank form changes nothing at all.
    {
        TPlaylistEntry t = Track();
        const TTagEditForm f = BlankTagEditForm();
        EXPECT_TRUE(f.PlayCount.isEmpty());
        // Partially checked is the third state, "leave as it is". Unchecked could not serve for
        // that, since it clears DisableSong.
        EXPECT_EQ(f.Disable, Qt::PartiallyChecked);
        // The check state is passed beside the collected entry, so the merge can still tell "leave
        // as it is" from "clear".
        MergeTagEdit(CollectTagEdit(f, kIds, 0), f.Disable, 0, t);
        const TPlaylistEntry u = Track();
        EXPECT_EQ(t.PlayCount, u.PlayCount);
        EXPECT_EQ(t.DisableSong, u.DisableSong);
        EXPECT_EQ(t.Identifier, u.Identifier);
        EXPECT_EQ(t.Rating, u.Rating);
        EXPECT_EQ(t.StartDate, u.StartDate);
        EXPECT_EQ(t.genre, u.genre);
    }
    // The text in what is printed when the check fails, which tells the cases apart inside the one
    // loop.
    struct Case {
        const char* what;
        std::function<void(TTagEditForm&)> edit;
        std::function<bool(const TPlaylistEntry&)> check;
    };
    // Half-filled or unreadable input counts as no change: month 6 without a day leaves EndDate
    // empty, and a play count of "x" keeps 12. A typed "0" is a real value and does replace 12.
    // File type item 0 ends in an empty identifier, not in the text MUSIC. February 29 is accepted
    // because dates are kept in the leap year 2000.
    const std::vector<Case> cases = {
        {"file type item 0 clears the category", [](TTagEditForm& f) { f.NoChange = false; f.FileType = 0; },
         [](const TPlaylistEntry& t) { return t.Identifier.isEmpty(); }},
        {"file type item 2", [](TTagEditForm& f) { f.NoChange = false; f.FileType = 2; },
         [](const TPlaylistEntry& t) { return t.Identifier == "AD"; }},
        {"a month without a day stores no date", [](TTagEditForm& f) { f.EndMonth = 6; },
         [](const TPlaylistEntry& t) { return t.EndDate.isEmpty() && t.StartDate == "2000-03-05"; }},
        {"month and day", [](TTagEditForm& f) { f.EndMonth = 2; f.EndDay = 29; },
         [](const TPlaylistEntry& t) { return t.EndDate == "2000-02-29"; }},
        {"play count typed", [](TTagEditForm& f) { f.PlayCount = "0"; },
         [](const TPlaylistEntry& t) { return t.PlayCount == 0; }},
        {"play count not a number", [](TTagEditForm& f) { f.PlayCount = "x"; },
         [](const TPlaylistEntry& t) { return t.PlayCount == 12; }},
        {"disable unchecked clears", [](TTagEditForm& f) { f.Disable = Qt::Unchecked; },
         [](const TPlaylistEntry& t) { return !t.DisableSong; }},
        {"title and rating set", [](TTagEditForm& f) { f.Title = "New"; f.Rating = 9; },
         [](const TPlaylistEntry& t) { return t.title == "New" && t.artist == "Band" && t.Rating == 9; }},
    };
    for (const Case& c : cases) {
        // A new blank form and a new track for each case, so no edit carries over into the next
        // one.
        TTagEditForm f = BlankTagEditForm();
        c.edit(f);
        TPlaylistEntry t = Track();
        MergeTagEdit(CollectTagEdit(f, kIds, 0), f.Disable, 0, t);
        EXPECT_TRUE(c.check(t)) << c.what;
    }
    // One row shows the track's own values.
    const TTagEditForm one = TagEditFormOf(Track(), kIds, 0);
    EXPECT_EQ(one.PlayCount, "12");
    EXPECT_EQ(one.Disable, Qt::Checked);
    EXPECT_EQ(one.FileType, 1);
    EXPECT_EQ(one.StartMonth, 3);
    EXPECT_EQ(one.StartDay, 5);
    EXPECT_EQ(DaysInMonth2000(2), 29);
    // Month 0 is the empty choice in the month box and has no days to offer.
    EXPECT_EQ(DaysInMonth2000(0), 0);
}

// Writes to real MP3 files and checks the result with outside programs, ffprobe for the tags and
// sqlite3 for the stored parameters, so a mistake shared by our own reader and writer cannot hide.
TEST(BaseTagEdit, WritesTagsAndRemovesStoredParameters) {
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("sqlite3");
    basetest::SettingsOnce();
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("tracks.db");
    basetest::OpenTrackStore(dbPath);
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        // The two files get different titles, "Old 0" and "Old 1". Only then does the later check
        // prove that a blank title field keeps what each file had, instead of copying one title to
        // both.
        files << dir.filePath(QStringLiteral("t%1.mp3").arg(i));
        ASSERT_EQ(test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.5",
                                           "-metadata", QStringLiteral("title=Old %1").arg(i), files.last()})
                      .exitCode,
                  0);
    }
    TTagEditForm f = BlankTagEditForm();
    // Letters outside ASCII show that the text survives the way into the tag and out again through
    // ffprobe.
    f.Artist = "Ünïcode Artist";
    f.Rating = 6;
    // The return value counts the files written. The last argument chooses whether the stored
    // parameters are removed as well; here they stay.
    const int written = ApplyTagEdit(files, CollectTagEdit(f, kIds, 0), f.Disable, 0, false);
    EXPECT_EQ(written, 2);
    for (int i = 0; i < 2; ++i) {
        const auto r = test::RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=artist,title", "-of",
                                                 "default=nw=1", files[i]});
        const QString out = QString::fromUtf8(r.out);
        EXPECT_TRUE(out.contains("artist=Ünïcode Artist")) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("title=Old %1").arg(i))) << out.toStdString();
    }
    // Asks the database file through the command line tool while the store is still open, so the
    // answer is what has really reached the file.
    const auto sql = [&](const QString& q) {
        return QString::fromUtf8(test::RunTool("sqlite3", {dbPath, q}).out).trimmed();
    };
    // Rows are keyed by the full file name in fn, so the query must use the same path that was
    // given to ApplyTagEdit.
    EXPECT_EQ(sql(QStringLiteral("select rating from tracks where fn='%1'").arg(files[0])), "6");
    // "Remove Orvalis info": tags stay, the stored parameters go.
    TTagEditForm g = BlankTagEditForm();
    g.Title = "Cleaned";
    // Only the first file is edited, now with removal switched on. Its row must be gone, yet the
    // new title must have been written.
    ApplyTagEdit({files[0]}, CollectTagEdit(g, kIds, 0), g.Disable, 0, true);
    EXPECT_EQ(sql(QStringLiteral("select count(*) from tracks where fn='%1'").arg(files[0])), "0");
    EXPECT_TRUE(QString::fromUtf8(test::RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=title",
                                                            "-of", "default=nw=1", files[0]})
                                      .out)
                    .contains("title=Cleaned"));
    // The store has to let go of tracks.db before the temporary folder is deleted at the end of
    // the scope.
    CloseTrackInfoStorage();
}

// Stored parameters kept beside the tags: in the file's own APE tag for MP3
// and Ogg, in the "user.orvalisinfo" attribute for FLAC. Tags written by the
// editor are read back by mutagen; "Remove Orvalis info" leaves the tags and
// no stored parameters (getfattr finds no attribute).
TEST(BaseTagEdit, TagsReadBackByMutagenAndParametersLeaveTheAttribute) {
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("getfattr");
    KX_NEED(test::Mutagen("import mutagen", {}).exitCode == 0, "python3-mutagen for /usr/bin/python3");
    basetest::SettingsOnce();
    QTemporaryDir dir;
    InitTagLoader({});
    // An earlier test may have left a store open with another storage type, so it is closed before
    // the APE type is set up.
    CloseTrackInfoStorage();
    TDatabaseParams db;
    db.DBPath = dir.filePath("tracks.db");
    db.UsrDir = dir.path() + "/";
    InitTrackInfoStorage(TAddInfoStorageType::aiAPE, db);
    // One file for each kind of storage place: MP3 and Ogg hold the parameters inside the file,
    // FLAC in an extended attribute.
    const QStringList files = {dir.filePath("a.mp3"), dir.filePath("b.flac"), dir.filePath("c.ogg")};
    for (const QString& f : files)
        ASSERT_TRUE(test::MakeAudio(f, {"-metadata", "title=Old", "-metadata", "genre=Pop"}, 0.5)) << f.toStdString();
    // getfattr ends with a non-zero exit code when the attribute does not exist, and the checks
    // below use that as the sign of "no parameters here".
    const auto attribute = [](const QString& f) {
        return test::RunTool("getfattr", {"--only-values", "-n", "user.orvalisinfo", f});
    };
    // Returns the raw bytes of the file, or an empty array when it cannot be opened.
    const auto ReadAll = [](const QString& f) {
        QFile in(f);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    // Output that is not a JSON object becomes an empty object. Its fields read as empty strings,
    // so the comparisons with real tag values fail instead of passing by accident.
    const auto mutagen = [](const QString& f) {
        const auto r = test::Mutagen(test::kMutagenRead, {f});
        return QJsonDocument::fromJson(r.out).object();
    };

    TTagEditForm f = BlankTagEditForm();
    f.Artist = QStringLiteral("Ünïcode Artist");
    f.Title = QStringLiteral("Tïtle – 1");
    // Genre is not set in this form, so "Pop" from the generated files must still be there after
    // the edit.
    f.Album = QStringLiteral("Álbum");
    f.Rating = 7;
    ASSERT_EQ(ApplyTagEdit(files, CollectTagEdit(f, kIds, 0), f.Disable, 0, false), 3);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject tags = mutagen(file);
        EXPECT_EQ(tags["artist"].toString(), f.Artist);
        EXPECT_EQ(tags["title"].toString(), f.Title);
        EXPECT_EQ(tags["album"].toString(), f.Album);
        EXPECT_EQ(tags["genre"].toString(), "Pop") << "a field left blank keeps the track's value";
        TPlaylistEntry back = EmptyPlaylistEntry();
        // Reads into an empty entry, so a rating of 7 can only have come from the stored
        // parameters.
        ReadTrackInfo(file, back, 2);
        EXPECT_EQ(back.Rating, 7);
        if (!file.endsWith(".flac")) {
            EXPECT_NE(attribute(file).exitCode, 0) << "MP3 and Ogg keep their parameters in the file";
            // APETAGEX is the marker that opens an APE tag header or footer; finding it in the raw
            // bytes shows that the tag is in the file itself.
            EXPECT_TRUE(ReadAll(file).contains("APETAGEX"));
        } else {
            const auto r = attribute(file);
            // Some file systems refuse user attributes. That is a matter of the machine and not of
            // the editor, so it is reported as an unmet need; any other error goes on to the check
            // below.
            KX_NEED(r.exitCode == 0 || !r.err.contains("not supported"),
                    "extended attributes on the temporary folder's file system");
            EXPECT_TRUE(r.out.startsWith("APETAGEX")) << r.err.toStdString();
        }
    }

    TTagEditForm g = BlankTagEditForm();
    // Only the title is filled in. The artist from the first edit must therefore outlive both this
    // edit and the removal.
    g.Title = QStringLiteral("Cleaned");
    ASSERT_EQ(ApplyTagEdit(files, CollectTagEdit(g, kIds, 0), g.Disable, 0, true), 3);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject tags = mutagen(file);
        EXPECT_EQ(tags["title"].toString(), "Cleaned");
        EXPECT_EQ(tags["artist"].toString(), f.Artist);
        const auto r = attribute(file);
        EXPECT_NE(r.exitCode, 0) << "attribute left: " << r.out.toStdString();
        // APE item keys end in a zero byte, so the search takes the six letters and the zero. The
        // length 7 is given by hand because the plain constructor would stop at the zero.
        EXPECT_FALSE(ReadAll(file).contains(QByteArray("Rating\0", 7))) << "no parameter item is left in the file";
        TPlaylistEntry back = EmptyPlaylistEntry();
        ReadTrackInfo(file, back, 2);
        EXPECT_NE(back.Rating, 7);
    }
    CloseTrackInfoStorage();
}

TEST(BaseTagEdit, ListFilesAndCustomFields) {
    KX_NEED_TOOL("python3");
    basetest::SettingsOnce();
    // Fixes the ANSI code page, so the byte E9 means é on whatever machine the test runs.
    sys::SetAnsiCodePage("windows-1252");
    const QString genres = GetGenreListFileName();
    // Starts without the file: a list that does not exist reads as empty, and the first add
    // creates it.
    QFile::remove(genres);
    EXPECT_TRUE(ReadSortedList(genres).isEmpty());
    EXPECT_TRUE(AddToListFile(genres, "Rock"));
    EXPECT_TRUE(AddToListFile(genres, "Électro"));
    // Nothing is added and false is returned when the name differs from an existing one only in
    // case, or when it is empty.
    EXPECT_FALSE(AddToListFile(genres, "ROCK"));
    EXPECT_FALSE(AddToListFile(genres, ""));
    // Python's utf-16 codec takes the byte order from the mark at the start and drops it, so the
    // printed list holds just the names.
    const auto py = test::RunTool("python3", {"-c", "import sys;print(open(sys.argv[1],encoding='utf-16').read().split())",
                                              genres});
    EXPECT_EQ(QString::fromUtf8(py.out).trimmed(), "['Rock', 'Électro']");
    EXPECT_TRUE(test::ReadAll(genres).startsWith("\xFF\xFE"));
    // Any marked encoding is read; unmarked text is ANSI.
    test::WriteAll(genres, "\xEF\xBB\xBFzz\naa\nMm\n");
    // The order ignores case. By plain character codes "Mm" would come before "aa".
    EXPECT_EQ(ReadSortedList(genres), (QStringList{"aa", "Mm", "zz"}));
    test::WriteAll(genres, "caf\xE9\n");
    EXPECT_EQ(ReadSortedList(genres), QStringList{"café"});

    // Custom fields: seven names by hand show five; a sixth cannot be added.
    const QString lst = DataFolder() + "customfields.lst";
    // The blank line between One and Two is skipped and does not use up one of the five places.
    test::WriteAll(lst, "One\r\n\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\n");
    TCustomFieldsFrm f;
    EXPECT_EQ(f.Names(), (QStringList{"One", "Two", "Three", "Four", "Five"}));
    QStringList errors;
    // The message and question windows are replaced by callbacks, so the buttons can be driven
    // without a user.
    f.Error = [&](const QString& e) { errors << e; };
    f.AskName = [](const QString&) { return QStringLiteral("Sixth"); };
    f.AddClick();
    EXPECT_EQ(errors, QStringList{"Maximum number of custom fields exceeded."});
    // Row 1 is "Two". Deleting it leaves four names, which makes room for the next add to succeed.
    f.lbFields->setCurrentRow(1);
    f.ConfirmDelete = [] { return true; };
    f.DeleteClick();
    f.AskName = [](const QString&) { return QStringLiteral("Mood é"); };
    f.AddClick();
    f.show();
    test::SaveScreenshot(f.grab().toImage(), "base_frm_tagedit_customfields");
    f.OkClick();
    // OK writes the list as ANSI text, é as the single byte E9, with a line break between names
    // and none after the last. Six and Seven were not shown, so they are gone from the file.
    EXPECT_EQ(test::ReadAll(lst), "One\r\nThree\r\nFour\r\nFive\r\nMood \xE9");
    EXPECT_EQ(CustomFieldNames(), (QStringList{"One", "Three", "Four", "Five", "Mood é"}));

    TQueryListFrm q;
    q.Memo->setPlainText("Rock\nPop\nJazz");
    q.show();
    test::SaveScreenshot(q.grab().toImage(), "base_frm_tagedit_list");
}

// Opens the real window for two files, so it must start from the blank form: no play count, the
// disable box partially checked and "no change" ticked.
TEST(BaseTagEdit, EditorWindow) {
    basetest::SettingsOnce();
    QFile::remove(DataFolder() + "customfields.lst");
    test::WriteAll(DataFolder() + "customfields.lst", "Mood\r\nTempo\r\n");
    // Built from the same kIds as the form tests, so the window and the form rules agree on
    // category positions.
    std::vector<TTagEditCategory> cats(4);
    const QStringList names = {"", "Music", "Jingle", "Ad"};
    for (int i = 0; i < 4; ++i) {
        cats[size_t(i)].Name = names[i];
        cats[size_t(i)].Id = kIds[i];
    }
    cats[2].BackColor = QColor(255, 220, 220);
    TTagEditFrm f({"/a.mp3", "/b.mp3"}, cats, nullptr);
    f.show();
    // Called by hand after show(), because isVisible() is true only while the window itself is
    // shown.
    f.AfterShow();
    EXPECT_EQ(f.CustomFieldCnt(), 2);
    // The two names in customfields.lst make the first two edit fields visible; the third has no
    // name and stays hidden.
    EXPECT_TRUE(f.edCF[1]->isVisible());
    EXPECT_FALSE(f.edCF[2]->isVisible());
    // Four categories give three items, as the one with the empty id is not listed.
    EXPECT_EQ(f.lbFileType->count(), 3);
    EXPECT_TRUE(f.chkNoChange->isChecked());
    EXPECT_TRUE(f.edPlayCount->text().isEmpty());
    EXPECT_EQ(f.chkDisable->checkState(), Qt::PartiallyChecked);
    // Index 0 of the month box is the empty choice, so index 2 is February.
    f.cbStartMonth->setCurrentIndex(2);
    EXPECT_EQ(f.cbStartDay->count(), 30); // empty + 29
    // Choosing a file type means that a change is wanted, so "no change" has to be cleared by the
    // selection itself.
    f.lbFileType->setCurrentRow(1);
    EXPECT_FALSE(f.chkNoChange->isChecked());
    // The toggle asks first; No keeps it.
    bool answer = false;
    // Captures answer by reference, so the same callback says No the first time and Yes after the
    // variable is changed.
    f.ConfirmRemoveInfo = [&] { return answer; };
    f.chkRemoveInfo->SetChecked(true);
    EXPECT_FALSE(f.chkRemoveInfo->isChecked());
    answer = true;
    f.chkRemoveInfo->SetChecked(true);
    EXPECT_TRUE(f.chkRemoveInfo->isChecked());
    test::SaveScreenshot(f.grab().toImage(), "base_frm_tagedit");
}
