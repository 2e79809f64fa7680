// The search panel over a 10,000-entry library file written by the library
// code, with a fake main window over a real list model.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_trackbase.h"
#include "library/fr_search.h"
#include "library/fr_search_host.h"
#include "library/frm_searchcolumns.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_listview.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace kx;
using namespace kx::test;

namespace {

// A key typed into the widget, as the keyboard sends it.
void KeyClick(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Keys without a case below, such as Return and Insert, carry no text. Plus and minus carry
    // theirs even with the keypad modifier, so the box would type them if the frame did not take
    // the key first.
    QString text;
    if (key == Qt::Key_Plus)
        text = "+";
    else if (key == Qt::Key_Minus)
        text = "-";
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        text = QChar(u'a' + (key - Qt::Key_A));
    else if (key == Qt::Key_Escape)
        text = QChar(27);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// The release names the left button as the one that changed but lists no button as held, which is
// how Qt reports a button that has just gone up. Both events are sent directly, so their handlers
// have run when this returns.
void MouseClick(QWidget* w, QPoint at, Qt::KeyboardModifiers mods) {
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &release);
}

// The result counts in the tests below are worked out from this number and from the artist pattern
// in MakeLibrary; change them together.
constexpr int kEntries = 10000;
const char* const kArtists[] = {"Abba",  "Beck", "Zappa", "Air",  "Cake",
                                "Doors", "Eels", "Faust", "Gong", "Hole"};

// Since 7 and 10 share no factor, (i * 7) % 10 meets each artist once in ten tracks: track 0 is
// Abba, track 1 Faust, track 2 Cake. That gives 1000 tracks per artist before the three changes at
// the end.
TPlaylistEntryArr MakeLibrary() {
    TPlaylistEntryArr list(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        auto& e = list[i];
        // Five digits with leading zeros make the text order of the paths equal to the library
        // order. The test for unsorted results compares paths and relies on this.
        e.filename = QStringLiteral("/music/%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        e.artist = QString::fromLatin1(kArtists[(i * 7) % 10]);
        e.title = QStringLiteral("Song %1").arg(i);
        e.time = 60000 + i;
        // Three tracks share a comment, by artists on both sides of "Be".
        if (i == 100 || i == 200 || i == 300) e.comment = QStringLiteral("be bop");
    }
    // All three tracks would be Abba by the pattern, as 700, 1400 and 2100 end in 0. Afterwards
    // Abba has 998 tracks, and Beck and Zappa have 1001 each.
    list[100].artist = QStringLiteral("Zappa");
    list[200].artist = QStringLiteral("Abba");
    list[300].artist = QStringLiteral("Beck");
    return list;
}

// The shown playlist of the main window, as far as the frame uses it.
struct TFakeHost : ISearchHost {
    TKxListModel Playlist;
    bool Right = true;
    QStringList Prelistened, Edited;
    bool CanEditPlaylist() override { return Right; }
    void InsertFilesAfterSelected(const QStringList& files) override {
        // Files go below the first selected row, or to the end when no row is selected. The
        // position moves on with each file, so several files keep their given order instead of
        // arriving reversed.
        int at = Playlist.FirstSelected() >= 0 ? Playlist.FirstSelected() + 1 : Playlist.Count();
        for (const QString& f : files) {
            TVirtualItem r;
            r.SubItems[5] = f;
            Playlist._insert(at++, r);
        }
        Playlist.UpdateCount();
    }
    void AddFilesToEnd(const QStringList& files) override {
        for (const QString& f : files) {
            TVirtualItem r;
            r.SubItems[5] = f;
            Playlist._insert(Playlist.Count(), r);
        }
        Playlist.UpdateCount();
    }
    void AppendRows(const std::vector<TVirtualItem>& rows) override {
        for (const TVirtualItem& r : rows)
            Playlist._insert(Playlist.Count(), r);
        Playlist.UpdateCount();
    }
    void Prelisten(const QString& file) override { Prelistened << file; }
    void OpenTrackEditor(const QString& file) override { Edited << file; }
    QString ColumnsCaption() const override { return QStringLiteral("Columns..."); }
    QStringList Files() const {
        QStringList out;
        for (int i = 0; i < Playlist.Count(); ++i)
            out << std::as_const(*Playlist._items.Get(i)).SubItems[5];
        return out;
    }
};

// Builds a complete frame for each test: settings in a temporary folder, two library files on
// disk, then the frame itself. Host and Dir are members that outlive the frame, so a test that
// calls SetUp again gets a new frame but the same host and folder.
struct SearchFrame : ::testing::Test {
    QTemporaryDir Dir;
    TFakeHost Host;
    std::unique_ptr<TSearchFr> Fr;
    QStringList Errors;

    void SetUp() override {
        QDir().mkpath(Dir.filePath("prog"));
        // The settings come first, because the library folder is asked for only after they are
        // ready, and both library files must be on disk before Init so that the frame can list
        // them.
        InitSettingsModule({Dir.filePath("prog"), "player", Dir.filePath("xdg"), Dir.filePath("all")});
        ASSERT_TRUE(SettingsModuleReady());
        QDir().mkpath(MusicLibraryFolderPath());
        TTrackBase::SaveBase(MusicLibraryFolderPath() + "Main.xml", MakeLibrary());
        TTrackBase::SaveBase(MusicLibraryFolderPath() + "another.xml", TPlaylistEntryArr(1));
        Fr = std::make_unique<TSearchFr>();
        Fr->SetHost(&Host);
        // Error messages are collected here instead of being shown, so a test can compare their
        // exact text.
        Fr->Logic().ShowError = [this](const QString& text, const QString&) { Errors << text; };
        Fr->Init(false);
        Fr->resize(600, 400);
        Fr->show();
        // "(All)", "another", "Main": the main library.
        Fr->SelectLibrary(2);
    }
    void TearDown() override {
        // The frame goes before the settings module, so that nothing it does while closing meets
        // settings that are already gone.
        Fr.reset();
        FinalizeSettingsModule();
    }
    TKxListView& Results() { return *Fr->LVFindResult; }
    // Waits for the search and then runs the event loop once, so that whatever the search has
    // queued for this thread is handled before a test counts rows. A missing search fails here.
    // The asserts leave only this helper; the calling test goes on after them.
    void Wait() {
        ASSERT_NE(Fr->Logic().Search(), nullptr);
        Fr->Logic().WaitFor();
        QCoreApplication::processEvents();
        ASSERT_FALSE(Fr->Logic().Busy());
    }
    QString Artist(int row) {
        Fr->Logic().FillRow(row); // as the list does before it shows the row
        return Results()._items.Get(row)->Caption;
    }
    QString File(int row) { return Fr->Logic().RowFile(row); }
    int RowOfArtist(const QString& a) {
        for (int i = 0; i < Results().Count(); ++i)
            if (Artist(i) == a) return i;
        return -1;
    }
    // Setting the text acts like typing, because the box reports the change. Setting the text it
    // already holds reports nothing and so starts no search.
    void Type(const QString& text) { Fr->edFindText->setText(text); }
};

} // namespace

// The order ignores case: by character code "Main" would come before "another". The file added
// later is found although its extension is in capitals, and it appears only once the list drops
// down. The entry for all libraries has the source "*".
TEST_F(SearchFrame, LibraryListAllFirstSortedAndRefilledOnDropDown) {
    EXPECT_EQ(Fr->Logic().Libraries(), (QStringList{"(All)", "another", "Main"}));
    EXPECT_EQ(Fr->Logic().Source(), MusicLibraryFolderPath() + "Main.xml");
    TTrackBase::SaveBase(MusicLibraryFolderPath() + "Beta.XML", TPlaylistEntryArr(1));
    Fr->cbLibrary->showPopup();
    Fr->cbLibrary->hidePopup();
    EXPECT_EQ(Fr->Logic().Libraries(), (QStringList{"(All)", "another", "Beta", "Main"}));
    EXPECT_EQ(Fr->cbLibrary->currentText(), "Main") << "the choice stays";
    Fr->SelectLibrary(0);
    EXPECT_EQ(Fr->Logic().Source(), "*");
}

// The behaviours the operator meets, one case each, on one frame per case.
TEST_F(SearchFrame, EdgeCases) {
    struct TCase {
        const char* Name;
        std::function<void(SearchFrame&)> Run;
    };
    const TCase cases[] = {
        {"typing restarts and clears partial results",
         [](SearchFrame& t) {
             KeyClick(t.Fr->edFindText, Qt::Key_Return); // Enter searches (for everything)
             t.Wait();
             ASSERT_EQ(t.Results().Count(), kEntries);
             // Two letters in quick succession: only the second search reports.
             t.Type("Bec");
             t.Type("Beck");
             t.Wait();
             ASSERT_EQ(t.Results().Count(), 0) << "Title field: no title holds Beck";
             // A change of the search field starts a search by itself; the text is not typed
             // again.
             t.Fr->cbFindIndex->setCurrentIndex(sfArtist);
             t.Wait();
             // Every tenth track and the one that became Beck's.
             EXPECT_EQ(t.Results().Count(), kEntries / 10 + 1);
             for (int i = 0; i < t.Results().Count(); ++i)
                 ASSERT_EQ(t.Artist(i), "Beck");
             EXPECT_EQ(t.Fr->lbStatus->text(), QStringLiteral("%1 tracks").arg(kEntries / 10 + 1));
         }},
        {"first stop click clears the box without a search, the second lists everything",
         [](SearchFrame& t) {
             t.Fr->cbFindIndex->setCurrentIndex(sfArtist);
             t.Type("Gong");
             t.Wait();
             // The three changed tracks do not touch Gong, so it keeps exactly 1000 tracks.
             const int gong = t.Results().Count();
             ASSERT_EQ(gong, kEntries / 10);
             t.Fr->btStop->click();
             EXPECT_EQ(t.Fr->edFindText->text(), "");
             EXPECT_EQ(t.Fr->Logic().StopTag(), 1);
             // Gives a search started by mistake the chance to deliver before the rows are
             // counted. The first click must leave the old 1000 rows and their status text alone.
             QCoreApplication::processEvents();
             EXPECT_EQ(t.Results().Count(), gong) << "no search started";
             EXPECT_EQ(t.Fr->lbStatus->text(), QStringLiteral("%1 tracks").arg(gong));
             // With the box already empty, the second click starts a search without a text, which
             // finds all 10000 tracks.
             t.Fr->btStop->click();
             EXPECT_EQ(t.Fr->Logic().StopTag(), 0);
             t.Wait();
             EXPECT_EQ(t.Results().Count(), kEntries);
         }},
        {"Esc in the box is the stop button",
         [](SearchFrame& t) {
             t.Type("Song 1");
             t.Wait();
             KeyClick(t.Fr->edFindText, Qt::Key_Escape);
             EXPECT_EQ(t.Fr->edFindText->text(), "");
             EXPECT_EQ(t.Fr->Logic().StopTag(), 1);
         }},
        {"Beck before Abba by artist with Be in the box, both directions",
         [](SearchFrame& t) {
             // The text "Be" finds the three tracks with the comment "be bop", so case does not
             // matter. It is also the prefix for the artist sort: names that begin with it lead in
             // either direction, and only the rest turns round. Descending gives Beck, Zappa,
             // Abba; ascending gives Beck, Abba, Zappa. The first click on the column sorts
             // descending.
             t.Fr->cbFindIndex->setCurrentIndex(sfComment);
             t.Type("Be");
             t.Wait();
             ASSERT_EQ(t.Results().Count(), 3);
             t.Results().OnColumnClick(&t.Results(), scArtist);
             EXPECT_EQ(t.Fr->SearchSortDir(), -1);
             EXPECT_EQ(t.Artist(0), "Beck");
             EXPECT_EQ(t.Artist(1), "Zappa");
             EXPECT_EQ(t.Artist(2), "Abba");
             t.Results().OnColumnClick(&t.Results(), scArtist);
             EXPECT_EQ(t.Fr->SearchSortDir(), 1);
             EXPECT_EQ(t.Artist(0), "Beck");
             EXPECT_EQ(t.Artist(1), "Abba");
             EXPECT_EQ(t.Artist(2), "Zappa");
         }},
        {"sort off keeps library order, sort on sorts by the field's column",
         [](SearchFrame& t) {
             t.Fr->cbFindIndex->setCurrentIndex(sfArtist);
             t.Type("a");
             t.Wait();
             ASSERT_GT(t.Results().Count(), 1000);
             // A sort column of -1 means that the rows stand as the search found them.
             EXPECT_EQ(t.Results().SortColumn(), -1);
             for (int i = 1; i < t.Results().Count(); ++i)
                 ASSERT_LT(t.File(i - 1), t.File(i)) << "library order at row " << i;
             t.Fr->SetSortResults(true);
             // The box already holds "a", and setting it again would start nothing. The detour
             // through "ab" makes the second "a" a real change and so a new search with sorting
             // on.
             t.Type("ab");
             t.Wait();
             EXPECT_EQ(t.Results().SortColumn(), int(scArtist));
             t.Type("a");
             t.Wait();
             EXPECT_EQ(t.Artist(0), "Abba") << "ascending, the typed prefix first";
             for (int i = 1; i < t.Results().Count(); ++i) {
                 const bool pa = t.Artist(i - 1).startsWith('a', Qt::CaseInsensitive);
                 const bool pb = t.Artist(i).startsWith('a', Qt::CaseInsensitive);
                 // True counts as greater than false, so this fails as soon as a name with the
                 // typed prefix follows one without it. Inside each of the two groups the names
                 // must then rise, with equal neighbours allowed.
                 ASSERT_TRUE(pa >= pb) << i;
                 if (pa == pb)
                     ASSERT_LE(QString::compare(t.Artist(i - 1), t.Artist(i), Qt::CaseInsensitive), 0) << i;
             }
         }},
        {"an invalid sort column says so and leaves the rows",
         [](SearchFrame& t) {
             t.Type("Song 12");
             t.Wait();
             const QString first = t.File(0);
             // The sort is asked for directly with a column that does not exist. It has to report
             // the number and return before it moves a row.
             t.Results().SetSortColumn(12);
             t.Fr->Logic().SortResultList();
             EXPECT_EQ(t.Errors, QStringList{"Column index is invalid (12)"});
             EXPECT_EQ(t.File(0), first);
         }},
        {"Num+ adds and types nothing, Ins adds, Num- adds at the end",
         [](SearchFrame& t) {
             t.Type("Song 4242");
             t.Wait();
             ASSERT_EQ(t.Results().Count(), 1);
             t.Results().SelectOnly(0);
             // Two files are in the playlist and the first is selected, so the keypad plus has to
             // put the found track between them and not at the end.
             t.Host.AddFilesToEnd({"/other/a.mp3", "/other/b.mp3"});
             t.Host.Playlist.SelectOnly(0);
             t.Fr->edFindText->setFocus();
             KeyClick(t.Fr->edFindText, Qt::Key_Plus, Qt::KeypadModifier);
             EXPECT_EQ(t.Fr->edFindText->text(), "Song 4242");
             EXPECT_EQ(t.Host.Files(), (QStringList{"/other/a.mp3", "/music/04242.mp3", "/other/b.mp3"}));
             // The playlist grows from three rows to four with the minus and to five with Insert.
             // The typed text must survive both keypad keys.
             KeyClick(t.Fr->edFindText, Qt::Key_Minus, Qt::KeypadModifier);
             EXPECT_EQ(t.Fr->edFindText->text(), "Song 4242");
             EXPECT_EQ(t.Host.Files().last(), "/music/04242.mp3");
             EXPECT_EQ(t.Host.Files().size(), 4);
             KeyClick(t.Fr->edFindText, Qt::Key_Insert);
             EXPECT_EQ(t.Host.Files().size(), 5);
             // Typing "+" on the main keyboard still types.
             KeyClick(t.Fr->edFindText, Qt::Key_Plus);
             EXPECT_EQ(t.Fr->edFindText->text(), "Song 4242+");
         }},
        {"adding needs the playlist-editing right",
         [](SearchFrame& t) {
             t.Type("Song 4242");
             t.Wait();
             t.Results().SelectOnly(0);
             // Tries the three ways of adding: the selected row, all rows and one given row. None
             // may reach the host without the right.
             t.Host.Right = false;
             t.Fr->Logic().AddSelected(false);
             t.Fr->Logic().InsertAll();
             t.Fr->Logic().InsertRow(0);
             EXPECT_EQ(t.Host.Playlist.Count(), 0);
         }},
        {"typed characters in the result list do nothing; Ins adds from there",
         [](SearchFrame& t) {
             // Tracks 7770 to 7779 hold this text as well, so the check below takes the path from
             // the first row instead of naming one.
             t.Type("Song 777");
             t.Wait();
             ASSERT_GE(t.Results().Count(), 1);
             t.Results().SelectOnly(0);
             t.Results().setFocus();
             KeyClick(&t.Results(), Qt::Key_X);
             EXPECT_EQ(t.Fr->edFindText->text(), "Song 777");
             KeyClick(&t.Results(), Qt::Key_Insert);
             EXPECT_EQ(t.Host.Files(), QStringList{t.File(0)});
         }},
        {"Alt+click pre-listens, Cue Bench opens the editor",
         [](SearchFrame& t) {
             t.Type("Song 5000");
             t.Wait();
             ASSERT_EQ(t.Results().Count(), 1);
             const QPoint at = t.Results().ItemRect(0).center();
             // The click goes to the viewport, the child widget that receives mouse events in a
             // scrolling view, and the rectangle of the row is measured in it.
             MouseClick(t.Results().viewport(), at, Qt::AltModifier);
             EXPECT_EQ(t.Host.Prelistened, QStringList{"/music/05000.mp3"});
             t.Fr->CueBench1->trigger();
             EXPECT_EQ(t.Host.Edited, QStringList{"/music/05000.mp3"});
         }},
    };
    // The test framework has already built one frame, so each case tears it down and builds a new
    // one. The host stays the same object and is reset by hand. Errors is not cleared: a message
    // from an earlier case would show in the invalid column case, which expects exactly one.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Host.Playlist.ClearList();
        Host.Right = true;
        Host.Prelistened.clear();
        Host.Edited.clear();
        c.Run(*this);
    }
}

// With "Sort search results" on, the search thread sorts; its order must be
// the one the list's own sort (a column click) gives the same rows.
TEST_F(SearchFrame, SortedResultsArriveInTheListsOwnOrder) {
    struct TCase {
        int Field;
        QString Text;
        int Column;
    };
    const TCase cases[] = {
        {sfArtist, "a", scArtist},         {sfArtist, "", scArtist},   {sfTitle, "Song 1", scTitle},
        {sfDuration, "0", scDuration},     {sfFilename, "1", scFilename},
    };
    // Reads one column of all rows as text. Column 0 is the caption and column n is SubItems[n -
    // 1]. Many rows share an artist, so column 0 adds the first sub-item; otherwise two rows of
    // one artist could change places unnoticed.
    auto texts = [&](int column) {
        QStringList out;
        for (int i = 0; i < Results().Count(); ++i) {
            Fr->Logic().FillRow(i);
            const TVirtualItem& r = std::as_const(*Results()._items.Get(i));
            out << (column == 0 ? r.Caption + u'|' + r.SubItems[0] : r.SubItems[column - 1]);
        }
        return out;
    };
    Fr->SetSortResults(true);
    for (const TCase& c : cases) {
        for (const int dir : {1, -1}) {
            SCOPED_TRACE(QStringLiteral("field %1 \"%2\" dir %3").arg(c.Field).arg(c.Text).arg(dir).toStdString());
            // The direction is set before the search starts, because the search thread sorts with
            // it. For a new direction the field and the text stay the same, so neither reports a
            // change.
            Fr->SetSearchSortDir(dir);
            Fr->cbFindIndex->setCurrentIndex(c.Field);
            Type(c.Text);
            Fr->Logic().StartSearch(); // the same text again in the other direction
            Wait();
            ASSERT_GT(Results().Count(), 100);
            ASSERT_EQ(Results().SortColumn(), c.Column);
            // The texts are copied before the list sorts itself. If the thread used another rule,
            // even just for rows of equal rank, the second reading would differ from the first.
            const QStringList arrived = texts(c.Column);
            Fr->Logic().SortResultList();
            EXPECT_EQ(arrived, texts(c.Column));
            EXPECT_TRUE(Errors.isEmpty());
        }
    }
}

// Both names are trimmed, and the dash appears only when both are left: a title of three blanks
// gives just "Solo". The length of 185000 ms is 3 minutes and 5 seconds, shown as 03:05.
TEST_F(SearchFrame, InsertAllJoinsArtistAndTitle) {
    struct TCase {
        const char *Artist, *Title, *Shown;
    } cases[] = {
        {"Abba", "Waterloo", "Abba \u2013 Waterloo"},
        {"  Beck ", " Loser  ", "Beck \u2013 Loser"},
        {"", "Only Title", "Only Title"},
        {"Solo", "   ", "Solo"},
    };
    TPlaylistEntryArr list(4);
    for (int i = 0; i < 4; ++i) {
        list[i].filename = QStringLiteral("/m/%1.mp3").arg(i);
        list[i].artist = QString::fromUtf8(cases[i].Artist);
        list[i].title = QString::fromUtf8(cases[i].Title);
        list[i].time = 185000;
    }
    // Overwrites the one-entry library written by SetUp. Its place in the list stays 1, between
    // all libraries and "Main", so the frame need not be built again.
    TTrackBase::SaveBase(MusicLibraryFolderPath() + "another.xml", list);
    Fr->SelectLibrary(1);
    Fr->Logic().StartSearch();
    Wait();
    ASSERT_EQ(Results().Count(), 4);
    Fr->Insertall1->trigger();
    ASSERT_EQ(Host.Playlist.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        const TVirtualItem& r = *Host.Playlist._items.Get(i);
        EXPECT_EQ(r.SubItems[1], QString::fromUtf8(cases[i].Shown)) << i;
        EXPECT_EQ(r.SubItems[4], "03:05");
        EXPECT_EQ(r.SubItems[5], QStringLiteral("/m/%1.mp3").arg(i));
        EXPECT_EQ(r.ImageIndex, kImageNormal);
    }
}

// A hidden column is one of width 0, and hiding also moves it to the left end of the order.
// Showing it again cannot bring back the old width, so it gets 70 and goes to the right end. Each
// dialog reads the columns when it is made, which is why the second step needs a new one.
TEST_F(SearchFrame, ColumnShownAgainComesBackAt70OnTheRight) {
    TSearchColumnsFrm d(Fr.get(), &Results());
    ASSERT_EQ(d.clbColumns->count(), scColumnCount);
    EXPECT_EQ(d.clbColumns->item(scFilename)->checkState(), Qt::Unchecked) << "the file column is hidden";
    EXPECT_EQ(d.clbColumns->item(scYear)->checkState(), Qt::Checked);
    d.clbColumns->item(scYear)->setCheckState(Qt::Unchecked);
    d.btOK->click();
    EXPECT_EQ(Results().Columns()[scYear].Width, 0);
    EXPECT_EQ(Results().ColumnOrder().front(), int(scYear));
    TSearchColumnsFrm again(Fr.get(), &Results());
    again.clbColumns->item(scYear)->setCheckState(Qt::Checked);
    again.btOK->click();
    EXPECT_EQ(Results().Columns()[scYear].Width, 70);
    EXPECT_EQ(Results().ColumnOrder().back(), int(scYear));
    // Cancel changes nothing.
    const auto before = Results().Columns();
    TSearchColumnsFrm cancelled(Fr.get(), &Results());
    cancelled.clbColumns->item(scTitle)->setCheckState(Qt::Unchecked);
    cancelled.btCancel->click();
    EXPECT_EQ(Results().Columns(), before);
}

TEST_F(SearchFrame, LayoutRuleAndRowColours) {
    // The arguments are the frame's width and the widths of the stop and browse buttons. The text
    // box is 276 wide, the stop button covers 280 to 300, four short of the field box at 304, and
    // the browse button starts at 882 to end four before the right edge.
    const TSearchFrLayout l = SearchFrLayout(908, 20, 22);
    // w = 100
    EXPECT_EQ(l.SearchInX, 304);
    EXPECT_EQ(l.LibraryX, 504);
    EXPECT_EQ(l.FindTextWidth, 304 - 4 - 20 - 4);
    EXPECT_EQ(l.StopX + 20, 304 - 4);
    EXPECT_EQ(l.FindIndexWidth, 504 - 5 - 304);
    EXPECT_EQ(l.LibraryX + l.LibraryWidth, 908 - 4);
    EXPECT_EQ(l.BrowseX + 22, 908 - 4);
    // Even rows keep the list colour. Odd rows are darkened by 0.08 on a light list and lightened
    // by 0.7 on a dark one, so the stripes show on both.
    EXPECT_EQ(SearchRowColor(0, 0xFFFFFF), 0xFFFFFF);
    EXPECT_NE(SearchRowColor(1, 0xFFFFFF), 0xFFFFFF) << "a light list darkens every second row";
    EXPECT_EQ(SearchRowColor(1, 0xFFFFFF), ScaleColor(0xFFFFFF, -0.08));
    EXPECT_EQ(SearchRowColor(1, 0x202020), ScaleColor(0x202020, 0.7));
}

// Screenshots of fr_search (its logic in fr_search_logic) and frm_searchcolumns.
TEST_F(SearchFrame, Screenshot) {
    Fr->SetSortResults(true);
    Fr->cbFindIndex->setCurrentIndex(sfArtist);
    Type("a");
    Wait();
    QCoreApplication::processEvents();
    SaveScreenshot(Fr->grab().toImage(), QStringLiteral("SearchFr"));
    TSearchColumnsFrm d(Fr.get(), &Results());
    // The dialog is shown without its own event loop, so the test goes straight on to grab it.
    d.show();
    SaveScreenshot(d.grab().toImage(), QStringLiteral("SearchColumnEditor"));
}
