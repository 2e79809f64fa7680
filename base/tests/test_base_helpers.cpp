// Helpers of the music library program: centring, the short dates, gender
// names, the restriction test, the progress window's cancel flag and moving
// files between file systems.
#include "base/base_helpers.h"
#include "base/frm_baseprogress.h"
#include "base_fixture.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_privatebus.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QPointer>

#include <QtCore/QLocale>
#include <QtCore/QStorageInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <utility>

using namespace kx;

namespace {

class BaseHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { basetest::SettingsOnce(); }
    QTemporaryDir Dir;
};

TEST_F(BaseHelpersTest, CenterFormTable) {
    // Work area: its own corner is not added; negative becomes 0.
    EXPECT_EQ(CenterFormPos({900, 300}, {}, {50, 20, 800, 600}), QPoint(0, 150));
    EXPECT_EQ(CenterFormPos({400, 300}, {}, {50, 20, 800, 600}), QPoint(200, 150));
    EXPECT_EQ(CenterFormPos({400, 900}, {}, {0, 0, 800, 600}), QPoint(200, 0));
    // A monitor adds its corner and may go negative.
    EXPECT_EQ(CenterFormPos({400, 300}, {1920, 0, 1280, 1024}, {}), QPoint(1920 + 440, 362));
    EXPECT_EQ(CenterFormPos({1401, 300}, {0, 0, 1280, 1024}, {}), QPoint(640 - 700, 362));
}

TEST_F(BaseHelpersTest, CenterOverClamps) {
    const QSize screen(1280, 1024);
    EXPECT_EQ(CenterOverPos({200, 100}, {100, 100, 600, 400}, screen), QPoint(300, 250));
    EXPECT_EQ(CenterOverPos({200, 100}, {-500, -500, 100, 100}, screen), QPoint(0, 0));
    EXPECT_EQ(CenterOverPos({200, 100}, {1200, 1000, 400, 400}, screen), QPoint(1080, 924));
    EXPECT_EQ(CenterOverPos({2000, 100}, {0, 0, 400, 400}, screen), QPoint(0, 150));
    CenterWindowOver(nullptr, nullptr); // no window: nothing
}

TEST_F(BaseHelpersTest, DayMonthAndGender) {
    const QString march = QLocale().monthName(3, QLocale::ShortFormat);
    EXPECT_EQ(FormatDayMonth("2024-03-05"), march + " 05");
    EXPECT_EQ(FormatDayMonth("2024-03-05 10:11:12"), march + " 05");
    for (const char* bad : {"", "2024-13-05", "05.03.2024", "2024-03-05x", "nonsense!!"})
        EXPECT_EQ(FormatDayMonth(bad), "") << bad;
    const char* names[] = {"", "Male", "Female", "Group", "Male Group", "Female Group", "Duet"};
    for (int g = 0; g <= 6; ++g)
        EXPECT_EQ(GetGenderName(g), names[g]);
    EXPECT_EQ(GetGenderName(7), "");
    EXPECT_EQ(GetGenderName(-1), "");
}

TEST_F(BaseHelpersTest, RestrictionTest) {
    const QString f = Dir.filePath("ptemp.dat");
    EXPECT_TRUE(IsModuleAllowed("pd3", f)); // no file
    ASSERT_TRUE(test::WriteAll(f, "pd1\r\nPD3\r\n"));
    EXPECT_FALSE(IsModuleAllowed("pd3", f));
    ASSERT_TRUE(test::WriteAll(f, "pd1\npd30\n pd3\n"));
    EXPECT_TRUE(IsModuleAllowed("pd3", f));
}

TEST_F(BaseHelpersTest, MoveFilesBetweenFileSystemsKeepsTheBytes) {
    const QString shm = QStringLiteral("/dev/shm");
    KX_NEED(QStorageInfo(shm).fileSystemType() == "tmpfs" &&
                QStorageInfo(shm).device() != QStorageInfo(Dir.path()).device(),
            "a tmpfs at /dev/shm on another file system than the temporary folder");
    QTemporaryDir target(shm + "/kxbase-XXXXXX");
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += char(i * 7);
    const QString src = Dir.filePath("song.mp3");
    ASSERT_TRUE(test::WriteAll(src, bytes));
    EXPECT_EQ(MoveFilesShell({src}, target.path()), 0);
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_EQ(test::ReadAll(target.filePath("song.mp3")), bytes);
    // An existing target is refused and nothing is lost.
    ASSERT_TRUE(test::WriteAll(src, "new"));
    EXPECT_NE(MoveFilesShell({src}, target.path()), 0);
    EXPECT_EQ(test::ReadAll(src), "new");
    EXPECT_EQ(test::ReadAll(target.filePath("song.mp3")), bytes);
    // Back on the same file system, onto a new name.
    EXPECT_EQ(MoveFilesShell({target.filePath("song.mp3")}, Dir.filePath("back.mp3")), 0);
    EXPECT_EQ(test::ReadAll(Dir.filePath("back.mp3")), bytes);
    EXPECT_NE(MoveFilesShell({Dir.filePath("missing.mp3")}, target.path()), 0);
}

TEST_F(BaseHelpersTest, ProgressEscTwiceThenNewShowClears) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    ShowProgress("Working", &owner);
    TProgressFrm* w = BaseProgressWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(w->btnCancel->isEnabled());
    EXPECT_FALSE(ProgressCancelled());
    SetProgress(42.4, "item one");
    EXPECT_EQ(w->ProgressBar1->value(), 42);
    EXPECT_EQ(w->lbCurItem->text(), "item one");
    w->lbCurItem->show();
    w->ProgressBar1->show();
    test::SaveScreenshot(w->grab().toImage(), "base_frm_baseprogress");
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(ProgressCancelled());
    EXPECT_EQ(BaseProgressWindow(), w); // the window stays until its loop closes it
    QPointer<TProgressFrm> gone = w;
    HideProgress();
    EXPECT_TRUE(!gone || !gone->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(BaseProgressWindow(), nullptr);
    EXPECT_TRUE(ProgressCancelled());
    ShowProgress("Again", &owner);
    EXPECT_FALSE(ProgressCancelled());
    QTest::mouseClick(BaseProgressWindow()->btnCancel, Qt::LeftButton);
    EXPECT_TRUE(ProgressCancelled());
    HideProgress();
}

} // namespace

#include "base/frm_browsefolder.h"
#include "toolkit/KxShellTreeView.h"

namespace {

TEST_F(BaseHelpersTest, FolderBrowserAnswersInSelectionOrder) {
    EXPECT_TRUE(BrowseSelection({}).isEmpty());
    EXPECT_EQ(BrowseSelection({{"b", "/m/b"}, {"...", "/m/x"}, {"Desktop", ""}, {"a", "/m/a"}}),
              (QStringList{"/m/b", "/m/a"}));
    // The window on a real folder tree: nothing selected answers an empty list.
    QDir(Dir.path()).mkpath("music/rock");
    TBrowseForFolder dlg(Dir.filePath("music"));
    dlg.show();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !dlg.Tree->WalkPending() && !dlg.Tree->selectedItems().isEmpty(); },
                        int(test::RealTimeMs(10000))));
    EXPECT_EQ(dlg.Folders(), QStringList{Dir.filePath("music")});
    test::SaveScreenshot(dlg.grab().toImage(), "base_frm_browsefolder");
    QTreeWidgetItem* music = dlg.Tree->selectedItems().value(0);
    ASSERT_TRUE(music);
    dlg.Tree->clearSelection();
    EXPECT_TRUE(dlg.Folders().isEmpty());
    // The tree goes with the window's children, selection and all: it tells
    // the half taken down window of no change of selection.
    music->setSelected(true);
    int reported = 0;
    QObject::connect(dlg.Tree, &QTreeWidget::itemSelectionChanged, [&reported] { ++reported; });
    delete std::exchange(dlg.Tree, nullptr);
    EXPECT_EQ(reported, 0);
}

// The desktop's file manager on a private bus is asked to show the file
// itself (its folder opened with it selected), by its absolute address.
class BaseFileManager : public kx::test::TPrivateBusTest {};

TEST_F(BaseFileManager, OpenFolderAndSelectAsksTheFileManager) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Mix #1 & 50%.mp3");
    ASSERT_TRUE(kx::test::WriteAll(file, "x"));
    ServeFileManager();
    const QDBusConnection client = Connect("client");
    ASSERT_TRUE(client.isConnected());
    EXPECT_TRUE(OpenFolderAndSelect(file, client));
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_TRUE(OpenFolderAndSelect("Mix #1 & 50%.mp3", client)); // relative to the working folder
    QDir::setCurrent(saved);
    // A well-formed URI: the blanks, "#" and "%" percent-encoded.
    const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(uri.endsWith("/Mix%20%231%20&%2050%25.mp3")) << uri.toStdString();
    EXPECT_EQ(rec.Calls(), QStringList({"ShowItems " + uri, "ShowItems " + uri}));
    EXPECT_EQ(QUrl(uri).toLocalFile(), file);
}

} // namespace
