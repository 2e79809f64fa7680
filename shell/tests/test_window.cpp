// The bare main window with the shell behind it: its parts by name, its
// pages, its screenshot.
#include "shell/tests/shell_fixture.h"

#include "shell/tests/bare_mainform.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>

using namespace kx;
using namespace kx::test;

TEST_F(ShellTest, BareWindowShowsThePlaylistsAndTheLog) {
    TBareMainForm form;
    MakeShellOn(form, true);
    form.SetShell(Shell.get());
    StartupLog("Starting up");
    Shell->FormCreate();
    form.resize(1024, 700);
    form.show();
    Shell->FormShow();
    H->Advance(300);
    for (const char* name : {"Panel24", "pnLoading", "pcPlaylist", "lvReport", "StatusBar1"})
        EXPECT_TRUE(form.findChild<QObject*>(name)) << name;
    EXPECT_FALSE(form.findChild<QWidget*>("pnLoading")->isVisible());
    EXPECT_TRUE(form.findChild<QWidget*>("Panel24")->isVisible());
    auto* pages = form.findChild<QTabWidget*>("pcPlaylist");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(1), "Playlist 2");
    Fill(form.PageList(0), {"/music/Artist One - First Song.mp3", "/music/Artist Two - Second Song.mp3",
                            "/music/Station ID.wav"});
    Shell->MainPlaylist()->UpdateNum();
    AddLogEntry("Sample line of the event log", lkPlayback);
    form.UpdateStatusDisplay();
    // The shell follows the page shown.
    pages->setCurrentIndex(1);
    EXPECT_EQ(Shell->LV(), form.PageList(1));
    pages->setCurrentIndex(0);
    const QImage shot = form.grab().toImage();
    const QString folder = QStringLiteral(KX_BUILD_DIR) + "/screenshots";
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(folder + "/Form1.png"));
    int distinct = 0;
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height() && distinct < 10; y += 7)
        for (int x = 0; x < shot.width() && distinct < 10; x += 7)
            distinct += shot.pixel(x, y) != first;
    EXPECT_GE(distinct, 10) << "blank screenshot";
    // A close from the window goes through the shell.
    form.close();
    EXPECT_EQ(Quits, 0); // the shell was given no OnQuit here: the window stays until it quits
    EXPECT_TRUE(Shell->Closing());
    Shell->OnQuit = nullptr;
    // The shell works on its window up to its end: it goes before the form does.
    form.SetShell(nullptr);
    Shell.reset();
}
