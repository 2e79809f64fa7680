// The main window's menu commands against the real engines behind them:
// the scheduler list's menus on the scheduler engine, the start time of a
// row on the playlist controller and the play-next engine, track-list rows
// resolved by their real source folder, the settings window's steps on the
// sound layer and the playlist controller, and what the idle pass shows.
#include "audio/audio_init.h"
#include "audio/thrd_VisUpdate.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TrackList.h"
#include "library/fr_search.h"
#include "mainwindow/frm_rename.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "platform/sound/kx_sound.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "playout/ov_titles.h"
#include "shell/ov_shellscheduler.h"
#include "shell/tests/shell_fixture.h"
#include "toolkit/KxButton.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace kx::test {
namespace {

// The file choosers of the playlist panel, answered by the test.
class TChooserAnswers : public IPlaylistPanelServices {
public:
    // A handler left unset answers like a chooser that was cancelled: an empty list here, an empty
    // name for saving.
    std::function<QStringList()> OnOpenFiles;
    std::function<QString()> OnSaveFile;
    QStringList OpenFiles(const QString&, const QString&, const QString&, bool) override {
        return OnOpenFiles ? OnOpenFiles() : QStringList{};
    }
    QString SaveFile(const QString&, const QString&, const QString&, const QString&,
                     const QString&) override {
        return OnSaveFile ? OnSaveFile() : QString();
    }
};

// The main window on a shell whose scheduler is the real engine.
class MenuEngineTest : public ShellTest {
public:
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<TShellScheduler> Real;

    // The base fixture's shell is dropped and rebuilt because the services handed to a shell point
    // at this form and this scheduler. The form comes first, since the scheduler is built on a
    // reference to it; the audio extras and the form learn of the shell once it exists, and all of
    // that has to stand before Start, after which the engine must be there.
    void SetUp() override {
        ShellTest::SetUp();
        Shell.reset();
        Form = std::make_unique<TForm1>(nullptr, TMainWindowOptions{false});
        Real = std::make_unique<TShellScheduler>(*Form, Dlg);
        TShellServices s;
        s.Window = Form.get();
        s.Dialogs = &Dlg;
        s.Scheduler = Real.get();
        s.Broadcast = &Bc;
        RealAudio = std::make_unique<TShellAudioExtras>();
        s.Audio = RealAudio.get();
        TShellOptions o;
        o.Arguments = {"player"};
        o.ManualNoSound = true;
        o.StartInfoReader = false;
        Shell = std::make_unique<TPlayerShell>(s, o);
        RealAudio->SetShell(Shell.get());
        Form->SetShell(Shell.get());
        Form->resize(1100, 760);
        Form->show();
        Start();
        ASSERT_NE(Real->Engine(), nullptr);
    }
    // Takes things down in the reverse order of SetUp. The form lets go of the shell before the
    // shell dies, the shell goes before the scheduler and the form its services point at, and the
    // scheduler goes before the form it refers to. The rename answer, the repeat rules and the
    // track store are static state that would otherwise reach into the next test.
    void TearDown() override {
        SetRenameAnswer({});
        TTrackList::SetRepeatRules(std::nullopt);
        TTrackListBase::ClearStore();
        Form->SetShell(nullptr);
        Shell.reset();
        Real.reset();
        Form.reset();
        ShellTest::TearDown();
        UAC().ReadUsers(); // nobody logged in: every right
    }

    TForm1::TMenus& M() { return Form->Menus(); }
    TSchedulerEngine& E() { return *Real->Engine(); }
    TKxListModel* Shown() { return Form->PageList(Form->ActivePageIndex()); }

    // Events with these group names, in this order, shown by group.
    void Events(const QStringList& groups) {
        E().ClearEventList();
        for (const QString& g : groups) {
            auto e = std::make_unique<TSchedule>();
            // The file name is made from the group, so "News" gives "/m/News.mp3". Two events of
            // one group therefore look alike until a test renames one of them.
            e->FileName = "/m/" + g + ".mp3";
            e->GroupName = g;
            E().AddEvent(std::move(e));
        }
        E().SetScheduleShowGroups(true);
    }
    QStringList GroupNames() {
        // This is the engine's own order, which can differ from the rows on screen: there the
        // events stand under their group headers.
        QStringList names;
        for (const auto& e : E().EventList())
            names << e->GroupName;
        return names;
    }
    // Selects the scheduler list's header row of a group; false when none.
    bool SelectHeader(const QString& group) {
        for (int i = 0; i < Form->sdlist->Count(); ++i) {
            const TVirtualItem& r = *Form->sdlist->_items.Get(i);
            // The comparison is case-sensitive, so the header of "news" is not taken for that of
            // "News".
            if (r.IsGroupHeader && r.GroupName == group) {
                Form->sdlist->SelectOnly(i);
                return true;
            }
        }
        return false;
    }
    // Logs in a user who has all rights but the given one. The admin bit is taken out as well, so
    // the account rests on its single rights. The ASSERT leaves only this helper when the login
    // fails; the calling test goes on.
    void LogInWithout(TUACPerm right) {
        TUACUser& u = UAC().AddUser();
        u.Username = "limited";
        u.Permissions = kUACAllPerms & ~UACPermBit(right) & ~UACPermBit(ucAdmin);
        ASSERT_TRUE(UAC().Login("limited", ""));
    }
    // Fills the active page's list with one row per file: cell 5 holds the path and cell 1 the
    // name without its extension. Inserting at Count appends, so the rows keep the order given,
    // and the list is told of its new length once at the end.
    void Rows(const QStringList& files) {
        TKxListModel* lv = Shown();
        lv->_ClearList();
        for (const QString& f : files) {
            TVirtualItem r;
            r.SubItems[5] = f;
            r.SubItems[1] = QFileInfo(f).completeBaseName();
            lv->_insert(lv->Count(), r);
        }
        lv->UpdateCount();
    }
};

// ---------------------------------------------------------------- scheduler list

TEST_F(MenuEngineTest, RenameGroupChangesExactlyTheEventsOfThatName) {
    // The four events hold "News" twice, apart from each other, and "news" once. The first case
    // thus shows that a rename reaches both places and leaves the other spelling alone; the
    // remaining cases expect the names untouched.
    const struct {
        const char* what;
        const char* header;            // the header row selected, empty: an event row
        std::optional<QString> answer; // the query's answer, nothing: cancelled
        TUACPerm missing;              // ucAdmin: every right
        QStringList expected;
    } cases[] = {
        {"renamed wherever it stands",
         "News",
         QString("Headlines"),
         ucAdmin,
         {"Headlines", "Ads", "news", "Headlines"}},
        {"unchanged name", "News", QString("News"), ucAdmin, {"News", "Ads", "news", "News"}},
        {"cancelled", "News", std::nullopt, ucAdmin, {"News", "Ads", "news", "News"}},
        {"an event row is no group", "", QString("X"), ucAdmin, {"News", "Ads", "news", "News"}},
        {"without the scheduler right", "News", QString("X"), ucScheduler, {"News", "Ads", "news", "News"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the login of the pass before, so that a case without a missing right runs with
        // nobody logged in.
        UAC().ReadUsers();
        if (c.missing != ucAdmin) LogInWithout(c.missing);
        Events({"News", "Ads", "news", "News"});
        if (*c.header) {
            ASSERT_TRUE(SelectHeader(c.header));
        } else {
            // Each event row is selected in turn and replaces the one before, so the last event
            // row ends up as the selection.
            for (int i = 0; i < Form->sdlist->Count(); ++i)
                if (!Form->sdlist->_items.Get(i)->IsGroupHeader) Form->sdlist->SelectOnly(i);
        }
        QStringList asked;
        // The handler refers to variables of this pass. The next pass puts its own in place, and
        // TearDown removes the last one.
        SetRenameAnswer([&](const QString& caption, const QString& text) {
            asked << caption + ": " + text;
            return c.answer;
        });
        Form->Renamegroup1Click();
        EXPECT_EQ(GroupNames(), c.expected);
        // The query is expected when a header is selected and the right is there. Cancelling or
        // keeping the name still means it was asked, so those two cases expect "Group: News"
        // although no event changes.
        const bool ask = *c.header && c.missing == ucAdmin;
        EXPECT_EQ(asked, ask ? QStringList{"Group: News"} : QStringList{});
        // The list shows the groups as they are now.
        if (c.expected.contains("Headlines")) {
            EXPECT_TRUE(SelectHeader("Headlines"));
        }
    }
}

TEST_F(MenuEngineTest, ClearLoadSaveAndImportReachTheEngine) {
    const QString dir = Base + "/schedules/";
    QDir().mkpath(dir);
    Events({"A", "B"});
    QString saveAs = dir + "two.sdl";
    TChooserAnswers panel;
    QStringList openAnswers;
    // Both handlers read their variables when they are called, so the test can set the load answer
    // later, once the file has been saved.
    panel.OnSaveFile = [&] { return saveAs; };
    panel.OnOpenFiles = [&] { return openAnswers; };
    Form->SetPanelServices(&panel);

    Form->Save1Click();
    ASSERT_TRUE(QFileInfo::exists(dir + "two.sdl"));
    // Saving also makes the chosen file the engine's current schedule file.
    EXPECT_EQ(E().CurrentScheduleFile(), dir + "two.sdl");

    // Clear asks first; No keeps the events.
    Dlg.Answers.push_back(dbNo);
    Form->Clear1Click();
    EXPECT_EQ(E().EventCount(), 2);
    ASSERT_FALSE(Dlg.Asked().empty());
    EXPECT_EQ(Dlg.Asked().back().Text, LangStr(31));
    EXPECT_EQ(Dlg.Asked().back().Caption, "Clear list");
    Dlg.Answers.push_back(dbYes);
    Form->Clear1Click();
    EXPECT_EQ(E().EventCount(), 0);
    EXPECT_EQ(Form->sdlist->Count(), 0);

    // Load replaces, Import appends.
    openAnswers = {dir + "two.sdl"};
    Form->Load1Click();
    EXPECT_EQ(GroupNames(), (QStringList{"A", "B"}));
    // Import gets its file from this hook and not from the panel's chooser that Load uses. The
    // engine holds A and B by now, so appending the same file gives four events.
    M().ChooseScheduleFile = [&] { return dir + "two.sdl"; };
    Form->Import1Click();
    EXPECT_EQ(GroupNames(), (QStringList{"A", "B", "A", "B"}));
    // The panel is a local of this test while the form lives on until TearDown, so the form must
    // not keep the pointer.
    Form->SetPanelServices(nullptr);

    // Without the scheduler right nothing is cleared or asked.
    LogInWithout(ucScheduler);
    // Counted after the login, so that the one further message can come only from the refused
    // command.
    const size_t asked = Dlg.Asked().size();
    Form->Clear1Click();
    EXPECT_EQ(E().EventCount(), 4);
    EXPECT_EQ(Dlg.Asked().size(), asked + 1); // the refusal only
    EXPECT_NE(Dlg.Asked().back().Caption, "Clear list");
}

// "Print..." of the scheduler list: every event of the engine, whatever the
// list shows, written to the page the print window is handed; no right
// needed.
TEST_F(MenuEngineTest, PrintOfTheSchedulerListWritesThePageAndShowsIt) {
    // The ampersand in the name and the tags in the task name below are there to show that the
    // page escapes both as HTML.
    Events({"News & Weather", "Ads"});
    E().Event(1)->TaskName = "<i>Spots</i>";
    QDir().mkpath(DataFolder() + "Templates");
    // QFile::copy does not overwrite, so a template left over in the data folder would make the
    // copy fail.
    QFile::remove(DataFolder() + "Templates/PrintScheduler.htm");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KX_SOURCE_DIR) + "/data/Templates/PrintScheduler.htm",
                            DataFolder() + "Templates/PrintScheduler.htm"));
    QStringList shown;
    M().ShowPrintWindow = [&](const QString& url, const QString& templ) { shown << url << templ; };
    LogInWithout(ucScheduler);
    ASSERT_NE(M().Print2, nullptr);
    EXPECT_EQ(M().Print2->text(), "Print...");
    EXPECT_TRUE(M().SchedulerListMenu->actions().contains(M().Print2));
    M().Print2->trigger();
    const QString page = DataFolder() + "Temp/Scheduler.htm";
    ASSERT_EQ(shown, (QStringList{"file://" + QDir::cleanPath(page), DataFolder() + "Templates/PrintScheduler.htm"}));
    const QString text = QString::fromUtf8(ReadAll(page));
    EXPECT_TRUE(ReadAll(page).startsWith("\xEF\xBB\xBF"));
    // indexOf gives -1 for text that is not found. A first position above 0 and a second one
    // beyond it prove that both texts are on the page, in the engine's order.
    const qsizetype first = text.indexOf("/m/News &amp; Weather.mp3"), second = text.indexOf("&lt;i&gt;Spots");
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);

    // Without a template: the message box, no window.
    QFile::remove(DataFolder() + "Templates/PrintScheduler.htm");
    shown.clear();
    M().Print2->trigger();
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_FALSE(Dlg.Asked().empty());
    EXPECT_EQ(Dlg.Asked().back().Text, "Template file not found!");
    EXPECT_EQ(Dlg.Asked().back().Caption, "Error");
}

TEST_F(MenuEngineTest, RightClickOnTheSchedulerListOpensTheMenuOfTheRow) {
    Events({"News", "Ads"});
    // Rows can be found by position only when the list is laid out, so its page is opened and the
    // pending events are handled before a row is looked up.
    Form->FileExplorer1Click(2); // the scheduler page shows the list
    QApplication::processEvents();
    ASSERT_TRUE(SelectHeader("Ads"));
    const int header = Form->sdlist->FirstSelected();
    int event = -1;
    for (int i = 0; i < Form->sdlist->Count() && event < 0; ++i)
        if (!Form->sdlist->_items.Get(i)->IsGroupHeader) event = i;
    ASSERT_GE(event, 0);
    // Where a row stands in the list.
    auto at = [&](int row) {
        // Walks down the viewport one pixel at a time, 5 pixels in from the left, and returns the
        // first point that hits the row. A row that is out of view gives y = -1, which the caller
        // asserts against.
        for (int y = 0; y < Form->sdlist->viewport()->height(); ++y)
            if (Form->sdlist->ItemAt(QPoint(5, y)) == row) return QPoint(5, y);
        return QPoint(-1, -1);
    };
    for (const auto& [row, menu] :
         {std::pair{header, M().pmSdlistGroup}, std::pair{event, Form->PopupMenu2}}) {
        // With nothing selected beforehand, the row found selected afterwards must have been
        // selected by the right click itself.
        Form->sdlist->ClearSelectionFast();
        const QPoint pos = at(row);
        ASSERT_GE(pos.y(), 0);
        // The signal runs its handler at once. The check for a visible menu needs that handler to
        // return while the menu is open, and hiding it afterwards keeps it out of the next pass.
        emit Form->sdlist->customContextMenuRequested(pos);
        EXPECT_EQ(Form->sdlist->FirstSelected(), row) << "the row under the mouse is selected";
        EXPECT_TRUE(menu->isVisible()) << menu->objectName().toStdString();
        menu->hide();
    }
}

// ---------------------------------------------------------------- start time

TEST_F(MenuEngineTest, StartTimeFixesTheSelectedRowOrRunsContinuously) {
    // The expected texts are in 24-hour form, so the result must not depend on the clock format of
    // the machine.
    Profile().ForceClock24h = true;
    const struct {
        const char* what;
        std::optional<TForm1::TMenus::TStartTimeChoice> choice;
        bool timerBefore;
        QString row1; // start text of the selected row after the command
        bool timerAfter;
    } cases[] = {
        {"a fixed time", TForm1::TMenus::TStartTimeChoice{10.0 / 24, false}, true, "10:00:00", false},
        {"midnight is a time too", TForm1::TMenus::TStartTimeChoice{0.0, false}, false, "00:00:00", false},
        {"continuous", TForm1::TMenus::TStartTimeChoice{10.0 / 24, true}, false, "old", true},
        {"cancelled", std::nullopt, true, "old", true},
    };
    TPlayoutEngine& engine = *Shell->Engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rows({Tone(440, 3), Tone(550, 3), Tone(660, 3)});
        // The word marks a cell the command did not touch, which is what the continuous and the
        // cancelled cases expect of the selected row.
        for (int i = 0; i < 3; ++i)
            Shown()->_items.Get(i)->SubItems[0] = "old";
        Shown()->SelectOnly(1);
        // Set to the opposite of the expected state where the command should switch the timer, as
        // in "a fixed time" (on before, off after) and "continuous" (off before, on after).
        engine.tmrStartTime().SetEnabled(c.timerBefore);
        M().ShowSetStartTimeDialog = [&] { return c.choice; };
        Form->Setstarttime1Click();
        const TVirtualItem& row1 = *Shown()->_items.Get(1);
        EXPECT_EQ(std::as_const(row1.SubItems)[0], c.row1);
        EXPECT_EQ(engine.tmrStartTime().Enabled(), c.timerAfter);
        // The stored choice has to agree with the timer. The cancelled case expects it on, and the
        // continuous case just before has left it so.
        EXPECT_EQ(Profile().ContinuousStartTime(), c.timerAfter);
        if (c.choice && !c.choice->Continuous) {
            EXPECT_DOUBLE_EQ(row1.TempStartTime, c.choice->Time);
            EXPECT_TRUE(std::as_const(Shown()->_items.Get(0)->SubItems)[0].isEmpty())
                << "rows above: cleared";
            EXPECT_FALSE(std::as_const(Shown()->_items.Get(2)->SubItems)[0].isEmpty())
                << "rows below: counted on";
        }
    }
    engine.tmrStartTime().SetEnabled(false);
}

// ---------------------------------------------------------------- track-list rows

TEST_F(MenuEngineTest, TrackListRowsStandForTheTrackTheirSourceWouldGiveNext) {
    // Fixed default rules keep the choice of the next track independent of what is stored
    // elsewhere; TearDown takes them back.
    TTrackList::SetRepeatRules(TRepeatRules{});
    const QString folder = Base + "/list";
    QDir().mkpath(folder);
    QFile::copy(Tone(330, 1), folder + "/1.wav");
    QFile::copy(Tone(440, 1), folder + "/2.wav");
    QDir().mkpath(Base + "/empty");
    const QString source = folder + "/*0", empty = Base + "/empty/*0";
    Rows({source, empty, "/m/plain.mp3"});

    QStringList shown, prelistened;
    M().ShowInFileManager = [&](const QString& f) { shown << f; };
    M().ShowPrelisten = [&](const QString& f, bool extra, int src) {
        prelistened << QStringLiteral("%1 %2 %3").arg(f).arg(extra).arg(src);
    };
    const struct {
        // A source row stands for the first file of its folder. A source whose folder has no
        // track, and a plain file, are passed on as they stand in the row.
        int row;
        QString file;
    } cases[] = {{0, folder + "/1.wav"}, {1, empty}, {2, "/m/plain.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        shown.clear();
        prelistened.clear();
        Shown()->SelectOnly(c.row);
        Form->Opencontainingfolder1Click();
        Form->N51Click();
        EXPECT_EQ(shown, QStringList{c.file});
        EXPECT_EQ(prelistened, QStringList{c.file + " 1 0"});
    }
    // Looked at, never taken: the source still gives its first track.
    EXPECT_EQ(TTrackList::GetNextTrack(source, true, false), folder + "/1.wav");
}

// ---------------------------------------------------------------- settings window

class TOkDialog : public ISettingsDialog {
public:
    // Stands for a user who presses OK. It edits nothing itself, so the values that get applied
    // are those the test has written to the settings beforehand.
    TSettingsResult Execute(int) override {
        TSettingsResult r;
        r.Ok = true;
        r.EncoderTitleFormatChanged = true;
        return r;
    }
};

TEST_F(MenuEngineTest, SettingsReachTheSoundLayerThePlaylistAndTheLevelThread) {
    TOkDialog dialog;
    M().SettingsDialog = &dialog;
    PlayerIni().ResampleQuality = 3;
    PlayerIni().NowPlayingVis = TNPVisMode::visWave;
    PlayerIni().UseLPF = true;
    PlayerIni().LPFCutOffFreq = 5000;
    PlayerIni().TimeZoneS = "+02:00";
    PlayerIni().BroadcastTitleUpdateType = 1;
    PlayerIni().BroadcastTitleUpdatePeriod = 45;
    // The thread is started by hand below although it is switched off here, so that there is one
    // to end when the settings are applied.
    SystemIni().DisableVisThread = true;
    TPlaylist& pl = *Shell->MainPlaylist();
    pl.CurTrackInfo.BroadcastTitle = std::make_shared<const QString>("Station ID");
    StartVisThread(Form->LevelView(0), Form->LevelView(1), Form->SpectrumView());

    Form->OpenSettingsWindow(spGeneral);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_SRC), 3u);
    EXPECT_EQ(Form->NPBar->VisMode(), TNPVisMode::visWave);
    EXPECT_TRUE(TAudioInit::Config().UseLPF);
    EXPECT_EQ(TAudioInit::Config().LPFCutOffFreq, 5000);
    // Two hours ahead is 2 * 3600 = 7200 seconds.
    EXPECT_EQ(TimeZoneOffsetSeconds(), 7200);
    EXPECT_EQ(GetVisThread(), nullptr) << "switched off: the level thread ends";
    EXPECT_TRUE(pl.EncoderTitleUpdateTimer().Enabled());
    // The period is set in seconds and the timer counts milliseconds: 45 becomes 45000.
    EXPECT_EQ(pl.EncoderTitleUpdateTimer().Interval(), 45000);
    EXPECT_EQ(TitleOutputs().GetBroadcastTitle(), "Station ID");
    // The offset is not kept in the window, so it is put back for the tests that follow.
    ApplyTimeZone("0");
}

// ---------------------------------------------------------------- idle pass

TEST_F(MenuEngineTest, OnAirLabelAndImageButtonsOfTheIdlePass) {
    const struct {
        int width;
        uint32_t back, text;
    } cases[] = {{84, 0xFF0000, 0xFFFFFF}, {84, 0x870000, 0xC8C8C8}, {0, 0x870000, 0xC8C8C8}};
    for (const auto& c : cases) {
        // A width of 0 hides the label, yet the colours set along with it must still arrive, as
        // the third case checks.
        Form->SetOnAirLabelWidth(c.width);
        Form->SetOnAirLabelColors(c.back, c.text);
        EXPECT_EQ(Form->OnAirLabelWidth(), c.width);
        EXPECT_EQ(Form->lbOnAir->isVisible(), c.width > 0);
        // rgb() carries the alpha value in its top byte; the mask leaves the three colour bytes to
        // compare.
        EXPECT_EQ(Form->lbOnAir->palette().color(QPalette::Window).rgb() & 0xFFFFFF, c.back);
        EXPECT_EQ(Form->lbOnAir->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, c.text);
    }
    EXPECT_EQ(Form->lbOnAir->parentWidget(), Form->Panel3) << "beside the broadcast button";

    // A button left marked as under the mouse is put right; a button freed
    // since the list was made is skipped.
    auto* extra = new TKxButton(Form->Panel3);
    // The first pass makes the list while the extra button still exists. Deleting it then leaves
    // the second pass with an entry that is gone.
    Form->RefreshImageButtons();
    delete extra;
    Form->btRepeat->SetMouseOver(true);
    // The pointer goes 50 pixels above and left of the window, so the mark set by hand no longer
    // matches where the mouse is.
    QCursor::setPos(Form->mapToGlobal(QPoint(-50, -50)));
    Form->RefreshImageButtons();
    EXPECT_FALSE(Form->btRepeat->MouseOver());
}

} // namespace
} // namespace kx::test

// ---------------------------------------------------------------- the scheduler panel's rows

namespace kx::test {
namespace {

// The rows of the scheduler list as "group:file" (headers as "[group]").
QStringList PanelRows(TForm1& form) {
    QStringList out;
    for (int i = 0; i < form.sdlist->Count(); ++i) {
        const TVirtualItem& r = *form.sdlist->_items.Get(i);
        // A header row is told apart first, because the event behind PData is read only for event
        // rows. An event of group "Ads" with the file "/m/News.mp3" reads "Ads:News".
        out << (r.IsGroupHeader ? "[" + r.GroupName + "]"
                                : static_cast<const TSchedule*>(r.PData)->GroupName + ":" +
                                      QFileInfo(static_cast<const TSchedule*>(r.PData)->FileName).baseName());
    }
    return out;
}

// Drags the row at from onto the row at to, as the mouse does.
void DragRow(TKxListModel& list, int from, int to) {
    // The drag takes no row of its own, so the row to move has to be selected before it begins.
    // Both row numbers count the header rows too.
    list.SelectOnly(from);
    ASSERT_TRUE(list.InternalDragBegin());
    list.InternalDragMove(to);
    list.InternalDragEnd();
}

TEST_F(MenuEngineTest, DraggingAnEventBelowAnotherGroupsHeaderMovesItIntoThatGroup) {
    Events({"News", "News", "Ads"});
    E().Event(1)->FileName = "/m/second.mp3";
    // Changing an event's fields directly does not redraw the list; it has to be rebuilt before
    // its rows are compared.
    E().UpdateScheduleList();
    ASSERT_EQ(PanelRows(*Form), (QStringList{"[Ads]", "Ads:Ads", "[News]", "News:News", "News:second"}));
    // Row 3 is "News:News" and row 1 is "Ads:Ads". The dropped event takes row 1 and pushes
    // "Ads:Ads" down to row 2, so it stands first below the "Ads" header and takes over that
    // group.
    DragRow(*Form->sdlist, 3, 1); // "News" dropped below the header of "Ads"
    EXPECT_EQ(PanelRows(*Form), (QStringList{"[Ads]", "Ads:News", "Ads:Ads", "[News]", "News:second"}));
    EXPECT_EQ(E().Event(0)->GroupName, "Ads");
    EXPECT_EQ(QFileInfo(E().Event(0)->FileName).baseName(), "News");
    EXPECT_FALSE(Dlg.AskedFor(LangStr(41)));
}

TEST_F(MenuEngineTest, DraggingWhileAGroupIsCollapsedWarnsAndRestores) {
    Events({"News", "Ads", "Ads"});
    E().Event(1)->Minimized = true;
    E().Event(2)->Minimized = true;
    E().UpdateScheduleList();
    const QStringList before = PanelRows(*Form);
    ASSERT_EQ(before, (QStringList{"[Ads]", "[News]", "News:News"}));
    // With "Ads" collapsed, the list has three rows for three events, but two of them are headers.
    // The two hidden events have no place in it, and the drop must leave the engine's order as it
    // was.
    DragRow(*Form->sdlist, 2, 0);
    EXPECT_TRUE(Dlg.AskedFor(LangStr(41)));
    EXPECT_EQ(PanelRows(*Form), before);
    EXPECT_EQ(GroupNames(), (QStringList{"News", "Ads", "Ads"}));
}

TEST_F(MenuEngineTest, ReorderWithGroupsHiddenKeepsEveryGroup) {
    Events({"News", "Ads", "Weather"});
    E().SetScheduleShowGroups(false);
    // Without headers each row is an event, so row 0 moves to the end and the other two move up.
    // There is no header to take a group from, and each event carries its own along.
    DragRow(*Form->sdlist, 0, 2);
    EXPECT_EQ(GroupNames(), (QStringList{"Ads", "Weather", "News"}));
}

TEST_F(MenuEngineTest, DoubleClickOnAGroupHeaderCollapsesItByItsFirstEvent) {
    Events({"News", "Ads", "News"});
    // The group starts out mixed: event 0 is open and event 2 is collapsed. Going by event 0, the
    // first double click collapses both; going by event 2 it would have opened them.
    E().Event(2)->Minimized = true; // the first of the group decides
    E().UpdateScheduleList();
    ASSERT_TRUE(SelectHeader("News"));
    Form->sdlistDblClick();
    EXPECT_TRUE(E().Event(0)->Minimized);
    EXPECT_TRUE(E().Event(2)->Minimized);
    EXPECT_FALSE(E().Event(1)->Minimized);
    // Selected again because the list may have been rebuilt by the first double click.
    ASSERT_TRUE(SelectHeader("News"));
    Form->sdlistDblClick();
    EXPECT_FALSE(E().Event(0)->Minimized);
    EXPECT_FALSE(E().Event(2)->Minimized);
}

TEST_F(MenuEngineTest, RunNowWithoutTheRightShowsTheMessageAndStartsNothing) {
    LogInWithout(ucRunNow);
    Events({"News"});
    // With the groups hidden, row 0 is the event itself and not a header.
    E().SetScheduleShowGroups(false);
    Form->sdlist->SelectOnly(0);
    Form->btsstartClick();
    EXPECT_TRUE(Dlg.AskedFor("permission"));
    EXPECT_FALSE(E().Event(0)->StartFlag);
}

// ---------------------------------------------------------------- stored choices

// The run-now choice, the search rows' spacing and the auxiliary playlist's
// order come from the profile the shell loads.
TEST_F(MenuEngineTest, ProfileChoicesReachTheSchedulerSearchAndSilenceDetector) {
    const QString prf = Root.filePath("choices.prf");
    {
        // The profile object ends with this block, so the choices can reach the window only
        // through the saved file.
        TProfileStd p;
        p.SkipNextRunChecked = true;
        p.SearchItemSpacing = 20;
        ASSERT_TRUE(p.Save(prf));
    }
    Shell->LoadProfile(prf);
    EXPECT_TRUE(Form->mSkipNextRun->isChecked());
    Form->mSkipNextRun->setChecked(false);
    EXPECT_FALSE(Profile().SkipNextRunChecked()) << "kept for the next start";

    TKxListView& found = *Form->SearchFr->LVFindResult;
    const int text = QFontMetrics(found.font()).height();
    // The row height is the font height plus the spacing. Without a spacing, a minimum of 17
    // applies: a font 15 high gives 35 with a spacing of 20, and 17 with none.
    EXPECT_EQ(found.I_H, text + 20);
    found.UpdateLineHeight(); // as a drag does: the spacing stays
    EXPECT_EQ(found.I_H, text + 20);
    Profile().SearchItemSpacing = 0;
    Form->UpdateInterfaceFromProfile(); // as after the settings window
    EXPECT_EQ(found.I_H, std::max(17, text));

    // The auxiliary playlist in file order, then shuffled.
    QStringList files;
    QString m3u;
    for (int i = 0; i < 16; ++i) {
        // The last check compares the sorted rows with this list, so the files must be made in an
        // order that is also their sorted order.
        files << Tone(300 + 10 * i, 1);
        m3u += files.back() + "\n";
    }
    const QString aux = Root.filePath("aux.m3u8");
    ASSERT_TRUE(WriteAll(aux, m3u.toUtf8()));
    Profile().QList = aux;
    // The list is fetched anew on each call, so the same helper reads the rows after either run.
    auto rows = [&] {
        QStringList out;
        TKxListModel* lv = Shell->LVM();
        for (int i = 0; i < lv->Count(); ++i)
            out << lv->_items.Get(i)->SubItems[5];
        return out;
    };
    // The old row shows that the action replaces the list: it must be missing from the rows that
    // follow.
    Rows({"/m/old.mp3"});
    // Action 3 loads the auxiliary playlist, and the second argument decides whether it is
    // shuffled.
    Form->SilenceDetector().RunAction(3, false);
    EXPECT_EQ(rows(), files);
    Form->SilenceDetector().RunAction(3, true);
    QStringList shuffled = rows();
    EXPECT_NE(shuffled, files) << "16 rows in file order by chance: 1 in 16!";
    shuffled.sort();
    // Sorted again, the rows equal the files, so shuffling has neither lost nor doubled one.
    EXPECT_EQ(shuffled, files);
    Shell->aStop();
}

// With the level meters switched off in the system settings the window
// shows without starting their thread.
TEST_F(MenuEngineTest, LevelThreadFollowsTheSystemSettingWhenTheWindowShows) {
    for (const bool off : {true, false}) {
        SystemIni().DisableVisThread = off;
        TForm1 window(nullptr, TMainWindowOptions{true});
        window.ShowContent();
        EXPECT_EQ(GetVisThread() == nullptr, off) << off;
        // The running thread was started for this window's views, so it ends before the window
        // goes out of scope; the next pass also starts without one.
        StopVisThread();
    }
}

} // namespace
} // namespace kx::test
