// Every item of the main window's menus answers on the window as the player
// composes it (with the dialogs `player` gives it): it opens a window,
// changes a state the test reads back, or shows a message; none does nothing.
#include "broadcast/broadcast_player.h"
#include "dialogs/ov_playersettings.h"
#include "foundation/ov_users.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/tests/composed_window.h"
#include "shell/ov_playerprogram.h"
#include "tests/support/kx_need.h"
#include "toolkit/KxButton.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"
#include "toolkit/zebStatusBar.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabWidget>

#include <map>
#include <set>

namespace kx::test {
namespace {

// What an item is to do when chosen.
enum class TAnswer {
    Window,  // a top-level window appears (or the desktop is asked to open one)
    State,   // a state of the window or the program changes
    Message, // a message box, or a line in the status bar saying why it cannot
};

class MenuAnswersTest : public ComposedWindowTest {
public:
    QStringList Opened; // what the desktop was asked to open

    void BeforeSettings() override {
        (*SystemIni().OutputDevice)[0].Method = -1;
        // English is the current language from the start; choosing the
        // other one, then English again, changes it each time.
        WriteAll(Program + "/Lang/En/name", "English\n");
        QDir().mkpath(Program + "/Lang/De");
        WriteAll(Program + "/Lang/De/name", "Deutsch\n");
        QDir().mkpath(DataFolder() + "Templates");
        QFile::copy(QStringLiteral(KX_SOURCE_DIR) + "/data/Templates/PrintPlaylist.htm",
                    DataFolder() + "Templates/PrintPlaylist.htm");
    }

    void StartPlayer() {
        InstallDialogs = [](TForm1& f) { InstallPlayerDialogs(f); };
        StartComposed(QuietStart(), {1100, 760});
        Shell->OnQuit = [this] { ++Quits; };
        // The desktop's programs (browser, file manager, print preview) are
        // not started here: the request to open them is the answer.
        TForm1::TMenus& m = Form->Menus();
        m.OpenWithDesktop = [this](const QString& p) {
            Opened << p;
            return true;
        };
        m.ShowInFileManager = [this](const QString& f) { Opened << f; };
        m.ShowPrintWindow = [this](const QString& url, const QString&) { Opened << url; };
    }

    void TearDown() override {
        ComposedWindowTest::TearDown();
        UAC().ReadUsers();
    }

    // What the test reads back of the window and the program.
    QString StateSnapshot() const {
        QStringList s;
        for (QAction* a : Form->findChildren<QAction*>())
            if (a->isCheckable()) s << a->objectName() + (a->isChecked() ? "+" : "-");
        for (QWidget* w : Form->findChildren<QWidget*>())
            if (!w->objectName().isEmpty()) s << w->objectName() + (w->isVisible() ? "v" : "h");
        s << QString::number(int(Form->windowState())) << QString::number(Form->PageControl1->currentIndex())
          << QString::number(Form->PageCount()) << QString::number(Quits) << SystemIni().LangDir()
          << QString::number(Profile().WorkZones());
        if (TStreamStack* st = Shell->MainStreamStack()) s << QString::number(int(st->EngineState()));
        if (TKxListModel* lvm = Shell->LVM()) s << QString::number(lvm->iMarked());
        return s.join(u',');
    }
    QString StatusText() const { return Form->StatusBar1->Panels()[0].Text(); }
};

// Every item reachable from the menu bar (and the add-tab menus), by name;
// hidden items are not offered and are left out.
void Collect(QMenu* m, std::map<QString, QAction*>& out) {
    for (QAction* a : m->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        if (a->menu())
            Collect(a->menu(), out);
        else
            out.emplace(a->objectName(), a);
    }
}

// The menu an item sits in, opened as the operator opens it.
void OpenMenuOf(QAction* a) {
    for (QObject* o : a->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o)) emit m->aboutToShow();
}

TEST_F(MenuAnswersTest, EveryMenuItemOpensAWindowChangesAStateOrSaysSomething) {
    KX_NEED_TOOL("sox");
    StartPlayer();
    TKxListModel* list = Form->PageList(0);
    ASSERT_NE(list, nullptr);
    Fill(list, {Tone(440, 30), Tone(550, 30), Tone(660, 30)});
    list->SelectOnly(0);
    H->Advance(200);

    std::map<QString, QAction*> items;
    for (QAction* a : Form->MainMenuXP1->actions())
        if (a->menu()) Collect(a->menu(), items);
    if (auto* corner = qobject_cast<QMenuBar*>(Form->MainMenuXP1->cornerWidget(Qt::TopRightCorner)))
        for (QAction* a : corner->actions())
            if (a->menu()) Collect(a->menu(), items);
    for (const char* add : {"pmAddPlaylist", "pmAddPlaylist2"})
        Collect(Form->findChild<QMenu*>(add), items);

    // In the order they run: each is chosen in the state the ones before it
    // left (play before pause, a radio item other than the checked one).
    const struct {
        const char* Name;
        TAnswer Answer;
    } table[] = {
        // Control
        {"aPlay", TAnswer::State},
        {"aPause", TAnswer::State},
        {"aNextTrack", TAnswer::State},
        {"aPrevTrack", TAnswer::State},
        {"aStop", TAnswer::State},
        {"Playbackqueue1", TAnswer::Window},
        {"Autointro1", TAnswer::Window},
        // View
        {"ShowLeftPanel", TAnswer::State},
        {"NPMin1", TAnswer::State},
        {"NPHide1", TAnswer::State},
        {"NPFull1", TAnswer::State},
        {"Fullscreen1", TAnswer::State},
        {"Statusbar2", TAnswer::State},
        {"mToolbar1", TAnswer::State},
        {"Showsearchbar1", TAnswer::State},
        {"Search1", TAnswer::State},
        {"Schedule1", TAnswer::State},
        {"FX1", TAnswer::State},
        {"FileExplorer1", TAnswer::State},
        {"Centerpanel1", TAnswer::State},
        {"TrackInformation1", TAnswer::State},
        // Microphone
        {"Sidechaincompressor1", TAnswer::State},
        {"DSP1", TAnswer::Window},
        {"Settings1", TAnswer::Window},
        // Level
        {"RMS1", TAnswer::State},
        {"Peak1", TAnswer::State},
        {"N3dB1", TAnswer::State},
        {"N0dB1", TAnswer::State},
        // File: the file choosers of the playlist files
        {"aOpen", TAnswer::Window},
        {"aSave", TAnswer::Window}, // the tab has no file yet: Save As asks for one
        {"aSaveAs", TAnswer::Window},
        {"Print1", TAnswer::Window},
        {"N33", TAnswer::Window},
        {"mAutoSavePrf", TAnswer::State},
        // Playlist: the add commands' choosers and the DTMF tone dialog
        {"N25", TAnswer::Window},
        {"Addfolder1", TAnswer::Window},
        {"N47", TAnswer::Window},
        {"N58", TAnswer::Window},
        {"Insertvoicetrack1", TAnswer::Window},
        {"AddDTMFGenerator1", TAnswer::Window},
        {"startgen", TAnswer::Message},
        {"Setcrafter1", TAnswer::Message},
        {"Recordvoicetrack1", TAnswer::Message},
        {"Cuebench1", TAnswer::Message},
        {"BlendLoom1", TAnswer::Message},
        {"BlendLoom31", TAnswer::Message},
        {"Opencontainingfolder1", TAnswer::Window},
        {"rackListRepeatProtection1", TAnswer::Window},
        {"Insertsilence1", TAnswer::Window},
        {"Addteaser1", TAnswer::Window},
        {"AddTexttoSpeech1", TAnswer::Window},
        {"AddTimeannouncement1", TAnswer::Window},
        {"N77", TAnswer::Window},
        {"AddURL1", TAnswer::Window},
        {"Addcommandbeta1", TAnswer::Window},
        {"Sweeperrepeatprotection1", TAnswer::Window},
        {"cbCenterList", TAnswer::State},
        // Tools
        {"MusicLibrary1", TAnswer::Message},
        {"Spotplanner1", TAnswer::Message},
        {"Logsight1", TAnswer::Message},
        {"Streamarchive1", TAnswer::Window},
        {"Songrequests1", TAnswer::Window},
        {"Crossfades2", TAnswer::Window},
        {"Broadcastingstatistics1", TAnswer::Window},
        {"N36", TAnswer::Window},
        {"N48", TAnswer::Window},
        {"Playlistcolumns1", TAnswer::Window},
        {"miWz2", TAnswer::State},
        {"miWz3", TAnswer::State},
        {"miWz1", TAnswer::State},
        {"DZone", TAnswer::Window},
        {"OpenSettingsfolder1", TAnswer::Window},
        {"OpenReportsfolder1", TAnswer::Window},
        {"Backupsettings1", TAnswer::Window},
        {"Restoresettingsfrombackup1", TAnswer::Window},
        {"ResettoDefault1", TAnswer::Message},
        {"Cleartagcache1", TAnswer::Message},
        // Language
        {"Lang_De", TAnswer::State},
        {"Lang_En", TAnswer::State},
        {"ScreenReaderMode1", TAnswer::Message},
        {"N30", TAnswer::Window}, // the jingle list
        // Help
        {"aHelpContent", TAnswer::Message},
        {"N70", TAnswer::Message},
        {"N68", TAnswer::Window},
        {"CommunityForums1", TAnswer::Window},
        {"Supportform1", TAnswer::Window},
        {"Automaticallycheckforupdates1", TAnswer::State},
        // The playlist strip's add menu and the zones' add menu
        {"Addplaylistplayable1", TAnswer::Window},
        {"Cartmachine1", TAnswer::Window}, // the new tab's name is asked
        {"Webbrowser1", TAnswer::Window},
        {"AUXPlaylist1", TAnswer::Window},
        {"Cartmachine2", TAnswer::Window},
        {"Search2", TAnswer::Window},
        {"FileExplorer2", TAnswer::Window},
        {"Notepad1", TAnswer::Window},
        {"Statistics1", TAnswer::Window},
        {"Webbrowser2", TAnswer::Window},
        // User
        {"Changeuser1", TAnswer::Window},
        {"Manageusers1", TAnswer::Window},
        {"Lock1", TAnswer::Window},
        {"Checkforupdates1", TAnswer::Window},
        {"Sendbugreports1", TAnswer::Window},
        // New asks whether to save the list first; the unattended answer (No)
        // clears it, so it comes after every row command.
        {"aNew", TAnswer::Message},
        // Last: it closes the program.
        {"N20", TAnswer::State},
    };

    std::set<QString> listed;
    for (const auto& row : table)
        listed.insert(QString::fromLatin1(row.Name));
    for (const auto& [name, a] : items)
        EXPECT_TRUE(listed.count(name)) << "menu item not in the table: " << name.toStdString() << " \""
                                        << a->text().toStdString() << '"';

    for (const auto& row : table) {
        const QString name = QString::fromLatin1(row.Name);
        SCOPED_TRACE(row.Name);
        auto it = items.find(name);
        ASSERT_NE(it, items.end()) << "not in the menus";
        QAction* a = it->second;
        // The row commands act on the first of the three rows.
        if (Form->PageList(0)) Form->PageList(0)->SelectOnly(0);
        OpenMenuOf(a);
        ASSERT_TRUE(a->isEnabled());
        const QString before = StateSnapshot();
        const size_t asked = Dlg.Asked().size();
        const qsizetype opened = Opened.size();
        Form->StatusBar1->Panels()[0].SetText(QString());
        QSet<QWidget*> shownBefore;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) shownBefore.insert(w);
        // A modal window is seen and closed from inside its own loop.
        QStringList windows;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                windows << m->metaObject()->className();
                // The code that made it frees it when its loop returns.
                m->setAttribute(Qt::WA_DeleteOnClose, false);
                // The lock's log-in refuses to be cancelled: the test ends
                // its loop instead.
                if (auto* d = qobject_cast<QDialog*>(m))
                    d->QDialog::done(QDialog::Rejected);
                else
                    m->close();
            }
        });
        closer.start(20);
        a->trigger();
        H->Advance(300);
        closer.stop();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !shownBefore.contains(w) && !qobject_cast<QMenu*>(w)) {
                windows << w->metaObject()->className();
                if (w != Form) w->close();
            }
        if (name == "aPause") {
            // Paused: the Pause button stays down and the bar says so.
            EXPECT_TRUE(Form->SpeedButton3->Down());
            EXPECT_TRUE(Form->NPBar->Paused());
            EXPECT_TRUE(Form->NPBar->accessibleName().endsWith(" (paused)"))
                << Form->NPBar->accessibleName().toStdString();
        }
        switch (row.Answer) {
        case TAnswer::Window:
            EXPECT_TRUE(!windows.isEmpty() || Opened.size() > opened)
                << "no window"
                << (Dlg.Asked().size() > asked ? ", said: " + Dlg.Asked().back().Text.toStdString() : "");
            break;
        case TAnswer::State:
            EXPECT_NE(StateSnapshot().toStdString(), before.toStdString()) << "nothing changed";
            break;
        case TAnswer::Message:
            EXPECT_TRUE(Dlg.Asked().size() > asked || !StatusText().isEmpty()) << "no message";
            break;
        }
    }
    // Pausing showed the paused state until playback went on.
    EXPECT_FALSE(Form->SpeedButton3->Down());
}

} // namespace
} // namespace kx::test
