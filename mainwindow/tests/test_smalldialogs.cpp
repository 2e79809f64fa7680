// The timed-pause and start-time dialogs and the "Requested songs" window
// as the player's window reaches them ("Insert timed pause...", editing a
// pause row, "Calculate start time...", Song requests): the real dialogs
// answered from inside their own modal loops.
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_mainmenus.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/tests/composed_window.h"
#include "playout/frm_crossfade.h"
#include "playout/frm_pause.h"
#include "playout/frm_setstarttime.h"
#include "playout/frm_songrequest.h"
#include "playout/frm_teaser.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "tests/support/kx_answerwindow.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTimeEdit>

#include <functional>

namespace kx::test {
namespace {

// Each test begins with three tones in the playing list and the second one selected, so what a
// dialog inserts lands at index 2. The start-time dialog's memory outlives a window, hence it is
// cleared before and after each test.
class SmallDialogsTest : public ComposedWindowTest {
public:
    void SetUp() override {
        ComposedWindowTest::SetUp();
        ForgetRememberedStartTime();
        // Set before the window is composed. The 24-hour clock gives start texts such as
        // "18:30:00", which are compared literally.
        Profile().ContinuousStartTime = false;
        Profile().ForceClock24h = true;
        StartComposed(QuietStart(), {1100, 760});
        Fill(Shell->LV(), {Tone(440, 2), Tone(550, 2), Tone(660, 2)});
        Shell->LV()->SelectOnly(1);
    }
    void TearDown() override {
        ForgetRememberedStartTime();
        ComposedWindowTest::TearDown();
    }

    // Triggers the action; when a modal dialog of type D opens, answer()
    // fills it in and presses one of its buttons. False when none opened.
    template <class D> bool Answer(QAction* action, const std::function<void(D&)>& answer) {
        // A missing action counts as no dialog, so the caller's check fails instead of a null
        // pointer being used.
        if (!action) return false;
        return Answer<D>([action] { action->trigger(); }, answer);
    }
    template <class D>
    bool Answer(const std::function<void()>& command, const std::function<void(D&)>& answer) {
        return AnswerModal<D>(command, answer);
    }
    QAction* Action(const char* name) {
        QAction* a = Form->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Column 5 holds the row's item, such as "pause #90" or a TEASER= string; column 0 holds its
    // start time as text.
    QString Row(int i) { return std::as_const(*Shell->LV()->_items.Get(i)).SubItems[5]; }
    QString StartText(int i) { return std::as_const(*Shell->LV()->_items.Get(i)).SubItems[0]; }
};

TEST_F(SmallDialogsTest, InsertTimedPauseAndEditAPauseRow) {
    // The length runs from 1 to 30000 seconds: the spin box pulls 40000 down to 30000 and 0 up to
    // 1 before OK reads it.
    const struct {
        const char* What;
        int Typed;
        QString Title;
        bool Ok;
        QString Inserted; // empty: nothing
    } cases[] = {
        {"ninety seconds with a title", 90, "News at nine", true, "pause #90"},
        {"cancelled", 90, "x", false, ""},
        {"more than the most", 40000, "", true, "pause #30000"},
        {"less than the least", 0, "", true, "pause #1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const int before = Shell->LV()->Count();
        Shell->LV()->SelectOnly(1);
        ASSERT_TRUE(Answer<TTimedPauseFrm>(Action("Insertsilence1"), [&](TTimedPauseFrm& d) {
            EXPECT_EQ(d.Edit2->value(), 1) << "a new pause starts at one second";
            EXPECT_EQ(d.Edit1->text(), "");
            d.Edit2->setValue(c.Typed);
            d.Edit1->setText(c.Title);
            (c.Ok ? d.Button1 : d.Button2)->click();
        }));
        // A cancelled dialog has added no row, so the removal at the end of the loop is skipped;
        // it would delete the third tone.
        if (c.Inserted.isEmpty()) {
            EXPECT_EQ(Shell->LV()->Count(), before);
            continue;
        }
        ASSERT_EQ(Shell->LV()->Count(), before + 1);
        EXPECT_EQ(Row(2), c.Inserted) << "after the selected row";
        EXPECT_EQ(Shell->LV()->_items.Get(2)->BroadcastTitle, c.Title);
        // Back to three rows, so the next case starts from the same list.
        Shell->LV()->_delete(2);
    }

    // Editing a pause row opens the dialog on its length and title.
    const struct {
        QString Item, Title;
        int Shown;
        int Typed;
        QString After;
    } edits[] = {
        {"pause #45", "Quiet", 45, 45, "pause #45"},
        {"pause 2", "", 120, 150, "pause #150"},
        {"pause #99999", "", 30000, 30000, "pause #30000"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.Item.toStdString());
        Shell->LV()->_items.Get(0)->SubItems[5] = e.Item;
        Shell->LV()->_items.Get(0)->BroadcastTitle = e.Title;
        Shell->LV()->SelectOnly(0);
        ASSERT_TRUE(Answer<TTimedPauseFrm>(Action("N53"), [&](TTimedPauseFrm& d) {
            EXPECT_EQ(d.Edit2->value(), e.Shown);
            EXPECT_EQ(d.Edit1->text(), e.Title);
            d.Edit2->setValue(e.Typed);
            d.Button1->click();
        }));
        EXPECT_EQ(Row(0), e.After);
        EXPECT_EQ(Shell->LV()->_items.Get(0)->BroadcastTitle, e.Title);
    }
}

TEST_F(SmallDialogsTest, AddTeaserAndEditATeaserRow) {
    // Empty, so the editor starts on its built-in defaults whatever the profile held before.
    Profile().TeaserLast = "";
    // "Add teaser..." inserts the item the editor returns after the selected row.
    ASSERT_TRUE(Answer<TTeaserFrm>(Action("Addteaser1"), [&](TTeaserFrm& d) {
        EXPECT_EQ(d.GetTeaserString(), "TEASER=|||P|10||4|S|5000") << "the built-in defaults";
        EXPECT_TRUE(d.btSettings->isVisible());
        // Changes two fields of the string: the first takes the file, the seventh goes from 4 to
        // 3.
        d.edStart->setText("/jingles/start.wav");
        d.uTrackCnt->setValue(3);
        d.btOK->click();
    }));
    ASSERT_EQ(Shell->LV()->Count(), 4);
    const QString item = "TEASER=/jingles/start.wav|||P|10||3|S|5000";
    EXPECT_EQ(Row(2), item);
    // OK also writes the string to the profile, and the next new teaser starts from it, as the
    // cancelled round below shows.
    EXPECT_EQ(Profile().TeaserLast(), item);
    // Cancelled: nothing.
    ASSERT_TRUE(Answer<TTeaserFrm>(Action("Addteaser1"), [&](TTeaserFrm& d) {
        EXPECT_EQ(d.GetTeaserString(), item) << "the last one confirmed";
        d.btCancel->click();
    }));
    EXPECT_EQ(Shell->LV()->Count(), 4);

    // Editing the teaser row opens the editor on it.
    Shell->LV()->SelectOnly(2);
    ASSERT_TRUE(Answer<TTeaserFrm>(Action("N53"), [&](TTeaserFrm& d) {
        EXPECT_EQ(d.edStart->text(), "/jingles/start.wav");
        EXPECT_EQ(d.uTrackCnt->value(), 3);
        // Choosing the folder turns the fourth field from P to F, and its path fills the sixth.
        d.rbFolder->setChecked(true);
        d.edTrackFolder->setText("/music/hot");
        d.btOK->click();
    }));
    EXPECT_EQ(Row(2), "TEASER=/jingles/start.wav|||F|10|/music/hot|3|S|5000");
}

TEST_F(SmallDialogsTest, CalculateStartTimeRemembersTheTimeAndMidnight) {
    // The next full hour comes as a fraction of a day: 18:00 is 0.75, and 0.75 times 86400000
    // gives 64800000 ms, which QTime reads back as 18:00.
    const QTime offered = QTime::fromMSecsSinceStartOfDay(int(NextFullHour(GetStationNow()) * 86400000.0));
    // The cases build on one another, so their order matters: Shown is what the dialogs accepted
    // before have left. Midnight is in because it is 0 and must not be taken for "nothing
    // remembered". The 7:15 is cancelled, so the next dialog still offers midnight.
    const struct {
        const char* What;
        QTime Shown;
        bool ShownContinuous;
        QTime Picked;
        bool Continuous;
        bool Ok;
        QString Row1; // start text of the selected row afterwards
    } cases[] = {
        {"the first time: the next full hour", offered, false, QTime(18, 30), false, true, "18:30:00"},
        {"then the time last accepted", QTime(18, 30), false, QTime(0, 0), false, true, "00:00:00"},
        {"midnight is remembered too", QTime(0, 0), false, QTime(7, 15), false, false, "00:00:00"},
        {"continuous calculation", QTime(0, 0), false, QTime(0, 0), true, true, ""},
        {"the box follows the profile", QTime(0, 0), true, QTime(0, 0), true, false, ""},
    };
    TPlayoutEngine& engine = *Shell->Engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Shell->LV()->SelectOnly(1);
        ASSERT_TRUE(Answer<TfrmSetStartTime>(Action("Setstarttime1"), [&](TfrmSetStartTime& d) {
            EXPECT_EQ(d.DateTimePicker1->time(), c.Shown);
            EXPECT_EQ(d.chContinuous->isChecked(), c.ShownContinuous);
            // The time cannot be edited while the box is ticked; checked as the dialog opens and
            // again after the box is set.
            EXPECT_EQ(d.DateTimePicker1->isEnabled(), !c.ShownContinuous);
            d.chContinuous->setChecked(c.Continuous);
            EXPECT_EQ(d.DateTimePicker1->isEnabled(), !c.Continuous);
            d.DateTimePicker1->setTime(c.Picked);
            (c.Ok ? d.Button1 : d.Button2)->click();
        }));
        // In continuous mode the start text is not compared; the timer and the profile flag tell.
        // The last case is cancelled and finds both as the case before left them.
        if (c.Continuous) {
            EXPECT_TRUE(engine.tmrStartTime().Enabled());
            EXPECT_TRUE(Profile().ContinuousStartTime());
        } else {
            EXPECT_EQ(StartText(1), c.Row1);
        }
    }
    engine.tmrStartTime().SetEnabled(false);
}

TEST_F(SmallDialogsTest, SongRequestsOpenWithCtrlY) {
    QAction* a = Action("Songrequests1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+Y")));
    a->trigger();
    TSongRequestFrm* f = SongRequestFrm();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), "Requested songs");
    f->close();
    // close() merely queues the deletion, which Qt carries out when control is back in an event
    // loop. Sending the deferred deletes by hand does it now, so the null check can hold.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SongRequestFrm(), nullptr);
}

// The settings window as the crossfade window's button opens it: the page
// asked for, and a category added there.
class TCategoryPageDialog : public ISettingsDialog {
public:
    std::vector<int> Pages;
    // Keeps the page number for the test and adds a category, so the crossfade window's list has
    // to grow by one after the call.
    TSettingsResult Execute(int page) override {
        Pages.push_back(page);
        Profile().FileTypes->Add().Name = "Liner";
        return {};
    }
};

TEST_F(SmallDialogsTest, CrossfadesOpenWithCtrlJOnlyWithTheSettingsRight) {
    QAction* a = Action("Crossfades2");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    TCategoryPageDialog settings;
    // A pointer to a local object, so it is reset at the end of the test, before settings goes out
    // of scope.
    Form->Menus().SettingsDialog = &settings;
    int renumbered = 0;
    Shell->MainPlaylist()->OnUpdateStats = [&](TUpdateNumFlags flags) {
        renumbered += flags == unfNoUpdDupes;
    };

    a->trigger();
    TCrossfadeFrm* f = CrossfadeFrm();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->parentWidget(), Form) << "goes with the main window";
    a->trigger();
    EXPECT_EQ(CrossfadeFrm(), f) << "one window";
    const int entries = f->cbFileType->count();
    f->btnEditTypes->click();
    EXPECT_EQ(settings.Pages, std::vector<int>{spFileTypes});
    EXPECT_EQ(f->cbFileType->count(), entries + 1) << "the list filled again";
    f->musmix->setValue(3.3);
    f->Button2->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CrossfadeFrm(), nullptr);
    EXPECT_EQ(renumbered, 1) << "the playing list renumbered";
    // 3.3 cannot be held exactly in binary, so the comparison allows a small rounding difference.
    EXPECT_FLOAT_EQ((*Profile().FileTypes)[1].Mix(), 3.3f);
    // Takes out "Liner", which was added last, so the profile has its old categories again.
    Profile().FileTypes->Delete(Profile().FileTypes->Count() - 1);

    // Without the right: the refusal, and no window.
    TUACUser& u = UAC().AddUser();
    u.Username = "presenter";
    // The rights of a new user with just the settings bit taken out, so the refusal below is down
    // to that right.
    u.Permissions = kUACNewUserPerms & ~UACPermBit(ucSettings);
    ASSERT_TRUE(UAC().Login("presenter", ""));
    const size_t asked = Dlg.Asked().size();
    a->trigger();
    EXPECT_EQ(CrossfadeFrm(), nullptr);
    EXPECT_GT(Dlg.Asked().size(), asked) << "the refusal is shown";
    Form->Menus().SettingsDialog = nullptr;
    UAC().ReadUsers();
}

} // namespace
} // namespace kx::test
