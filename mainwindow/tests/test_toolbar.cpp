// The main tool bar and the layout the profile keeps, on the player's
// window as the program composes it: the tool bar fits the narrowest
// window and its buttons run their commands, the "Tool bar" switch hides
// it, the View menu's top-panel styles and centre panel change what they
// say, and column layouts, hidden columns, panel sizes and the switches
// come back from a saved profile.
#include "foundation/ov_profile.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/tests/composed_window.h"
#include "playout/ov_playout.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QSplitter>

namespace kx::test {
namespace {

class ToolBarTest : public ComposedWindowTest {
public:
    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }

    void StartPlayer() {
        StartComposed(QuietStart(), {1100, 760});
        H->AddPump([](int64_t) { QCoreApplication::processEvents(); });
        H->Advance(1500);
    }

    TKxButton* Button(const char* name) const {
        return Form->Panel3->findChild<TKxButton*>(QString::fromLatin1(name));
    }
    void Click(const char* name) {
        TKxButton* b = Button(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isVisible()) << name;
        b->OnClick();
        H->Advance(200);
    }
    int LeftWidth() const { return Form->pnLeft->width(); }
    int ControlHeight() const { return Form->ControlPanelHeight(); }
    TKxListView& Master() const { return *dynamic_cast<TKxListView*>(Form->PageList(0)); }
};

TEST_F(ToolBarTest, TheToolBarFitsTheNarrowestWindowAndItsButtonsRunTheirCommands) {
    StartPlayer();
    // Every button whole in the least window width, the profile's name beside them.
    EXPECT_LE(Form->Panel3->minimumSizeHint().width(), Form->minimumWidth());
    for (const char* name : {"tbNew", "tbOpen", "tbSave", "tbSaveAs", "ToolButton6", "ToolButton16",
                             "ToolButton15", "addplaylisttracks", "ToolButton26", "tbStreamArchive", "tbWz1",
                             "tbWz2", "tbWz3", "tbWzAdd", "tbLeftPanel"}) {
        TKxButton* b = Button(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(b->isVisible()) << name;
        EXPECT_FALSE(b->accessibleName().isEmpty()) << name;
    }

    // Commands whose answer stays on the window.
    Click("tbWz2");
    EXPECT_EQ(Profile().WorkZones(), 2);
    Click("tbWz1");
    EXPECT_EQ(Profile().WorkZones(), 1);
    Click("tbLeftPanel");
    EXPECT_FALSE(Form->pnLeft->isVisible());
    EXPECT_FALSE(Form->ShowLeftPanel->isChecked());
    Click("tbLeftPanel");
    EXPECT_TRUE(Form->pnLeft->isVisible());
    // New asks before it clears a list with rows.
    Fill(Form->PageList(0), {Tone(440, 2)});
    Dlg.Answers.push_back(dbCancel);
    Click("tbNew");
    EXPECT_FALSE(Dlg.Asked().empty());
    EXPECT_EQ(Form->PageList(0)->Count(), 1);

    // A jingle assigned to 3 shows its button alone, with the separator before the jingles.
    Profile().Jingles->Clear();
    for (int n = 0; n <= 9; ++n)
        Profile().Jingles->Add().Value = n == 3 ? Tone(660, 1) : QString();
    Form->CheckJingles();
    for (int n = 1; n <= 9; ++n) {
        auto* j = Form->findChild<TKxButton*>(QStringLiteral("tbj%1").arg(n));
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->isVisibleTo(Form), n == 3) << n;
    }
    EXPECT_TRUE(Form->findChild<QWidget*>(QStringLiteral("ToolButton25"))->isVisibleTo(Form));

    // The switch hides the row and says so in the profile; again shows it.
    Form->mToolbar1->trigger();
    EXPECT_FALSE(Form->Panel3->isVisible());
    EXPECT_FALSE(Profile().ShowToolBar());
    Form->mToolbar1->trigger();
    EXPECT_TRUE(Form->Panel3->isVisible());
    EXPECT_TRUE(Profile().ShowToolBar());
}

TEST_F(ToolBarTest, TopPanelStylesAndTheCentrePanelDoWhatTheirItemsSay) {
    StartPlayer();
    struct {
        QAction* Item;
        bool StripShown;
    } const styles[] = {{Form->NPHide1, false},
                        {Form->NPMin1, true},
                        {Form->NPHide1, false},
                        {Form->NPHide1, false},
                        {Form->NPFull1, true}};
    for (const auto& s : styles) {
        s.Item->trigger();
        SCOPED_TRACE(s.Item->objectName().toStdString());
        EXPECT_EQ(Form->Panel1->isVisible(), s.StripShown);
        for (QAction* a : {Form->NPFull1, Form->NPMin1, Form->NPHide1})
            EXPECT_EQ(a->isChecked(), a == s.Item) << a->objectName().toStdString();
        EXPECT_EQ(Profile().NowPlayingViewStyle(), s.Item->data().toInt());
    }

    // The level meter is shown once, in the centre panel or left of the pages.
    for (bool centre : {true, false, true, false}) {
        Form->Centerpanel1->trigger();
        H->Advance(100);
        EXPECT_EQ(Form->pnlCenterLevel->isVisible(), centre);
        EXPECT_TRUE(Form->KxLevelGraph21->isVisible());
        EXPECT_EQ(Form->KxLevelGraph21->parentWidget() == Form->pnlCenterLevel, centre);
        EXPECT_EQ(Profile().ShowCenterPanel(), centre);
    }
}

TEST_F(ToolBarTest, ColumnsPanelSizesAndSwitchesComeBackFromTheSavedProfile) {
    StartPlayer();
    QDir().mkpath(DataFolder() + "Profile");
    const QString file = DataFolder() + "Profile/Layout.prf";
    TKxListView& master = Master();
    ASSERT_GT(master.ColumnCount(), 4);
    ASSERT_GT(Form->lvReport->ColumnCount(), 1);
    // The operator's layout: a wider title, a column hidden in the column
    // dialog (width 0), a narrower event-log column, a wider left panel and
    // a higher control panel, the tool bar off and the two switches on.
    const int title = master.Columns()[2].Width + 57;
    master.SetColumnWidth(2, title);
    master.SetColumnWidth(4, 0);
    const int logWidth = Form->lvReport->Columns()[1].Width - 13;
    Form->lvReport->SetColumnWidth(1, logWidth);
    Form->mToolbar1->trigger();
    Form->cbCenterList->trigger();
    Form->miDisableRptOnNext->trigger();
    H->Advance(100);
    Form->Splitter2->setSizes({LeftWidth() + 40, Form->Splitter2->width() - LeftWidth() - 40});
    Form->SetControlPanelHeight(ControlHeight() + 30);
    H->Advance(100);
    const int left = LeftWidth(), control = ControlHeight();
    const bool centred = Form->cbCenterList->isChecked();
    ASSERT_TRUE(Form->miDisableRptOnNext->isChecked());
    ASSERT_TRUE(Shell->Engine()->DisableRepeatOnNext);
    Shell->SaveProfile(file, false);

    // Everything moved away, then the profile is loaded again.
    master.SetColumnWidth(2, 100);
    master.SetColumnWidth(4, 80);
    Form->lvReport->SetColumnWidth(1, 200);
    Form->Splitter2->setSizes({300, Form->Splitter2->width() - 300});
    Form->SetControlPanelHeight(310);
    Form->mToolbar1->trigger();
    Form->cbCenterList->trigger();
    Form->miDisableRptOnNext->trigger();
    Shell->LoadProfile(file);
    H->Advance(1000);

    TKxListView& back = Master();
    EXPECT_EQ(back.Columns()[2].Width, title);
    EXPECT_EQ(back.Columns()[4].Width, 0);
    EXPECT_EQ(Form->lvReport->Columns()[1].Width, logWidth);
    EXPECT_EQ(LeftWidth(), left);
    EXPECT_EQ(ControlHeight(), control);
    EXPECT_FALSE(Form->Panel3->isVisible());
    EXPECT_FALSE(Form->mToolbar1->isChecked());
    EXPECT_EQ(Form->cbCenterList->isChecked(), centred);
    EXPECT_EQ(Profile().CenterList(), centred);
    EXPECT_TRUE(Form->miDisableRptOnNext->isChecked());
    EXPECT_TRUE(Shell->Engine()->DisableRepeatOnNext);
}

TEST_F(ToolBarTest, PanelSizesBelowTheGuardsComeBackAtTheLeastSizes) {
    TProfileStd p;
    p.Sz_Width = 100;
    p.Sz_Height = 200;
    QDir().mkpath(DataFolder() + "Profile");
    ASSERT_TRUE(p.Save(DataFolder() + "Profile/Default.prf"));
    StartPlayer();
    EXPECT_EQ(LeftWidth(), 246);
    EXPECT_EQ(ControlHeight(), 305);
}

} // namespace
} // namespace kx::test
