// Track notes: the note that follows the selected track on the virtual
// clock, the note file's name and format (read back by Python), load and
// save failures, and the window (frm_notes) with its screenshot.
#include "foundation/ov_datafolder.h"
#include "library/frm_notes.h"
#include "platform/system/kx_codepage.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_safefile.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>

#include <cerrno>
#include <optional>

namespace kx {
namespace {

using test::ReadAll;
using test::RunTool;
using test::WriteAll;

// The window as the logic sees it; closing saves, as the window does.
struct TFakeNotesView final : INotesView {
    // Must be set before CloseNotes is called. It can't be passed at construction, because the
    // logic itself is built with a reference to this view.
    TNotesLogic* Logic = nullptr;
    QString Memo;
    bool Visible = false;
    QStringList Errors;
    QString MemoText() const override { return Memo; }
    void SetMemoText(const QString& text) override { Memo = text; }
    void ShowNotes() override { Visible = true; }
    void CloseNotes() override {
        // Saving comes before hiding, so a close step in the tests also shows what the last save
        // wrote.
        Logic->SaveNote();
        Visible = false;
    }
    // Caption and text are joined into one string, so a test can check both with a single
    // startsWith, as in "Error: Error saving notes: ".
    void ShowError(const QString& text, const QString& caption) override { Errors << caption + ": " + text; }
};

// Gives each test its own folder tree and clock, with three tracks: A has the stored note "Hello",
// B exists without a note, and Missing is a path with no file behind it.
class Notes : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TVirtualClock Clock;
    // Optional, so that SetUp decides when the virtual clock takes over. It is declared after
    // Clock and therefore destroyed before it, so the scope never outlives the clock it refers to.
    std::optional<TScopedClock> Scoped;
    QString A, B, Missing;

    void SetUp() override {
        Scoped.emplace(Clock);
        // The folders are set before NotesFolder or GetCommentFileName is used, since both give
        // paths below the data folder.
        SetDataFolders(Dir.path() + "/prog/", Dir.path() + "/data/");
        QDir().mkpath(Dir.path() + "/music");
        A = Dir.path() + "/music/A song.mp3";
        B = Dir.path() + "/music/B.flac";
        Missing = Dir.path() + "/music/gone.mp3";
        // The tracks have to exist before their note names are asked for: GetCommentFileName
        // returns an empty name for a track that is not there, and the "Hello" note below would
        // have no place to go.
        WriteAll(A, "a");
        WriteAll(B, "b");
        QDir().mkpath(NotesFolder());
        WriteAll(GetCommentFileName(A), EncodeNotesText("Hello"));
    }
    // Clears the hook even when an assertion ends a test early; otherwise the simulated write
    // error would carry over into the next test.
    void TearDown() override { SetWriteFaultHook({}); }
    // The note of a track as stored; "<none>" when there is no file.
    QString Stored(const QString& track) {
        const QString f = GetCommentFileName(track);
        return QFile::exists(f) ? DecodeNotesText(ReadAll(f)) : QStringLiteral("<none>");
    }
    // SetTxFile does not switch at once but leaves the work to the event loop. This delivers the
    // waiting events, so a test can check the result on the next line.
    static void Posted() { QCoreApplication::sendPostedEvents(); }
};

TEST_F(Notes, FileNameOfATrack) {
    // The whole path goes into the name, with each slash turned into an underscore, so tracks of
    // the same name in different folders don't share a note. /music/a.mp3 becomes
    // _music_a.mp3.txt, which is why the next check expects a leading underscore.
    EXPECT_EQ(GetCommentFileName(A), NotesFolder() + QString(A).replace('/', '_') + ".txt");
    EXPECT_TRUE(GetCommentFileName(A).startsWith(Dir.path() + "/data/Txt/_"));
    EXPECT_EQ(GetCommentFileName(Missing), QString());
    EXPECT_EQ(GetCommentFileName(""), QString());
    EXPECT_EQ(GetCommentFileName("http://radio.example/stream"), QString());
    EXPECT_EQ(GetCommentFileName(Dir.path() + "/music"), QString()); // a folder is no track

    // Long paths: the name is cut (never inside a character) so that it
    // and the atomic save's temporary name fit the file system's 255 bytes,
    // and ended with a hash of the whole path, so two tracks that differ
    // only at the end keep two notes.
    QString deep = Dir.path();
    // Each level adds at least 27 bytes in UTF-8, because the three umlauts take two bytes each.
    // Twelve levels come to 326 bytes, past the 255-byte limit even before the temporary folder
    // and the track name are added.
    for (int i = 0; i < 12; ++i)
        deep += QStringLiteral("/Ordner-äöü-%1-abcdefghij").arg(i);
    QDir().mkpath(deep);
    const QString one = deep + "/Track 1.mp3", two = deep + "/Track 2.mp3";
    WriteAll(one, "1");
    WriteAll(two, "2");
    const QString n1 = QFileInfo(GetCommentFileName(one)).fileName();
    const QString n2 = QFileInfo(GetCommentFileName(two)).fileName();
    EXPECT_LE(n1.toUtf8().size(), 245);
    // The lower bound makes sure that no more is cut than needed. It is a range and not one exact
    // length because a cut that must not split a multi-byte character can end a few bytes earlier.
    EXPECT_GE(n1.toUtf8().size(), 240);
    EXPECT_TRUE(n1.endsWith(".txt"));
    // U+FFFD is what decoding puts in place of a broken UTF-8 sequence, so finding it would mean
    // the cut went through a character.
    EXPECT_FALSE(n1.contains(QChar(0xFFFD)));
    EXPECT_NE(n1, n2);
    // The hash must depend on the path alone; if it changed between calls, a stored note could not
    // be found again.
    EXPECT_EQ(GetCommentFileName(one), GetCommentFileName(one));
    // The note is really kept under that name.
    EXPECT_NO_THROW(WriteFileAtomic(GetCommentFileName(one), EncodeNotesText("long")));
    EXPECT_EQ(Stored(one), "long");
}

// The note follows the selected track, step by step on the virtual clock.
TEST_F(Notes, FollowsTheTrack) {
    enum TOp { Select, Type, Wait, Close, Simple };
    struct TStep {
        TOp Op;
        QString Arg;
        // Used by Wait alone; the other steps take no time on the virtual clock.
        int64_t Ms;
        // After the step: the memo, the window shown, A's stored note.
        QString Memo;
        bool Visible;
        QString StoredA;
    };
    // In the 10 s case the clock stands at 6000 when H1 is typed, so nothing is written. Waiting
    // until 10001 does not save either; a save needs another edit, and H2 triggers it. H3 comes
    // 9000 ms later and is held back, H4 comes 10001 ms after the last save and is written. H5
    // follows at the same moment and reaches the file through Close.
    const struct {
        const char* Name;
        std::vector<TStep> Steps;
    } cases[] = {
        {"a track with a note shows it; one without hides after saving the first",
         {{Select, "A", 0, "Hello", true, "Hello"},
          {Type, "Hello there", 0, "Hello there", true, "Hello"},
          {Select, "B", 0, "", false, "Hello there"}}},
        {"deleting all text deletes the file when the window switches",
         {{Select, "A", 0, "Hello", true, "Hello"},
          {Type, "", 0, "", true, "Hello"},
          {Select, "B", 0, "", false, "<none>"}}},
        {"deleting all text deletes the file when the window closes",
         {{Select, "A", 0, "Hello", true, "Hello"},
          {Type, "", 0, "", true, "Hello"},
          {Close, "", 0, "", false, "<none>"}}},
        {"typing saves at most every 10 s, the rest on closing",
         {{Select, "A", 0, "Hello", true, "Hello"},
          {Wait, "", 6000, "Hello", true, "Hello"},
          {Type, "H1", 0, "H1", true, "Hello"},
          {Wait, "", 4001, "H1", true, "Hello"},
          {Type, "H2", 0, "H2", true, "H2"},
          {Wait, "", 9000, "H2", true, "H2"},
          {Type, "H3", 0, "H3", true, "H2"},
          {Wait, "", 1001, "H3", true, "H2"},
          {Type, "H4", 0, "H4", true, "H4"},
          {Type, "H5", 0, "H5", true, "H4"},
          {Close, "", 0, "H5", false, "H5"}}},
        {"in simple mode the note stays while the selection changes",
         {{Select, "A", 0, "Hello", true, "Hello"},
          {Simple, "", 0, "Hello", true, "Hello"},
          {Select, "B", 0, "Hello", true, "Hello"},
          {Type, "kept", 0, "kept", true, "Hello"},
          {Close, "", 0, "kept", false, "kept"}}},
        {"a missing track has no note: cleared, nothing saved",
         {{Select, "A", 0, "Hello", true, "Hello"},
          {Select, "X", 0, "", false, "Hello"},
          {Type, "typed", 0, "typed", false, "Hello"},
          {Close, "", 0, "typed", false, "Hello"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one folder, and some of them change or delete A's note, so both notes
        // are put back to their starting state here.
        WriteAll(GetCommentFileName(A), EncodeNotesText("Hello"));
        QFile::remove(GetCommentFileName(B));
        TFakeNotesView view;
        // A new logic object for each case also starts a new saving interval; the clock itself
        // runs on from one case to the next.
        TNotesLogic logic(view);
        view.Logic = &logic;
        int n = 0;
        for (const TStep& s : c.Steps) {
            SCOPED_TRACE(n++);
            switch (s.Op) {
            case Select:
                // Any name other than A or B stands for the missing track. Its note name is empty,
                // so this step hands SetTxFile an empty string.
                logic.SetTxFile(GetCommentFileName(s.Arg == "A" ? A : s.Arg == "B" ? B : Missing));
                Posted();
                break;
            case Type:
                // The fake has no edit control that reports changes, so the step sets the text and
                // then sends the notification itself.
                view.Memo = s.Arg;
                logic.MemoChanged();
                break;
            case Wait:
                Clock.Advance(s.Ms);
                break;
            case Close:
                view.CloseNotes();
                break;
            case Simple:
                logic.SimpleMode = true;
                break;
            }
            EXPECT_EQ(view.Memo, s.Memo);
            EXPECT_EQ(view.Visible, s.Visible);
            EXPECT_EQ(Stored(A), s.StoredA);
        }
        EXPECT_TRUE(view.Errors.isEmpty()) << view.Errors.join('\n').toStdString();
        // B is selected in several cases but never given text of its own, so a file here would
        // mean that an empty note or A's text was stored under B's name.
        EXPECT_EQ(Stored(B), "<none>");
    }
}

TEST_F(Notes, ABurstOfReportsSwitchesOnceToTheLast) {
    TFakeNotesView view;
    TNotesLogic logic(view);
    view.Logic = &logic;
    // Two requests arrive before any event is delivered. B has no note, so if the first one won,
    // the memo would be empty and not "Hello".
    logic.SetTxFile(GetCommentFileName(B));
    logic.SetTxFile(GetCommentFileName(A));
    EXPECT_EQ(logic.TxFile(), QString()); // not before the event loop
    Posted();
    EXPECT_EQ(logic.TxFile(), GetCommentFileName(A));
    EXPECT_EQ(view.Memo, "Hello");
}

TEST_F(Notes, FileFormatReadByPython) {
    KX_NEED_TOOL("python3");
    TFakeNotesView view;
    TNotesLogic logic(view);
    view.Logic = &logic;
    logic.SetTxFile(GetCommentFileName(B));
    Posted();
    // The last character lies outside the 16-bit range and takes two units in UTF-16, so the round
    // trip also covers surrogate pairs. The blank line checks that line ends in a row are kept.
    view.Memo = QStringLiteral("Line 1\nZeile äöü – €\n\nlast 𝄞");
    ASSERT_TRUE(logic.SaveNote());
    // Python reads the raw bytes, checks the mark and decodes the rest strictly, so the format is
    // tested without the program's own decoder. A failed assert or a decoding error gives a
    // non-zero exit code.
    const test::TToolResult r =
        RunTool("python3", {"-c",
                            "import sys; b = open(sys.argv[1], 'rb').read(); "
                            "assert b[:2] == b'\\xff\\xfe', b[:2]; "
                            "sys.stdout.buffer.write(b[2:].decode('utf-16-le').encode('utf-8'))",
                            GetCommentFileName(B)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // In the file each line feed becomes \r\n, and one more \r\n closes the last line, although
    // the memo text does not end with one.
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("Line 1\r\nZeile äöü – €\r\n\r\nlast 𝄞\r\n"));
}

TEST_F(Notes, NotesWrittenElsewhereLoad) {
    // The samples without a mark depend on this code page, where byte E9 is é and 80 is €.
    ASSERT_TRUE(sys::SetAnsiCodePage("windows-1252"));
    // The UTF-16 samples give their length because every second byte of the plain letters is zero.
    // In the UTF-8 sample the literal is split after the mark, since the C of "Caf" would
    // otherwise be read as another hex digit of \xBF.
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"UTF-16 LE with a mark",
         QByteArray("\xFF\xFE", 2) + QByteArray("C\0a\0f\0\xE9\0\r\0\n\0\xAC\x20", 14)},
        {"UTF-16 BE with a mark",
         QByteArray("\xFE\xFF", 2) + QByteArray("\0C\0a\0f\0\xE9\0\r\0\n\x20\xAC", 14)},
        {"UTF-8 with a mark", QByteArray("\xEF\xBB\xBF"
                                         "Caf\xC3\xA9\r\n\xE2\x82\xAC\r\n")},
        {"code page, no mark", QByteArray("Caf\xE9\r\n\x80")},
        {"code page, bare line feeds", QByteArray("Caf\xE9\n\x80\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(GetCommentFileName(B), c.Bytes);
        TFakeNotesView view;
        TNotesLogic logic(view);
        view.Logic = &logic;
        logic.SetTxFile(GetCommentFileName(B));
        Posted();
        // One text is expected for all the samples: \r\n and bare line feeds both become \n, and a
        // line end after the last line is dropped.
        EXPECT_EQ(view.Memo, QStringLiteral("Café\n€"));
        EXPECT_TRUE(view.Visible);
    }
}

// A note that cannot be read or written is never lost or written over
// another track's note.
TEST_F(Notes, LoadAndSaveFailuresKeepTheNote) {
    TFakeNotesView view;
    TNotesLogic logic(view);
    view.Logic = &logic;
    logic.SetTxFile(GetCommentFileName(A));
    Posted();
    // The memo is changed without calling MemoChanged, so the edit is still unsaved when the
    // switch to B begins.
    view.Memo = "edited A";

    // B's note is unreadable (a folder stands in its place): the memo stays
    // bound to A's file.
    QDir().mkpath(GetCommentFileName(B));
    logic.SetTxFile(GetCommentFileName(B));
    Posted();
    ASSERT_EQ(view.Errors.size(), 1);
    EXPECT_TRUE(view.Errors[0].startsWith("Error: Error loading notes file: "))
        << view.Errors[0].toStdString();
    EXPECT_EQ(logic.TxFile(), GetCommentFileName(A));
    EXPECT_EQ(view.Memo, "edited A");
    // The old note is saved before the new one is loaded, so the edit is on disk although the
    // switch itself failed.
    EXPECT_EQ(Stored(A), "edited A");
    // With the folder gone, B is again a track without a note, and the switches below can fail on
    // the write alone.
    QDir(GetCommentFileName(B)).removeRecursively();

    // The disk refuses the write: the error is shown and the window stays
    // on its note, so the edit is still there to save later.
    view.Memo = "edited again";
    // The hook returns the error code the write is to fail with, here that of a full disk. It
    // stays in force until it is cleared.
    SetWriteFaultHook([](const QString&) { return ENOSPC; });
    logic.SetTxFile(GetCommentFileName(B));
    Posted();
    ASSERT_EQ(view.Errors.size(), 2);
    EXPECT_TRUE(view.Errors[1].startsWith("Error: Error saving notes: ")) << view.Errors[1].toStdString();
    EXPECT_EQ(view.Memo, "edited again");
    EXPECT_EQ(Stored(A), "edited A");
    SetWriteFaultHook({});
    // The same request works once writing is possible again: the edit that stayed in the memo goes
    // to A's file first, then the logic moves to B.
    logic.SetTxFile(GetCommentFileName(B));
    Posted();
    EXPECT_EQ(Stored(A), "edited again");
    EXPECT_EQ(logic.TxFile(), GetCommentFileName(B));
}

// ---------------------------------------------------------------- the window

TEST_F(Notes, WindowPlacesItselfClosesOnEscAndKeepsItsFont) {
    TNotesPorts ports;
    ports.PlaylistArea = [] { return QRect(100, 50, 500, 400); };
    QFont picked;
    ports.ChooseFont = [](QWidget*, QFont& f) {
        // The port changes the font in place, and returning true tells the window that a font was
        // chosen.
        f.setPointSize(17);
        return true;
    };
    // These ports hold references to picked and simple, which are declared before the window and
    // so outlive it.
    ports.FontChanged = [&](const QFont& f) { picked = f; };
    bool simple = false;
    ports.SimpleModeChanged = [&](bool s) { simple = s; };
    TNotesFrm w(nullptr, ports);
    EXPECT_EQ(w.objectName(), "NotesFrm");
    EXPECT_EQ(w.windowTitle(), "Note");
    // The folder for the position file is made beforehand; closing the window writes the file into
    // it.
    QDir().mkpath(Dir.path() + "/data/Profile");
    w.SetPositionFile(Dir.path() + "/data/Profile/Default.notespos");
    w.SetTxFile(GetCommentFileName(A));
    Posted();
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.Memo1->toPlainText(), "Hello");
    // The window sits with its right edge on that of the playlist area, 100 + 500 = 600, and with
    // its top at 50. The sum is written out because QRect::right() would give 599.
    EXPECT_EQ(w.pos(), QPoint(600 - w.width(), 50));

    w.Memo1->setPlainText("typed in the window");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc takes the same path as closing the window: the note is saved, the window is hidden and
    // its position is stored.
    QApplication::sendEvent(&w, &esc);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Stored(A), "typed in the window");
    EXPECT_TRUE(QFile::exists(Dir.path() + "/data/Profile/Default.notespos"));

    // The menu action asks the ChooseFont port, then applies the result to the memo and reports it
    // through FontChanged, so both places must show size 17.
    w.N1->trigger();
    EXPECT_EQ(w.Memo1->font().pointSize(), 17);
    EXPECT_EQ(picked.pointSize(), 17);
    w.N3->trigger();
    EXPECT_TRUE(simple);
    EXPECT_TRUE(w.SimpleMode());
    w.SetTxFile(GetCommentFileName(B));
    Posted();
    // In simple mode a new selection is ignored, so the window stays bound to A's file even though
    // the event was delivered.
    EXPECT_EQ(w.Logic().TxFile(), GetCommentFileName(A));
}

TEST_F(Notes, ScreenshotOfFrmNotes) {
    // Built without ports or a position file, and the text is set directly, so the picture does
    // not depend on a track or a stored note.
    TNotesFrm w;
    w.resize(320, 220);
    w.SetMemoText(QStringLiteral("Intro: 12 s over the piano.\nBack-announce: request from Anna in Leipzig.\n"
                                 "Mention the concert on Saturday."));
    w.show();
    // The picture is just saved; nothing here compares it with an earlier one.
    test::SaveScreenshot(w.grab().toImage(), QStringLiteral("NotesFrm"));
}

} // namespace
} // namespace kx
