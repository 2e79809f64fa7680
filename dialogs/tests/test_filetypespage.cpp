// The track categories page: rows from category 2 on, editing in place,
// the clNone colour rules, Add's names, Delete, the disabled editor and the
// blank identifier that keeps the dialog open.
#include "dialogs/frm_filetypespage.h"
#include "dialogs/tests/page_host_fake.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settypes.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/TBar.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace kx;
using namespace kx::test;

namespace {

// Edits the track categories of a profile through the page and checks the profile after each step.
// Controls write straight into the selected category as they change, as long as the host reports
// that the dialog has finished filling, so there is no separate copy to apply. File, folder and
// colour pickers are replaceable callbacks, which lets the tests answer them without a dialog. The
// fixture gives a test its own profile, fake host and loaded page; the rounding test uses the
// logic class alone.
struct FileTypesFixture {
    // The order of these members matters: Host is built from Profile and Page from Host, and they
    // are destroyed in reverse.
    TProfileStd Profile;
    TFakePageHost Host{Profile};
    TFileTypesPageFr Page{Host};
    FileTypesFixture() {
        Page.resize(760, 520);
        Page.show();
        Page.LoadPage();
    }
    // The index counts categories in the profile, not rows on the page: row r is category r + 2.
    TPlFileType& Cat(int i) { return Profile.FileTypes->GetItem(i); }
    int Count() { return Profile.FileTypes->Count(); }
};

TEST(FileTypesPage, RowsStartAtTheThirdCategoryAndTypingRenamesInPlace) {
    FileTypesFixture f;
    ASSERT_EQ(f.Count(), 9);
    // Nine categories less the first two, which are not listed, leave seven rows.
    ASSERT_EQ(f.Page.ListView1->count(), 7);
    EXPECT_EQ(f.Page.ListView1->item(0)->text(), f.Cat(2).Name());
    EXPECT_EQ(f.Page.SelectedRow(), 0);
    const QString cat0 = f.Cat(0).Name(), cat1 = f.Cat(1).Name();

    f.Page.SelectRow(1);
    // Selecting the text first makes the typed keys replace the old name instead of adding to it.
    f.Page.ed_Name->selectAll();
    QTest::keyClicks(f.Page.ed_Name, "News");
    EXPECT_EQ(f.Cat(3).Name(), "News");
    EXPECT_EQ(f.Page.ListView1->item(1)->text(), "News");
    // selecting another row does not write this row's controls into it
    const QString next = f.Cat(4).Name();
    f.Page.SelectRow(2);
    EXPECT_EQ(f.Cat(4).Name(), next);
    EXPECT_EQ(f.Page.ed_Name->text(), next);
    EXPECT_EQ(f.Cat(0).Name(), cat0);
    EXPECT_EQ(f.Cat(1).Name(), cat1);
}

TEST(FileTypesPage, EditorControlsWriteTheirKeys) {
    FileTypesFixture f;
    // The value is set behind the page's back, so the label can be right only if selecting the row
    // reads the profile again.
    f.Cat(3).Amp = 6;
    f.Page.SelectRow(1);
    EXPECT_EQ(f.Page.tb_adamp->ValueLabel()->text(), "+6 dB");
    f.Page.SelectRow(0);
    EXPECT_EQ(f.Page.tb_adamp->ValueLabel()->text(), "+0 dB");
    f.Page.ed_ID->setText(QStringLiteral(":JIN"));
    f.Page.cbIdentSearch->setCurrentIndex(1);
    f.Page.edFileTypeFolder->setText(QStringLiteral("/srv/jingles"));
    f.Page.tb_adamp->SetValue(-7);
    f.Page.tbFTBedLevel->SetValue(-13);
    f.Page.chFTVoiceTrack->click();
    f.Page.chFTSkipTwo->click();
    f.Page.edBedFilename->setText(QStringLiteral("/srv/bed.ogg"));
    // This refers to the live category of row 0, so the later checks see later writes without
    // fetching it again.
    const TPlFileType& c = f.Cat(2);
    EXPECT_EQ(c.Id(), ":JIN");
    EXPECT_EQ(c.IdentSearch(), 1);
    EXPECT_EQ(c.FileTypeFolders(), "/srv/jingles");
    EXPECT_EQ(c.Amp(), -7);
    EXPECT_EQ(c.BedLevel(), -13);
    EXPECT_TRUE(c.VoiceTrack());
    EXPECT_TRUE(c.SkipTwoOrMore());
    EXPECT_EQ(c.BedFilename(), "/srv/bed.ogg");
    // The picker receives the current file as its starting point, and an empty result means
    // cancelled and leaves the stored name alone.
    f.Page.PickAudioFile = [](const QString& start) {
        EXPECT_EQ(start, "/srv/bed.ogg");
        return QStringLiteral("/srv/beds/soft.wav");
    };
    f.Page.btSelectFTBed->click();
    EXPECT_EQ(c.BedFilename(), "/srv/beds/soft.wav");
    f.Page.PickAudioFile = [](const QString&) { return QString(); }; // cancelled
    f.Page.btSelectFTBed->click();
    EXPECT_EQ(c.BedFilename(), "/srv/beds/soft.wav");
    // before the dialog has finished filling, changes store nothing
    f.Host.Finished = false;
    // The text in the field does change; it is the host's Finished flag that keeps the change out
    // of the profile.
    f.Page.ed_ID->setText(QStringLiteral(":OTHER"));
    EXPECT_EQ(c.Id(), ":JIN");
}

TEST(FileTypesPage, AmplificationIsTruncatedAndBedLevelRoundedWithinTheirRanges) {
    TProfileStd profile;
    TFileTypesLogic logic(profile);
    // Amplification is cut toward zero, so -7.9 gives -7, and limited to 20 either way. The bed
    // level is rounded, so -12.6 gives -13 and 12.5 gives 13, and limited to 30 either way.
    const struct {
        double Amp, Bed;
        int StoredAmp, StoredBed;
    } cases[] = {{-7.9, -12.6, -7, -13}, {7.9, 12.5, 7, 13}, {25, -40, 20, -30}, {-25, 31, -20, 30}};
    for (const auto& c : cases) {
        // Starting from the stored fields means that Store puts back the ones this case does not
        // touch.
        TFileTypeFields fields = logic.Fields(0);
        fields.AmpDb = c.Amp;
        fields.BedLevelDb = c.Bed;
        logic.Store(0, fields);
        EXPECT_EQ(profile.FileTypes->GetItem(2).Amp(), c.StoredAmp) << c.Amp;
        EXPECT_EQ(profile.FileTypes->GetItem(2).BedLevel(), c.StoredBed) << c.Bed;
    }
}

TEST(FileTypesPage, ColoursEqualToThePlaylistOnesAreStoredAsNone) {
    FileTypesFixture f;
    f.Profile.MainFont->Color = 0x112233;
    f.Profile.PlaylistBg = 0xEEDDCC;
    f.Page.LoadPage();
    // Font and background are judged separately: a pick equal to the playlist's colour is stored
    // as clNone, and one that differs is stored as picked.
    const struct {
        TColor Font, Back, StoredFont, StoredBack;
    } cases[] = {
        {0x112233, 0x0000FF, clNone, 0x0000FF},
        {0x00FF00, 0xEEDDCC, 0x00FF00, clNone},
        {0x112233, 0xEEDDCC, clNone, clNone},
    };
    for (const auto& c : cases) {
        // The picks are taken from the front, so the font must be changed before the background.
        // The callback refers to this local queue and is replaced before it is used again after
        // the loop.
        std::deque<TColor> picks{c.Font, c.Back};
        f.Page.PickColor = [&](TColor& col) {
            col = picks.front();
            picks.pop_front();
            return true;
        };
        f.Page.ChangeFontColor();
        f.Page.ChangeBackColor();
        EXPECT_EQ(f.Cat(2).Color(), c.StoredFont);
        EXPECT_EQ(f.Cat(2).BackColor(), c.StoredBack);
    }
    // a cancelled pick changes nothing
    f.Page.PickColor = [](TColor&) { return false; };
    f.Page.ChangeFontColor();
    EXPECT_EQ(f.Cat(2).Color(), clNone);
    f.Page.PickColor = [](TColor& col) { return (col = 0x0000FF, true); };
    f.Page.ChangeFontColor();
    EXPECT_EQ(f.Cat(2).Color(), 0x0000FF);
    f.Page.ResetColors();
    EXPECT_EQ(f.Cat(2).Color(), clNone);
    EXPECT_EQ(f.Cat(2).BackColor(), clNone);
    // a category with clNone follows a later change of the playlist font colour
    f.Profile.MainFont->Color = 0x445566;
    f.Page.LoadPage();
    // The stored colour is still clNone; Fields fills in the playlist font colour of the moment
    // when it is read.
    EXPECT_EQ(f.Page.Logic().Fields(0).Color, 0x445566);
}

TEST(FileTypesPage, AddNamesByCountAndDeleteLeavesNothingSelected) {
    FileTypesFixture f;
    f.Page.BitBtn8->click();
    EXPECT_EQ(f.Count(), 10);
    // The number is the count after adding. The identifier pads it to two digits and the name does
    // not, as "Type 4" with ":FType04" shows below.
    EXPECT_EQ(f.Cat(9).Name(), "Type 10");
    EXPECT_EQ(f.Cat(9).Id(), ":FType10");
    // The new category is selected: index 9 is row 7.
    EXPECT_EQ(f.Page.SelectedRow(), 7);
    EXPECT_EQ(f.Page.ed_Name->text(), "Type 10");
    while (f.Count() > 3) {
        // Each deletion clears the selection, so a row has to be selected again before the next
        // one. The loop ends with categories 0, 1 and a single listed one.
        f.Page.SelectRow(0);
        f.Page.BitBtn9->click();
        EXPECT_EQ(f.Page.SelectedRow(), -1);
    }
    f.Page.BitBtn8->click();
    EXPECT_EQ(f.Cat(3).Name(), "Type 4");
    EXPECT_EQ(f.Cat(3).Id(), ":FType04");
    // Delete without a selection does nothing
    f.Page.SelectRow(-1);
    f.Page.BitBtn9->click();
    EXPECT_EQ(f.Count(), 4);
}

TEST(FileTypesPage, WithNoRowSelectedTheEditorIsDisabledAndBrowsingDoesNothing) {
    FileTypesFixture f;
    f.Page.SelectRow(-1);
    // Fixing the number of controls keeps the loops below from passing on a list that is empty or
    // incomplete.
    ASSERT_EQ(f.Page.EditorControls().size(), 26);
    for (QWidget* w : f.Page.EditorControls()) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    bool asked = false;
    // The assignment records the call and also returns true, so a wrongly opened picker would
    // count as accepted.
    f.Page.PickFolder = [&](QString&) { return asked = true; };
    f.Page.SelectFolder();
    EXPECT_FALSE(asked);
    f.Page.SelectRow(0);
    for (QWidget* w : f.Page.EditorControls()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    f.Page.PickFolder = [](QString& folder) { return (folder = QStringLiteral("/music/ads"), true); };
    f.Page.SelectFolder();
    EXPECT_EQ(f.Cat(2).FileTypeFolders(), "/music/ads");
}

TEST(FileTypesPage, ABlankIdentifierKeepsTheDialogOpenOnItsRow) {
    FileTypesFixture f;
    QString error;
    EXPECT_TRUE(f.Page.CheckPage(error));
    f.Cat(5).Id = QStringLiteral("   ");
    // Row 0 is selected first so that the jump to row 3, which is category 5, must come from
    // CheckPage. Blanks alone count as empty.
    f.Page.SelectRow(0);
    EXPECT_FALSE(f.Page.CheckPage(error));
    EXPECT_EQ(error, "File type identifier can not be empty.");
    EXPECT_EQ(f.Page.SelectedRow(), 3);
    // a blank identifier of categories 0 and 1 is not this page's business
    f.Cat(5).Id = QStringLiteral(":X");
    f.Cat(0).Id = QString();
    EXPECT_TRUE(f.Page.CheckPage(error));
}

TEST(FileTypesPage, DeletionStaysWhenTheDialogIsCancelled) {
    FileTypesFixture f;
    f.Page.SelectRow(0);
    f.Page.BitBtn9->click();
    // Delete has already changed the profile, and CancelPage does not put the category back: 9 - 1
    // = 8.
    f.Page.CancelPage();
    EXPECT_EQ(f.Count(), 8);
}

TEST(FileTypesPage, Screenshot) {
    FileTypesFixture f;
    f.Page.SelectRow(1);
    SaveScreenshot(f.Page.grab().toImage(), QStringLiteral("frm_filetypespage"));
}

} // namespace
