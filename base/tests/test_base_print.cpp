// Printing the library: the page made from the shipped template for the
// shown rows, printed to PDF through QPrinter and read back by pdftotext.
#include "base/frm_basemain.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QLineEdit>

using namespace kx;
using basetest::Entry;

namespace {

// Keeps each message and answers Cancel, so a box raised while printing ends up in Messages, where
// the test reports it, and no real dialog waits for a user.
struct TNoDialogs : IBaseDialogs {
    QStringList Messages;
    TBaseAnswer Message(const QString& text, const QString&, TBaseAsk) override {
        Messages << text;
        return TBaseAnswer::Cancel;
    }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

TEST(BasePrintX11, ShownRowsPrintedInOrderAsText) {
    basetest::SettingsOnce();
    KX_NEED_TOOL("pdftotext");
    // QFile::copy does not overwrite, so a template left by an earlier run has to be removed first
    // or the copy fails.
    QDir().mkpath(DataFolder() + "Templates");
    QFile::remove(DataFolder() + "Templates/PrintMusicLibrary.htm");
    ASSERT_TRUE(QFile::copy(KX_SOURCE_DIR "/data/Templates/PrintMusicLibrary.htm",
                            DataFolder() + "Templates/PrintMusicLibrary.htm"));
    QTemporaryDir dir;
    // The two entries without an ampersand stand around and between the others, so the numbers 1
    // and 2 expected below count shown rows, not positions in the library.
    TPlaylistEntryArr lib{Entry("Hidden", "Not shown"), Entry("Rock & Roll", "<script>alert('x')</script>"),
                          Entry("Ampersand & Co", "Zebra"), Entry("Rock", "Third")};
    TTrackBase::SaveBase(dir.filePath("lib.xml"), lib);
    TBaseIni ini;
    auto d = std::make_unique<TNoDialogs>();
    // The pointer is taken before the move, because d is empty afterwards.
    TNoDialogs* dialogs = d.get();
    TMainFrm form(ini, ParseBaseCommandLine({"Base"}), std::move(d));
    form.show();
    form.LoadLibraryFile(dir.filePath("lib.xml"));
    form.SearchBox(0)->setText("&");
    form.ApplyFilter();
    ASSERT_EQ(form.Library().RowCount(), 2);
    QString shownUrl;
    // Takes the URL instead of opening the page; true tells PrintClick that it was shown.
    form.ShowPrintPage = [&](const QString& url, QString*) {
        shownUrl = url;
        return true;
    };
    form.PrintClick();
    ASSERT_TRUE(dialogs->Messages.isEmpty()) << dialogs->Messages.join('\n').toStdString();
    EXPECT_EQ(shownUrl, "file://" + form.PrintPageFile());
    const QByteArray page = test::ReadAll(form.PrintPageFile());
    // The page begins with the UTF-8 byte order mark.
    ASSERT_TRUE(page.startsWith("\xEF\xBB\xBF"));
    // The title's tag must be escaped in the page, yet come out as plain characters in the PDF
    // text below.
    EXPECT_FALSE(page.contains("<script>"));

    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(page));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath("library.pdf");
    printer.setOutputFileName(pdf);
    doc.print(&printer);
    const auto r = test::RunTool("pdftotext", {"-layout", pdf, "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The -layout option pads columns with blanks; simplified() reduces them to one, so a whole
    // row can be searched as one string.
    const QString text = QString::fromUtf8(r.out).simplified();
    const qsizetype first = text.indexOf("1 Rock & Roll <script>alert('x')</script>");
    const qsizetype second = text.indexOf("2 Ampersand & Co Zebra");
    EXPECT_GE(first, 0) << text.toStdString();
    // This also fails when the second row is missing, since indexOf then gives -1.
    EXPECT_GT(second, first) << text.toStdString();
    EXPECT_FALSE(text.contains("Not shown"));
    EXPECT_FALSE(text.contains("Third"));
}

} // namespace
