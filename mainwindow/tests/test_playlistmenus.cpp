// The playlist's further menu items: the rules of the edit actions, of the
// category items' look and of the rating marks without a display; then the
// items in the running window as the operator reaches them: rating keys and
// marks, the category submenu drawn in its colours, Move to and the queue
// item of the row menu, the edit actions following focus and selection, the
// level scale, Exit, the track-information panel, scheduler groups, repeat
// protection, the recent playlists in the File menu, and the user and update
// items at the right end of the menu bar.
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "mainwindow/ov_playlistmenus.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/form_fixture.h"
#include "playout/ov_playbackqueue.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_listitems.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_settings.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

namespace kx::test {
namespace {

// ---------------------------------------------------------------- rules without a display

TEST(EditActionRules, EnabledByFocusSelectionClipboardAndUndo) {
    // Each row sets only the inputs that matter to its case; designated initialisers leave the
    // others at the struct's own defaults. Every output is spelled out, so a command that changes
    // by side effect fails its row. Example: with another list focused, three rows and two
    // clipboard rows, Paste and DelAll are off because both act on the shown list, while Cut, Copy
    // and Crop follow the selection.
    struct Row {
        const char* What;
        TEditActionInput In;
        TEditActionState Out;
    } rows[] = {
        {"shown list focused, nothing selected",
         {.ListFocused = true, .ShownListFocused = true, .RowCount = 3},
         {.Cut = false, .Copy = false, .Del = false, .Paste = false, .Undo = false, .DelAll = true, .Crop = false}},
        {"shown list focused, a row selected, rows on the clipboard, undo kept",
         {.ListFocused = true, .ShownListFocused = true, .HasSelection = true, .RowCount = 3, .ClipboardRows = 2,
          .CanUndo = true},
         {.Cut = true, .Copy = true, .Del = true, .Paste = true, .Undo = true, .DelAll = true, .Crop = true}},
        {"another list focused: no paste and no delete-all into the shown list",
         {.ListFocused = true, .HasSelection = true, .RowCount = 3, .ClipboardRows = 2},
         {.Cut = true, .Copy = true, .Del = true, .Paste = false, .Undo = false, .DelAll = false, .Crop = true}},
        {"an edit focused: the text commands stay on",
         {.RowCount = 0},
         {.Cut = true, .Copy = true, .Del = true, .Paste = true, .Undo = false, .DelAll = false, .Crop = false}},
        {"the notes editor focused undoes its own text",
         {.RichEditFocused = true},
         {.Cut = true, .Copy = true, .Del = true, .Paste = true, .Undo = true, .DelAll = false, .Crop = false}},
        {"an empty shown list focused",
         {.ListFocused = true, .ShownListFocused = true, .ClipboardRows = 1},
         {.Cut = false, .Copy = false, .Del = false, .Paste = true, .Undo = false, .DelAll = false, .Crop = false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.What);
        // The rule is a plain function from input to state, so the table needs no window,
        // clipboard or focus. The running window's use of it is tested further down.
        const TEditActionState s = EditActionStates(r.In);
        EXPECT_EQ(s.Cut, r.Out.Cut);
        EXPECT_EQ(s.Copy, r.Out.Copy);
        EXPECT_EQ(s.Del, r.Out.Del);
        EXPECT_EQ(s.Paste, r.Out.Paste);
        EXPECT_EQ(s.Undo, r.Out.Undo);
        EXPECT_EQ(s.DelAll, r.Out.DelAll);
        EXPECT_EQ(s.Crop, r.Out.Crop);
    }
}

// Checks the look worked out for one category item without painting it. clNone in an item's own
// colours means fall back to the playlist background and the main font colour. When a selected
// item's font colour equals the style's selected text colour, it is moved by one: 0xFFFFFF becomes
// 0xFFFFFE, but 0x000000 becomes 0x000001, since it cannot go lower.
TEST(CategoryItemRules, FillFontFrameAndPlace) {
    // StyleText left empty means the style gives no selected text colour, so no font adjustment
    // can apply. FramePen counts only where Frame is true; rows without a frame hold 0 there and
    // it is not compared.
    struct Row {
        const char* What;
        TColor Color, BackColor;
        bool Selected;
        std::optional<TColor> StyleText;
        TColor Fill, Font;
        bool Frame;
        TColor FramePen;
    } rows[] = {
        {"no colours of its own: the playlist's and the main font's", clNone, clNone, false, {}, 0xF0F0F0, 0x101010,
         false, 0},
        {"its own colours", 0x0000FF, 0x203040, false, {}, 0x203040, 0x0000FF, false, 0},
        {"selected on a light fill: a darker frame", 0x000000, 0xFFFFFF, true, {}, 0xFFFFFF, 0x000000, true,
         ScaleColor(0xFFFFFF, -0.5)},
        {"selected on a dark fill: a lighter frame", 0xFFFFFF, 0x202020, true, {}, 0x202020, 0xFFFFFF, true,
         ScaleColor(0x202020, 2)},
        {"selected in the style's own text colour: one step off", 0xFFFFFF, 0x202020, true, 0xFFFFFF, 0x202020,
         0xFFFFFE, true, ScaleColor(0x202020, 2)},
        {"black in the style's colour goes up, not below 0", 0x000000, 0xFFFFFF, true, 0x000000, 0xFFFFFF, 0x000001,
         true, ScaleColor(0xFFFFFF, -0.5)},
        {"not selected: the style leaves the colour alone", 0xFFFFFF, 0x202020, false, 0xFFFFFF, 0x202020, 0xFFFFFF,
         false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.What);
        TCategoryItemInput in;
        in.Color = r.Color;
        in.BackColor = r.BackColor;
        in.PlaylistBg = 0xF0F0F0;
        in.MainFontColor = 0x101010;
        in.Selected = r.Selected;
        in.StyleSelectedText = r.StyleText;
        // The geometry is the same for every row, so the expected frame and text positions below
        // are constants and only the colours vary.
        in.Rect = QRect(10, 40, 120, 22);
        in.ImageListWidth = 16;
        in.TextHeight = 14;
        const TCategoryItemLook l = CategoryItemLook(in);
        EXPECT_EQ(l.Fill, r.Fill);
        EXPECT_EQ(l.Font, r.Font);
        EXPECT_EQ(l.Frame, r.Frame);
        if (r.Frame) {
            EXPECT_EQ(l.FramePen, r.FramePen);
            // The frame lies two pixels inside the item on each side: left 10 becomes 12, top 40
            // becomes 42, width 120 shrinks to 116 and height 22 to 18.
            EXPECT_EQ(l.FrameRect, QRect(12, 42, 116, 18));
        }
        // The text starts after the image column and a gap of 15 pixels: 10 + 16 + 15 = 41.
        EXPECT_EQ(l.TextX, 10 + 16 + 15);
        // The text is centred vertically: of the 22 pixels of height 14 are text, so 4 stay above
        // it and it starts at 44.
        EXPECT_EQ(l.TextY, 40 + (22 - 14) / 2);
    }
}

// The result has three kinds. A name says which item to check, an empty string says that no item
// is to be checked (no row or several rows selected), and nullopt says to leave the marks as they
// are (one row whose stored rating lies outside 0 to 10).
TEST(RatingMarks, OnlyOneSelectedRowWithARatingOfZeroToTenIsMarked) {
    struct Row {
        int Selected, Stored;
        std::optional<QString> Mark;
    } rows[] = {
        {1, 7, QString("miRating7")}, {1, 0, QString("miRating0")}, {1, 10, QString("miRating10")},
        {1, 11, std::nullopt},        {1, -1, std::nullopt},        {0, 5, QString()},
        {2, 5, QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Selected << " " << r.Stored);
        // Comparing the optionals keeps nullopt and an empty string apart. Reading both as "no
        // mark" would clear the menu on an out-of-range rating instead of leaving it alone.
        EXPECT_EQ(RatingItemToCheck(r.Selected, r.Stored), r.Mark);
    }
}

// ---------------------------------------------------------------- the running window

class TRecordingPanel : public IPlaylistPanelServices {
public:
    // One text per call, in call order, with the arguments the tests care about. Tests search it
    // by substring or whole entry, so changing a format below breaks them.
    QStringList Calls;
    // The name the next rename query answers with. While it is empty the query returns false, as
    // if the operator had cancelled.
    QString RenameAnswer;
    bool RenameQuery(const QString& caption, const QString&, QString& text) override {
        Calls << "rename " + caption;
        text = RenameAnswer;
        return !RenameAnswer.isEmpty();
    }
    // The bool is written as 0 or 1, so an unforced refresh with index -1 is recorded as "info 0
    // -1".
    void UpdateFileInfo(bool force, int index) override { Calls << QStringLiteral("info %1 %2").arg(force).arg(index); }
    bool ShowTrackListRepeat() override {
        Calls << "repeat protection";
        return true;
    }
};

// Runs the real main form on the test shell with a recording panel in place of the panel dialogs.
// Panel is declared before Form, so it is still alive whenever the form is destroyed, even if
// TearDown does not run to its end.
class PlaylistMenusTest : public ShellTest {
public:
    TRecordingPanel Panel;
    std::unique_ptr<TForm1> Form;

    // The base fixture comes first because the form needs its shell and virtual clock. The short
    // advance lets start-up timers run before a test looks at the window.
    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, nullptr, QSize(1200, 800), [this](TForm1& f) { f.SetPanelServices(&Panel); });
        H->Advance(20);
        // The item clipboard is not owned by the form, so rows copied in an earlier test could
        // otherwise enable Paste here.
        ClearItemClipboard();
    }
    // The order matters: the form lets go of the shell before the shell is destroyed, and the form
    // itself goes before the base fixture is taken down. The playback queue is static and would
    // carry its entries into the next test.
    void TearDown() override {
        TPlaybackQueue::Clear();
        Form->SetShell(nullptr);
        Shell.reset();
        Form.reset();
        ShellTest::TearDown();
    }

    // Gives null if the page's list is not a TKxListView, so callers must pass the index of a
    // playlist page.
    TKxListView* List(int page = 0) const { return dynamic_cast<TKxListView*>(Form->PageList(page)); }
    // Looks the action up by object name; a renamed or missing item gives null, which several
    // tests assert on before use.
    QAction* Item(const char* name) const { return Form->findChild<QAction*>(QString::fromLatin1(name)); }
    QMenu* Menu(const char* name) const { return Form->findChild<QMenu*>(QString::fromLatin1(name)); }
    // Emits the signal a menu sends before it opens, so its handlers refresh the items without a
    // popup being shown.
    static void Opening(QMenu* m) { emit m->aboutToShow(); }

    // Key() sends to the application's focus widget, so the window is made the active one
    // explicitly before the list takes the focus; call this before sending keys.
    void FocusList() {
        Form->activateWindow();
        QApplication::setActiveWindow(Form.get());
        Form->FocusShownList();
    }
    // The focus widget is asked for again before the release, because handling the press may move
    // the focus. Some widget must have the focus when this is called.
    void Key(Qt::Key k, Qt::KeyboardModifiers m) {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, m);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    // The rating starts at -1, outside the valid 0 to 10, so a read that fills nothing in cannot
    // pass for a stored 0.
    static int StoredRating(const QString& file) {
        TPlaylistEntry e;
        e.filename = file;
        e.Rating = -1;
        ReadTrackInfo(file, e, 2);
        return e.Rating;
    }
    // The names of the checked rating items.
    QStringList RatingMarks() const {
        // Collects all checked items rather than the first, so a mark left behind beside the new
        // one shows up as a second name.
        QStringList out;
        for (int n = 0; n <= 10; ++n)
            if (QAction* a = Form->findChild<QAction*>(QStringLiteral("miRating%1").arg(n)); a && a->isChecked())
                out << a->objectName();
        return out;
    }
};

TEST_F(PlaylistMenusTest, RatingKeysStoreTheRatingAndOpeningTheMenuMarksIt) {
    // The storage type is set before the database is opened, since opening goes by the setting.
    // Ratings are then read back from the database rather than from the row.
    SystemIni().AdditionalInfoStorage = TAddInfoStorageType::aiSQLite;
    OpenTrackDatabase();
    const QString a = Tone(440, 1), b = Tone(550, 1), c = Tone(660, 1);
    TKxListView* lv = List();
    Fill(lv, {a, b, c});
    FocusList();
    lv->SelectOnly(0);
    // The combination is sent as from the numeric keypad, with Ctrl and Shift held.
    Key(Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(StoredRating(a), 7);
    // The rating key must not also tick the row's intro mark.
    EXPECT_FALSE(lv->_items.Get(0)->CheckedIntro);
    QMenu* tools = Menu("miTools1");
    ASSERT_TRUE(tools);
    Opening(tools);
    EXPECT_EQ(RatingMarks(), QStringList{"miRating7"});
    // A stored rating out of range leaves the mark as it was.
    TPlaylistEntry e;
    e.filename = c;
    // The record is read first so that saving it back changes the rating alone.
    ReadTrackInfo(c, e, 2);
    e.Rating = 12;
    SaveTrackInfo(c, e, 8);
    // The menu still marks 7 from the first row. The selected row now stores 12, which gives no
    // item to check, so the old mark has to survive the opening.
    lv->SelectOnly(2);
    Opening(tools);
    EXPECT_EQ(RatingMarks(), QStringList{"miRating7"});
    // Several rows: no mark; the item rates them all.
    lv->SelectOnly(0);
    lv->SetSelected(1, true);
    Opening(Menu("Rating1"));
    EXPECT_TRUE(RatingMarks().isEmpty());
    // With two rows selected the item rates both, replacing the 7 stored for the first.
    Item("miRating3")->trigger();
    EXPECT_EQ(StoredRating(a), 3);
    EXPECT_EQ(StoredRating(b), 3);
    // Not on a special item.
    Fill(lv, {"stop.command"});
    // Fill adds to the list, so after the three tones the special item stands at index 3.
    lv->SelectOnly(3);
    Opening(Form->PlaylistMenu);
    EXPECT_FALSE(Menu("Rating1")->menuAction()->isEnabled());
    EXPECT_FALSE(Menu("SetFileType1")->menuAction()->isEnabled());
}

TEST_F(PlaylistMenusTest, CategorySubmenuIsRebuiltAtEachOpeningAndDrawnInItsColours) {
    SystemIni().AdditionalInfoStorage = TAddInfoStorageType::aiSQLite;
    OpenTrackDatabase();
    TFileTypesArray& types = *Profile().FileTypes;
    ASSERT_GE(types.Count(), 3);
    types[2].Name = "Jingle";
    // The Id is what is stored with a track as its category; the name is only the caption.
    types[2].Id = "JNG";
    types[2].BackColor = 0x0000C0; // dark red
    types[2].Color = 0xFFFFFF;
    const QString a = Tone(440, 1);
    TKxListView* lv = List();
    Fill(lv, {a});
    lv->SelectOnly(0);
    QMenu* menu = Menu("SetFileType1");
    ASSERT_TRUE(menu);
    Opening(menu);
    QStringList captions;
    for (QAction* x : menu->actions())
        captions << (x->isSeparator() ? "-" : x->text());
    ASSERT_GE(captions.size(), 3);
    // "Music" stands first, then a separator, then the categories, so the item at index 2 is
    // "Jingle". The later lookups by position rely on this.
    EXPECT_EQ(captions.mid(0, 3), QStringList({"Music", "-", "Jingle"}));
    // A category added in the settings shows at the next opening.
    TPlFileType& added = types.Add();
    added.Name = "Promo";
    added.Id = "PRM";
    Opening(menu);
    EXPECT_EQ(menu->actions().last()->text(), "Promo");
    // Exactly one more item than before: opening the menu again must replace the old items, not
    // add a second set.
    EXPECT_EQ(menu->actions().size(), captions.size() + 1);

    // The category item is painted in its own fill, "Music" in the menu's.
    menu->popup(Form->mapToGlobal(QPoint(100, 100)));
    QApplication::processEvents();
    // Fetched after popup(), which emits aboutToShow and so rebuilds the items; an action taken
    // before it would be stale.
    QAction* jingle = menu->actions()[2];
    const QRect r = menu->actionGeometry(jingle);
    const QImage shot = menu->grab().toImage();
    // The sample lies four pixels from the left edge, inside any frame and short of the text, so
    // it shows the plain fill. TColor keeps red in its lowest byte, so 0x0000C0 is seen as red
    // 0xC0 with no green or blue.
    EXPECT_EQ(QColor(shot.pixel(r.left() + 4, r.center().y())), QColor(0xC0, 0, 0));
    const QRect music = menu->actionGeometry(menu->actions()[0]);
    EXPECT_NE(QColor(shot.pixel(music.left() + 4, music.center().y())), QColor(0xC0, 0, 0));
    SaveScreenshot(shot, "SetFileType1");
    menu->hide();

    jingle->trigger();
    TPlaylistEntry e;
    e.filename = a;
    ReadTrackInfo(a, e, 2);
    EXPECT_EQ(e.Identifier, "JNG");
    Opening(menu);
    // Taken from the menu again because the opening rebuilt its actions.
    menu->actions()[0]->trigger(); // "Music"
    ReadTrackInfo(a, e, 2);
    // "Music" is stored as a single space, not as an empty identifier, so code testing for "no
    // category" must expect the space.
    EXPECT_EQ(e.Identifier, " ");
}

TEST_F(PlaylistMenusTest, RowMenuListsOtherPlaylistTabsAndShowsTheQueueItemForQueuedRows) {
    // Adding a tab asks for its name through the panel, so the answer has to be set before each
    // call.
    Panel.RenameAnswer = "Later";
    Form->AddPlaylistTab(0);
    Panel.RenameAnswer = "Web";
    Form->AddPlaylistTab(1);
    Form->pcPlaylist->SetPageIndex(0);
    H->Advance(20);
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    QStringList expected;
    // Starts at 1 because page 0 is the shown one, which cannot be a target. The type check drops
    // the web tab added above.
    for (int i = 1; i < tabs.Count(); ++i)
        if (tabs[i].TabType() == 0) expected << tabs[i].Caption();
    ASSERT_TRUE(expected.contains("Later"));
    TKxListView* lv = List();
    Fill(lv, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    lv->SelectOnly(0);
    Item("Addtoplaybackqueue1")->trigger();
    QMenu* rowMenu = Form->PlaylistMenu;
    Opening(rowMenu);
    // Row 0 was just queued, so its menu offers the removal; row 1, selected further down, is not
    // queued and its menu hides it.
    EXPECT_TRUE(Item("Removefromplaybackqueue1")->isVisible());
    QStringList moveTo;
    for (QAction* x : Menu("Moveto1")->actions())
        moveTo << x->text();
    EXPECT_EQ(moveTo, expected); // neither the shown tab nor the web tab
    lv->SelectOnly(1);
    Opening(rowMenu);
    EXPECT_FALSE(Item("Removefromplaybackqueue1")->isVisible());
    // Moving the selected rows through the submenu.
    lv->SetSelected(2, true);
    // The two new tabs were appended, "Later" before "Web", so "Later" is the last but one: with
    // three tabs in all it is index 1.
    const int later = tabs.Count() - 2;
    for (QAction* x : Menu("Moveto1")->actions())
        if (x->text() == "Later") x->trigger();
    // Rows 1 and 2 moved together, which leaves only the queued row 0 here. They arrive in their
    // old order, b.mp3 first.
    EXPECT_EQ(lv->Count(), 1);
    ASSERT_EQ(List(later)->Count(), 2);
    EXPECT_EQ(std::as_const(*List(later)->_items.Get(0)).SubItems[5], "/m/b.mp3");
}

TEST_F(PlaylistMenusTest, EditActionsFollowFocusAndSelectionAndCropNeedsASelection) {
    // (changes made by the program rather than the operator's keys and
    // clicks show within the second)
    TKxListView* lv = List();
    Fill(lv, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    FocusList();
    // A precondition rather than the subject: without real focus on the list the states below
    // would be those of another case.
    ASSERT_EQ(QApplication::focusWidget(), lv);
    H->Advance(1100);
    const auto enabled = [this](const char* name) { return Item(name)->isEnabled(); };
    EXPECT_FALSE(enabled("aEditCut"));
    EXPECT_FALSE(enabled("aEditCopy"));
    EXPECT_FALSE(enabled("aEditDel"));
    EXPECT_FALSE(enabled("aEditPaste"));
    EXPECT_FALSE(enabled("aEditCrop"));
    EXPECT_TRUE(enabled("aEditDelAll"));
    // Crop without a selected row keeps the list (it would empty it).
    Form->aEditCropExecute();
    // Calls the handler directly, since the disabled action would not reach it. Crop keeps the
    // selected rows, so with none selected it has to do nothing.
    EXPECT_EQ(lv->Count(), 3);
    lv->SelectOnly(1);
    H->Advance(1100);
    EXPECT_TRUE(enabled("aEditCut"));
    EXPECT_TRUE(enabled("aEditCrop"));
    // Copying fills the clipboard that the later Paste checks depend on, so it has to come before
    // the crop.
    Item("aEditCopy")->trigger();
    H->Advance(1100);
    EXPECT_TRUE(enabled("aEditPaste"));
    Item("aEditCrop")->trigger();
    // Only the selected row 1 is left, and the crop can be undone.
    EXPECT_EQ(lv->Count(), 1);
    H->Advance(1100);
    EXPECT_TRUE(enabled("aEditUndo"));
    // Another list has the focus: nothing is pasted or cleared there.
    Form->lvReport->setFocus();
    // Checked without advancing the clock: a focus change must update the actions at once, not at
    // the next periodic refresh.
    EXPECT_FALSE(enabled("aEditPaste"));
    EXPECT_FALSE(enabled("aEditDelAll"));
    // The search box: the text commands stay on.
    lv->ClearSelectionFast();
    // The list's selection was cleared first, so Cut being on below can only come from the search
    // box having the focus.
    Form->N27Click();
    ASSERT_EQ(QApplication::focusWidget(), Form->edSearch);
    H->Advance(1100);
    EXPECT_TRUE(enabled("aEditCut"));
    EXPECT_TRUE(enabled("aEditPaste"));
    EXPECT_FALSE(enabled("aEditCrop"));
}

// Each of these items keeps a menu mark, a profile value and the window in step, and the test
// drives that from both sides: from the menu, then from a loaded profile.
TEST_F(PlaylistMenusTest, LevelScaleTrackInformationGroupsAndTheProfile) {
    QAction* zero = Item("N0dB1");
    QAction* three = Item("N3dB1");
    ASSERT_TRUE(zero && three);
    EXPECT_TRUE(zero->isChecked());
    three->trigger();
    EXPECT_TRUE(three->isChecked());
    EXPECT_FALSE(zero->isChecked());
    EXPECT_EQ(Form->KxLevelGraph21->Max_dB(), 3);
    EXPECT_EQ(Form->KxLevelGraph22->Max_dB(), 3);
    EXPECT_EQ(Profile().LevelMeterMax(), 3);
    // "3 dB" again while checked: nothing changes.
    three->trigger();
    // Triggering the checked item must not uncheck it, which would leave the scale with no mark.
    EXPECT_TRUE(three->isChecked());
    EXPECT_EQ(Form->KxLevelGraph21->Max_dB(), 3);
    zero->trigger();
    EXPECT_EQ(Form->KxLevelGraph22->Max_dB(), 0);
    EXPECT_EQ(Profile().LevelMeterMax(), 0);

    // The track-information panel switches and is refreshed.
    QAction* info = Item("TrackInformation1");
    ASSERT_TRUE(info);
    // The test works relative to whatever the profile starts with, and the second trigger puts it
    // back.
    const bool before = Profile().ShowInformation();
    info->trigger();
    EXPECT_EQ(Profile().ShowInformation(), !before);
    EXPECT_EQ(info->isChecked(), !before);
    EXPECT_TRUE(Panel.Calls.contains("info 0 -1"));
    info->trigger();
    EXPECT_EQ(Profile().ShowInformation(), before);

    // The scheduler list's groups.
    QAction* groups = Item("Showgroups1");
    ASSERT_TRUE(groups);
    // setChecked() does not emit triggered, so it only fixes the starting state. The trigger then
    // toggles a checkable action from on to off, hence false in the profile.
    groups->setChecked(true);
    groups->trigger();
    EXPECT_FALSE(Profile().ShowSchedulerGroups());

    // A loaded profile sets all three.
    Profile().LevelMeterMax = 3;
    Profile().ShowInformation = false;
    Profile().ShowSchedulerGroups = true;
    // Writing to the profile alone does not move the menu or the meters; this call carries the
    // values over to them.
    Form->ApplyWindowState(Profile());
    EXPECT_TRUE(three->isChecked());
    EXPECT_EQ(Form->KxLevelGraph21->Max_dB(), 3);
    EXPECT_FALSE(info->isChecked());
    EXPECT_TRUE(groups->isChecked());
}

// Rows run in order on one window and the guest login is not undone, so rows for the full user
// must all stand before the guest ones.
TEST_F(PlaylistMenusTest, ExitRepeatProtectionAndTagCacheAskTheirRights) {
    PlayerIni().AskOnExit = true;
    Profile().CloseBtn = 0; // a plain close would only minimise
    struct Row {
        const char* Item;
        bool Guest;         // a user with the playback right alone
        const char* Asked;  // what the operator is asked or shown (empty: nothing but a refusal)
        bool Protection;    // the repeat-protection dialog opened
    } rows[] = {
        {"N20", false, "Close Orvalis", false}, // Exit is confirmed, never only minimised
        {"N45", false, "Close Orvalis", false},
        {"rackListRepeatProtection1", false, "", true},
        {"Cleartagcache1", false, "Cache is not enabled", false},
        {"N20", true, "", false},
        {"N45", true, "", false},
        {"rackListRepeatProtection1", true, "", false},
    };
    bool guest = false;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Item << (r.Guest ? " guest" : ""));
        if (r.Guest && !guest) guest = LoginGuest(UACPermBit(ucPlayback));
        // Stops the test if the guest login failed, or if a full-user row was placed after a guest
        // one and would run with the wrong rights.
        ASSERT_EQ(guest, r.Guest);
        // Set again for each row. Answering No keeps the program open, so the next row still has a
        // running window.
        Dlg.Answers = {dbNo};
        Panel.Calls.clear();
        // The dialog log grows through the whole test, so only entries from this position on
        // belong to the current row.
        const size_t before = Dlg.Asked().size();
        QAction* a = Item(r.Item);
        ASSERT_TRUE(a);
        a->trigger();
        QStringList asked;
        for (size_t i = before; i < Dlg.Asked().size(); ++i)
            asked << Dlg.Asked()[i].Caption + ": " + Dlg.Asked()[i].Text;
        EXPECT_FALSE(Shell->Closing());
        EXPECT_FALSE(Form->isMinimized());
        if (*r.Asked) {
            EXPECT_EQ(asked.filter(QString::fromLatin1(r.Asked)).size(), 1) << asked.join(" / ").toStdString();
        } else if (r.Guest) {
            // One message is expected, the refusal. A guest must be turned down before the exit
            // question is put, not after answering it.
            EXPECT_EQ(asked.size(), 1) << "the refusal, nothing more";
            EXPECT_TRUE(asked.filter("Close Orvalis").isEmpty());
        } else {
            EXPECT_TRUE(asked.isEmpty());
        }
        // Checked for every row, so the guest's refused attempt is also shown not to have opened
        // the dialog.
        EXPECT_EQ(Panel.Calls.contains("repeat protection"), r.Protection);
    }
}

TEST_F(PlaylistMenusTest, RecentPlaylistsStandInTheFileMenuAndLoad) {
    const QString one = Media + "/one.m3u8", two = Media + "/two.m3u8";
    WriteAll(one, "#EXTM3U\n/m/a.mp3\n/m/b.mp3\n");
    WriteAll(two, "#EXTM3U\n/m/c.mp3\n");
    // The newest entry goes to the top, so after both calls h1 is two.m3u8 and h2 is one.m3u8.
    Form->AddToPlaylistHistory(one);
    Form->AddToPlaylistHistory(two);
    QMenu* file = Menu("mFile");
    QStringList names;
    for (QAction* a : file->actions())
        if (!a->isSeparator()) names << a->objectName();
    const qsizetype h1 = names.indexOf("h1");
    // indexOf gives -1 for a missing name, and the slice below would then start at the wrong
    // place.
    ASSERT_GE(h1, 0);
    EXPECT_GT(h1, names.indexOf("Print1"));
    // All nine entries exist in the menu whatever the history holds; unused ones are hidden, so
    // with two playlists h3 is not visible.
    EXPECT_EQ(names.mid(h1, 9), QStringList({"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9"}));
    EXPECT_EQ(names.last(), "N20");
    EXPECT_TRUE(Item("h2")->isVisible());
    EXPECT_FALSE(Item("h3")->isVisible());
    Item("h2")->trigger(); // the older one, second in the list
    ASSERT_EQ(List()->Count(), 2);
    EXPECT_EQ(std::as_const(*List()->_items.Get(1)).SubItems[5], "/m/b.mp3");
    // Loading from the history also records the file name in the profile's tab for the active
    // page.
    EXPECT_EQ((*Profile().PlaylistTabs)[Form->pcPlaylist->ActivePageIndex()].FileName(), one);
    // "Save profile..." asks for the name.
    Item("N33")->trigger();
    // The panel has no name to give, so the query is recorded and then answered as cancelled.
    EXPECT_TRUE(Panel.Calls.filter("rename ").size() == 1);
}

TEST_F(PlaylistMenusTest, UserAndUpdateItemsStandAtTheRightEndOfTheMenuBar) {
    QMenuBar* bar = Form->MainMenuXP1;
    // The right end is a second menu bar set as the corner widget of the main one, which is why
    // the two items must be absent from the main bar's own actions.
    auto* right = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    ASSERT_TRUE(right);
    QAction* user = Menu("User2")->menuAction();
    QAction* update = Item("UpdateAvailable");
    EXPECT_FALSE(bar->actions().contains(user));
    EXPECT_FALSE(bar->actions().contains(update));
    // The order counts: the update item stands left of the user menu, so the user menu stays
    // outermost when the other appears.
    EXPECT_EQ(right->actions(), (QList<QAction*>{update, user}));
    EXPECT_FALSE(user->icon().isNull()); // the account picture
    QApplication::processEvents();
    // QRect::right() is left plus width minus one, hence the bar's width less 1; four pixels are
    // allowed for style margins.
    EXPECT_NEAR(right->geometry().right(), bar->width() - 1, 4);
    // The width before the update item shows, to prove below that the corner bar grows for it.
    const int narrow = right->width();
    // A newer version appears beside the user menu, still at the right end.
    Form->UpdateCheckDone("1.0.0.0", "1.0.0.1");
    QApplication::processEvents();
    EXPECT_TRUE(update->isVisible());
    EXPECT_GT(right->width(), narrow);
    EXPECT_NEAR(right->geometry().right(), bar->width() - 1, 4);
    // The wider corner bar must grow to the left without covering the last item of the main bar.
    EXPECT_GT(right->geometry().left(), bar->actionGeometry(bar->actions().last()).right());
    // Aligning again moves nothing twice.
    Form->RightAlignMenuItems();
    EXPECT_EQ(right->actions().size(), 2);
    // Aligning must reuse the corner bar; a second one would replace it and leave pointers to the
    // old bar behind.
    EXPECT_EQ(bar->cornerWidget(Qt::TopRightCorner), right);
    SaveScreenshot(bar->grab().toImage(), "MainMenuXP1");
}

} // namespace
} // namespace kx::test
