// The pre-listen window in the player's window, its output (role 2) on a
// private PulseAudio server: the event log's double click on a file's row
// and the file explorer's "Prelisten" open it on that file, and the
// program's shutdown closes it.
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "mainwindow/fr_fileexplorer.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/form_fixture.h"
#include "playout/frm_prelisten.h"
#include "shell/ov_playershell.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/kx_listview.h"
#include "toolkit/tests/controls_testutil.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

using namespace kx;
using namespace kx::test;

namespace {

// A mouse event of the operator's at p of w.
void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint p) {
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void DoubleClick(QWidget* w, QPoint p) {
    Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, p);
    Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, p);
    Mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, p);
    Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, p);
}

class PrelistenWindowTest : public ShellTest {
public:
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<TPulseServer> Pulse;

    void BeforeSettings() override {
        TOutputDevice& pfl = (*SystemIni().OutputDevice)[2];
        pfl.Method = 0;
        pfl.DevType = odRegular;
        pfl.DeviceID = ":default"; // the server's sink
    }
    // The server first: the window's sound layer finds its sink.
    bool StartWindow() {
        Pulse = std::make_unique<TPulseServer>();
        if (!Pulse->Start()) return false;
        StartShownForm(*this, Form, nullptr, QSize(1100, 760));
        PrelistenDialogs().DeviceWarning = [this](const QString& t) { Warnings << t; };
        PrelistenDialogs().PlayError = [this](const QString& t) {
            Warnings << t;
            return false;
        };
        return true;
    }
    void TearDown() override {
        if (Form) StopShownForm(*this, Form);
        else ShellTest::TearDown();
        PrelistenDialogs() = {};
        Pulse.reset();
    }
    // The window shows f, playing.
    bool Prelistening(const QString& f) {
        TRearPlay* w = PrelistenWindow();
        return w && w->isVisible() && w->FN == f && w->E && w->E->EngineState() == esPlay;
    }

    QStringList Warnings;
};

} // namespace

TEST_F(PrelistenWindowTest, EventLogAndExplorerOpenItAndShutdownClosesIt) {
    KX_NEED(StartWindow(), "a private PulseAudio server");
    const QString played = Tone(440, 20), other = Tone(660, 20);

    // The event log's row of a played file: a double click pre-listens it.
    TKxListView* log = Form->lvReport;
    TVirtualItem row;
    row.SubItems[0] = "info";
    row.SubItems[1] = "Played";
    row.SubItems[2] = played;
    log->_insert(0, row);
    log->UpdateCount();
    log->SelectOnly(0);
    const QPoint at = log->ItemRect(0).center();
    DoubleClick(log->viewport(), at);
    ASSERT_TRUE(Prelistening(played)) << Warnings.join('\n').toStdString();
    EXPECT_FALSE(PrelistenWindow()->NavigationShown()) << "no list to step through";

    // A FILE tab's explorer: a press on the file, then its menu's "Prelisten".
    QWidget page;
    TPlaylistTab tab;
    tab.FileName = QFileInfo(other).path();
    TZoneBuildArgs args;
    args.Page = &page;
    args.Tab = &tab;
    std::unique_ptr<QWidget> built(ZoneFrameBuilder(tkFILE)(args));
    auto* explorer = dynamic_cast<TFileExplorerFr*>(built.get());
    ASSERT_NE(explorer, nullptr);
    page.resize(400, 500);
    page.show();
    explorer->resize(400, 500);
    TKxShellTreeView* tree = explorer->KxShellTreeView1;
    tree->InitTree(other);
    ASSERT_TRUE(SettleShellTree(tree));
    ASSERT_EQ(tree->SelectedPath(), other);
    QTreeWidgetItem* item = tree->currentItem();
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    Mouse(tree->viewport(), QEvent::MouseButtonPress, Qt::RightButton, tree->visualItemRect(item).center());
    Mouse(tree->viewport(), QEvent::MouseButtonRelease, Qt::RightButton, tree->visualItemRect(item).center());
    explorer->findChild<QAction*>("Prelisten1")->trigger();
    ASSERT_TRUE(Prelistening(other)) << Warnings.join('\n').toStdString();

    // The program's shutdown closes it.
    QPointer<TRearPlay> w = PrelistenWindow();
    Shell->CloseRequest(crExit);
    EXPECT_EQ(PrelistenWindow(), nullptr);
    EXPECT_FALSE(w);
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join('\n').toStdString();
}
