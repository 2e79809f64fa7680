// The library window driven as a user drives it: keys, mouse, menus, the
// search boxes and header, saving and the save prompt, styles and the
// settings and About windows. The user's answers come from a stand-in for
// the message boxes and file dialogs.
#include "base/base_columns.h"
#include "base/frm_baseabout.h"
#include "base/frm_basemain.h"
#include "base/frm_baseopt.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_styles.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

#include <deque>

using namespace kx;
using basetest::Entry;

namespace {

struct TFakeDialogs : IBaseDialogs {
    QStringList Messages;
    std::deque<TBaseAnswer> Answers;
    std::deque<QString> Files;
    TBaseAnswer Message(const QString& text, const QString&, TBaseAsk kind) override {
        Messages << text;
        if (kind == TBaseAsk::Error || kind == TBaseAsk::Info) return TBaseAnswer::Ok;
        if (Answers.empty()) return TBaseAnswer::Cancel;
        const TBaseAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    QString Next() {
        if (Files.empty()) return {};
        QString f = Files.front();
        Files.pop_front();
        return f;
    }
    QString OpenFile(const QString&, const QString&, const QString&) override { return Next(); }
    QString SaveFile(const QString&, const QString&, const QString&) override { return Next(); }
    bool Asked(const QString& start) const {
        for (const QString& m : Messages)
            if (m.startsWith(start)) return true;
        return false;
    }
};

class BaseWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        basetest::SettingsOnce();
        auto d = std::make_unique<TFakeDialogs>();
        Dlg = d.get();
        Ini.OpenLastBase = false;
        Form = std::make_unique<TMainFrm>(Ini, ParseBaseCommandLine({"Base"}), std::move(d));
        Form->resize(1000, 600);
    }
    void TearDown() override {
        Form.reset();
        ApplyVisualStyle(QStringLiteral("Windows"), nullptr);
    }
    QString WriteLibrary(const QString& name, int n) {
        TPlaylistEntryArr in;
        for (int i = 0; i < n; ++i)
            in.push_back(Entry(QStringLiteral("Artist %1").arg(i % 7), QStringLiteral("Title %1").arg(i),
                               i % 11 == 0 ? 0 : 60000 + i * 1000));
        const QString file = Dir.filePath(name);
        TTrackBase::SaveBase(file, in);
        return file;
    }
    void ShowWith(int n) {
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->LoadLibraryFile(WriteLibrary("lib.xml", n));
    }
    QAction* A(const char* name) { return Form->Action(QLatin1String(name)); }

    QTemporaryDir Dir;
    TBaseIni Ini;
    TFakeDialogs* Dlg = nullptr;
    std::unique_ptr<TMainFrm> Form;
};

TEST_F(BaseWindowTest, LibraryModifiedAfterEachCommand) {
    ShowWith(5);
    TBaseLibrary& lib = Form->Library();
    EXPECT_FALSE(lib.LibraryModified);
    Form->ColumnClick(1); // sorting
    EXPECT_FALSE(lib.LibraryModified);
    Form->ListView()->SelectOnly(0);
    Form->DeleteClick();
    EXPECT_TRUE(lib.LibraryModified);
    EXPECT_EQ(lib.Count(), 4);
    A("Save1")->trigger();
    EXPECT_FALSE(lib.LibraryModified);
    // The saved file holds the library as it is now.
    EXPECT_EQ(test::ReadAll(lib.BFName), TTrackBase::FormatBase(lib.Entries(false)));
    Dlg->Answers = {TBaseAnswer::No};
    A("ClearLibrary1")->trigger();
    EXPECT_FALSE(lib.LibraryModified);
    EXPECT_EQ(lib.Count(), 4);
    Dlg->Answers = {TBaseAnswer::Yes};
    A("ClearLibrary1")->trigger();
    EXPECT_TRUE(lib.LibraryModified);
    EXPECT_EQ(lib.Count(), 0);
    EXPECT_EQ(Form->FoundText(), "Found: 0");
    // CSV leaves name and flag alone; XML takes them.
    const QString before = lib.BFName;
    Dlg->Files = {Dir.filePath("x.csv")};
    A("SaveAs1")->trigger();
    EXPECT_TRUE(lib.LibraryModified);
    EXPECT_EQ(lib.BFName, before);
    Dlg->Files = {Dir.filePath("new.xml")};
    A("SaveAs1")->trigger();
    EXPECT_FALSE(lib.LibraryModified);
    EXPECT_EQ(lib.BFName, Dir.filePath("new.xml"));
    EXPECT_EQ(Ini.LastBaseName(), Dir.filePath("new.xml"));
}

TEST_F(BaseWindowTest, OpenAsksBeforeReplacingUnsavedChanges) {
    ShowWith(5);
    Form->ListView()->SelectOnly(2);
    Form->DeleteClick();
    const QString other = WriteLibrary("other.xml", 2);
    Dlg->Answers = {TBaseAnswer::Cancel};
    Dlg->Files = {other};
    QTest::keyClick(Form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(Dlg->Asked(QStringLiteral("База не сохранена")) || Dlg->Asked(QStringLiteral("The library")));
    EXPECT_EQ(Form->Library().Count(), 4);
    Dlg->Answers = {TBaseAnswer::No};
    QTest::keyClick(Form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Form->Library().Count(), 2);
    EXPECT_FALSE(Form->Library().LibraryModified);
    // Ctrl+N on a clean library asks nothing.
    Dlg->Messages.clear();
    QTest::keyClick(Form.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(Dlg->Messages.isEmpty());
    EXPECT_EQ(Form->Library().Count(), 0);
    EXPECT_EQ(Form->Library().BFName, "");
}

TEST_F(BaseWindowTest, FailedSaveKeepsTheChangesAndClosingStillAsks) {
    const QString ro = Dir.filePath("gone");
    QDir().mkpath(ro);
    TTrackBase::SaveBase(ro + "/lib.xml", {Entry("a", "b"), Entry("c", "d")});
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Form->LoadLibraryFile(ro + "/lib.xml");
    Form->ListView()->SelectOnly(0);
    QTest::keyClick(Form->ListView(), Qt::Key_Delete);
    ASSERT_TRUE(Form->Library().LibraryModified);
    // The library's folder is gone and a plain file stands in its place:
    // no user, root included, can write there.
    ASSERT_TRUE(QDir(ro).removeRecursively());
    ASSERT_TRUE(test::WriteAll(ro, "not a folder"));
    QTest::keyClick(Form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(Dlg->Asked("Error saving: "));
    EXPECT_TRUE(Form->Library().LibraryModified);
    Dlg->Messages.clear();
    Dlg->Answers = {TBaseAnswer::Cancel};
    EXPECT_FALSE(Form->close());
    EXPECT_EQ(Dlg->Messages.size(), 1);
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(BaseWindowTest, DeleteOnlyOutsideEditBoxes) {
    ShowWith(6);
    Form->ListView()->SelectOnly(1);
    Form->SearchBox(0)->setFocus();
    QTest::keyClick(Form->SearchBox(0), Qt::Key_Delete);
    EXPECT_EQ(Form->Library().Count(), 6);
    Form->ListView()->setFocus();
    QTest::keyClick(Form->ListView(), Qt::Key_Delete);
    EXPECT_EQ(Form->Library().Count(), 5);
}

TEST_F(BaseWindowTest, DeleteKeyKeepsFocusAndSelectionPosition) {
    ShowWith(6);
    TKxListView* list = Form->ListView();
    list->setFocus();
    list->SelectOnly(4);
    list->SetItemFocused(4);
    const QString gone = Form->Library().Row(4)->E.filename;
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(Form->Library().Count(), 5);
    EXPECT_NE(Form->Library().Row(4)->E.filename, gone);
    EXPECT_EQ(list->SelectedIndexes(), std::vector<int>{4});
    EXPECT_EQ(list->ItemFocused(), 4);
    EXPECT_TRUE(Form->Library().LibraryModified);
    // The last row: focus and selection move to the new last row.
    list->SelectOnly(4);
    list->SetItemFocused(4);
    A("aDelete")->trigger();
    EXPECT_EQ(list->SelectedIndexes(), std::vector<int>{3});
    EXPECT_EQ(list->ItemFocused(), 3);
}

TEST_F(BaseWindowTest, ListMenuItemsFollowTheSelection) {
    ShowWith(3);
    QTemporaryDir programs;
    Form->CuebenchFolder = programs.path() + '/';
    TKxListView* list = Form->ListView();
    QMenu* menu = Form->ListMenu();
    ASSERT_NE(menu, nullptr);
    for (const char* name : {"aExport", "TrackProps1", "CueBench1", "CopyToFolder1", "MoveToFolder1",
                             "OpenFileLocation1", "aDelete", "aDeleteWithFile", "aSelectAll"})
        EXPECT_TRUE(menu->actions().contains(A(name))) << name;
    struct Case {
        std::vector<int> rows;
        bool installed, props, cue;
    } cases[] = {{{}, true, false, false},
                 {{1}, true, true, true},
                 {{0, 2}, true, true, false},
                 {{1}, false, true, false}};
    for (const Case& c : cases) {
        QFile::remove(programs.filePath("Cuebench"));
        if (c.installed) {
            ASSERT_TRUE(test::WriteAll(programs.filePath("Cuebench"), "#!/bin/sh\n"));
            QFile::setPermissions(programs.filePath("Cuebench"), QFile::ReadOwner | QFile::ExeOwner);
        }
        list->ClearSelectionFast();
        for (int r : c.rows)
            list->SetSelected(r, true);
        emit menu->aboutToShow();
        EXPECT_EQ(A("TrackProps1")->isEnabled(), c.props) << c.rows.size();
        EXPECT_EQ(A("CueBench1")->isEnabled(), c.cue) << c.rows.size() << c.installed;
    }
    // The keys of the list menu and the Edit menu.
    EXPECT_EQ(A("TrackProps1")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_1));
    EXPECT_EQ(A("aTrackProps")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_3));
    EXPECT_EQ(A("aDeleteWithFile")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // Ctrl+Del asks first; No keeps the file and the entry.
    const QString file = Dir.filePath("real.mp3");
    ASSERT_TRUE(test::WriteAll(file, "x"));
    Form->Library().Row(0)->E.filename = file;
    list->SelectOnly(0);
    Dlg->Answers = {TBaseAnswer::No};
    A("aDeleteWithFile")->trigger();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(Form->Library().Count(), 3);
}

TEST_F(BaseWindowTest, DatabaseErrorAtStartIsShown) {
    Form->DatabaseError = [] { return QStringLiteral("file is not a database"); };
    ShowWith(1);
    EXPECT_TRUE(Dlg->Asked(QStringLiteral("Database error: file is not a database")));
}

TEST_F(BaseWindowTest, ListFontIsKeptOverARestart) {
    ShowWith(1);
    QFont big = Form->ListView()->font();
    big.setPixelSize(23);
    big.setBold(true);
    Form->ListView()->setFont(big);
    Form->close();
    EXPECT_EQ(Ini.ListFont->Height(), -23);
    Form = std::make_unique<TMainFrm>(Ini, ParseBaseCommandLine({"Base"}), std::make_unique<TFakeDialogs>());
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    EXPECT_EQ(Form->ListView()->font().pixelSize(), 23);
    EXPECT_TRUE(Form->ListView()->font().bold());
}

TEST_F(BaseWindowTest, SelectAllMiddleButtonAndSelectionTotal) {
    ShowWith(3); // durations 0 (row 0), 61 s, 62 s
    Form->ListView()->setFocus();
    QTest::keyClick(Form->ListView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Form->ListView()->GetSelCount(), 3);
    EXPECT_EQ(Form->SelectedText(), "Selected: 0:02:03+");
    EXPECT_EQ(Form->DurationText(), "Duration: 0:02:03+");
    // The middle button deselects a selected row …
    const QRect r1 = Form->ListView()->ItemRect(1);
    QTest::mouseClick(Form->ListView()->viewport(), Qt::MiddleButton, {}, r1.center());
    EXPECT_FALSE(Form->ListView()->Selected(1));
    EXPECT_EQ(Form->ListView()->GetSelCount(), 2);
    // … and makes an unselected one the only selection.
    QTest::mouseClick(Form->ListView()->viewport(), Qt::MiddleButton, {}, r1.center());
    EXPECT_EQ(Form->ListView()->SelectedIndexes(), std::vector<int>{1});
    EXPECT_EQ(Form->SelectedText(), "Selected: 0:01:01");
}

TEST_F(BaseWindowTest, TypingInASearchBoxFilters) {
    ShowWith(30);
    QLineEdit* title = Form->SearchBox(1);
    title->setFocus();
    QTest::keyClicks(title, "title 2");
    // "Title 2", "Title 20" … "Title 29"
    EXPECT_EQ(Form->Library().RowCount(), 11);
    EXPECT_EQ(Form->ListView()->Count(), 11);
    EXPECT_EQ(Form->FoundText(), "Found: 11");
    EXPECT_EQ(Form->TracksText(), "Tracks: 30");
    // Keys that change nothing do not run the filter.
    Form->Library().ResetFilter();
    QTest::keyClick(title, Qt::Key_Left);
    EXPECT_EQ(Form->Library().RowCount(), 30);
    // The reset button shows every row and "Found: 0".
    QTest::mouseClick(Form->ResetButton(), Qt::LeftButton);
    EXPECT_EQ(Form->FoundText(), "Found: 0");
    EXPECT_EQ(Form->ListView()->Count(), 30);
    EXPECT_TRUE(title->text().isEmpty());
    // QuickSearch off: typing filters nothing.
    Ini.QuickSearch = false;
    QTest::keyClicks(title, "title 2");
    EXPECT_EQ(Form->ListView()->Count(), 30);
}

TEST_F(BaseWindowTest, KeysDuringAPassAreIgnored) {
    ShowWith(3000);
    QLineEdit* artist = Form->SearchBox(0);
    artist->setText("artist 1");
    int nested = 0;
    // A key released while a pass runs: the pass lets events through and
    // the release arrives inside it.
    QTimer::singleShot(0, Form.get(), [&] {
        if (Form->InSearch()) {
            ++nested;
            QTest::keyClick(artist, Qt::Key_X);
        }
    });
    Form->ApplyFilter();
    EXPECT_FALSE(Form->InSearch());
    // Whether or not the pass let the timer in, the rows are those of "artist 1".
    for (const TBaseEntry* e : Form->Library().List())
        EXPECT_TRUE(e->E.artist.contains("Artist 1"));
    EXPECT_GT(Form->Library().RowCount(), 0);
    (void)nested;
}

TEST_F(BaseWindowTest, HeaderClicks) {
    ShowWith(12);
    Form->SearchBox(0)->setText("artist 3");
    Form->ApplyFilter();
    ASSERT_TRUE(Form->Library().FilterActive());
    QHeaderView* header = Form->ListView()->Header();
    const int x = header->sectionViewportPosition(1) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_FALSE(Form->Library().FilterActive());
    EXPECT_TRUE(Form->SearchBox(0)->text().isEmpty());
    EXPECT_EQ(Form->Library().SortColumn, 1);
    EXPECT_EQ(Form->Library().SortDirection, 1);
    EXPECT_EQ(Form->Library().List()[0]->E.title, "Title 0");
    EXPECT_EQ(Form->Library().List()[1]->E.title, "Title 1");
    EXPECT_EQ(Form->Library().List()[2]->E.title, "Title 10");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(Form->Library().SortDirection, -1);
    EXPECT_EQ(Form->Library().List()[0]->E.title, "Title 9");
}

TEST_F(BaseWindowTest, EveryStyleApplies) {
    ShowWith(20);
    const QStringList styles{"Windows", "Amethyst Kamri", "Carbon", "Charcoal Dark Slate", "Luna",
                             "Metropolis UI Blue", "Sapphire Kamri", "Turquoise Gray", "Windows10 SlateGray"};
    int i = 0;
    for (const QString& s : styles) {
        A(QByteArray("Style_" + QByteArray::number(i++)).constData())->trigger();
        EXPECT_EQ(ActiveVisualStyle(), s);
        EXPECT_EQ(Ini.Style(), s);
        EXPECT_EQ(Form->ListView()->CustomGridLines, s == "Windows");
    }
    EXPECT_TRUE(Dlg->Messages.isEmpty());
    Form->ApplyStyle("No Such Style");
    EXPECT_TRUE(Dlg->Asked("Unable to load style: "));
    EXPECT_EQ(Ini.Style(), "No Such Style");
}

// The main window's screenshot shows the commands of frm_basemain_entries
// and of frm_basemain_link (screenshot base_frm_basemain) in its menus and toolbar.
TEST_F(BaseWindowTest, ScreenshotsOfTheWindowAndItsDialogs) {
    ShowWith(1000);
    Form->ListView()->SelectRange(3, 5);
    Form->CalcTotalTime(1);
    QApplication::processEvents(); // the layout follows the new counter texts
    test::SaveScreenshot(Form->grab().toImage(), "base_frm_basemain");
    TOptFrm opt(Ini, Form->ListView(), Form.get());
    opt.show();
    test::SaveScreenshot(opt.grab().toImage(), "base_frm_baseopt");
    TFrmAbout about(Form.get());
    about.show();
    test::SaveScreenshot(about.grab().toImage(), "base_frm_baseabout");
}

TEST_F(BaseWindowTest, SettingsWindowStoresItsKeys) {
    ShowWith(3);
    TOptFrm opt(Ini, Form->ListView(), Form.get());
    opt.show();
    const bool before = Ini.OverwriteCopy();
    QTest::mouseClick(opt.cbOverwriteCopy, Qt::LeftButton);
    EXPECT_EQ(Ini.OverwriteCopy(), !before);
    QTest::mouseClick(opt.rbFn[2], Qt::LeftButton);
    EXPECT_EQ(Ini.FnPlaylistColType(), 2);
    opt.SetListColor(QColor(10, 20, 30));
    EXPECT_EQ(Form->ListView()->viewport()->palette().color(QPalette::Base), QColor(10, 20, 30));
    opt.seSpacing->setValue(12);
    EXPECT_EQ(Ini.ItemSpacing(), 0); // stored when the window closes
    QTest::mouseClick(opt.btnClose, Qt::LeftButton);
    EXPECT_EQ(Ini.ItemSpacing(), 12);
    Form->ApplyRowHeight();
    EXPECT_EQ(Form->ListView()->I_H, QFontMetrics(Form->ListView()->font()).height() + 12);
}

TEST_F(BaseWindowTest, PrintWithoutTemplate) {
    ShowWith(2);
    QFile::remove(DataFolder() + "Templates/PrintMusicLibrary.htm");
    A("Print1")->trigger();
    EXPECT_EQ(Dlg->Messages, QStringList{"Template file not found!"});
}

TEST_F(BaseWindowTest, SaveAsPlaylistWritesSelectionOrShownRows) {
    ShowWith(4);
    Form->ListView()->SelectRange(1, 2);
    Dlg->Files = {Dir.filePath("sel.m3u")};
    A("Saveasplaylist2")->trigger();
    const QByteArray m3u = test::ReadAll(Dir.filePath("sel.m3u"));
    EXPECT_TRUE(m3u.startsWith("\xEF\xBB\xBF#EXTM3U\r\n"));
    EXPECT_EQ(m3u.count("#EXTINF"), 2);
    Form->ListView()->ClearSelectionFast();
    Form->SearchBox(1)->setText("title 3");
    Form->ApplyFilter();
    Dlg->Files = {Dir.filePath("shown.xml")};
    A("Saveasplaylist2")->trigger();
    TPlaylistEntryArr back;
    QString error;
    TTrackBase::LoadBase(Dir.filePath("shown.xml"), back, error, true);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].title, "Title 3");
    EXPECT_FALSE(Form->Library().LibraryModified);
}

} // namespace

#include "mainwindow/ov_outside.h"

namespace {

// The command line the player builds for its "Music Library" command, and
// the ones a user types.
TEST(BaseCommandLine, PlayerAndUserStarts) {
    QStringList fromPlayer = BaseCommand(QStringLiteral("/opt/orvalis/"), 4242, QStringLiteral("/d/Profile/Evening.prf"));
    fromPlayer[0] = QStringLiteral("Base");
    const TBaseCommandLine p = ParseBaseCommandLine(fromPlayer);
    EXPECT_TRUE(p.FromPlayer);
    EXPECT_EQ(p.PlWnd, 4242);
    EXPECT_EQ(p.ProfileFile, "/d/Profile/Evening.prf");
    EXPECT_TRUE(p.HasLibrary);
    EXPECT_EQ(p.Library, ""); // the blank the player passes: an empty library
    EXPECT_FALSE(p.Hidden);

    const TBaseCommandLine alone = ParseBaseCommandLine({"Base"});
    EXPECT_EQ(alone.PlWnd, 0);
    EXPECT_FALSE(alone.HasLibrary);
    const TBaseCommandLine file = ParseBaseCommandLine({"Base", "/m/lib.xml"});
    EXPECT_TRUE(file.HasLibrary);
    EXPECT_EQ(file.Library, "/m/lib.xml");
    EXPECT_FALSE(file.FromPlayer);
    const TBaseCommandLine hidden = ParseBaseCommandLine({"Base", "hidden"});
    EXPECT_TRUE(hidden.Hidden);
    EXPECT_EQ(hidden.Library, "hidden");
    EXPECT_EQ(ParseBaseCommandLine({"Base", "fromplayer", "x12"}).PlWnd, 0); // not a number
}

} // namespace
