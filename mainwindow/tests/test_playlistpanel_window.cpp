// The playlist panel of the on-air window driven as an operator drives it:
// real files dropped from the desktop, a double click that plays on the
// no-sound device, playlist files written and read back by outside tools,
// files renamed, copied and trashed with the track database following, a
// folder add stopped with Escape, and a screenshot of a full panel.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "library/db_sqlite.h"
#include "mainwindow/ov_playlistview.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/form_fixture.h"
#include "platform/sound/kx_soundcapture.h"
#include "playout/ov_playbackqueue.h"
#include "shell/ov_init.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_need.h"
#include "toolkit/frm_progress.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_styles.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QDirIterator>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>

namespace kx::test {
namespace {

// The dialogs of the panel, answered as the test wants.
class TFakePanel : public IPlaylistPanelServices {
public:
    QStringList OpenAnswer;
    QString SaveAnswer, FolderAnswer, RenameAnswer;
    bool RenameOk = true;
    QStringList Asked;
    std::deque<TCopyErrorAnswer> CopyAnswers;
    QStringList OpenFiles(const QString& caption, const QString&, const QString& filter, bool) override {
        Asked << caption + "|" + filter;
        return OpenAnswer;
    }
    QString SaveFile(const QString& caption, const QString&, const QString&, const QString&,
                     const QString&) override {
        Asked << caption;
        return SaveAnswer;
    }
    bool ChooseFolder(QString& folder) override {
        folder = FolderAnswer;
        return !folder.isEmpty();
    }
    bool RenameQuery(const QString& caption, const QString&, QString& text) override {
        Asked << caption + "|" + text;
        if (RenameOk) text = RenameAnswer;
        return RenameOk;
    }
    TCopyErrorAnswer CopyError(const QString& text) override {
        Asked << text;
        if (CopyAnswers.empty()) return TCopyErrorAnswer::Ignore;
        const TCopyErrorAnswer a = CopyAnswers.front();
        CopyAnswers.pop_front();
        return a;
    }
    bool QueryTTSItem(const QString&, QString& text) override {
        text = "TTS=+0;Good morning";
        return true;
    }
};

class PlaylistPanelTest : public ShellTest {
public:
    TFakePanel Panel;
    std::unique_ptr<TForm1> Form;
    std::shared_ptr<sound::TSoundCapture> Cap;

    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }

    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, nullptr, QSize(1200, 800),
                       [this](TForm1& f) { f.SetPanelServices(&Panel); });
        Cap = std::make_shared<sound::TSoundCapture>();
        sound::SetNoSoundCapture(Cap);
        H->Advance(20);
    }

    void TearDown() override {
        sound::SetNoSoundCapture(nullptr);
        Form->SetShell(nullptr);
        Shell.reset();
        Form.reset();
        ShellTest::TearDown();
    }

    TKxListView* List(int page = 0) const { return dynamic_cast<TKxListView*>(Form->PageList(page)); }

    QStringList Entries(int page = 0) const {
        QStringList out;
        TKxListView* lv = List(page);
        for (int i = 0; i < lv->Count(); ++i)
            out << QFileInfo(std::as_const(*lv->_items.Get(i)).SubItems[5]).fileName();
        return out;
    }

    // Files dropped from a file manager onto row `row` of the list.
    static void DropUrls(TKxListView* lv, const QList<QUrl>& urls, int row) {
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        const QPointF at = lv->ItemRect(row).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(lv->viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(lv->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(lv->viewport(), &drop);
        delete mime;
    }

    static void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void DoubleClickRow(TKxListView* lv, int row) {
        const QPoint at(lv->CellRect(row, pcTitle).center());
        Mouse(lv->viewport(), QEvent::MouseButtonPress, at);
        Mouse(lv->viewport(), QEvent::MouseButtonRelease, at);
        Mouse(lv->viewport(), QEvent::MouseButtonDblClick, at);
        Mouse(lv->viewport(), QEvent::MouseButtonRelease, at);
    }

    bool InLog(const QString& part) const {
        for (int i = 0; i < Form->lvReport->Count(); ++i)
            if (std::as_const(*Form->lvReport->_items.Get(i)).SubItems[1].contains(part)) return true;
        return false;
    }
};

TEST_F(PlaylistPanelTest, DroppedFilesLandInNaturalOrderAndADoubleClickPlaysRow2) {
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("sox");
    const QString drop = Media + "/drop";
    QDir().mkpath(drop);
    RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=600:duration=3", "-ac", "2",
                       drop + "/take10.mp3"});
    RunTool("sox", {"-n", "-r", "44100", "-c", "2", drop + "/take2.flac", "synth", "3", "sine", "700"});
    RunTool("sox", {"-n", "-r", "44100", "-c", "2", drop + "/take1.wav", "synth", "3", "sine", "800"});
    ASSERT_TRUE(QFile::exists(drop + "/take10.mp3") && QFile::exists(drop + "/take2.flac"));
    WriteAll(drop + "/set.m3u8",
             "#EXTM3U\n#EXTINF:3,a\ntake1.wav\n#EXTINF:3,b\ntake2.flac\n#EXTINF:65,c\ntake10.mp3\n");
    WriteAll(drop + "/readme.txt", "not audio");
    // Rows 0 to 5 first: the drop goes onto row 5.
    QStringList tones;
    for (int i = 0; i < 6; ++i)
        tones << Tone(300 + 100 * i, 20);
    TKxListView* lv = List();
    Fill(lv, tones);
    const QList<QUrl> urls = {
        QUrl::fromLocalFile(drop + "/take10.mp3"), QUrl::fromLocalFile(drop + "/readme.txt"),
        QUrl("http://example.org/live.mp3"),       QUrl::fromLocalFile(drop + "/set.m3u8"),
        QUrl::fromLocalFile(drop + "/take2.flac"), QUrl::fromLocalFile(drop + "/take1.wav")};
    DropUrls(lv, urls, 5);
    const QStringList rows = Entries();
    ASSERT_EQ(rows.size(), 10) << rows.join(", ").toStdString();
    EXPECT_EQ(rows.mid(5, 4), QStringList({"set.m3u8", "take1.wav", "take2.flac", "take10.mp3"}));
    EXPECT_EQ(rows[9], QFileInfo(tones[5]).fileName()) << "the row dropped on moves down";
    const TVirtualItem& pl = *lv->_items.Get(5);
    EXPECT_EQ(pl.SubItems[1], "PLAYLIST  set.m3u8");
    EXPECT_EQ(pl.SubItems[4], "01:11") << "the #EXTINF total";
    TVirtualItem shown;
    Form->lv_masterData(lv, 5, shown);
    EXPECT_EQ(shown.SubItems[1], "(Playlist) PLAYLIST  set.m3u8");

    // A double click on row 2 (function 1) plays it on the no-sound device.
    ASSERT_EQ(Profile().PlaylistDoubleClickFunction(), 1);
    const int64_t before = Cap->Frames();
    DoubleClickRow(lv, 2);
    H->Advance(1500);
    EXPECT_EQ(lv->iMarked(), 2);
    EXPECT_GT(Cap->Peak(before, Cap->Frames()), 0.1f);
    QStringList log;
    for (int i = 0; i < Form->lvReport->Count(); ++i)
        log << std::as_const(*Form->lvReport->_items.Get(i)).SubItems[1];
    EXPECT_TRUE(InLog("t500 - 20")) << log.join(" | ").toStdString();
    Form->lv_masterData(lv, 2, shown);
    EXPECT_EQ(shown.Caption, "3");
}

TEST_F(PlaylistPanelTest, PlaylistFilesInTheirCodePagesWithStateAndNewKeepsAListItCouldNotSave) {
    KX_NEED_TOOL("iconv");
    TKxListView* lv = List();
    const QString dir = Media + "/lists";
    QDir().mkpath(dir);
    const QString song = dir + QString::fromUtf8("/Caf\u00e9 cr\u00e8me.mp3");
    WriteAll(song, "x");
    Fill(lv, {song, Tone(500, 2)});
    lv->_items.Get(0)->CueIn = 1500;
    // ".M3U" in the ANSI code page (windows-1252), ".m3u8" and ".txt" in UTF-8, each with its ".state".
    ASSERT_TRUE(Form->SaveListToPlaylistFile(dir + "/a.M3U", nullptr, true, false));
    const TToolResult conv = RunTool("iconv", {"-f", "WINDOWS-1252", "-t", "UTF-8", dir + "/a.M3U"});
    EXPECT_TRUE(QString::fromUtf8(conv.out).contains(QString::fromUtf8("Caf\u00e9 cr\u00e8me.mp3")))
        << conv.out.toStdString();
    EXPECT_FALSE(ReadAll(dir + "/a.M3U").contains(QString::fromUtf8("\u00e9").toUtf8()));
    for (const char* name : {"/b.m3u8", "/c.txt"}) {
        ASSERT_TRUE(Form->SaveListToPlaylistFile(dir + name, nullptr, true, false));
        EXPECT_TRUE(ReadAll(dir + name).contains(QString::fromUtf8("Caf\u00e9").toUtf8())) << name;
        EXPECT_TRUE(QFile::exists(dir + name + ".state")) << name;
    }
    EXPECT_TRUE(QFile::exists(dir + "/a.M3U.state"));
    // An explicit list is UTF-8 even for ".m3u".
    ASSERT_TRUE(Form->SaveListToPlaylistFile(dir + "/d.m3u", lv, false, false));
    EXPECT_TRUE(ReadAll(dir + "/d.m3u").contains(QString::fromUtf8("Caf\u00e9").toUtf8()));

    // Read back with its state; a state of another row count is not applied.
    Form->LoadPlaylistFile(dir + "/b.m3u8", List(1), true);
    ASSERT_EQ(List(1)->Count(), 2);
    EXPECT_EQ(List(1)->_items.Get(0)->CueIn, 1500);
    EXPECT_TRUE(InLog("Open playlist: " + dir + "/b.m3u8"));
    WriteAll(dir + "/three.m3u8",
             "#EXTM3U\n" + song.toUtf8() + "\n" + song.toUtf8() + "\n" + song.toUtf8() + "\n");
    QFile::copy(dir + "/b.m3u8.state", dir + "/three.m3u8.state");
    Form->LoadPlaylistFile(dir + "/three.m3u8", List(1), false);
    ASSERT_EQ(List(1)->Count(), 3);
    EXPECT_NE(List(1)->_items.Get(0)->CueIn, 1500);
    // Missing and garbage playlists give an empty list.
    Form->LoadPlaylistFile(dir + "/missing.m3u8", List(1), false);
    EXPECT_EQ(List(1)->Count(), 0);
    WriteAll(dir + "/garbage.m3u8", QByteArray("\x00\xff\xfe\x01garbage\x00\x00", 12));
    Form->LoadPlaylistFile(dir + "/garbage.m3u8", List(1), false);
    EXPECT_EQ(List(1)->Count(), 0);

    // New answered Yes on a tab whose file cannot be written keeps the rows.
    (*Profile().PlaylistTabs)[0].FileName = dir + "/no/such/folder/x.m3u8";
    Dlg.Answers = {dbYes};
    Form->aNewExecute();
    EXPECT_EQ(lv->Count(), 2) << "a list that could not be saved is not cleared";
    EXPECT_TRUE(Dlg.AskedFor("(" + dir + "/no/such/folder/x.m3u8)"));
    // Yes on a tab without a file, Save As cancelled: untouched; No clears and unbinds.
    (*Profile().PlaylistTabs)[0].FileName = QString();
    Dlg.Answers = {dbYes};
    Panel.SaveAnswer.clear();
    Form->aNewExecute();
    EXPECT_EQ(lv->Count(), 2);
    Dlg.Answers = {dbCancel};
    Form->aNewExecute();
    EXPECT_EQ(lv->Count(), 2);
    Dlg.Answers = {dbNo};
    Form->aNewExecute();
    EXPECT_EQ(lv->Count(), 0);

    // The recent list: Open adds, a known file keeps its place, items past the list are hidden.
    for (int i = 0; i < 3; ++i) {
        Panel.OpenAnswer = {dir + QString("/r%1.m3u8").arg(i)};
        WriteAll(Panel.OpenAnswer[0], "#EXTM3U\n");
        Form->aOpenExecute();
    }
    Panel.OpenAnswer = {dir + "/r0.m3u8"};
    Form->aOpenExecute();
    EXPECT_EQ(Profile().PlaylistHistory(),
              QStringList({dir + "/r2.m3u8", dir + "/r1.m3u8", dir + "/r0.m3u8"}));
    ASSERT_EQ(Form->RecentItems.size(), 9u);
    EXPECT_TRUE(Form->RecentItems[2]->isVisible());
    EXPECT_EQ(Form->RecentItems[2]->text(), "3. " + dir + "/r0.m3u8");
    EXPECT_FALSE(Form->RecentItems[3]->isVisible());
    EXPECT_EQ((*Profile().PlaylistTabs)[0].FileName(), dir + "/r0.m3u8");
}

TEST_F(PlaylistPanelTest, RenameCopyAndTrashFollowIntoTheTrackDatabase) {
    KX_NEED_TOOL("sqlite3");
    SystemIni().AdditionalInfoStorage = TAddInfoStorageType::aiSQLite;
    OpenTrackDatabase();
    TdmSQLite* db = TrackDatabase();
    ASSERT_NE(db, nullptr);
    const QString dir = Media + "/ren";
    QDir().mkpath(dir);
    QStringList files;
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
        files << dir + "/" + n;
        WriteAll(files.last(), "x");
    }
    TPlaylistEntry e;
    e.filename = files[0];
    e.Rating = 7;
    ASSERT_TRUE(SaveTrackInfo(files[0], e, 8));
    TKxListView* lv = List();
    Fill(lv, files);
    // Rename of row 0 onto a new name: the file and the stored parameters follow.
    lv->SelectOnly(0);
    Panel.RenameAnswer = dir + "/a2.mp3";
    Form->N53Click();
    EXPECT_TRUE(QFile::exists(dir + "/a2.mp3"));
    EXPECT_EQ(std::as_const(*lv->_items.Get(0)).SubItems[5], dir + "/a2.mp3");
    const QString dbFile = TrackDatabasePath();
    const auto query = [&](const QString& sql) { return RunTool("sqlite3", {dbFile, sql}).out.trimmed(); };
    EXPECT_TRUE(query("select count(*) from tracks where fn like '%a2.mp3'") != "0")
        << query(".dump").toStdString();
    // A rename onto an existing name is refused and changes nothing.
    lv->SelectOnly(1);
    Panel.RenameAnswer = dir + "/c.mp3";
    Form->N53Click();
    EXPECT_TRUE(Dlg.AskedFor("Unable to rename file."));
    EXPECT_TRUE(QFile::exists(dir + "/b.mp3"));
    EXPECT_EQ(ReadAll(dir + "/c.mp3"), "x");
    EXPECT_EQ(std::as_const(*lv->_items.Get(1)).SubItems[5], dir + "/b.mp3");

    // Copy of every row: 001. to 004.; a second copy finds the targets there and reports them.
    const QString out = Media + "/copies";
    QDir().mkpath(out);
    Panel.FolderAnswer = out;
    Form->N37Click();
    Form->N64Click();
    EXPECT_TRUE(QFile::exists(out + "/001. a2.mp3"));
    EXPECT_TRUE(QFile::exists(out + "/004. d.mp3"));
    EXPECT_TRUE(query("select count(*) from tracks where fn like '%001. a2.mp3'") != "0");
    Panel.Asked.clear();
    Panel.CopyAnswers = {TCopyErrorAnswer::Retry, TCopyErrorAnswer::Abort};
    Form->N64Click();
    ASSERT_EQ(Panel.Asked.size(), 2) << "Abort stops after the second error";
    EXPECT_TRUE(Panel.Asked[0].startsWith("Copy error. File: " + dir + "/a2.mp3\r\nError: "));
    // Three of four rows: plain names.
    lv->ClearSelectionFast();
    lv->SetSelected(1, true);
    Form->N64Click();
    EXPECT_TRUE(QFile::exists(out + "/b.mp3"));

    // Delete from disk: answered Yes, the files go to the user's trash (the
    // home folder must exist, else the trash of the volume's top is used).
    QDir().mkpath(QString::fromLocal8Bit(qgetenv("HOME")));
    lv->SelectOnly(2);
    lv->SetSelected(3, true);
    Dlg.Answers = {dbYes};
    Form->N63Click();
    EXPECT_FALSE(QFile::exists(dir + "/c.mp3"));
    EXPECT_EQ(lv->Count(), 2);
    QStringList trashed;
    QDirIterator it(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash/info", {"*.trashinfo"});
    while (it.hasNext())
        for (const QString& l : QString::fromUtf8(ReadAll(it.next())).split('\n'))
            if (l.startsWith("Path=")) trashed << QUrl::fromPercentEncoding(l.mid(5).toUtf8());
    trashed.sort();

    EXPECT_EQ(trashed, QStringList({dir + "/c.mp3", dir + "/d.mp3"}));
    // The undo restores the rows, not the files.
    Form->aEditUndoExecute();
    EXPECT_EQ(lv->Count(), 4);
}

TEST_F(PlaylistPanelTest, EscapeStopsATenThousandFileFolderKeepingTheRowsAdded) {
    const QString dir = Media + "/many";
    QDir().mkpath(dir + "/sub");
    for (int i = 0; i < 10000; ++i)
        WriteAll(QString("%1/%2f%3.mp3").arg(dir, i % 3 ? "" : "sub/").arg(i), "");
    TKxListView* lv = List();
    QTimer press;
    press.setInterval(0);
    bool pressed = false;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (pressed || lv->Count() < 1000) return;
        pressed = true;
        TPFrm* f = ProgressWindow();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->isVisible());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(f, &esc);
    });
    press.start();
    Shell->MainPlaylist()->AddMode = -1;
    const int added = Form->AddDir(dir);
    press.stop();
    EXPECT_TRUE(pressed);
    EXPECT_GE(added, 1000);
    EXPECT_LT(added, 10000);
    EXPECT_EQ(lv->Count(), added) << "the rows added stay";
    EXPECT_TRUE(Form->Panel24->isEnabled());
    EXPECT_FALSE(ProgressWindow()->isVisible());
}

TEST_F(PlaylistPanelTest, MovesDuplicatesInsertsAndQueuePositionsThroughTheWindow) {
    TKxListView* lv = List();
    Fill(lv, {Media + "/A.mp3", Media + "/b.mp3", Media + "/a.MP3", Media + "/c.mp3"});
    // Duplicates differing in case.
    Form->ShowDuplicates1Click(true);
    EXPECT_TRUE(lv->_items.Get(0)->Flags.Has(TKxItemFlag::ifDuplicate));
    EXPECT_TRUE(lv->_items.Get(2)->Flags.Has(TKxItemFlag::ifDuplicate));
    EXPECT_TRUE(Profile().ShowDuplicates());
    // Queue positions in column 0.
    lv->SelectOnly(1);
    Form->Addtoplaybackqueue1Click();
    lv->SelectOnly(3);
    Form->Addtoplaybackqueue1Click();
    lv->SelectOnly(1);
    Form->Addtoplaybackqueue1Click();
    TVirtualItem shown;
    Form->lv_masterData(lv, 1, shown);
    EXPECT_EQ(shown.Caption, "2 (1, 3)");
    Form->Removefromplaybackqueue1Click();
    Form->lv_masterData(lv, 1, shown);
    EXPECT_EQ(shown.Caption, "2");
    // Insert commands go after the selected row and select the new one.
    lv->SelectOnly(1);
    Form->AddTexttoSpeech1Click();
    Form->InsertStop1Click();
    EXPECT_EQ(std::as_const(*lv->_items.Get(2)).SubItems[5], "TTS=+0;Good morning");
    EXPECT_EQ(std::as_const(*lv->_items.Get(3)).SubItems[5], "stop.command");
    EXPECT_EQ(lv->FirstSelected(), 3);
    // Move three rows to the other tab: appended there in their order.
    Fill(List(1), {Media + "/x.mp3"});
    lv->SelectOnly(0);
    lv->SetSelected(2, true);
    lv->SetSelected(4, true);
    Form->MoveToMenuItemClick(1);
    EXPECT_EQ(Entries(1), QStringList({"x.mp3", "A.mp3", "TTS=+0;Good morning", "a.MP3"}));
    EXPECT_EQ(lv->Count(), 3);
    // The statistics line of the shown list.
    Shell->MainPlaylist()->FUpdateStats.Start = 0;
    Form->UpdatePlaylistStats();
    EXPECT_TRUE(Form->lbTracks->text().endsWith(": 3 [0:00:00]")) << Form->lbTracks->text().toStdString();
    // Sorting by a column needs AllowSort.
    Profile().AllowSort = false;
    Form->lv_masterColumnClick(lv, 2);
    EXPECT_FALSE(lv->CanUndo() && lv->SortColumn() == 2);
}

// The row tools whose effect lives in the rows' and tracks' stored data:
// Remove Custom Crossfade clears the selected rows' own fades, cues, mix and
// level; Set File Type stores the category for the selected tracks (a
// blank for plain music).
TEST_F(PlaylistPanelTest, RowToolsClearOwnCrossfadesAndStoreTheTracksCategory) {
    SystemIni().AdditionalInfoStorage = TAddInfoStorageType::aiSQLite;
    OpenTrackDatabase();
    ASSERT_NE(TrackDatabase(), nullptr);
    const QStringList files = {Media + "/one.mp3", Media + "/two.mp3"};
    for (const QString& f : files)
        WriteAll(f, "x");
    TKxListView* lv = List();
    Fill(lv, files);
    for (int i : {0, 1}) {
        TVirtualItem& r = *lv->_items.Get(i);
        r.FadeIn = 100;
        r.FadeOut = 200;
        r.CueIn = 300;
        r.CueOut = 400;
        r.Mix = 500;
        r.Level = 3;
    }
    lv->SelectOnly(0);
    Form->RemoveCustomCrossfade1Click();
    const TVirtualItem& cleared = *lv->_items.Get(0);
    EXPECT_EQ(std::vector<int>({cleared.FadeIn, cleared.FadeOut, cleared.CueIn, cleared.CueOut, cleared.Mix}),
              std::vector<int>(5, -1));
    EXPECT_EQ(cleared.Level, 0);
    EXPECT_EQ(lv->_items.Get(1)->Mix, 500) << "a row not selected keeps its own mix";

    const TFileTypesArray& types = *Profile().FileTypes;
    ASSERT_GT(types.Count(), 2);
    const auto storedCategory = [](const QString& file) {
        TPlaylistEntry e;
        e.filename = file;
        ReadTrackInfo(file, e, 2);
        return e.Identifier;
    };
    Form->SetFileTypeSubitemClick(2);
    EXPECT_EQ(storedCategory(files[0]), types.GetItem(2).Id());
    EXPECT_NE(storedCategory(files[1]), types.GetItem(2).Id());
    Form->SetFileTypeSubitemClick(0);
    EXPECT_EQ(storedCategory(files[0]).trimmed(), QString());
}

TEST_F(PlaylistPanelTest, PanelScreenshotUnderXvfb) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        ASSERT_TRUE(HaveTool("xvfb-run")) << "xvfb-run is missing (scripts/install-deps installs it)";
        QTemporaryDir noBus;
        const auto r = RunTool("xvfb-run", {"-a", "env", "QT_QPA_PLATFORM=xcb",
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + noBus.filePath("none"),
                                            QCoreApplication::applicationFilePath(),
                                            "--gtest_filter=PlaylistPanelTest.PanelScreenshotUnderXvfb"});
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
        return;
    }
    TKxListView* lv = List();
    QStringList rows = {Tone(440, 5), Tone(550, 5), Tone(660, 5)};
    rows << "TTS=+0;Good morning"
         << "saytime=/data/time"
         << "DTMF=123"
         << "TEASER=s|t|e|P|2|src|3|R|5000"
         << "http://radio.example/stream #600" << DataFolder() + "line.in #90"
         << "pause #30"
         << "/music/Rock*5" << Media + "/show.m3u8"
         << "stop.command";
    Fill(lv, rows);
    lv->_items.Get(0)->ImageIndex = 55;
    lv->_items.Get(7)->BroadcastTitle = "Morning Show";
    lv->_items.Get(2)->SubItems[7] = "8";
    lv->_items.Get(2)->Mix = 3000;
    lv->SelectOnly(1);
    Form->SpeedButton2Click();
    H->Advance(1500);
    lv->SelectOnly(4);
    Form->Addtoplaybackqueue1Click();
    lv->SelectOnly(9);
    Form->Addtoplaybackqueue1Click();
    lv->SelectOnly(4);
    Form->Addtoplaybackqueue1Click();
    lv->SelectOnly(5);
    lv->SetSelected(6, true);
    lv->SetSelected(7, true);
    Form->UpdateSelectionInfo();
    Shell->MainPlaylist()->FUpdateStats.Start = 0;
    Form->UpdatePlaylistStats();
    // The tab strip: the playing tab marked, a tab that is not played in italics.
    (*Profile().PlaylistTabs)[1].NonPlayable = true;
    Form->rkSmartTabs1->SetCaption(1, "Overnight (not played)");
    EXPECT_EQ(Form->rkSmartTabs1->ActiveTab2(), 0);
    QApplication::processEvents();
    const QString folder = QStringLiteral(KX_BUILD_DIR) + "/screenshots";
    QDir().mkpath(folder);
    const QImage shot = Form->grab().toImage();
    ASSERT_TRUE(shot.save(folder + "/PlaylistPanel.png"));
    const QRect strip(Form->rkSmartTabs1->mapTo(Form.get(), QPoint(0, 0)), Form->rkSmartTabs1->size());
    ASSERT_TRUE(shot.copy(strip.adjusted(0, 0, 0, strip.height())).save(folder + "/PlaylistTabStrip.png"));
    int distinct = 0;
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height() && distinct < 50; y += 7)
        for (int x = 0; x < shot.width() && distinct < 50; x += 7)
            distinct += shot.pixel(x, y) != first;
    EXPECT_GE(distinct, 50);
    EXPECT_TRUE(Form->lbTracks->text().contains("  |  3 [")) << Form->lbTracks->text().toStdString();
}

} // namespace
} // namespace kx::test

#include "toolkit/KxPageControl.h"
#include "toolkit/kx_tabstrip.h"

namespace kx::test {
namespace {

TEST_F(PlaylistPanelTest, RowsDraggedOverAnotherTabLandThereAndTabCommandsFollowTheRules) {
    TKxTabStrip& strip = *Form->rkSmartTabs1;
    TKxListView* a = List(0);
    Fill(a, {Media + "/one.mp3", Media + "/two.mp3", Media + "/three.mp3"});
    a->SelectOnly(0);
    a->SetSelected(2, true);
    // Dragging rows over the second tab shows it; the drop lands in its list.
    bool accept = false;
    strip.OnDragOver(a, strip.tabRect(1).center(), accept);
    EXPECT_TRUE(accept);
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 1);
    EXPECT_EQ(Form->LV(), List(1));
    Form->lv_masterDragDrop(List(1), a, QPoint(5, 5));
    EXPECT_EQ(Entries(1), QStringList({"one.mp3", "three.mp3"}));
    EXPECT_EQ(a->Count(), 3) << "the source keeps its rows";
    accept = true;
    strip.OnDragOver(Form.get(), strip.tabRect(0).center(), accept);
    EXPECT_FALSE(accept) << "only rows of a list are accepted";

    // Italic for a tab that is not played; hints only for cut captions.
    (*Profile().PlaylistTabs)[1].NonPlayable = true;
    EXPECT_TRUE(strip.TabFont(1).italic());
    EXPECT_FALSE(strip.TabFont(0).italic());
    EXPECT_EQ(strip.TabHint(0), "");
    strip.SetCaption(0, QString(60, u'W'));
    EXPECT_EQ(strip.TabHint(0), QString(60, u'W'));

    // A double click on the tab that is not played does nothing; playing it clears the mark.
    Fill(List(1), {Tone(900, 20)});
    Form->SetActivePlaylistTabIndex(1);
    EXPECT_EQ(Form->LVM(), List(1));
    EXPECT_FALSE((*Profile().PlaylistTabs)[1].NonPlayable()) << "the playing tab is playable";
    EXPECT_EQ(Profile().LastPlaylistTabIndex(), 1);

    // Delete: the last playlist tab is refused; deleting the playing tab moves playback.
    TPlaybackQueue::Add(List(1), List(1)->_items.Get(0));
    Dlg.Answers = {dbYes};
    Form->Delete2Click(1);
    EXPECT_EQ(Form->PageCount(), 1);
    EXPECT_EQ(Form->LVM(), List(0));
    EXPECT_EQ(TPlaybackQueue::Count(), 0) << "the deleted list's queue entries are removed";
    Form->Delete2Click(0);
    EXPECT_TRUE(Dlg.AskedFor("Can not delete last playlist page"));
    EXPECT_EQ(Form->PageCount(), 1);
    // A new tab: "PL1" proposed while one tab exists.
    Panel.RenameAnswer = "Evening";
    Form->AddPlaylistTab(0);
    EXPECT_TRUE(Panel.Asked.contains("New tab|PL1"));
    EXPECT_EQ(Form->PageCount(), 2);
    EXPECT_EQ(Form->rkSmartTabs1->Caption(1), "Evening");
    EXPECT_EQ(List(1)->ColumnCount(), kPlaylistColumnCount);
    // Move right swaps the tabs, the lists follow.
    TKxListView* first = List(0);
    Form->Moveright1Click(0);
    EXPECT_EQ(List(1), first);
    EXPECT_EQ((*Profile().PlaylistTabs)[0].Caption(), "Evening");
    Form->Moveright1Click(1); // the last tab: nothing moves
    EXPECT_EQ(List(1), first);
}

} // namespace
} // namespace kx::test

namespace kx::test {
namespace {

TEST_F(PlaylistPanelTest, ButtonColumnsAndTheDoubleClickAfterThemAndUserFieldCaptions) {
    TKxListView* lv = List();
    Fill(lv, {Tone(440, 20), Tone(550, 20), Tone(660, 20)});
    // The picture columns dragged next to "#" (the operator's layout).
    std::vector<int> order = {0, pcPrelisten, pcDelete, pcPlay, pcInsertStop};
    for (int c = 1; c < kPlaylistColumnCount; ++c)
        if (c < pcPrelisten || c > pcInsertStop) order.push_back(c);
    lv->SetColumnOrder(order);
    ASSERT_LT(lv->CellRect(1, pcInsertStop).right(), lv->viewport()->width());
    // A click on the "Delete" picture of row 1 deletes that row; the double
    // click that follows within a second plays nothing.
    const QPoint at = lv->CellRect(1, pcDelete).center();
    Mouse(lv->viewport(), QEvent::MouseButtonPress, at);
    Mouse(lv->viewport(), QEvent::MouseButtonRelease, at);
    EXPECT_EQ(lv->Count(), 2);
    EXPECT_NE(lv->LastColumnButtonClick, 0);
    Mouse(lv->viewport(), QEvent::MouseButtonDblClick, at);
    H->Advance(300);
    EXPECT_EQ(lv->iMarked(), -1) << "the second click of a button click is no double click";
    // The "Insert Stop" picture inserts a stop after the row.
    H->Advance(1500);
    const QPoint stop = lv->CellRect(0, pcInsertStop).center();
    Mouse(lv->viewport(), QEvent::MouseButtonPress, stop);
    Mouse(lv->viewport(), QEvent::MouseButtonRelease, stop);
    ASSERT_EQ(lv->Count(), 3);
    EXPECT_EQ(std::as_const(*lv->_items.Get(1)).SubItems[5], "stop.command");
    // Captions of the user fields from "customfields.lst".
    WriteAll(DataFolder() + "customfields.lst", "Mood\nEra\n");
    Form->UpdateUserFieldCaptions();
    EXPECT_EQ(lv->Columns()[pcCustom1].Caption, "Mood");
    EXPECT_EQ(lv->Columns()[pcCustom1 + 1].Caption, "Era");
    EXPECT_EQ(lv->Columns()[pcCustom1 + 2].Caption, "(user field 3)");
}

} // namespace
} // namespace kx::test

namespace kx::test {
namespace {

TEST_F(PlaylistPanelTest, RatingCategoryAndNonPlayableTabs) {
    SystemIni().AdditionalInfoStorage = TAddInfoStorageType::aiSQLite;
    OpenTrackDatabase();
    TKxListView* lv = List();
    WriteAll(Media + "/r1.mp3", "x");
    WriteAll(Media + "/r2.mp3", "x");
    Fill(lv, {Media + "/r1.mp3", Media + "/r2.mp3"});
    lv->SelectOnly(0);
    lv->SetSelected(1, true);
    Form->miRating0Click(8);
    for (const char* name : {"/r1.mp3", "/r2.mp3"}) {
        TPlaylistEntry rated;
        ReadTrackInfo(Media + name, rated, 2);
        EXPECT_EQ(rated.Rating, 8) << name;
    }
    lv->SelectOnly(1);
    EXPECT_FALSE(lv->_items.Get(1)->CheckedIntro);
    // "Music" stores a single blank; a category its Id.
    const QStringList captions = Form->FileTypeMenuCaptions();
    ASSERT_GE(captions.size(), 3);
    EXPECT_EQ(captions.mid(0, 2), QStringList({"Music", "-"}));
    Form->SetFileTypeSubitemClick(2);
    TPlaylistEntry e;
    ReadTrackInfo(Media + "/r2.mp3", e, 2);
    EXPECT_EQ(e.Identifier, Profile().FileTypes->GetItem(2).Id());
    Form->SetFileTypeSubitemClick(0);
    ReadTrackInfo(Media + "/r2.mp3", e, 2);
    EXPECT_EQ(e.Identifier, " ");
    // The playing tab cannot be made non-playable; another tab can.
    EXPECT_FALSE(Form->Nonplayableplaylist1Click(0, true));
    EXPECT_TRUE(Dlg.AskedFor("Unable to set \"non-playable\" for an active playlist."));
    EXPECT_TRUE(Form->Nonplayableplaylist1Click(1, true));
    EXPECT_TRUE((*Profile().PlaylistTabs)[1].NonPlayable());
    // A double click on a row of the non-playable tab plays nothing.
    Fill(List(1), {Tone(700, 20)});
    Form->pcPlaylist->SetPageIndex(1);
    List(1)->SelectOnly(0);
    Form->lv_masterDblClick(List(1));
    H->Advance(500);
    EXPECT_EQ(List(1)->iMarked(), -1);
    EXPECT_EQ(Form->LVM(), List(0));
}

} // namespace
} // namespace kx::test
