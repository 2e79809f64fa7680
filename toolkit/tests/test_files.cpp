/*
 * Runs the file, path, trash, process and warning-box helpers and compares what they return with
 * what is really on disk. Tests that touch files build a small tree in a temporary folder, call
 * the helper and then read the result back; Qt deletes the folder when the test ends. Symbolic
 * links, loops and FIFOs are planted on purpose, so that a helper which follows or opens the wrong
 * entry changes the result or hangs. The warning box blocks its caller, so timers have to operate
 * it from inside its own event loop.
 */
#include "toolkit/kx_files.h"

#include "platform/system/kx_process.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

using namespace kx;
using kx::test::ReadAll;
using kx::test::WriteAll;

namespace {
// One "pixel" per character makes widths easy to follow.
int Chars(const QString& s) {
    return int(s.size());
}

// Turns full paths into sorted paths below the base, so the expected lists depend neither on the
// temporary folder's name nor on the order in which the file system returns entries.
QStringList Relative(const QStringList& paths, const QString& base) {
    QStringList out;
    for (const QString& p : paths)
        out << QDir(base).relativeFilePath(p);
    out.sort();
    return out;
}
} // namespace

TEST(Files, ShortenPathSteps) {
    const QString win = "C:\\Music\\Rock\\Old\\track.mp3";
    const char* steps[] = {"C:\\Music\\Rock\\Old\\track.mp3",
                           "C:\\...\\Rock\\Old\\track.mp3",
                           "C:\\...\\Old\\track.mp3",
                           "C:\\...\\track.mp3",
                           "...\\track.mp3",
                           "track.mp3"};
    // Each step is requested with exactly its own length as the limit (27, 25, 20, 16, 13 and 9
    // characters). It just fits while the step before it is too long, so no step can be skipped.
    for (const char* want : steps)
        EXPECT_EQ(ShortenPath(win, Chars, int(strlen(want))), want);
    EXPECT_EQ(ShortenPath(win, Chars, 3), "track.mp3"); // the file name alone is too wide: it stays

    const QFontMetrics metrics{QFont()};
    EXPECT_EQ(ShortenPathToWidth(win, metrics, metrics.horizontalAdvance(win)), win); // fits: unchanged
    EXPECT_EQ(ShortenPathToWidth(win, metrics, 1), "track.mp3");

    // The same rule with a Unix root. The full path has 27 characters, so a limit of 26 already
    // drops the first folder.
    const QString unix = "/home/radio/Music/track.mp3";
    EXPECT_EQ(ShortenPath(unix, Chars, 100), unix);
    EXPECT_EQ(ShortenPath(unix, Chars, 26), "/.../radio/Music/track.mp3");
    EXPECT_EQ(ShortenPath(unix, Chars, 20), "/.../Music/track.mp3");
    EXPECT_EQ(ShortenPath(unix, Chars, 14), "/.../track.mp3");
    EXPECT_EQ(ShortenPath(unix, Chars, 13), ".../track.mp3");
    EXPECT_EQ(ShortenPath(unix, Chars, 1), "track.mp3");
}

TEST(Files, PathsAndNames) {
    // A folder counts as inside itself, with or without a trailing slash. Dot parts are resolved
    // first, so /music/../etc/passwd is outside. A plain prefix test would wrongly accept /music2,
    // and letter case matters.
    const struct {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {{"/music/a.mp3", "/music", true},
                 {"/music2/a.mp3", "/music", false},
                 {"/music", "/music/", true},
                 {"/music/../etc/passwd", "/music", false},
                 {"/music/sub/./x", "/music/sub", true},
                 {"/Music/a", "/music", false},
                 {"/anything", "/", true},
                 {"", "/music", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPathInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;

    // The nine characters that Windows forbids in file names are removed, not replaced.
    EXPECT_EQ(StripInvalidFileNameChars("a\\b/c:d*e?f\"g<h>i|j"), "abcdefghij");
    const QString music = GetShellFolderPath(CSIDL_MYMUSIC);
    EXPECT_TRUE(music.endsWith('/')) << music.toStdString();
    // An unknown folder number gives an empty string instead of an error.
    EXPECT_EQ(GetShellFolderPath(0x7777), "");
}

TEST(Files, ListingsSkipLoopsAndSpecialFiles) {
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/tree/sub/deeper"));
    ASSERT_TRUE(WriteAll(root + "/tree/a.prs", "1"));
    ASSERT_TRUE(WriteAll(root + "/tree/b.PRS", "22"));
    ASSERT_TRUE(WriteAll(root + "/tree/c.txt", "333"));
    ASSERT_TRUE(WriteAll(root + "/tree/sub/d.mp3", "4"));
    ASSERT_TRUE(WriteAll(root + "/tree/sub/deeper/e.mp3", "5"));
    ASSERT_TRUE(WriteAll(root + "/outside.mp3", "6"));
    // The target is relative to the folder holding the link, so loop leads back to tree. Following
    // it would never end.
    ASSERT_EQ(symlink("..", QFile::encodeName(root + "/tree/sub/loop").constData()), 0); // loop
    // This link leads above the starting folder. Following it would list outside.mp3 and the whole
    // tree a second time.
    ASSERT_EQ(symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + "/tree/up").constData()),
              0);
    // A link to an ordinary file is listed under its own name. The dangling link and the FIFO
    // below are left out of the listings, although their names end in .mp3 too.
    ASSERT_EQ(symlink("../outside.mp3", QFile::encodeName(root + "/tree/linked.mp3").constData()), 0);
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(root + "/tree/dangling.mp3").constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/tree/pipe.mp3").constData(), 0600), 0);

    QStringList byExt;
    // The extension is matched without regard to case, so b.PRS is found, and the names come back
    // without it.
    ListFilesByExt(root + "/tree", "prs", byExt);
    byExt.sort();
    EXPECT_EQ(byExt, QStringList({"a", "b"}));

    EXPECT_EQ(Relative(ListFilesSafe(root + "/tree", true), root + "/tree"),
              QStringList({"a.prs", "b.PRS", "c.txt", "linked.mp3", "sub/d.mp3", "sub/deeper/e.mp3"}));
    EXPECT_EQ(Relative(ListFilesSafe(root + "/tree", false), root + "/tree"),
              QStringList({"a.prs", "b.PRS", "c.txt", "linked.mp3"}));
    // The filter decides on files only. The name "sub" does not end in .mp3, yet the files below
    // it are still found.
    const TFileFilter mp3 = [](const QString&, const QString& name) { return name.endsWith(".mp3"); };
    EXPECT_EQ(Relative(ListFilesSafe(root + "/tree", true, mp3), root + "/tree"),
              QStringList({"linked.mp3", "sub/d.mp3", "sub/deeper/e.mp3"}));
    // A missing folder and a path that is a file both give an empty list.
    EXPECT_TRUE(ListFilesSafe(root + "/missing", true).isEmpty());
    EXPECT_TRUE(ListFilesSafe(root + "/tree/a.prs", true).isEmpty());

    // Sizes and times: the FIFO is not opened for reading (no hang).
    EXPECT_EQ(FileSizeOf(root + "/tree/c.txt"), 3);
    // A missing file and a FIFO both report size 0, so 0 does not prove that an empty file exists.
    EXPECT_EQ(FileSizeOf(root + "/tree/missing"), 0);
    EXPECT_EQ(FileSizeOf(root + "/tree/pipe.mp3"), 0);
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    QFile f(root + "/tree/c.txt");
    // Qt sets a file time only through an open file. It is closed again before the helpers read
    // the time back.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(FormatIsoDateTime(GetFileWriteTime(root + "/tree/c.txt")), "2024-05-06 07:08:09");
    EXPECT_EQ(FormatIsoDateTime(GetFileTimeStamp(root + "/tree/c.txt")), "2024-05-06 07:08:09");
    EXPECT_EQ(GetFileWriteTime(root + "/tree/missing"), 0);
    EXPECT_EQ(GetFileTimeStamp(root + "/tree/missing"), 0);
    // The time stamp also works for a folder.
    EXPECT_GT(GetFileTimeStamp(root + "/tree/sub"), 0);
}

TEST(Files, DeleteFolderTreeNeverFollowsLinksOut) {
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/keep"));
    ASSERT_TRUE(WriteAll(root + "/keep/precious.txt", "x"));
    ASSERT_TRUE(QDir().mkpath(root + "/doomed/sub"));
    ASSERT_TRUE(WriteAll(root + "/doomed/sub/f.txt", "y"));
    // The link inside the doomed tree points at a folder outside it. Deleting must remove the link
    // itself and leave precious.txt alone.
    ASSERT_EQ(symlink(QFile::encodeName(root + "/keep").constData(),
                      QFile::encodeName(root + "/doomed/sub/link").constData()),
              0);
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/doomed/fifo").constData(), 0600), 0);

    EXPECT_TRUE(DeleteFolderTree(root + "/doomed"));
    EXPECT_FALSE(QFileInfo::exists(root + "/doomed"));
    EXPECT_EQ(ReadAll(root + "/keep/precious.txt"), "x");
    // A folder that does not exist counts as deleted, so callers need not check first.
    EXPECT_TRUE(DeleteFolderTree(root + "/never-was"));
    // A link to a folder is not a folder to empty.
    ASSERT_EQ(symlink(QFile::encodeName(root + "/keep").constData(),
                      QFile::encodeName(root + "/alias").constData()),
              0);
    EXPECT_FALSE(DeleteFolderTree(root + "/alias"));
    EXPECT_EQ(ReadAll(root + "/keep/precious.txt"), "x");
}

TEST(Files, CopyFolderTree) {
    QTemporaryDir dir;
    const QString src = dir.filePath("src"), dst = dir.filePath("a/b/dst");
    ASSERT_TRUE(QDir().mkpath(src + "/sub"));
    ASSERT_TRUE(WriteAll(src + "/one.txt", "new one"));
    ASSERT_TRUE(WriteAll(src + "/sub/two.txt", "new two"));
    ASSERT_TRUE(WriteAll(dir.filePath("secret.txt"), "secret"));
    ASSERT_EQ(symlink("../secret.txt", QFile::encodeName(src + "/sub/link.txt").constData()), 0);
    // This link points back to its parent folder. It has to be copied as a link, since descending
    // into it would go round forever.
    ASSERT_EQ(symlink("..", QFile::encodeName(src + "/sub/loop").constData()), 0);

    ASSERT_TRUE(QDir().mkpath(dst + "/sub"));
    ASSERT_TRUE(WriteAll(dst + "/one.txt", "old one"));
    // The target is made read-only, so the overwriting copy further down has to deal with a file
    // it may not simply open for writing.
    ASSERT_EQ(chmod(QFile::encodeName(dst + "/one.txt").constData(), 0444), 0);

    // The third argument allows existing files to be replaced, the fourth turns failures into
    // exceptions. With replacing off, one.txt keeps its old text while the missing entries are
    // still added, and the result is true.
    EXPECT_TRUE(CopyFolderTree(src, dst, false, true));
    EXPECT_EQ(ReadAll(dst + "/one.txt"), "old one"); // left alone
    EXPECT_EQ(ReadAll(dst + "/sub/two.txt"), "new two");
    // readlink does not write a terminating zero. The zeroed buffer and the size reduced by one
    // make sure the text ends.
    char target[256] = {};
    ASSERT_GT(readlink(QFile::encodeName(dst + "/sub/link.txt").constData(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../secret.txt"); // a link, not a copy of what it points to
    EXPECT_TRUE(QFileInfo(dst + "/sub/loop").isSymLink());

    EXPECT_TRUE(CopyFolderTree(src, dst, true, true));
    EXPECT_EQ(ReadAll(dst + "/one.txt"), "new one"); // read-only target replaced
    // Replacing a file must leave no entry behind whose name ends in a tilde, hidden ones
    // included.
    EXPECT_TRUE(QDir(dst).entryList(QStringList{"*~"}, QDir::Files | QDir::Hidden).isEmpty());

    // A missing source returns false even though exceptions are switched on.
    EXPECT_FALSE(CopyFolderTree(dir.filePath("missing"), dst, true, true));
    // A target below a file cannot be created: the error names both paths.
    try {
        // secret.txt is a regular file, so no folder can be made below it. With the last argument
        // false, as in the final call of this test, the same failure only returns false.
        CopyFolderTree(src, dir.filePath("secret.txt/x"), true, true);
        ADD_FAILURE() << "no error raised";
    } catch (const EKxFileError& e) {
        EXPECT_NE(QString::fromStdString(e.what()).indexOf("Cannot copy \"" + src + "\" to"), -1) << e.what();
        EXPECT_TRUE(QString::fromStdString(e.what()).startsWith("Code "));
    }
    EXPECT_FALSE(CopyFolderTree(src, dir.filePath("secret.txt/x"), true, false));
}

TEST(Files, RecycleFileMovesIntoTheTrash) {
    QTemporaryDir dir;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    // The trash lives below XDG_DATA_HOME, so pointing it at the temporary folder keeps the test
    // out of the user's own trash. The old value is put back at the end.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data")));
    ASSERT_TRUE(WriteAll(dir.filePath("gone.mp3"), "x"));
    // Zero means success. The file itself goes to files, and a matching .trashinfo entry is
    // written beside it in info.
    EXPECT_EQ(RecycleFile(dir.filePath("gone.mp3")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone.mp3")));
    EXPECT_EQ(ReadAll(dir.filePath("data/Trash/files/gone.mp3")), "x");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("data/Trash/info/gone.mp3.trashinfo")));
    EXPECT_NE(RecycleFile(dir.filePath("never.mp3")), 0);
    qputenv("XDG_DATA_HOME", oldHome);
}

TEST(Files, TrimTextFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    // 1 MB: limit 0.5 x 1.15 MiB characters, keep the last 0.5 MiB.
    QByteArray text;
    // The loop ends by size, not by count. 700000 characters lie above the limit of about 602900,
    // so the file has to be trimmed.
    for (int i = 0; text.size() < 700000; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(WriteAll(path, "\xEF\xBB\xBF" + text));
    TrimTextFile(path, 1);
    const QByteArray out = ReadAll(path);
    // The trimmed file is rewritten as UTF-16 with the byte order mark FF FE, although the input
    // was UTF-8. That makes 2 bytes for the mark and 2 for each of the 524288 characters kept.
    ASSERT_TRUE(out.startsWith("\xFF\xFE"));
    EXPECT_EQ(out.size(), 2 + 2 * 524288);
    QString back =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData() + 2), (out.size() - 2) / 2);
    // The text is plain ASCII, so bytes and characters count the same here. The cut is made by
    // length alone and may fall in the middle of a line.
    EXPECT_EQ(back, QString::fromLatin1(text.right(524288)));

    const QByteArray small = "\xEF\xBB\xBFshort\r\n";
    ASSERT_TRUE(WriteAll(path, small));
    TrimTextFile(path, 1);
    EXPECT_EQ(ReadAll(path), small); // under the limit: untouched
    // Trimming a missing file does nothing and must not create it.
    TrimTextFile(dir.filePath("missing.txt"), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.txt")));
}

TEST(Files, RunCommandLineTakesAnArgumentList) {
    QTemporaryDir dir;
    const QString out = dir.filePath("args.txt");
    // A shell would split, expand or run each of these. They come back unchanged only if the
    // arguments reach the program as a list.
    const QStringList tricky = {"two words", "quote\"d", "$HOME", "semi;colon", "back`tick`"};
    std::unique_ptr<sys::TChildProcess> child;
    // The old text shows that a successful start clears the error.
    QString error = "stale";
    // The child writes the arguments after the output path to that file, one per line, so the test
    // can compare what really arrived.
    ASSERT_TRUE(RunCommandLine(
        QStringList{"python3", "-c", "import sys; open(sys.argv[1], 'w').write('\\n'.join(sys.argv[2:]))",
                    out} +
            tricky,
        &child, error));
    EXPECT_EQ(error, "");
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Wait(60000));
    EXPECT_EQ(child->ExitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(ReadAll(out)).split('\n'), tricky);

    error = "kept";
    EXPECT_FALSE(RunCommandLine({"   "}, nullptr, error));
    EXPECT_FALSE(RunCommandLine({}, nullptr, error));
    EXPECT_EQ(error, "kept"); // blank: nothing started, nothing changed

    EXPECT_FALSE(RunStoredCommandLine("  ", nullptr, error));
    EXPECT_EQ(error, "kept");
    // Backslashes before ordinary characters stay as they are, so Windows paths survive, and $HOME
    // is not expanded. Inside quotes a doubled quote stands for one, which turns the last word
    // into x".
    EXPECT_EQ(SplitCommandLine(R"(lame -b 128 "C:\my music\a b.wav" "$HOME" x""")"),
              QStringList({"lame", "-b", "128", "C:\\my music\\a b.wav", "$HOME", "x\""}));

    // A program that does not exist is reported when it is started. Code 2 is the system's "no
    // such file" error.
    EXPECT_FALSE(RunCommandLine({dir.filePath("no-such-program")}, &child, error));
    EXPECT_TRUE(error.startsWith("System Error.  Code: 2.\r\n")) << error.toStdString();
}

// A warning offering OK and Help closes by Escape and by its title bar's
// close (both answer OK); Help answers Help.
TEST(Files, AWarningWithHelpClosesByEscapeAndByItsCloseButton) {
    enum TWay { Escape, Close, Help };
    for (const TWay way : {Escape, Close, Help}) {
        SCOPED_TRACE(int(way));
        // WarningWithHelp does not return until the box is answered. The zero timer therefore
        // fires inside the box's own event loop, when it is the active modal widget.
        QTimer::singleShot(0, [way] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // The key event is sent straight to the box, so the test does not depend on which
            // window has the keyboard focus.
            if (way == Escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &key);
            } else if (way == Close)
                box->close();
            else
                box->button(QMessageBox::Help)->click();
        });
        // A box that stayed open is answered, so the failure shows instead of a hang.
        QTimer guard;
        // The guard is local to the loop body, so it is destroyed after each way and cannot fire
        // into the next box.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "the box stayed open";
                box->button(QMessageBox::Ok)->click();
            }
        });
        guard.start(5000);
        // Only Help returns true. Escape and the close button both count as OK and return false.
        EXPECT_EQ(WarningWithHelp(nullptr, "Caption", "Text"), way == Help);
    }
}
