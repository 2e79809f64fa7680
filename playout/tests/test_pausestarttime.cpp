// The "Timed pause" and "Start time" dialogs: the pause length an item
// stands for and its limits, the time offered first, the time remembered,
// and the picker that a continuous calculation switches off.
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/frm_pause.h"
#include "playout/frm_setstarttime.h"
#include "playout/tests/playout_fixture.h"
#include "tests/support/kx_screenshot.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTimeEdit>

using namespace kx;
using namespace kx::test;

namespace {

// The screenshot of a dialog (frm_pause, frm_setstarttime) under its object name.
void Screenshot(QWidget& w) {
    w.show();
    SaveScreenshot(w.grab().toImage(), w.objectName());
}

// The remembered start time and the ContinuousStartTime flag outlive a single dialog, so both are
// put back before and after each test; otherwise the result of one test would depend on which one
// ran before it.
class SmallDialogs_ : public PlayoutTest {
protected:
    void SetUp() override {
        PlayoutTest::SetUp();
        ForgetRememberedStartTime();
        Profile().ContinuousStartTime = false;
    }
    void TearDown() override {
        // Reset while the base fixture is still up, the reverse of the order in SetUp.
        ForgetRememberedStartTime();
        Profile().ContinuousStartTime = false;
        PlayoutTest::TearDown();
    }
};

TEST_F(SmallDialogs_, ThePauseDialogStartsAtTheItemAndKeepsItsLimits) {
    // With "#" the number is taken as it stands, without it as 60 times as much: "pause 2" shows
    // 120, and "pause 501" would be 30060 and is cut to 30000. Zero, negative and absent numbers
    // all end at 1. A title is taken over only when there is an existing pause item, hence
    // "ignored" in the first row.
    const struct {
        QString Existing, Title;
        int Shown;
        QString ShownTitle;
    } opened[] = {
        {"", "ignored", 1, ""},
        {"pause #45", "Quiet", 45, "Quiet"},
        {"pause 2", "", 120, ""},
        {"pause #0", "", 1, ""},
        {"pause #30000", "", 30000, ""},
        {"pause #30001", "", 30000, ""},
        {"pause 501", "", 30000, ""},
        {"pause -3", "", 1, ""},
        {"pause", "", 1, ""},
    };
    for (const auto& c : opened) {
        SCOPED_TRACE(c.Existing.toStdString());
        TTimedPauseFrm d;
        d.Load(c.Existing, c.Title);
        EXPECT_EQ(d.Edit2->value(), c.Shown);
        EXPECT_EQ(d.Edit1->text(), c.ShownTitle);
        // The item is written back in the "#" form whatever form was loaded, so "pause 2" returns
        // as "pause #120".
        EXPECT_EQ(d.ItemText(), QStringLiteral("pause #%1").arg(c.Shown));
    }
    const struct {
        const char* Typed;
        QString Item;
    } typed[] = {
        {"90", "pause #90"}, {"30000", "pause #30000"}, {"99999", "pause #30000"},
        {"0", "pause #1"},   {"", "pause #1"},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.Typed);
        TTimedPauseFrm d;
        // The text goes straight into the spin box's inner line edit, where setText skips the
        // validator. So "99999" and an empty text really get there, and ItemText has to bring them
        // into the range 1 to 30000 itself.
        d.Edit2->findChild<QLineEdit*>()->setText(c.Typed);
        EXPECT_EQ(d.ItemText(), c.Item);
    }
    // No Load here: a fresh dialog must already respect the lower limit.
    TTimedPauseFrm d;
    d.Edit2->stepDown();
    EXPECT_EQ(d.Edit2->value(), 1);
    d.Edit2->setValue(30000);
    d.Edit2->stepUp();
    EXPECT_EQ(d.Edit2->value(), 30000);
    EXPECT_TRUE(d.Button1->isDefault());
}

TEST_F(SmallDialogs_, TheStartTimeOfferedFirstIsTheNextFullHour) {
    // The hour after the current one is offered even when the time is already a full hour, so 9:00
    // gives 10:00. 23:10 wraps round to 0:00.
    const struct {
        QTime Now, Offered;
    } cases[] = {
        {QTime(14, 35), QTime(15, 0)},          {QTime(23, 10), QTime(0, 0)}, {QTime(0, 0), QTime(1, 0)},
        {QTime(22, 59, 59, 999), QTime(23, 0)}, {QTime(9, 0), QTime(10, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Now.toString().toStdString());
        // A remembered time could be offered in place of the computed one, so each case starts
        // without any.
        ForgetRememberedStartTime();
        TfrmSetStartTime d;
        d.Prepare(QDateTime(QDate(2026, 3, 1), c.Now));
        EXPECT_EQ(d.DateTimePicker1->time(), c.Offered);
    }
}

TEST_F(SmallDialogs_, TheStartTimeDialogRemembersAndFollowsTheBox) {
    const QDateTime now(QDate(2026, 3, 1), QTime(14, 35));
    {
        TfrmSetStartTime d;
        d.Prepare(now);
        EXPECT_EQ(d.DateTimePicker1->time(), QTime(15, 0));
        EXPECT_TRUE(d.DateTimePicker1->isEnabled());
        d.chContinuous->click();
        EXPECT_FALSE(d.DateTimePicker1->isEnabled()) << "ticked: nothing to pick";
        d.chContinuous->click();
        EXPECT_TRUE(d.DateTimePicker1->isEnabled());
        d.DateTimePicker1->setTime(QTime(18, 30));
        const TStartTimeChoice c = d.Choice();
        // The choice holds the time as a fraction of a day: 18:30 is 1110 minutes, and 1110 / 1440
        // is about 0.7708.
        EXPECT_DOUBLE_EQ(c.Time, (18 * 60 + 30) / 1440.0);
        EXPECT_FALSE(c.Continuous);
    }
    // Set by hand, since the first dialog ended with the box unticked. Prepare must then both tick
    // the box and switch off the picker, with no click to trigger it.
    Profile().ContinuousStartTime = true;
    TfrmSetStartTime d;
    d.Prepare(now);
    EXPECT_TRUE(d.chContinuous->isChecked());
    EXPECT_FALSE(d.DateTimePicker1->isEnabled());
    EXPECT_TRUE(d.Choice().Continuous);
    Screenshot(d);
    TTimedPauseFrm p;
    p.Load("pause #90", "News at nine");
    Screenshot(p);
}

} // namespace
