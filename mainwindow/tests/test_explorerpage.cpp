// The left panel's explorer page of the main window: its folder tree opens
// at the profile's folder and the profile keeps the one chosen; Ins, the
// menu and a double click put files and folders into the shown playlist;
// the search box under the tree; drops of tree nodes and cart buttons on a
// playlist.
#include "foundation/ov_profile.h"
#include "foundation/ov_users.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/form_fixture.h"
#include "mainwindow/tests/inert_services.h"
#include "playout/KxCartPanel.h"
#include "shell/tests/shell_fixture.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/kx_listview.h"
#include "toolkit/tests/controls_testutil.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

namespace kx::test {
namespace {

class ExplorerPageTest : public ShellTest {
public:
    std::unique_ptr<TForm1> Form;
    TInertWindowServices Svc;
    QString Music;

    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, &Svc, QSize(1100, 760));
        Music = Base + "/Music";
        for (const char* f : {"Live/track10.mp3", "Live/track2.mp3", "b.mp3", "a.mp3", "notes.txt"}) {
            QDir().mkpath(QFileInfo(Music + "/" + f).absolutePath());
            WriteAll(Music + "/" + f, "x");
        }
        ShellTreeExtFilter() = {"mp3"};
        // The after-start-up pass fills the tree from the profile: done
        // before a test opens it elsewhere.
        ASSERT_TRUE(MainThreadWaitFor(
            [this] {
                QCoreApplication::processEvents();
                H->Advance(50);
                return Form->AfterInitDone();
            },
            RealTimeMs(20000)));
        ASSERT_TRUE(SettleShellTree(Tree()));
    }
    void TearDown() override { StopShownForm(*this, Form); }

    TKxShellTreeView* Tree() { return Form->KxShellTreeView1; }
    TKxListView* Shown() { return static_cast<TKxListView*>(Form->PageList(Form->ActivePageIndex())); }
    QStringList Files() {
        QStringList out;
        for (int i = 0; i < Shown()->Count(); ++i)
            out << QFileInfo(std::as_const(Shown()->_items.Get(i)->SubItems)[5]).fileName();
        return out;
    }
    // Opens the tree at path and waits until it is there.
    void OpenAt(const QString& path) {
        Tree()->InitTree(path);
        ASSERT_TRUE(SettleShellTree(Tree()));
    }
    // Selects the nodes of these paths (all listed in the tree already).
    void Select(const QStringList& paths) {
        Tree()->clearSelection();
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
            if (auto* n = dynamic_cast<TShellTreeNode*>(*it); n && paths.contains(n->Item()->Path))
                n->setSelected(true);
        ASSERT_EQ(Tree()->SelectedPaths().size(), paths.size());
    }
    QAction* Item(const char* name) {
        return Form->pmExplorer->findChild<QAction*>(QString::fromLatin1(name));
    }
    void Key(QWidget* w, int key, bool release = false) {
        QKeyEvent e(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

// Page 0 of the left strip holds the tree with its menu; the search box
// under it shows with the View menu's switch.
TEST_F(ExplorerPageTest, ThePageHoldsTheTreeItsMenuAndTheSearchBox) {
    ASSERT_NE(Tree(), nullptr);
    EXPECT_EQ(Form->PageControl1->widget(0)->findChild<TKxShellTreeView*>(), Tree());
    QStringList captions;
    for (QAction* a : Form->pmExplorer->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, QStringList({"Add to playlist (Ins)", "Refresh", "-", "Prelisten"}));
    EXPECT_EQ(Item("Prelisten1")->shortcut(), QKeySequence(QStringLiteral("Alt+R")));

    QAction* bar = Form->findChild<QAction*>(QStringLiteral("Showsearchbar1"));
    ASSERT_NE(bar, nullptr);
    Form->FileExplorer1->trigger();
    bar->setChecked(false);
    EXPECT_FALSE(Form->Edit3->isVisible());
    bar->setChecked(true);
    EXPECT_TRUE(Form->Edit3->isVisible());
    EXPECT_TRUE(Profile().ExplorerSearchBar());

    // Typing finds a shown node; Enter the next one; a click empties the box.
    OpenAt(Music);
    Form->Edit3->setText("MP3");
    Key(Form->Edit3, Qt::Key_3, true);
    EXPECT_EQ(Tree()->SelectedPath(), Music + "/a.mp3");
    Key(Form->Edit3, Qt::Key_Return, true);
    EXPECT_EQ(Tree()->SelectedPath(), Music + "/b.mp3");
    Tree()->setFocus();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Form->Edit3, &press);
    EXPECT_TRUE(Form->Edit3->text().isEmpty());
}

// After start-up the tree opens at ExplorerPath; the profile takes the
// selected folder, or the folder of a selected file, and keeps what it had
// while nothing is selected.
TEST_F(ExplorerPageTest, TheProfileKeepsTheFolderOfTheTree) {
    Profile().ExplorerPath = Music + "/Live";
    Form->InitExplorerTree();
    ASSERT_TRUE(SettleShellTree(Tree()));
    EXPECT_EQ(Tree()->SelectedPath(), Music + "/Live");

    const struct {
        QString Selected;
        QString Stored;
    } cases[] = {{Music + "/Live", Music + "/Live"}, {Music + "/b.mp3", Music}, {QString(), Music}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Selected.toStdString());
        if (c.Selected.isEmpty())
            Tree()->clearSelection();
        else
            OpenAt(c.Selected);
        TProfileStd p;
        p.ExplorerPath = Music;
        Form->StoreWindowState(p);
        EXPECT_EQ(p.ExplorerPath(), c.Stored);
    }

    // A folder gone since: the tree from its root, nothing selected.
    Profile().ExplorerPath = Music + "/gone";
    Form->InitExplorerTree();
    ASSERT_TRUE(SettleShellTree(Tree()));
    EXPECT_TRUE(Tree()->SelectedPath().isEmpty());
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), "Desktop");
}

// Ins and "Add to playlist (Ins)" add the selected files and folders after
// the selected row in natural order, a folder with the files under it; a
// double click inserts one file; without the right to edit nothing changes.
TEST_F(ExplorerPageTest, InsTheMenuAndADoubleClickAddToTheShownPlaylist) {
    OpenAt(Music + "/Live");
    Fill(Shown(), {"/m/1.mp3", "/m/2.mp3"});
    Shown()->UpdateCount();
    Shown()->SelectOnly(0);
    Select({Music + "/b.mp3", Music + "/Live", Music + "/a.mp3"});
    Tree()->setFocus();
    Key(Tree(), Qt::Key_Insert);
    EXPECT_EQ(Files(), QStringList({"1.mp3", "a.mp3", "b.mp3", "track2.mp3", "track10.mp3", "2.mp3"}));

    Shown()->ClearSelectionFast();
    Select({Music + "/a.mp3"});
    Item("Addtoplaylist1")->trigger();
    EXPECT_EQ(Files().size(), 7);
    EXPECT_EQ(Files().last(), "a.mp3");

    Shown()->SelectOnly(0);
    Select({Music + "/b.mp3"});
    Tree()->setCurrentItem(Tree()->selectedItems().first());
    Form->KxShellTreeView1DblClick();
    ASSERT_EQ(Files().size(), 8);
    EXPECT_EQ(Files()[1], "b.mp3");

    ASSERT_TRUE(LoginGuest(0));
    Key(Tree(), Qt::Key_Insert);
    Form->KxShellTreeView1DblClick();
    EXPECT_EQ(Files().size(), 8);
}

// A drop on a playlist row inserts there: tree nodes (folders with their
// files) and a cart button's file or command.
TEST_F(ExplorerPageTest, DropsOfTreeNodesAndCartButtonsLandAtTheRow) {
    OpenAt(Music + "/Live");
    Fill(Shown(), {"/m/1.mp3", "/m/2.mp3"});
    Shown()->UpdateCount();
    const QPoint row1(20, Shown()->ItemRect(1).center().y());

    Select({Music + "/b.mp3", Music + "/Live"});
    // The drag carries the nodes for this program and their files' addresses for others.
    std::unique_ptr<QMimeData> mime(Tree()->model()->mimeData(Tree()->selectionModel()->selectedIndexes()));
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat(QString::fromLatin1(TKxShellTreeView::NodesMimeType)));
    EXPECT_EQ(mime->urls().size(), 2);
    EXPECT_TRUE(Form->lv_masterDragOver(Shown(), Tree()));
    Form->lv_masterDragDrop(Shown(), Tree(), row1);
    EXPECT_EQ(Files(), QStringList({"1.mp3", "b.mp3", "track2.mp3", "track10.mp3", "2.mp3"}));

    QWidget page;
    auto* cart = new TCartPanel(&page);
    cart->resize(300, 200);
    cart->CreateWnd();
    cart->SetColCount(2);
    cart->SetRowCount(1);
    cart->Item(0).SetFN(Music + "/a.mp3");
    cart->Item(1).SetFN(QStringLiteral("stop"));
    EXPECT_TRUE(Form->lv_masterDragOver(Shown(), cart->Cell(0)));
    Form->lv_masterDragDrop(Shown(), cart->Cell(0), row1);
    Form->lv_masterDragDrop(Shown(), cart->Cell(1), QPoint(20, Shown()->viewport()->height() - 2));
    EXPECT_EQ(Files(),
              QStringList({"1.mp3", "a.mp3", "b.mp3", "track2.mp3", "track10.mp3", "2.mp3", "stop.command"}));

    ASSERT_TRUE(LoginGuest(0));
    Form->lv_masterDragDrop(Shown(), Tree(), row1);
    EXPECT_EQ(Files().size(), 7);
}

} // namespace
} // namespace kx::test
