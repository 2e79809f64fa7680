// The print window as the operator uses it, on a real X server: a playlist
// filled into a template, shown in the web view and printed to a PDF file,
// which pdftotext reads back.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_schedule.h"
#include "mainwindow/ov_print.h"
#include "scheduler/ov_scheduleprint.h"
#include "toolkit/kx_datetime.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_xvfb.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/print/frm_print.h"
#include "toolkit/print/print_window.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <unistd.h>

namespace {

// Qt WebEngine wants shared GL contexts before the application object, and
// its sandbox cannot run as root.
const bool kWebEngineReady = [] {
    // The initialiser runs with the program's other statics, before main() is entered, which is
    // what puts these settings ahead of the application object. Moved into a fixture they would
    // come too late.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    return true;
}();

} // namespace

namespace kx::test {
namespace {

// Polls done() and handles queued events between the polls, up to 20 ms a pass, until it holds or
// the time allowed by RealTimeMs(ms) has run out. The closing call asks again, so a condition met
// in the last pass still counts; done() must therefore be free of side effects.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < RealTimeMs(ms))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Fill() leaves the page's address and the template's path in Url and Templ, and PrintToText()
// hands them to the window, so a test has to fill before it prints. The files written live in Dir,
// which goes away with the fixture.
class PrintX11 : public ::testing::Test {
public:
    QTemporaryDir Dir;
    QString Data;
    QString Url, Templ;
    QStringList Errors;

    void SetUp() override {
        KX_NEED_X11();
        KX_NEED(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext (poppler-utils)");
        Data = Dir.path() + "/";
        QDir().mkpath(Data + "Templates");
        // The part between the two markers is repeated for each row, while the heading and "End of
        // list" come out once even without rows. "len=" stands in that part alone, so the tests
        // use it to pick out the rows' lines.
        WriteAll(PrintTemplateFile(Data),
                 "<html><body><h3>Station playlist, %yyyy-%mm-%dd</h3>\n<table>\n<!--PLAYLISTITEMSTART-->\n"
                 "<tr><td>%index</td><td>%starttime</td><td>%title</td><td>len=%seconds</td></tr>\n"
                 "<!--PLAYLISTITEMEND-->\n</table><p>End of list</p></body></html>\n");
    }

    bool Fill(const std::vector<TPrintRow>& rows) {
        TPrintPlaylistPorts ports;
        // The ports keep what the print code reports: errors are collected, and the window request
        // just stores its two strings, so that a test can open a TPrintFrm of its own.
        ports.ShowError = [&](const QString& e) { Errors << e; };
        ports.ShowWindow = [&](const QString& url, const QString& t) {
            Url = url;
            Templ = t;
        };
        return PrintPlaylist(Data, rows, ports);
    }

    // Shows the page in the print window and prints it to a PDF; the text
    // pdftotext reads from it.
    QString PrintToText(TPrintFrm& frm, const QString& pdf) {
        frm.FN = Url;
        frm.TemplateFN = Templ;
        frm.show();
        EXPECT_TRUE(WaitFor([&] { return frm.PageLoaded(); }, 30000));
        EXPECT_TRUE(frm.PageLoadOk());
        // Has to be set before the click. It turns the printer into a PDF writer with a fixed file
        // name, so the test needs no printer and no one to answer a dialog.
        frm.SetupPrinter = [&](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        };
        frm.Button1->click();
        EXPECT_TRUE(WaitFor([&] { return !frm.Printing(); }, 30000));
        EXPECT_TRUE(frm.LastPrintOk());
        // -layout keeps the cells of a table row on one text line, which the tests' search by line
        // depends on; the final "-" sends the text to standard output, where r.out picks it up.
        const TToolResult r = RunTool("pdftotext", {"-layout", pdf, "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << " size " << QFileInfo(pdf).size();
        return QString::fromUtf8(r.out);
    }
};

TEST_F(PrintX11, PlaylistPrintedToPdfReadsBack) {
    std::vector<TPrintRow> rows;
    for (int i = 0; i < 12; ++i) {
        TPrintRow r;
        r.StartTime = QStringLiteral("12:%1:00").arg(i * 3, 2, 10, QLatin1Char('0'));
        // The fifth title looks like markup. It has to come out of the PDF letter by letter,
        // neither run as a script nor lost as a tag.
        r.Title =
            i == 4 ? QStringLiteral("<script>alert(1)</script> & Co") : QStringLiteral("Song %1").arg(i + 1);
        r.CheckedIntro = i != 7; // row 8's information was not read yet
        // Milliseconds here, whole seconds on the page: 184000 for i = 4 prints as len=184. Row 8
        // has 187000 but prints 0, because its CheckedIntro is false.
        r.Duration = 180000 + i * 1000;
        rows.push_back(r);
    }
    ASSERT_TRUE(Fill(rows));
    TPrintFrm frm;
    frm.resize(684, 512);
    const QString text = PrintToText(frm, Dir.path() + "/out.pdf");
    QStringList lines;
    // pdftotext fills the gaps between columns with runs of blanks; simplified() shrinks them to
    // one, so that lines compare exactly.
    for (const QString& l : text.split('\n'))
        if (l.contains("len=")) lines << l.simplified();
    ASSERT_EQ(lines.size(), 12) << text.toStdString();
    for (int i = 0; i < 12; ++i) {
        const QString title =
            i == 4 ? "<script>alert(1)</script> & Co" : QStringLiteral("Song %1").arg(i + 1);
        const QString len = i == 7 ? "0" : QString::number(180 + i);
        EXPECT_EQ(lines[i], QStringLiteral("%1 12:%2:00 %3 len=%4")
                                .arg(i + 1)
                                .arg(i * 3, 2, 10, QLatin1Char('0'))
                                .arg(title, len));
    }
    EXPECT_TRUE(text.contains("Station playlist"));
    EXPECT_TRUE(text.contains("End of list"));
    // The header's date macros carry the day of the print.
    EXPECT_TRUE(text.contains("Station playlist, " + QDate::currentDate().toString("yyyy-MM-dd")) ||
                text.contains("Station playlist, " + QDate::currentDate().addDays(-1).toString("yyyy-MM-dd")))
        << text.toStdString();

    SaveScreenshot(frm.grab().toImage(), frm.objectName());

    // Save replaces an existing file; Template... starts the editor on the template.
    const QString copy = Dir.path() + "/copy.html";
    WriteAll(copy, "old");
    frm.ChooseSaveFile = [&] { return copy; };
    frm.Button4->click();
    EXPECT_EQ(ReadAll(copy), ReadAll(PrintPageFile(Data)));
    QStringList editor;
    frm.EditorCommand = [](const QString& file) { return TextEditorCommand(file); };
    frm.StartEditor = [&](const QStringList& a) { editor = a; };
    qputenv("VISUAL", "true");
    frm.Button3->click();
    // The program in front depends on the machine, so just the last argument is compared. On an
    // empty list value(-1) yields an empty string, which fails the check without reading out of
    // range.
    EXPECT_EQ(editor.value(editor.size() - 1), PrintTemplateFile(Data));
    QStringList errors;
    frm.ShowError = [&](const QString& e) { errors << e; };
    // The parent folder does not exist, so the file cannot be created, and the failure has to
    // arrive at ShowError, once.
    frm.ChooseSaveFile = [&] { return Dir.path() + "/missing/folder/x.html"; };
    frm.Button4->click();
    EXPECT_EQ(errors, QStringList{"Unable to save file."});
}

// Save proposes the page's name in the user's documents folder, or the
// home folder without one; never the working folder of the program.
TEST(PrintSave, ProposesTheDocumentsFolderOrHome) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME"), savedDocs = qgetenv("XDG_DOCUMENTS_DIR");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_DOCUMENTS_DIR");
    const QString page = QUrl::fromLocalFile(home.filePath("data/Temp/Playlist.htm")).toString();
    EXPECT_EQ(PrintSaveStartPath(page), home.path() + "/Playlist.html"); // no documents folder yet
    ASSERT_TRUE(QDir(home.path()).mkpath("Documents"));
    EXPECT_EQ(PrintSaveStartPath(page), home.path() + "/Documents/Playlist.html");
    EXPECT_EQ(PrintSaveStartPath(QString()), home.path() + "/Documents/Print.html");
    qputenv("HOME", savedHome);
    // A variable that was unset or empty reads as an empty array and is left unset.
    if (!savedDocs.isEmpty()) qputenv("XDG_DOCUMENTS_DIR", savedDocs);
}

TEST_F(PrintX11, EmptyPlaylistGivesHeaderAndFooter) {
    ASSERT_TRUE(Fill({}));
    TPrintFrm frm;
    const QString text = PrintToText(frm, Dir.path() + "/empty.pdf");
    EXPECT_TRUE(text.contains("Station playlist"));
    EXPECT_TRUE(text.contains("End of list"));
    EXPECT_FALSE(text.contains("len="));
}

TEST_F(PrintX11, TemplateWithoutEndMarkerIsRefusedByName) {
    // The start marker has no partner, so the extent of a row is unknown: the fill fails, one
    // error names the missing marker, and no window is asked for, which leaves Url empty.
    WriteAll(PrintTemplateFile(Data), "<html><!--PLAYLISTITEMSTART-->%title</html>");
    EXPECT_FALSE(Fill({TPrintRow{}}));
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("<!--PLAYLISTITEMEND-->"));
    EXPECT_TRUE(Url.isEmpty());
}

TEST(PrintEditor, TextPlainHandlerFromItsDesktopEntry) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/applications");
    // A quoted path with a blank is one argument, %F becomes the file with its blank intact, and
    // the Exec of the second group must not replace that of [Desktop Entry].
    WriteAll(dir.path() + "/applications/ed.desktop", "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/my "
                                                      "editor\" --new %F\n[Desktop Action x]\nExec=no\n");
    EXPECT_EQ(TextEditorCommand("/t/a b.htm", {dir.path()}, "ed.desktop"),
              (QStringList{"/usr/bin/my editor", "--new", "/t/a b.htm"}));
    // There is no none.desktop in the folder, so the command comes from VISUAL.
    qputenv("VISUAL", "nano");
    EXPECT_EQ(TextEditorCommand("/t/x.htm", {dir.path()}, "none.desktop"), (QStringList{"nano", "/t/x.htm"}));
    qunsetenv("VISUAL");
}


// The schedule through the shipped template: every event's name, date,
// time, repeats and weekdays read back from the PDF in list order, the
// markup characters of a name as text.
TEST_F(PrintX11, SchedulePrintedToPdfReadsBack) {
    // QFile::copy refuses to overwrite, so a file already there is removed first.
    QFile::remove(ScheduleTemplateFile(Data));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KX_SOURCE_DIR) + "/data/Templates/PrintScheduler.htm",
                            ScheduleTemplateFile(Data)));
    std::vector<std::unique_ptr<TSchedule>> events;
    const QLocale us("en_US");
    for (int i = 0; i < 6; ++i) {
        auto e = std::make_unique<TSchedule>();
        e->TaskName = i == 2 ? QStringLiteral("<b>Rock & Roll</b> %date") : QStringLiteral("Event%1").arg(i + 1);
        e->FileName = QStringLiteral("/music/list%1.m3u8").arg(i + 1);
        e->UseDate = true;
        // Days plus a fraction of a day: i = 0 is 10 May at 6/24, 6:00 AM, and i = 5 is 15 May at
        // 11:00 AM. All stay before noon, so the expected text can have AM fixed.
        e->Time = EncodeDate(QDate(2026, 5, 10 + i)) + (6 + i) / 24.0;
        e->bRepeat = true;
        e->nRepeatPer = 10 + i;
        e->nRepeat = 2;
        e->UseDaysOfWeek = true;
        // The first flag is Sunday, so the ones at places 1, 3 and 5 print as "Mon Wed Fri", which
        // also marks the rows in the text below.
        e->Days = {'0', '1', '0', '1', '0', '1', '0'};
        events.push_back(std::move(e));
    }
    TPrintSchedulePorts ports;
    ports.ShowError = [&](const QString& e) { Errors << e; };
    ports.ShowWindow = [&](const QString& url, const QString& t) {
        Url = url;
        Templ = t;
    };
    ASSERT_TRUE(PrintSchedule(Data, events, us, ports));
    TPrintFrm frm;
    frm.resize(900, 600);
    const QString text = PrintToText(frm, Dir.path() + "/schedule.pdf");
    QStringList lines;
    for (const QString& l : text.split('\n'))
        if (l.contains("Mon Wed Fri")) lines << l.simplified();
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    for (int i = 0; i < 6; ++i) {
        const QString name = i == 2 ? QStringLiteral("<b>Rock & Roll</b> %date") : QStringLiteral("Event%1").arg(i + 1);
        // The name goes in first, yet its %date survives the later arg() calls, which replace
        // numbered markers such as %2.
        EXPECT_EQ(lines[i], QStringLiteral("%1 5/%2/26 %3:00:00 AM %4 x 2 Mon Wed Fri /music/list%5.m3u8")
                                .arg(name)
                                .arg(10 + i)
                                .arg(6 + i)
                                .arg(10 + i)
                                .arg(i + 1));
    }
}

} // namespace
} // namespace kx::test
