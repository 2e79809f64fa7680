// The file-information panel over a real list model: the fields against
// mutagen's reading of files made by sox and ffmpeg, the cover scaled by the
// real helper program, stale answers dropped, the helper's restart, saving
// (blank fields, read-only files, streams) and the cover view.
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "library/TrackList.h"
#include "library/fr_fileinfo.h"
#include "library/fr_fileinfo_host.h"
#include "library/frm_coverview.h"
#include "library/ov_helper.h"
#include "library/tests/lib_media.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/KxButton.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace kx;
using namespace kx::test;

namespace {

// The helper is the real program from the build folder and not a fake, so it has to be built
// before these tests run.
QString HelperProgram() {
    return QStringLiteral(KX_BUILD_DIR) + "/programs/orvalis_helper";
}

// Tags a file with mutagen (argv: file, title, artist, album, date, genre,
// comment[, cover jpeg]).
const char* kTagScript = R"(
import sys, mutagen
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON, COMM, APIC
fn, title, artist, album, date, genre, comment = sys.argv[1:8]
pic = open(sys.argv[8], 'rb').read() if len(sys.argv) > 8 else None
f = mutagen.File(fn)
if f.tags is None: f.add_tags()
t = f.tags
if isinstance(t, ID3):
    t.add(TIT2(encoding=3, text=title)); t.add(TPE1(encoding=3, text=artist)); t.add(TALB(encoding=3, text=album))
    t.add(TDRC(encoding=3, text=date)); t.add(TCON(encoding=3, text=genre))
    t.add(COMM(encoding=3, lang='eng', desc='', text=comment))
    if pic: t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=pic))
elif fn.endswith('.m4a'):
    t['\xa9nam'] = title; t['\xa9ART'] = artist; t['\xa9alb'] = album; t['\xa9day'] = date
    t['\xa9gen'] = genre; t['\xa9cmt'] = comment
else:
    t['title'] = title; t['artist'] = artist; t['album'] = album; t['date'] = date
    t['genre'] = genre; t['comment'] = comment
f.save()
)";

// Plays the window that owns the panel. The list model is a real one; the selection, the playing
// file and the stream's data are whatever a test sets, and messages and repaints are recorded for
// the checks.
class TFakeHost : public IFileInfoHost {
public:
    TKxListModel List;
    int Selected = -1;
    QString Playing;
    QByteArray Art;
    QString SongTitle;
    QStringList Messages;
    int Repaints = 0;
    TKxListModel* FileInfoList() override { return &List; }
    int FileInfoSelection() override { return Selected; }
    // Only the first row can be the playing one.
    QString FileInfoPlayingFile(TKxListModel*, int row) override { return row == 0 ? Playing : QString(); }
    bool FileInfoStreamArtwork(QByteArray& picture, QString& songTitle) override {
        // False only when there is neither a picture nor a song title, so a stream that sends just
        // its title still counts as an answer.
        if (Art.isEmpty() && SongTitle.isEmpty()) return false;
        picture = Art;
        songTitle = SongTitle;
        return true;
    }
    void RepaintList(TKxListModel*) override { ++Repaints; }
    void FileInfoMessage(const QString& text, const QString& caption) override {
        // Caption first, which is why the tests compare with texts that start with "Error: ".
        Messages << caption + ": " + text;
    }

    // Appends a row with its path in SubItems[5], the place ShowRow takes the expected file name
    // from.
    void AddRow(const QString& file) {
        TVirtualItemData r;
        r.SubItems[5] = file;
        List._insert(List.Count(), r);
    }
};

// Builds the panel over the fake host with its folders, database and runtime directory inside a
// temporary folder, so tests share no files. The panel keeps the host's address and is therefore
// declared after it.
class FileInfoTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TFakeHost Host;
    std::unique_ptr<TFileInfoFr> Frame;

    void SetUp() override {
        ipc::UseToolkitMainThread();
        qputenv("XDG_DATA_HOME", Dir.filePath("xdg").toUtf8());
        qputenv("XDG_RUNTIME_DIR", Dir.filePath("run").toUtf8());
        // The XDG rules ask for a runtime folder that only its owner can enter, and mkpath follows
        // the umask, so the mode is set separately below.
        QDir().mkpath(Dir.filePath("run"));
        ::chmod(QFile::encodeName(Dir.filePath("run")).constData(), 0700);
        InitTagLoader({});
        SetTagEditorParams(TTagEditorParams::Create({}, false, false));
        // The database is new for each test, so no play counts are left over from another one.
        TDatabaseParams p;
        p.DBPath = Dir.filePath("tracks.db");
        p.UsrDir = Dir.path() + "/";
        InitTrackInfoStorage(TAddInfoStorageType::aiAPE, p);
        // Checked up front: without the helper the cover tests would only run into their long
        // timeouts.
        ASSERT_TRUE(QFile::exists(HelperProgram()));
        Frame = std::make_unique<TFileInfoFr>(
            &Host, nullptr,
            QStringList{HelperProgram(), QStringLiteral("--picresize"), QStringLiteral("WNDHANDLE")});
        Frame->resize(760, 130);
        // Qt reports the children of a hidden window as not visible, so the checks on the buttons
        // need the panel shown.
        Frame->show();
    }
    void TearDown() override {
        // The panel goes first, while the host is still there; results still on their way are then
        // delivered during the wait below.
        Frame.reset();
        MainThreadWaitFor([] { return false; }, 50); // late tag results find no panel
    }
    QString Path(const QString& name) const { return Dir.filePath(name); }

    // Selects a row and waits until the panel shows its file's tags.
    bool ShowRow(int row) {
        Host.Selected = row;
        Frame->UpdateFileInfo(true, -1);
        const QString want = std::as_const(*Host.List._items.Get(row)).SubItems[5];
        // Waits for both the name and the technical line. The line alone could still belong to the
        // row shown before.
        return MainThreadWaitFor(
            [&] { return Frame->Core().View().FileName == want && Frame->Core().View().TechVisible; },
            RealTimeMs(10000));
    }
    // The six fields go in the script's order. The cover is added only when there is one, because
    // the script counts its arguments: script, file and six fields make eight, and a ninth is
    // taken as the picture.
    static bool Tag(const QString& file, const QStringList& fields, const QString& cover = {}) {
        const auto r = Mutagen(kTagScript, QStringList{file} + fields +
                                               (cover.isEmpty() ? QStringList() : QStringList{cover}));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.exitCode == 0;
    }
    // Has ffmpeg draw a single frame. "testsrc" gives the test pattern; any other text is used as
    // a plain colour, so red and 400x400 become color=c=red:size=400x400.
    bool MakeJpeg(const QString& file, const QString& size, const QString& colour = "testsrc") {
        const QString src = colour == "testsrc" ? QStringLiteral("testsrc=size=%1").arg(size)
                                                : QStringLiteral("color=c=%1:size=%2").arg(colour, size);
        return RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", src,
                                  "-frames:v", "1", file})
                   .exitCode == 0;
    }
};

// The second opinion the panel is compared with. Output that isn't JSON gives an empty object,
// whose fields read as empty texts, so the comparisons fail after the error has been printed.
QJsonObject MutagenFields(const QString& file) {
    const auto r = Mutagen(kMutagenRead, {file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace

TEST_F(FileInfoTest, FieldsEqualMutagensReading) {
    KX_NEED_TOOL("sox");
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    struct TCase {
        const char* file;
        bool bySox;
        const char* tech; // the technical line's start
    };
    // sox writes the first three formats but has no encoder for m4a, so that file is made another
    // way.
    const TCase cases[] = {{"a.mp3", true, "MP3 "},
                           {"b.flac", true, "FLAC "},
                           {"c.ogg", true, "OGG "},
                           {"d.m4a", false, "M4A "}};
    int row = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QString f = Path(c.file);
        if (c.bySox)
            ASSERT_EQ(
                RunTool("sox", {"-n", "-r", "44100", "-c", "2", f, "synth", "1", "sine", "440"}).exitCode, 0);
        else
            ASSERT_TRUE(MakeAudio(f));
        // The check mark and the umlaut lie outside ASCII, so a format read with the wrong
        // encoding shows up in the comparison.
        ASSERT_TRUE(
            Tag(f, {QStringLiteral("Title ✓ %1").arg(c.file), "Ärtist", "Album", "1999", "Jazz", "Note"}));
        Host.AddRow(f);
        // Rows are added in the order of the cases, so the counter is also the row of the file
        // just added.
        ASSERT_TRUE(ShowRow(row++));
        const QJsonObject m = MutagenFields(f);
        const TFileInfoView& v = Frame->Core().View();
        EXPECT_EQ(Frame->title->text(), m["title"].toString());
        EXPECT_EQ(Frame->artist->text(), m["artist"].toString());
        EXPECT_EQ(Frame->album->text(), m["album"].toString());
        EXPECT_EQ(Frame->year->text(), m["date"].toString());
        EXPECT_EQ(Frame->ComboBox1->text(), m["genre"].toString());
        EXPECT_EQ(Frame->comm->text(), m["comment"].toString());
        EXPECT_TRUE(v.TechLine.startsWith(QLatin1String(c.tech))) << v.TechLine.toStdString();
        EXPECT_TRUE(v.TechLine.contains("\r\nPlaycount: 0  Played: n/a")) << v.TechLine.toStdString();
        EXPECT_EQ(Frame->lbTagFileName->toolTip(), f);
        // Filling the fields from a file must not count as an edit, or the discard button would
        // show and later refreshes would be held back.
        EXPECT_FALSE(Frame->btDiscard->isVisible());
        EXPECT_TRUE(Frame->btSaveTag2->isVisible());
        EXPECT_FALSE(Frame->Core().Editing());
    }
    // screenshot of fr_fileinfo (its logic in fr_fileinfo_core)
    SaveScreenshot(Frame->grab().toImage(), "fr_fileinfo");
}

TEST_F(FileInfoTest, BigCoverComesBackScaledIntoTheBox) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("cover.mp3");
    ASSERT_TRUE(MakeAudio(f));
    ASSERT_TRUE(MakeJpeg(Path("big.jpg"), "3000x3000"));
    ASSERT_TRUE(Tag(f, {"T", "A", "B", "2001", "Pop", "C"}, Path("big.jpg")));
    Host.AddRow(f);
    ASSERT_TRUE(ShowRow(0));
    // The cover comes from the helper process after the tags, so it needs a wait of its own.
    ASSERT_TRUE(MainThreadWaitFor([&] { return !Frame->Core().Bmp().isNull(); }, RealTimeMs(15000)));
    const QImage bmp = Frame->Core().Bmp();
    const QSize box = Frame->PaintBox1->size();
    // The picture may not exceed the box and must touch it on at least one side. In a box of 200
    // by 120, a square cover comes out 120 high and, allowing for rounding, 119 to 121 wide.
    EXPECT_LE(bmp.width(), box.width());
    EXPECT_LE(bmp.height(), box.height());
    EXPECT_TRUE(bmp.width() == box.width() || bmp.height() == box.height());
    EXPECT_LE(std::abs(bmp.width() - bmp.height()), 1); // a square stays square
    SaveScreenshot(Frame->grab().toImage(), "fr_fileinfo_cover");

    // The cover view: the picture at full size, limited by the work area.
    Frame->CoverClick();
    TCoverViewFrm* view = TCoverViewFrm::Current();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->objectName(), "CoverViewFrm");
    SaveScreenshot(view->grab().toImage(), "frm_coverview");
    view->close();
    QApplication::processEvents();
    EXPECT_EQ(TCoverViewFrm::Current(), nullptr);
}

TEST_F(FileInfoTest, OnlyTheLastOfTwoCoversIsShown) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    ASSERT_TRUE(MakeJpeg(Path("red.jpg"), "400x400", "red"));
    ASSERT_TRUE(MakeJpeg(Path("blue.jpg"), "400x400", "blue"));
    TFileInfoCore& core = Frame->Core();
    TPlaylistEntry e;
    // The picture's bytes are handed over directly, with no file or row. The second call follows
    // without waiting, so the first picture may still be in work when the second is asked for.
    core.ReadFileInfo(e, QString(), ReadAll(Path("red.jpg")));
    core.ReadFileInfo(e, QString(), ReadAll(Path("blue.jpg")));
    ASSERT_TRUE(MainThreadWaitFor([&] { return !core.Bmp().isNull(); }, RealTimeMs(15000)));
    // Give a late answer for the red one time to arrive; it must not win.
    MainThreadWaitFor([] { return false; }, RealTimeMs(300));
    // JPEG changes colours slightly, so the middle pixel is held against limits and not an exact
    // blue.
    const QColor c = core.Bmp().pixelColor(core.Bmp().width() / 2, core.Bmp().height() / 2);
    EXPECT_GT(c.blue(), 200);
    EXPECT_LT(c.red(), 60);
    // An answer carrying an older image id is dropped.
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray bmp;
    QBuffer buf(&bmp);
    red.save(&buf, "BMP");
    // The same bytes are sent twice and only the id differs. Since the second call is accepted,
    // the first was dropped for its id and not for its content. BMP keeps colours exactly, so the
    // last check can ask for pure red.
    core.OnCopyData(uint32_t(core.ImageId() - 1), bmp);
    EXPECT_GT(core.Bmp().pixelColor(1, 1).blue(), 200);
    core.OnCopyData(uint32_t(core.ImageId()), bmp);
    EXPECT_EQ(core.Bmp().pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(FileInfoTest, KilledHelperKeepsThePlaceholderAndIsRestartedOnce) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    // The helper's restart limit runs on this clock, so its 5 seconds pass only when the test
    // moves it, while the waits below give the helper real time to work.
    TVirtualClock clock;
    TScopedClock scoped(clock);
    ASSERT_TRUE(MakeJpeg(Path("one.jpg"), "200x200", "green"));
    TFileInfoCore& core = Frame->Core();
    TPlaylistEntry e;
    core.ReadFileInfo(e, QString(), ReadAll(Path("one.jpg")));
    ASSERT_TRUE(MainThreadWaitFor([&] { return !core.Bmp().isNull(); }, RealTimeMs(15000)));
    const pid_t first = core.Helper().HelperPid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(MainThreadWaitFor(
        [&] {
            // A killed process stays as a zombie until its parent collects it, and kill with
            // signal 0 still succeeds on a zombie. So state Z, which follows the program name's
            // closing bracket in the stat file, counts as ended too.
            return ::kill(first, 0) != 0 ||
                   ReadAll(QStringLiteral("/proc/%1/stat").arg(first)).contains(") Z");
        },
        RealTimeMs(5000)));
    // Within 5 s of its start: no restart, the placeholder stays.
    core.ReadFileInfo(e, QString(), ReadAll(Path("one.jpg")));
    // Gives a wrongly restarted helper time to deliver. The bitmap was set before, so finding it
    // null also shows that each new cover first clears the old picture.
    MainThreadWaitFor([] { return false; }, RealTimeMs(300));
    EXPECT_TRUE(core.Bmp().isNull());
    // The dead helper's pid is kept until a new one starts, so an unchanged pid means no restart.
    EXPECT_EQ(core.Helper().HelperPid(), first);
    // The next cover after that restarts it, once, and is shown.
    clock.Advance(5000);
    core.ReadFileInfo(e, QString(), ReadAll(Path("one.jpg")));
    ASSERT_TRUE(MainThreadWaitFor([&] { return !core.Bmp().isNull(); }, RealTimeMs(15000)));
    const pid_t second = core.Helper().HelperPid();
    EXPECT_NE(second, first);
    // A third cover with the helper running: the pid has to stay the same, so the restart happened
    // once and the process is used again.
    core.ReadFileInfo(e, QString(), ReadAll(Path("one.jpg")));
    ASSERT_TRUE(MainThreadWaitFor([&] { return !core.Bmp().isNull(); }, RealTimeMs(15000)));
    EXPECT_EQ(core.Helper().HelperPid(), second);
}

TEST_F(FileInfoTest, SavingFields) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("save.mp3");
    ASSERT_TRUE(MakeAudio(f));
    ASSERT_TRUE(Tag(f, {"Old Title", "Old Artist", "Album", "1990", "Rock", "C"}));
    Host.AddRow(f);
    ASSERT_TRUE(ShowRow(0));
    // Editing shows the discard button; Esc brings the file's tags back.
    Frame->artist->setText("Typo");
    // Text set by code counts as an edit, unlike the panel's own filling of the fields when a row
    // is shown.
    EXPECT_TRUE(Frame->Core().Editing());
    EXPECT_TRUE(Frame->btDiscard->isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Frame->artist, &esc);
    // Esc reads the tags from the file again in the background, so the old artist appears only
    // after a wait.
    ASSERT_TRUE(MainThreadWaitFor([&] { return Frame->artist->text() == "Old Artist"; }, RealTimeMs(10000)));
    EXPECT_FALSE(Frame->btDiscard->isVisible());

    // An emptied artist is written as one blank; Enter saves.
    Frame->artist->clear();
    Frame->title->setText("New Title");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Frame->title, &enter);
    // No wait is needed: the save has finished when sendEvent returns, and mutagen reads the file
    // right after this.
    EXPECT_FALSE(Frame->Core().Editing());
    const QJsonObject m = MutagenFields(f);
    EXPECT_EQ(m["artist"].toString(), " ");
    EXPECT_EQ(m["title"].toString(), "New Title");
    // The row shows the new title.
    EXPECT_TRUE(std::as_const(*Host.List._items.Get(0)).SubItems[1].contains("New Title"));
    EXPECT_GE(Host.Repaints, 1);
    EXPECT_TRUE(Host.Messages.isEmpty()) << Host.Messages.join('\n').toStdString();
}

TEST_F(FileInfoTest, ReadOnlyFileShowsTheErrorAndKeepsTheEdits) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("ro.mp3");
    ASSERT_TRUE(MakeAudio(f));
    ASSERT_TRUE(Tag(f, {"T", "A", "B", "2001", "Pop", "C"}));
    Host.AddRow(f);
    ASSERT_TRUE(ShowRow(0));
    ::chmod(QFile::encodeName(f).constData(), 0444);
    // Kept to show that a refused save leaves every byte of the file as it was.
    const QByteArray before = ReadAll(f);
    Frame->artist->setText("Kept Edit");
    Frame->btSaveTag2->OnClick();
    ASSERT_EQ(Host.Messages.size(), 1);
    // Only the start is compared, since the reason after it is not the panel's own text.
    EXPECT_TRUE(Host.Messages[0].startsWith("Error: Unable to save tags: "))
        << Host.Messages[0].toStdString();
    EXPECT_EQ(Frame->artist->text(), "Kept Edit");
    // The panel stays in editing after a failed save, so the typed text can be saved again or
    // discarded.
    EXPECT_TRUE(Frame->Core().Editing());
    EXPECT_TRUE(Frame->btDiscard->isVisible());
    EXPECT_EQ(ReadAll(f), before);
    // While editing, a refresh does not overwrite the fields.
    Frame->UpdateFileInfo(true, -1);
    EXPECT_EQ(Frame->artist->text(), "Kept Edit");
}

TEST_F(FileInfoTest, StreamsAndPlaylistsAreNotSaved) {
    Host.AddRow("http://radio.example/stream");
    // With no picture, the song title alone makes the host answer.
    Host.Art.clear();
    Host.SongTitle = "Some Artist - Some Song";
    ASSERT_TRUE(ShowRow(0));
    // The stream's single text is divided at the dash: what stands before it becomes the artist,
    // what follows the title.
    EXPECT_EQ(Frame->artist->text(), "Some Artist");
    EXPECT_EQ(Frame->title->text(), "Some Song");
    Frame->btSaveTag2->OnClick();
    EXPECT_EQ(Host.Messages, QStringList{"Error: Cannot save tags for a stream."});
    const QString m3u = Path("list.m3u");
    ASSERT_TRUE(WriteAll(m3u, "#EXTM3U\n"));
    const QByteArray before = ReadAll(m3u);
    Host.AddRow(m3u);
    ASSERT_TRUE(ShowRow(1));
    Frame->btSaveTag2->OnClick();
    // Still just the message from the stream: saving on a playlist does nothing and says nothing.
    // The bytes are compared below because tags written into the list would damage it.
    EXPECT_EQ(Host.Messages.size(), 1);
    EXPECT_EQ(ReadAll(m3u), before);
}

TEST_F(FileInfoTest, QuickSelectionChangesEndOnTheLastFile) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    for (const char* n : {"x1.mp3", "x2.mp3", "x3.mp3"}) {
        ASSERT_TRUE(MakeAudio(Path(n)));
        // Each title is its own file name, so the title field tells which file's answer is shown.
        ASSERT_TRUE(Tag(Path(n), {QString::fromLatin1(n), "A", "B", "2001", "Pop", "C"}));
        Host.AddRow(Path(n));
    }
    // The rows are selected one after another without waiting, so answers for the first two can
    // arrive after the third has been chosen.
    for (int row : {0, 1, 2}) {
        Host.Selected = row;
        Frame->UpdateFileInfo(false, -1);
    }
    ASSERT_TRUE(MainThreadWaitFor([&] { return Frame->title->text() == "x3.mp3"; }, RealTimeMs(10000)));
    // Time for late answers from x1 and x2; the title must not change any more.
    MainThreadWaitFor([] { return false; }, RealTimeMs(300));
    EXPECT_EQ(Frame->title->text(), "x3.mp3");
    EXPECT_EQ(Frame->Core().View().FileName, Path("x3.mp3"));
}

TEST_F(FileInfoTest, TechLineAndSavedEntry) {
    TPlaylistEntry e;
    e.BPM = "120";
    e.PlayCount = 3;
    // The extension in capitals comes first, then the given format text and the BPM, and the play
    // count goes on a second line.
    EXPECT_EQ(FileInfoTechLine("/m/a.flac", " 44100 Hz", e),
              "FLAC 44100 Hz  BPM: 120\r\nPlaycount: 3  Played: n/a");
    e.BPM.clear();
    // With neither format text nor BPM, the line break goes too and the play count follows the
    // extension directly.
    EXPECT_EQ(FileInfoTechLine("/m/a.mp3", "", e), "MP3 Playcount: 3  Played: n/a");
    // Empty fields are to be written as one blank. The flag picks the tag type: true gives
    // ttID3v1, false ttID3v2. The loop covers five fields; the genre is not among them.
    const TPlaylistEntry s = FileInfoEntryToSave({"", "", "", "", "", ""}, true);
    EXPECT_TRUE(s.hastag);
    EXPECT_EQ(s.tagtype, TTagType::ttID3v1);
    for (const QString* v : {&s.title, &s.artist, &s.album, &s.year, &s.comment})
        EXPECT_EQ(*v, " ");
    EXPECT_EQ(FileInfoEntryToSave({"t", "a", "b", "y", "c", "g"}, false).tagtype, TTagType::ttID3v2);
}

TEST_F(FileInfoTest, CoverViewSizeAndReopenGuard) {
    struct TCase {
        QSize picture;
        int work;
        QSize want;
    } cases[] = {
        {{500, 400}, 1000, {500, 400}}, {{3000, 3000}, 1050, {1000, 1000}}, {{2000, 1000}, 550, {1000, 500}}};
    // The height may be at most the work area less 50, and the sides keep their proportion. A
    // picture of 2000 by 1000 with 550 to work in gets a height of 500 and so a width of 1000; 500
    // by 400 already fits and is not enlarged.
    for (const TCase& c : cases)
        EXPECT_EQ(TCoverViewFrm::ViewSize(c.picture, c.work), c.want);
    TVirtualClock clock;
    TScopedClock scoped(clock);
    // No cover: clicking does nothing.
    Frame->CoverClick();
    EXPECT_EQ(TCoverViewFrm::Current(), nullptr);
    QImage pic(300, 200, QImage::Format_RGB32);
    pic.fill(Qt::darkCyan);
    clock.Advance(1000);
    TCoverViewFrm* v = TCoverViewFrm::Open(pic, Frame.get());
    ASSERT_NE(v, nullptr);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(v, &click);
    QApplication::processEvents();
    EXPECT_EQ(TCoverViewFrm::Current(), nullptr);
    // After a view closes, Open returns null for 300 ms: at 299 it still refuses, and one
    // millisecond more lets it through.
    clock.Advance(299);
    EXPECT_EQ(TCoverViewFrm::Open(pic, Frame.get()), nullptr);
    clock.Advance(1);
    v = TCoverViewFrm::Open(pic, Frame.get());
    ASSERT_NE(v, nullptr);
    // Current is shared by the whole program, so an open view would be found by the next test.
    v->close();
}

TEST_F(FileInfoTest, TrackListRowShowsDotsUntilItsChoiceIsReady) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    QDir().mkpath(Path("tl"));
    const QString f = Path("tl/only.mp3");
    ASSERT_TRUE(MakeAudio(f));
    ASSERT_TRUE(Tag(f, {"Chosen", "A", "B", "2001", "Pop", "C"}));
    // The store, the repeat rules and the reader are shared by the whole process; they are set
    // here and put back at the end, so no other test sees them.
    TTrackListBase::ClearStore();
    TTrackList::SetRepeatRules(TRepeatRules{});
    std::atomic<bool> release{false};
    // Holds the choice back until the test lets go, so the dots below are certain to be seen and
    // don't depend on timing.
    TTrackList::SetTrackInfoReader([&](const QString& fn, TPlaylistEntry& e) {
        while (!release)
            std::this_thread::yield();
        e.filename = fn;
    });
    // The row names a folder and not a file. The folder holds one track, so the result of the
    // choice is known beforehand.
    const QString src = Path("tl") + "/*0";
    Host.AddRow(src);
    Host.Selected = 0;
    Frame->UpdateFileInfo(true, -1);
    EXPECT_EQ(Frame->lbTagFileName->text(), "...");
    EXPECT_EQ(Frame->Core().TrackIdx(), 0);
    EXPECT_TRUE(Frame->title->text().isEmpty());
    release = true;
    // EXPECT and not ASSERT, so the shared settings below are put back even when this fails.
    EXPECT_TRUE(MainThreadWaitFor([&] { return Frame->title->text() == "Chosen"; }, RealTimeMs(10000)));
    EXPECT_EQ(Frame->Core().View().FileName, f);
    // The reader refers to the local release flag, so the threads using it must have ended before
    // the reader is removed and this function returns.
    TTrackList::WaitForSelectThreads();
    TTrackList::SetTrackInfoReader({});
    TTrackList::SetRepeatRules(std::nullopt);
    TTrackListBase::ClearStore();
}
