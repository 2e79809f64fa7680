// The "Advanced" window: every row names a key of the settings objects,
// values are checked before any is written, the True/False pick list
// follows the key's kind, and the track-list timeout keeps its range.
#include "dialogs/frm_advancedsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_systemini.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_settings.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

using namespace kx;
using Kind = TAdvancedSettingsLogic::TKind;

namespace {

// Player and System are declared before Frm because members are built in that order and the window
// is constructed on them. They are fresh objects for each fixture, so edits in one case don't
// reach the next. The callbacks capture this, so the fixture must stay where it was built.
struct AdvancedFixture {
    TPlayerIni Player;
    TSystemIni System;
    TAdvancedSettingsFrm Frm{Player, System};
    QStringList Informed, Errors;
    AdvancedFixture() {
        Frm.Inform = [this](const QString& t, const QString& c) { Informed << c + u':' + t; };
        Frm.ShowError = [this](const QString& t) { Errors << t; };
        Frm.show();
    }
    // Finds a row by its key, so the tests don't depend on the order of the rows; an unknown key
    // gives -1.
    int RowOf(const char* internal) {
        for (int i = 0; i < Frm.Logic().Settings().Count(); ++i)
            if (Frm.Logic().Settings().GetInternalName(i) == QLatin1String(internal)) return i;
        return -1;
    }
};

TEST(AdvancedSettings, EveryRowNamesAKeyOfItsObjectWithAFittingKind) {
    AdvancedFixture f;
    const auto& rows = f.Frm.Logic().Settings();
    // The count is fixed on purpose of the check: a row added to the list needs a new number here
    // and in the loop bound of the next test.
    ASSERT_EQ(rows.Count(), 26);
    ASSERT_EQ(f.Frm.VL->rowCount(), 26);
    for (int i = 0; i < rows.Count(); ++i) {
        const QString internal = rows.GetInternalName(i);
        SCOPED_TRACE(internal.toStdString());
        const bool player = internal.startsWith(QLatin1String("PlayerIni."));
        ASSERT_TRUE(player || internal.startsWith(QLatin1String("SystemIni.")));
        // One arm is cast to the base class so that both arms share a type and the result binds to
        // the object itself.
        const TKxPersistent& obj = player ? static_cast<TKxPersistent&>(f.Player) : f.System;
        // Both prefixes are ten characters long, so "PlayerIni.StrTeaser" leaves "StrTeaser".
        TPropBase* prop = obj.FindProp(internal.mid(10));
        ASSERT_NE(prop, nullptr);
        const Kind k = f.Frm.Logic().Kind(i);
        // Comparing the two conditions checks both directions: a boolean row needs a boolean
        // property, and a boolean property needs a boolean row.
        EXPECT_EQ(k == Kind::Bool, dynamic_cast<TBoolProp*>(prop) != nullptr);
        EXPECT_EQ(k == Kind::Int, dynamic_cast<TIntProp*>(prop) != nullptr);
        if (k == Kind::Text) EXPECT_NE(dynamic_cast<TStrProp*>(prop), nullptr);
        // boolean rows are pick lists, the rest free text
        EXPECT_EQ(f.Frm.VL->cellWidget(i, 1) != nullptr, k == Kind::Bool);
    }
    EXPECT_EQ(rows.Name(0), "Event editor - File browser starts in event directory");
    // Values holds the texts as shown, so numbers and booleans are compared as strings.
    EXPECT_EQ(f.Frm.Values()[f.RowOf("PlayerIni.CountStartTimeFor")], "450");
    EXPECT_EQ(f.Frm.Values()[f.RowOf("SystemIni.DisableScreensaver")], "True");
}

TEST(AdvancedSettings, AStoredTextReadingTrueStaysFreeText) {
    TPlayerIni player;
    TSystemIni system;
    // Set before the window is built, so the row is filled with a text that looks like a boolean.
    // A window judging by the text would put a pick list in column 1.
    player.StrTeaser = QStringLiteral("True");
    TAdvancedSettingsFrm frm(player, system);
    frm.show();
    int row = -1;
    for (int i = 0; i < 26; ++i)
        if (frm.Logic().Settings().GetInternalName(i) == QLatin1String("PlayerIni.StrTeaser")) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(frm.VL->cellWidget(row, 1), nullptr);
    frm.SetValue(row, QStringLiteral("(Teaser) now"));
    // OkClick raises its notice on success; this test has no use for the text.
    frm.Inform = [](const QString&, const QString&) {};
    frm.OkClick();
    EXPECT_EQ(player.StrTeaser(), "(Teaser) now");
}

TEST(AdvancedSettings, ABadValueNamesItsRowAndNothingIsWritten) {
    // Trailing letters, an empty text, a number above the 32-bit limit of 2147483647, and a lone
    // blank: each must be refused as an integer.
    for (const char* bad : {"12abc", "", "99999999999", " "}) {
        SCOPED_TRACE(bad);
        AdvancedFixture f;
        const int early = f.RowOf("PlayerIni.StrTrackList");
        const int row = f.RowOf("PlayerIni.StreamRestartAttempts");
        f.Frm.SetValue(early, QStringLiteral("changed"));
        f.Frm.SetValue(f.RowOf("PlayerIni.TeaserLog"), QStringLiteral("True"));
        f.Frm.SetValue(row, QString::fromUtf8(bad));
        f.Frm.OkClick();
        // Must stop the test on failure, because the next line indexes the list.
        ASSERT_EQ(f.Errors.size(), 1);
        EXPECT_TRUE(f.Errors[0].contains("Stream playback - Network connect attempts"));
        EXPECT_TRUE(f.Informed.isEmpty());
        EXPECT_TRUE(f.Frm.isVisible());
        // The window stays open with the bad row current, so the user lands on the value to
        // correct.
        EXPECT_EQ(f.Frm.VL->currentRow(), row);
        // no row is written, not even the ones before the bad one
        EXPECT_EQ(f.Player.StrTrackList(), "(TrackList)");
        EXPECT_FALSE(f.Player.TeaserLog());
        EXPECT_EQ(f.Player.StreamRestartAttempts(), 2);
    }
}

TEST(AdvancedSettings, OkWritesEveryRowAndInforms) {
    AdvancedFixture f;
    // The edits cover the accepted edge cases: an empty text is valid for a string, "  77 " loses
    // its blanks and is stored as 77, and a negative number passes.
    const struct {
        const char* Internal;
        const char* Text;
    } edits[] = {
        {"PlayerIni.StrPlaylist", ""},           {"PlayerIni.CountStartTimeFor", "  77 "},
        {"SystemIni.TagReadHelper", "True"},     {"SystemIni.DisableScreensaver", "False"},
        {"PlayerIni.PauseFadeOut", "-20"},       {"PlayerIni.StrNowPlayingEmpty", "Off air"},
    };
    for (const auto& e : edits) f.Frm.SetValue(f.RowOf(e.Internal), QString::fromUtf8(e.Text));
    f.Frm.OkClick();
    EXPECT_TRUE(f.Errors.isEmpty());
    ASSERT_EQ(f.Informed,
              QStringList{"Information:Some configuration changes will only take effect after Orvalis is restarted"});
    EXPECT_EQ(f.Frm.result(), QDialog::Accepted);
    EXPECT_EQ(f.Player.StrPlaylist(), "");
    EXPECT_EQ(f.Player.CountStartTimeFor(), 77);
    EXPECT_TRUE(f.System.TagReadHelper());
    EXPECT_FALSE(f.System.DisableScreensaver());
    EXPECT_EQ(f.Player.PauseFadeOut(), -20);
    EXPECT_EQ(f.Player.StrNowPlayingEmpty(), "Off air");
    EXPECT_EQ(f.Player.StrTeaser(), "(Teaser)"); // untouched rows keep their values
}

// A number outside the range is not refused as bad input: OkClick stores what the setter makes of
// it. So 40000 ends as 30000 and -5 as 750, while 1200 is kept.
TEST(AdvancedSettings, TheTrackListTimeoutGoesThroughItsSetter) {
    const struct {
        const char* Text;
        int Stored;
    } cases[] = {{"1200", 1200}, {"-5", 750}, {"40000", 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        AdvancedFixture f;
        f.Frm.SetValue(f.RowOf("PlayerIni.TrackListSelectTimeout"), QString::fromUtf8(c.Text));
        f.Frm.OkClick();
        EXPECT_EQ(f.Player.TrackListSelectTimeout(), c.Stored);
    }
}

TEST(AdvancedSettings, ClickingARowShowsItsWholeDescription) {
    AdvancedFixture f;
    const int row = f.RowOf("PlayerIni.PrescanMP3");
    // Changing the current cell stands in for the click; no mouse event is sent.
    f.Frm.VL->setCurrentCell(row, 0);
    // The end of the text is compared because a shortened description would lose it first.
    EXPECT_TRUE(f.Frm.Label1->text().endsWith("(slows down track start)"));
    f.Frm.resize(520, 600);
    kx::test::SaveScreenshot(f.Frm.grab().toImage(), QStringLiteral("frm_advancedsettings"));
}

TEST(AdvancedSettings, CancelWritesNothing) {
    AdvancedFixture f;
    f.Frm.SetValue(f.RowOf("PlayerIni.StrTeaser"), QStringLiteral("x"));
    // The edit lives only in the window until OkClick copies it, so rejecting leaves the stored
    // text alone.
    f.Frm.reject();
    EXPECT_EQ(f.Player.StrTeaser(), "(Teaser)");
}

} // namespace
