// The "Auto Intro" rule list and the "Rule" editor: rules added, edited,
// switched, deleted and reordered (by the buttons and by dragging), the
// profile saved however the list is closed; the editor's refusal of an empty
// condition, names without commas, and positions typed with either decimal
// separator under the C and a German locale.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/frm_autointro.h"
#include "playout/frm_autointrorule.h"
#include "playout/tests/playout_fixture.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

using namespace kx;
using namespace kx::test;

namespace {

// Each test works on the process-wide profile, whose rules the dialogs read and write directly.
// SetUp empties them and points the current profile at a file of its own, so that saving on close
// can be checked by reading that file back.
class AutoIntroDialogs_ : public PlayoutTest {
protected:
    void SetUp() override {
        PlayoutTest::SetUp();
        Profile().AutoJingles->Clear();
        Profile().AutoJinglesEnabled = true;
        ProfileFile = DataFolder() + "Profile/autointro.prf";
        QDir().mkpath(DataFolder() + "Profile");
        // A file from an earlier test must not pass for one the dialog has saved.
        QFile::remove(ProfileFile);
        SetCurrentProfilePath(ProfileFile);
        // QLocale() is the default locale at this moment. It is shared by the whole program, so
        // TearDown puts it back for the tests that follow.
        Saved = QLocale();
    }
    void TearDown() override {
        QLocale::setDefault(Saved);
        Profile().AutoJingles->Clear();
        PlayoutTest::TearDown();
    }
    static void AddRules(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            TAutoJingle& r = Profile().AutoJingles->Add();
            r.Name = QString::fromUtf8(n);
            r.Path = QStringLiteral("/jingles/%1.wav").arg(QString::fromUtf8(n));
        }
    }
    // The order in the profile. Tests compare it with Shown(), the order in the list widget, to
    // see that both were changed alike.
    static QStringList Names() {
        QStringList out;
        for (const TAutoJingle& r : *Profile().AutoJingles)
            out << r.Name;
        return out;
    }
    static QStringList Shown(const TAutoIntroFrm& f) {
        QStringList out;
        for (int i = 0; i < f.lvRules->count(); ++i)
            out << f.lvRules->item(i)->text();
        return out;
    }
    // sendEvent delivers at once, so the dialog has handled the key when this returns.
    static void Key(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    static void DoubleClick(QListWidget* lv, int row) {
        // An item view takes its mouse events on the viewport, and visualItemRect gives its place
        // in the viewport's coordinates.
        QWidget* vp = lv->viewport();
        const QPointF at = lv->visualItemRect(lv->item(row)).center();
        const QPointF global = vp->mapToGlobal(at);
        // The order in which Qt reports a double click: the second press arrives as
        // MouseButtonDblClick and a release follows it. A release carries no held button, hence
        // NoButton there.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                               QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, at, global, Qt::LeftButton,
                          t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        }
    }
    // The profile file as saved, read back into a fresh profile object.
    static QStringList SavedNames(const QString& file, bool* enabled = nullptr) {
        // A fresh object, so that what is returned can only have come from the file and not from
        // the live profile.
        TProfileStd p;
        // A name no rule has, so that a missing or broken file cannot be taken for a saved empty
        // list.
        if (!p.Read(file)) return {QStringLiteral("<unreadable>")};
        if (enabled) *enabled = p.AutoJinglesEnabled;
        QStringList out;
        for (const TAutoJingle& r : *p.AutoJingles)
            out << r.Name;
        return out;
    }
    QString ProfileFile;
    QLocale Saved;
};

// ---------------------------------------------------------------- the rule editor

TEST_F(AutoIntroDialogs_, PositionsAreReadWithTheUsersSeparatorThenAFullStop) {
    // Seconds as typed, and the milliseconds expected under each locale. "1.000" is one second in
    // German too, not a thousand, and "1,000" is not read as a thousand under C. "0.0004" is 0.4
    // ms and becomes 0; "1e300" does not fit the result and gives 0, as text that is no number
    // does.
    const struct {
        const char* text;
        int32_t c, german;
    } cases[] = {
        {"2,5", 0, 2500},   {"2.5", 2500, 2500},       {" 12 ", 12000, 12000}, {"0.0004", 0, 0},
        {"1,000", 0, 1000}, {"1.000", 1000, 1000},     {"-1.5", -1500, -1500}, {"abc", 0, 0},
        {"", 0, 0},         {"1e3", 1000000, 1000000}, {"1e300", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // ReadPosition takes the separator from the default locale, so it is set anew before each
        // reading.
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(TAutoIntroRuleLogic::ReadPosition(QString::fromUtf8(c.text)), c.c) << "C";
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(TAutoIntroRuleLogic::ReadPosition(QString::fromUtf8(c.text)), c.german) << "German";
    }
    // Shown with one decimal in the user's way.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(TAutoIntroRuleLogic::PositionText(2500), "2.5");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TAutoIntroRuleLogic::PositionText(2500), "2,5");
}

TEST_F(AutoIntroDialogs_, TheEditorStoresTheRuleAsTyped) {
    // "2,5" and "2.5" typed into the position under both locales.
    const struct {
        // Only a comma under the C locale fails to read and is stored as 0; a full stop is
        // accepted under both.
        bool german;
        const char* typed;
        int32_t stored;
    } typed[] = {{false, "2,5", 0}, {false, "2.5", 2500}, {true, "2,5", 2500}, {true, "2.5", 2500}};
    for (const auto& t : typed) {
        SCOPED_TRACE(std::string(t.typed) + (t.german ? " German" : " C"));
        QLocale::setDefault(t.german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
        // Each round needs exactly one rule beforehand: the suggested name AutoJingle2 and the new
        // rule's index 1 depend on it.
        Profile().AutoJingles->Clear();
        AddRules({"one"});
        TAutoIntroRuleFrm d;
        // With InAJ not set the editor starts a new rule from the defaults, which the next checks
        // pin down.
        d.LoadRule();
        EXPECT_EQ(d.edName->text(), "AutoJingle2") << "named after the rules there are";
        EXPECT_EQ(d.uProbability->value(), 100);
        EXPECT_EQ(d.cbConditionField->currentText(), "Artist");
        EXPECT_EQ(d.cbConditionRule->currentText(), "Starts with");
        EXPECT_EQ(d.cbPosType->currentText(), "End at");
        EXPECT_EQ(d.cbPos->currentText(), "Fade in");
        // Commas at the front, in the middle and doubled at the end; the blank after the middle
        // one is what still parts the two words.
        d.edName->setText(",Station, jingle,,");
        d.edPath->setText("/jingles");
        d.uProbability->setValue(35);
        d.chCondition->setChecked(true);
        // The values of the enum serve as indexes here, so the entries of the combo box have to
        // stay in the order of the enum. The same goes for the rule below.
        d.cbConditionField->setCurrentIndex(cfGenre);
        d.cbConditionRule->setCurrentIndex(crNotEquals);
        d.edConditionText->setText("  Talk ");
        d.cbPosType->setCurrentIndex(0);
        // Text typed in place of an entry from the list makes the position a fixed one, stored as
        // psNone with a value.
        d.cbPos->setEditText(QString::fromUtf8(t.typed));
        d.btOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // Asserted, because the next line takes the second rule. A new rule is added at the end.
        ASSERT_EQ(Profile().AutoJingles->Count(), 2);
        const TAutoJingle& r = Profile().AutoJingles->GetItem(1);
        EXPECT_EQ(r.Name(), "Station jingle") << "every comma removed, nothing in its place";
        EXPECT_EQ(r.Path(), "/jingles");
        EXPECT_EQ(r.Probability(), 35);
        EXPECT_TRUE(r.Condition());
        EXPECT_EQ(r.CondField(), cfGenre);
        EXPECT_EQ(r.CondRule(), crNotEquals);
        // Blanks are kept in the stored text; they are dropped only when a track is compared with
        // the rule.
        EXPECT_EQ(r.CondText(), "  Talk ") << "as typed";
        EXPECT_EQ(r.PosType(), ptStartAt);
        EXPECT_EQ(r.PosSpecial(), psNone);
        EXPECT_EQ(r.PosValue(), t.stored);
    }
}

TEST_F(AutoIntroDialogs_, AnExistingRuleShowsItsValuesAndCancelChangesNothing) {
    // Gives the position a decimal comma, so 12345 ms are shown as "12,3".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AddRules({"fixed", "intro"});
    TAutoJingle& fixed = Profile().AutoJingles->GetItem(0);
    fixed.PosSpecial = psNone;
    fixed.PosValue = 12345;
    fixed.Condition = true;
    fixed.CondText = "x";
    fixed.CondRule = crEquals;
    fixed.Probability = 7;
    Profile().AutoJingles->GetItem(1).PosSpecial = psIntro;
    {
        TAutoIntroRuleFrm d;
        // Has to be set before LoadRule, which then fills the controls from this rule instead of
        // from the defaults.
        d.InAJ = &fixed;
        d.LoadRule();
        EXPECT_EQ(d.edName->text(), "fixed");
        EXPECT_EQ(d.uProbability->value(), 7);
        EXPECT_EQ(d.cbConditionRule->currentText(), "Equals");
        // A fixed position is no entry of the list, so no index is selected and the value stands
        // in the edit text.
        EXPECT_EQ(d.cbPos->currentIndex(), -1);
        EXPECT_EQ(d.cbPos->currentText(), "12,3");
        EXPECT_TRUE(d.edConditionText->isEnabled());
        d.edName->setText("changed");
        d.chCondition->setChecked(false);
        EXPECT_FALSE(d.edConditionText->isEnabled()) << "the condition's controls follow the box";
        EXPECT_FALSE(d.cbConditionField->isEnabled());
        EXPECT_EQ(d.edConditionText->text(), "x") << "and keep their contents";
        // The edits above lived only in the controls; Cancel leaves the rule itself as it was.
        d.btCancel->click();
        EXPECT_EQ(fixed.Name(), "fixed");
        EXPECT_EQ(fixed.PosValue(), 12345);
    }
    {
        TAutoIntroRuleFrm d;
        d.InAJ = &Profile().AutoJingles->GetItem(1);
        d.LoadRule();
        EXPECT_EQ(d.cbPos->currentText(), "Intro");
        // Entry 1 is the fade-in point, as the check after OK shows.
        d.cbPos->setCurrentIndex(1);
        d.btOK->click();
        EXPECT_EQ(Profile().AutoJingles->GetItem(1).PosSpecial(), psFadeIn);
    }
    // Stored again as shown: the shown text reads back (to a tenth).
    {
        TAutoIntroRuleFrm d;
        d.InAJ = &fixed;
        d.LoadRule();
        // OK reads back what is shown, not what was stored: "12,3" becomes 12300, so confirming
        // without an edit drops the last 45 ms of 12345.
        d.btOK->click();
        EXPECT_EQ(fixed.PosValue(), 12300);
    }
    EXPECT_EQ(Profile().AutoJingles->Count(), 2) << "editing made no rule";
}

TEST_F(AutoIntroDialogs_, AnEmptyConditionIsRefusedAndTheDialogStaysOpen) {
    TAutoIntroRuleFrm d;
    QStringList errors;
    // Takes the message in place of a message box, so that the test can go on and look at the
    // text.
    d.ShowError = [&](const QString& text) { errors << text; };
    d.LoadRule();
    // Shown so that isVisible() can tell a dialog that stayed open from one that closed.
    d.show();
    d.chCondition->setChecked(true);
    // Blanks alone count as empty.
    d.edConditionText->setText("   ");
    d.btOK->click();
    EXPECT_EQ(errors, QStringList{"Rule condition value can not be empty."});
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Profile().AutoJingles->Count(), 0) << "no rule made";
    // Without the condition ticked the same text is fine.
    d.chCondition->setChecked(false);
    // The blank text is still there; it is checked only while the condition is ticked, so this
    // click closes the dialog and makes the rule.
    d.btOK->click();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Profile().AutoJingles->Count(), 1);
}

TEST_F(AutoIntroDialogs_, TheSourceMenuOffersTheRightFoldersAndFilters) {
    QTemporaryDir dir;
    const QString jingle = dir.filePath("one.wav"), list = dir.filePath("list.m3u8");
    // The content does not matter here; the file only has to exist so that its path is seen as a
    // file and not a folder.
    ASSERT_TRUE(WriteAll(jingle, "x"));
    ASSERT_TRUE(WriteAll(list, "#EXTM3U\n"));
    TAutoIntroRuleFrm d;
    QStringList asked;
    // Writes down what the file dialog would have been opened with: folder, preselected file and
    // the first part of the filter. Its answer then goes into the path box.
    d.ChooseFile = [&](const QString& folder, const QString& file, const QString& filter) {
        asked << folder + " | " + file + " | " + filter.section('|', 0, 0);
        return dir.filePath("chosen.wav");
    };
    d.ChooseFolder = [&](const QString& start) {
        asked << "folder " + start;
        return dir.path();
    };
    d.edPath->setText(jingle);
    d.SelectFile();
    EXPECT_EQ(d.edPath->text(), dir.filePath("chosen.wav"));
    // A folder in the box is itself the place to start, with no file preselected.
    d.edPath->setText(dir.path());
    d.SelectFile();
    d.edPath->setText(list);
    d.SelectPlaylist();
    // A file that is no playlist gives its folder but is not offered as the file to open.
    d.edPath->setText(jingle);
    d.SelectPlaylist();
    // The box now holds the answer of the last SelectPlaylist, so the folder choice is asked with
    // the path of chosen.wav, as the last entry shows.
    d.SelectFolder();
    EXPECT_EQ(d.edPath->text(), dir.path());
    // Asserted because the entries are read by index below.
    ASSERT_EQ(asked.size(), 5);
    EXPECT_TRUE(asked[0].startsWith(dir.path() + " | one.wav | ")) << asked[0].toStdString();
    EXPECT_TRUE(asked[1].startsWith(dir.path() + " |  | ")) << asked[1].toStdString();
    EXPECT_EQ(asked[2], dir.path() + " | list.m3u8 | Playlist");
    EXPECT_EQ(asked[3], dir.path() + " |  | Playlist");
    EXPECT_EQ(asked[4], "folder " + dir.filePath("chosen.wav"));
}

// ---------------------------------------------------------------- the rule list

TEST_F(AutoIntroDialogs_, TheListSwitchesDeletesAndMovesRules) {
    AddRules({"a", "b", "c", "d"});
    // Rule "c" is the one to follow: it comes up unchecked, and after the moves it must still be
    // disabled at its new place.
    Profile().AutoJingles->GetItem(2).Enabled = false;
    TAutoIntroFrm f;
    f.show();
    EXPECT_EQ(Shown(f), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(f.lvRules->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(f.lvRules->item(1)->checkState(), Qt::Checked);
    // A check mark written at once; refilling writes nothing back.
    f.lvRules->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(Profile().AutoJingles->GetItem(1).Enabled());
    // Changes the profile behind the list's back. FillList has to take this value over; were its
    // own check marks handled as clicks, the old unchecked state could be written back.
    Profile().AutoJingles->GetItem(1).Enabled = true;
    f.FillList();
    EXPECT_TRUE(Profile().AutoJingles->GetItem(1).Enabled());
    EXPECT_EQ(f.lvRules->item(1)->checkState(), Qt::Checked);

    // Up and Down by their tags; nothing moves past either end.
    EXPECT_EQ(f.btMoveUp->property("Tag").toInt(), -1);
    // The tag is the step by which the selected row moves, so one handler can serve both buttons.
    EXPECT_EQ(f.btMoveDown->property("Tag").toInt(), 1);
    f.Select(0);
    f.btMoveUp->click();
    EXPECT_EQ(Names(), (QStringList{"a", "b", "c", "d"}));
    f.btMoveDown->click();
    EXPECT_EQ(Names(), (QStringList{"b", "a", "c", "d"}));
    // The selection goes along with the moved rule, so a further click moves the same one again.
    EXPECT_EQ(f.Selected(), 1);
    EXPECT_EQ(f.lvRules->selectedItems().size(), 1) << "only the moved row selected";
    // The last row: Down changes nothing, then Up swaps "d" and "c".
    f.Select(3);
    f.btMoveDown->click();
    EXPECT_EQ(Names(), (QStringList{"b", "a", "c", "d"}));
    f.btMoveUp->click();
    EXPECT_EQ(Names(), (QStringList{"b", "a", "d", "c"}));
    EXPECT_EQ(Shown(f), Names());
    EXPECT_FALSE(Profile().AutoJingles->GetItem(3).Enabled()) << "a moved rule keeps its values";
    EXPECT_EQ(Profile().AutoJingles->GetItem(3).Path(), "/jingles/c.wav");

    // Delete asks first.
    int asked = 0;
    bool answer = false;
    // Takes the place of the question and reads answer by reference, so the test can change its
    // mind between clicks.
    f.ConfirmDelete = [&] {
        ++asked;
        return answer;
    };
    f.Select(1);
    f.btRemove->click();
    EXPECT_EQ(Names(), (QStringList{"b", "a", "d", "c"}));
    answer = true;
    f.btRemove->click();
    EXPECT_EQ(Names(), (QStringList{"b", "d", "c"}));
    EXPECT_EQ(Shown(f), Names());
    f.lvRules->clearSelection();
    f.btRemove->click(); // nothing selected: nothing deleted
    EXPECT_EQ(Names(), (QStringList{"b", "d", "c"}));
    // Three clicks, three questions: refused, accepted, and the one with nothing selected, which
    // is asked as well and then deletes nothing.
    EXPECT_EQ(asked, 3);
}

TEST_F(AutoIntroDialogs_, DraggingARowMovesItsRule) {
    AddRules({"a", "b", "c", "d"});
    TAutoIntroFrm f;
    // Tall enough to leave free room below the four rows, which the last drop of this test needs.
    f.resize(330, 300);
    f.show();
    // Worked out at each call, since the rows are filled anew after a move.
    auto at = [&](int row) { return f.lvRules->visualItemRect(f.lvRules->item(row)).center(); };
    // The moved rule ends at the index of the row it is dropped on: 0 to 2 turns a b c d into b c
    // a d. Each case starts from the order the one before it left.
    const struct {
        int from, to;
        QStringList after;
    } drags[] = {
        {0, 2, {"b", "c", "a", "d"}},
        {3, 0, {"d", "b", "c", "a"}},
        {1, 1, {"d", "b", "c", "a"}},
    };
    for (const auto& d : drags) {
        // DropRow is told only where the drop lands; the row that moves is the selected one.
        f.Select(d.from);
        f.DropRow(f.lvRules, at(d.to));
        EXPECT_EQ(Names(), d.after);
        EXPECT_EQ(Shown(f), d.after);
    }
    // Only drags from the list itself; a drop below the rows moves nothing.
    f.Select(0);
    EXPECT_FALSE(f.DropRow(f.btAdd, at(3)));
    EXPECT_FALSE(f.DropRow(nullptr, at(3)));
    EXPECT_FALSE(f.DropRow(f.lvRules, QPoint(5, f.lvRules->viewport()->height() - 2)));
    EXPECT_EQ(Names(), (QStringList{"d", "b", "c", "a"}));
}

TEST_F(AutoIntroDialogs_, AddAndEditOpenTheEditorThenRefill) {
    AddRules({"a", "b"});
    TAutoIntroFrm f;
    std::vector<int> opened;
    // Takes the place of the editor and changes the profile as the editor would; -1 asks for a new
    // rule. The list shows the change only because it is filled again afterwards.
    f.EditRule = [&](int index) {
        opened.push_back(index);
        if (index == -1)
            Profile().AutoJingles->Add().Name = "new";
        else
            Profile().AutoJingles->GetItem(index).Name = "edited";
        return true;
    };
    f.show();
    f.btAdd->click();
    EXPECT_EQ(Shown(f), (QStringList{"a", "b", "new"}));
    f.lvRules->clearSelection();
    // Must not open the editor, which is why opened holds three entries at the end and not four.
    f.btEdit->click(); // nothing selected
    f.Select(1);
    f.btEdit->click();
    EXPECT_EQ(Shown(f), (QStringList{"a", "edited", "new"}));
    DoubleClick(f.lvRules, 0);
    EXPECT_EQ(Shown(f), (QStringList{"edited", "edited", "new"}));
    EXPECT_EQ(opened, (std::vector<int>{-1, 1, 0}));
}

TEST_F(AutoIntroDialogs_, TheProfileIsSavedHoweverTheListCloses) {
    // Each way of closing is an action on an open list; the checks after it are the same for all.
    const struct {
        const char* how;
        std::function<void(TAutoIntroFrm&)> close;
    } ways[] = {
        {"OK", [](TAutoIntroFrm& f) { f.btOK->click(); }},
        {"Escape", [](TAutoIntroFrm& f) { Key(&f, Qt::Key_Escape); }},
        {"the close box", [](TAutoIntroFrm& f) { f.close(); }},
    };
    bool on = true;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.how);
        // Otherwise the file saved in the round before could hide that this way of closing does
        // not save.
        QFile::remove(ProfileFile);
        Profile().AutoJingles->Clear();
        // The way's own name is one of the rules, so the file's content differs from round to
        // round.
        AddRules({"kept", w.how});
        TAutoIntroFrm f;
        f.show();
        EXPECT_EQ(f.chAutoIntroRules->isChecked(), on);
        // Flipped in each round, so both switching off and switching on are seen to reach the
        // profile and the file.
        on = !on;
        f.chAutoIntroRules->setChecked(on);
        w.close(f);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(Profile().AutoJinglesEnabled(), on);
        // Starts as the wrong value, so the last check holds only if the file supplied the right
        // one.
        bool savedOn = !on;
        EXPECT_EQ(SavedNames(ProfileFile, &savedOn), (QStringList{"kept", w.how}));
        EXPECT_EQ(savedOn, on);
    }
}

// ---------------------------------------------------------------- pictures

// The screenshots of the rule list (frm_autointro) and the rule editor
// (frm_autointrorule) under their object names.
// Screenshots of frm_autointro and frm_autointrorule.
TEST_F(AutoIntroDialogs_, Screenshots) {
    AddRules({"Station ID before rock", "Morning show", "Weekend specials"});
    Profile().AutoJingles->GetItem(1).Enabled = false;
    TAutoIntroFrm list;
    list.show();
    list.Select(0);
    // Taken before the first rule is changed below, and filed under the dialog's object name.
    SaveScreenshot(list.grab().toImage(), list.objectName());
    TAutoIntroRuleFrm rule;
    // The rule is given a condition, a probability and an intro position, so that the picture
    // shows the editor's controls filled and enabled.
    TAutoJingle& r = Profile().AutoJingles->GetItem(0);
    r.Condition = true;
    r.CondField = cfGenre;
    r.CondRule = crContains;
    r.CondText = "rock";
    r.Probability = 50;
    r.PosSpecial = psIntro;
    rule.InAJ = &r;
    rule.LoadRule();
    rule.show();
    SaveScreenshot(rule.grab().toImage(), rule.objectName());
}

} // namespace
