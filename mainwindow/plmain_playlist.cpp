// The playlist panel of the main window: every playlist tab's list view
// with its columns, row texts and colours, clicks and double clicks, sorting
// by a column, one column layout for all tabs, the header menu, the search
// bar under the list and the statistics line with the selection summary.
// The rules live in ov_playlistview.h; this file binds them to the widgets.
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/BackgroundTrackInfoReader.h"
#include "library/TrackList.h"
#include "mainwindow/ov_playerpanelservices.h"
#include "mainwindow/ov_playlistview.h"
#include "mainwindow/plmain.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/frm_progress.h"
#include "toolkit/kx_clock.h"
#include "toolkit/KxPanel.h"
#include "toolkit/kx_listview.h"
#include "toolkit/zebStatusBar.h"

#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

// Calls back at each key, click or wheel turn anywhere in the program.
class TInputWatch final : public QObject {
public:
    // The filter sits on the application object, so it sees the events of every widget without
    // each one having to report. One key press can pass through it more than once, as Qt offers it
    // to the window and then to the widgets, so the callback has to be cheap and harmless when
    // repeated.
    TInputWatch(QObject* parent, std::function<void()> onInput) : QObject(parent), FOnInput(std::move(onInput)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        // A drop counts as input too, since a drag that ends in the list changes its rows.
        case QEvent::Drop:
            FOnInput();
            break;
        default:
            break;
        }
        // False lets the event travel on; true here would swallow the input of the whole program.
        return false;
    }

private:
    // Called without a test, so it must hold a function.
    std::function<void()> FOnInput;
};

// Column clicks within this time of a button-column click are its second click.
constexpr int64_t kButtonClickGuardMs = 1000;
// How long after a right click on the header a menu request still counts as one for the header
// menu.
constexpr int64_t kHeaderMenuMs = 500;

// The mix time of a row's category that the sums subtract.
int64_t RowMixMs(const TVirtualItem& row) {
    // Categories below 1 are counted as category 1, and a category beyond the profile's table has
    // no mix time. The profile holds seconds: a mix of 2.5 with the mix switched on gives 2500 ms,
    // switched off it gives 0.
    int t = GetListItemFileType(row);
    if (t < 1) t = 1;
    const TFileTypesArray& types = *Profile().FileTypes;
    if (t >= types.Count()) return 0;
    const TPlFileType& cat = types.GetItem(t);
    return cat.IsMix() ? int64_t(cat.Mix() * 1000) : 0;
}

// Escape in the search box hides the search bar; Enter and Escape do not
// reach the edit (no beep, no other handler).
class TSearchKeys : public QObject {
public:
    TSearchKeys(TForm1* form, QObject* parent) : QObject(parent), FForm(form) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape) {
            // Hiding goes through the form, so the stored search position is reset together with
            // the bar.
            FForm->HideSearchBar();
            return true;
        }
        return false;
    }

private:
    TForm1* FForm;
};

} // namespace

// ---------------------------------------------------------------- the lists

TKxListView* TForm1::LV() const {
    // Null without a shell and also when the shell's list is a bare model rather than a view, so
    // callers test the result before they use it.
    return FShell ? dynamic_cast<TKxListView*>(FShell->LV()) : nullptr;
}

// The playing list, which need not be the one on the shown tab; it is null under the same
// conditions as LV().
TKxListView* TForm1::LVM() const {
    return FShell ? dynamic_cast<TKxListView*>(FShell->LVM()) : nullptr;
}

void TForm1::SetPanelServices(IPlaylistPanelServices* services) {
    // Null goes back to the form's own services. A pointer given here is not owned and has to
    // outlive its use. BuildPlaylistPanel sets FPanelSvc again, so a replacement must be set after
    // that call.
    FPanelSvc = services ? services : FOwnPanelSvc.get();
}

void TForm1::BuildPlaylistPanel() {
    FOwnPanelSvc = MakePlayerPanelServices(this);
    FPanelSvc = FOwnPanelSvc.get();
    // The search bar under the list.
    Panel20 = new QWidget(Panel8);
    Panel20->setObjectName(QStringLiteral("Panel20"));
    auto* row = new QHBoxLayout(Panel20);
    row->setContentsMargins(4, 1, 4, 1);
    edSearch = new QLineEdit(Panel20);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Search"));
    lbPlaylistSearch = new QLabel(Panel20);
    lbPlaylistSearch->setObjectName(QStringLiteral("lbPlaylistSearch"));
    row->addWidget(edSearch, 1);
    row->addWidget(lbPlaylistSearch);
    Panel20->hide();
    // No search position yet; HideSearchBar puts the same value back.
    edSearch->setProperty("position", -1);
    // textEdited reports only the operator's typing, so the clear() in N27Click does not start a
    // search.
    connect(edSearch, &QLineEdit::textEdited, this, [this] { edSearchChange(); });
    connect(edSearch, &QLineEdit::returnPressed, this, [this] {
        // Enter passes 2 where typing passes 0, which lets the service tell the two kinds of
        // request apart.
        FPanelSvc->SearchListView(LV(), edSearch->text(), 2);
    });
    edSearch->installEventFilter(new TSearchKeys(this, edSearch));
    // The bar goes directly before KxPanel1 in the column. With any other kind of layout it stays
    // a child of Panel8 without a managed place.
    if (auto* box = qobject_cast<QVBoxLayout*>(Panel8->layout())) box->insertWidget(box->indexOf(KxPanel1), Panel20);

    PlaylistMenu = new QMenu(this);
    PlaylistMenu->setObjectName(QStringLiteral("PlaylistMenu"));
    // Makes one menu entry, with its shortcut if it has one, and returns the action so that the
    // caller can go on to make it checkable.
    const auto add = [this](QMenu* m, const char* name, const QString& caption, const QKeySequence& key,
                            std::function<void()> run) {
        QAction* a = m->addAction(caption);
        // The name is also a lookup key: lv_masterContextPopup finds N53, N63 and N64 by it and
        // silently skips a name it does not find.
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // The shortcut works while the focus is in the form or one of its children, and for
            // that the action must belong to the form as well as to the menu. A focused text edit
            // claims its own keys first, so Q or Delete in the search box edits the text.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
        return a;
    };
    add(PlaylistMenu, "aEditCut", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { aEditCutExecute(); });
    add(PlaylistMenu, "aEditCopy", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { aEditCopyExecute(); });
    add(PlaylistMenu, "aEditPaste", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { aEditPasteExecute(); });
    add(PlaylistMenu, "aEditUndo", QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { aEditUndoExecute(); });
    add(PlaylistMenu, "aEditDel", QStringLiteral("Delete"), QKeySequence(Qt::Key_Delete), [this] { aEditDelExecute(); });
    add(PlaylistMenu, "aEditCrop", QStringLiteral("Crop Selected"), {}, [this] { aEditCropExecute(); });
    PlaylistMenu->addSeparator();
    add(PlaylistMenu, "Addtoplaybackqueue1", QStringLiteral("Add to playback queue"), QKeySequence(Qt::Key_Q),
        [this] { Addtoplaybackqueue1Click(); });
    add(PlaylistMenu, "Removefromplaybackqueue1", QStringLiteral("Remove from playback queue"),
        QKeySequence(Qt::ALT | Qt::Key_Q), [this] { Removefromplaybackqueue1Click(); });
    add(PlaylistMenu, "Moveunderplayingtrack1", QStringLiteral("Move under playing track"), {},
        [this] { Moveunderplayingtrack1Click(); });
    add(PlaylistMenu, "InsertStop1", QStringLiteral("Insert Stop"), {}, [this] { InsertStop1Click(); });
    add(PlaylistMenu, "Expandplaylist1", QStringLiteral("Expand playlist"), {}, [this] { Expandplaylist1Click(); });
    add(PlaylistMenu, "RemoveCustomCrossfade1", QStringLiteral("Remove Custom Crossfade"), {},
        [this] { RemoveCustomCrossfade1Click(); });
    add(PlaylistMenu, "N53", QStringLiteral("Rename file..."), QKeySequence(Qt::ALT | Qt::Key_4), [this] { N53Click(); });
    add(PlaylistMenu, "N64", QStringLiteral("Copy files to folder..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        [this] { N64Click(); });
    add(PlaylistMenu, "N63", QStringLiteral("Delete files from disk"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete),
        [this] { N63Click(); });
    PlaylistMenu->addSeparator();
    add(PlaylistMenu, "Randomize1", QStringLiteral("Randomize"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { Randomize1Click(); });
    // The run function is empty because the work hangs on toggled, which carries the new state and
    // also fires when code changes the check mark.
    QAction* dup = add(PlaylistMenu, "ShowDuplicates1", QStringLiteral("Show Duplicates"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), [] {});
    dup->setCheckable(true);
    connect(dup, &QAction::toggled, this, [this](bool on) { ShowDuplicates1Click(on); });
    // Built like the duplicates entry: toggled does the work, triggered does nothing.
    QAction* missing = add(PlaylistMenu, "ShowNonexistent", QStringLiteral("Show nonexistent files"),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [] {});
    missing->setCheckable(true);
    connect(missing, &QAction::toggled, this, [this](bool on) { ShowNonexistentClick(on); });
    add(this->PlaylistMenu, "N37", QStringLiteral("Select all"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { N37Click(); });
    add(PlaylistMenu, "N27", QStringLiteral("Search"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { N27Click(); });

    pmPlaylistHeader = new QMenu(this);
    pmPlaylistHeader->setObjectName(QStringLiteral("pmPlaylistHeader"));

    // The shared progress window of bulk adds and copies.
    if (!ProgressWindow()) new TPFrm(this);

    // Every 100 ms for three seconds after the operator's last key, click or
    // wheel turn; with the clock's second while nobody works the window (what
    // else changes the lists, a row starting or a remote add, shows within
    // the second).
    FPlaylistStats = std::make_unique<TTimer>(1000, false);
    // One timer serves both the sums and the edit actions. It also slows itself down: with the
    // last input at tick 10000, the first run after tick 13000 sets the interval back to 1000 ms.
    FPlaylistStats->OnTimer = [this] {
        UpdatePlaylistStats();
        UpdateEditActions(); // the edit actions' update rules, as on idle
        if (GetTicks64() - FLastInputTick > 3000 && FPlaylistStats->Interval() != 1000)
            FPlaylistStats->SetInterval(1000);
    };
    // Started only now that the handler is in place.
    FPlaylistStats->SetEnabled(true);
    // Made after the timer, because the callback uses FPlaylistStats without a test. The form is
    // its parent and deletes it.
    new TInputWatch(this, [this] {
        FLastInputTick = GetTicks64();
        // Tested first, so a burst of key and wheel events sets the interval only once.
        if (FPlaylistStats->Interval() != 100) FPlaylistStats->SetInterval(100);
    });
}

// Ties one view to the form's handlers and gives it the standard columns. The handlers receive the
// view as an argument, so one set of methods serves all tabs, and each decides for itself whether
// the sender has to be the shown list.
void TForm1::SetupPlaylistListView(TKxListView& lv) {
    std::vector<TColumnRec> cols;
    // Columns are added in the order of the definitions, so a column's index equals its pc...
    // constant. The click handler and the custom captions rely on that.
    for (int c = 0; c < kPlaylistColumnCount; ++c) {
        TColumnRec r;
        r.Caption = QString::fromLatin1(PlaylistColumnDef(c).Caption);
        r.Width = PlaylistColumnDef(c).Width;
        cols.push_back(r);
    }
    lv.SetColumns(cols);
    // A name given earlier is kept.
    if (lv.objectName().isEmpty()) lv.setObjectName(QStringLiteral("lv_master"));
    lv.DragInsideList = true;
    lv.DragAllowBetweenLists = true;
    lv.OnGetDisplayItem = [this](TKxListView* s, int i, TVirtualItem& shown) { lv_masterData(s, i, shown); };
    lv.OnGetItemColors = [this](TKxListView* s, int i, TKxItemColors& c) { lv_masterGetItemColors(s, i, c); };
    lv.OnChange = [this](TKxListModel* s, int i, TKxItemChange change) {
        // Only state changes, such as a selection, go on; other kinds of change do not touch the
        // notes, the status bar or the summary.
        if (change == TKxItemChange::ctState) lv_masterChange(dynamic_cast<TKxListView*>(s), i);
    };
    lv.OnSelectItem = [this](TKxListModel* s, int, bool) { lv_masterSelectItem(dynamic_cast<TKxListView*>(s)); };
    lv.OnClick = [this](TKxListView* s) {
        // Position and modifiers are those of the press, not of the moment the handler runs.
        lv_masterClick(s, s->PressPos(), s->PressModifiers().testFlag(Qt::AltModifier));
    };
    lv.OnDblClick = [this](TKxListView* s) { lv_masterDblClick(s); };
    lv.OnColumnClick = [this](TKxListView* s, int c) { lv_masterColumnClick(s, c); };
    // A finished resize here and a moved section below both copy this view's layout to the other
    // tabs.
    lv.OnColumnEndResize = [this](TKxListView* s) { SyncPlaylistColumns(s); };
    lv.SetOnDropFiles([this](TKxListView* s, const QStringList& f) { lv_masterDropFiles(s, f); });
    lv.OnDragOver = [this](TKxListView* s, QObject* src, QPoint) { return lv_masterDragOver(s, src); };
    lv.OnDragDrop = [this](TKxListView* s, QObject* src, QPoint pos) { lv_masterDragDrop(s, src, pos); };
    lv.OnMyEndDrag = [this](TKxListModel* s) { lv_masterMyEndDrag(dynamic_cast<TKxListView*>(s)); };
    lv.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&lv, &QWidget::customContextMenuRequested, this, [this, view = &lv](const QPoint& p) {
        lv_masterContextPopup(view, view->mapToGlobal(p));
    });
    if (QHeaderView* h = lv.Header()) {
        h->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(h, &QWidget::customContextMenuRequested, this, [this, view = &lv, h](const QPoint& p) {
            // The time has to be noted before the popup call, because lv_masterContextPopup
            // chooses the header menu by it.
            lv_masterColumnRightClick();
            lv_masterContextPopup(view, h->mapToGlobal(p));
        });
        connect(h, &QHeaderView::sectionMoved, this, [this, view = &lv] {
            view->setUpdatesEnabled(false);
            SyncPlaylistColumns(view);
            view->setUpdatesEnabled(true);
        });
    }
}

// ---------------------------------------------------------------- row text and colours

void TForm1::lv_masterData(TKxListView* sender, int index, TVirtualItem& shown) {
    if (!sender || index < 0 || index >= sender->Count()) return;
    // The stored row is only read; everything composed for display goes into shown.
    const TVirtualItem& stored = *sender->_items.Get(index);
    TRowTextContext ctx;
    // Before the settings are ready the context keeps its defaults, so rows can already be drawn.
    if (SettingsModuleReady()) {
        ctx.FnPlaylistColType = Profile().FnPlaylistColType();
        ctx.StrTrackList = PlayerIni().StrTrackList();
        ctx.StrPlaylist = PlayerIni().StrPlaylist();
        ctx.StrTeaser = PlayerIni().StrTeaser();
    }
    ctx.IsPlayingList = sender == LVM();
    ctx.MarkedRow = sender->FMarked;
    if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr) {
        // Only the playing list has a next track. Elsewhere the index is -1, which no row matches,
        // so the track-list lookup below runs for one row at most.
        ctx.NextTrackIdx = sender == LVM() ? pl->NextTrackIdx : -1;
        if (index == ctx.NextTrackIdx) ctx.TrackSelected = TTrackListBase::TrackSelected(stored.SubItems[5]);
    }
    // Queue places count from 1, and a row may be queued several times: entries 0 and 2 for this
    // row give the places 1 and 3. Entries are matched by the row's address and not by its index,
    // so a row that has moved keeps its places.
    const QList<TPlaybackQueue::TQueueItem>& queue = TPlaybackQueue::Items();
    for (int q = 0; q < queue.size(); ++q)
        if (queue[q].LV == sender && queue[q].Item == &stored) ctx.QueuePositions.push_back(q + 1);
    // The first row has no row above it and passes null.
    ctx.Above = index > 0 ? sender->_items.Get(index - 1) : nullptr;
    PlaylistRowText(stored, index, ctx, shown);
}

void TForm1::lv_masterGetItemColors(TKxListView* sender, int index, TKxItemColors& colors) {
    if (!sender || index < 0 || index >= sender->Count() || !SettingsModuleReady()) return;
    const TVirtualItem& row = *sender->_items.Get(index);
    const TProfileStd& p = Profile();
    TRowColorContext c;
    c.Category = GetListItemFileType(row);
    const TFileTypesArray& types = *p.FileTypes;
    // Only categories from 2 up that exist in the profile's table bring their own colours; for the
    // others Cat stays at its defaults.
    if (c.Category >= 2 && c.Category < types.Count()) {
        const TPlFileType& t = types.GetItem(c.Category);
        c.Cat.Exists = true;
        c.Cat.Color = uint32_t(t.Color());
        c.Cat.BackColor = uint32_t(t.BackColor());
    }
    c.VoiceTrack = IsVoiceTrack(row.SubItems[5], &c.Category);
    c.Marked = index == sender->FMarked;
    // The row's icon is the record of having been played: image 55 means played.
    c.Played = row.ImageIndex == 55;
    c.PlaylistBg = uint32_t(p.PlaylistBg());
    c.PlayingBg = uint32_t(p.PlayingBg());
    c.PlayedBg = uint32_t(p.PlayedBg());
    c.MainFontColor = uint32_t(p.MainFont->Color());
    c.PlayedFontColor = uint32_t(p.PlayedFont->Color());
    c.MainFontStyle = uint8_t(p.MainFont->Style());
    c.PlayedFontStyle = uint8_t(p.PlayedFont->Style());
    const TKxItemColors out = PlaylistRowColors(c);
    // The brush and font the view passed in stay unless the rules give a valid one, while style
    // bits are only added and never taken away.
    if (out.Brush.isValid()) colors.Brush = out.Brush;
    if (out.Font.isValid()) colors.Font = out.Font;
    colors.Style |= out.Style;
}

// ---------------------------------------------------------------- state changes

void TForm1::lv_masterChange(TKxListView* sender, int) {
    // The notes window and the status bar follow the first selected row. When the selection
    // becomes empty they keep the last row's text, but the summary is still refreshed.
    if (sender && sender->FirstSelected() >= 0) {
        const int sel = sender->FirstSelected();
        SetNotesFile(std::as_const(*sender->_items.Get(sel)).SubItems[5]);
        StatusBar1->Panels()[0].SetText(std::as_const(*sender->_items.Get(sel)).SubItems[5]);
    }
    UpdateSelectionInfo();
}

void TForm1::lv_masterSelectItem(TKxListView* sender) {
    // Selecting 50 rows at once calls this for each change, yet only the first call queues a
    // refresh. Changes in a list that is not shown are ignored.
    if (FFileInfoPending || !sender || sender != LV()) return;
    FFileInfoPending = true;
    // One refresh of the track-information panel per burst of changes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the message is posted, so a selection change caused from here on
            // queues a new refresh instead of being lost.
            FFileInfoPending = false;
            if (FShell) FShell->PostMessage(WM_FILE_INFO_UPDATE, -1, 0);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- clicks

void TForm1::lv_masterClick(TKxListView* sender, QPoint pos, bool alt) {
    TKxListView* lv = LV();
    if (!lv || sender != lv) return;
    if (SettingsModuleReady()) {
        const TIntegerArr& keys = *Profile().HotKeys;
        // With this hot key assigned, Alt and a click pre-listens whatever the column. The count
        // is checked first because the profile's array may be shorter.
        if (alt && keys.Count() > 13 && keys[13].Value() >= 0) {
            FPanelSvc->PreListen();
            return;
        }
    }
    // The button columns act on a single row only, so a click that extends the selection across
    // the delete column removes nothing.
    if (lv->GetSelCount() > 1) return;
    const int row = lv->ItemAt(pos);
    const int col = row >= 0 ? lv->ColumnAt(pos.x()) : -1;
    // A click beside the rows or the columns gives -1 and does nothing.
    if (col < 0) return;
    switch (col) {
    case pcPrelisten:
        FPanelSvc->PreListen();
        break;
    case pcDelete:
        aEditDelExecute();
        break;
    case pcPlay:
        SpeedButton2Click();
        break;
    case pcInsertStop:
        InsertStop1Click();
        break;
    default:
        // A click on an ordinary column clears the guard, so a double click there works at once,
        // even right after a button click.
        lv->LastColumnButtonClick = 0;
        return;
    }
    // The guard starts after the command has run, so a slow command does not use up its time.
    lv->LastColumnButtonClick = Clock().Ticks();
}

void TForm1::lv_masterDblClick(TKxListView* sender) {
    TKxListView* lv = LV();
    if (!sender || !lv) return;
    // A quick second click on a button column must not also count as a double click, perhaps on
    // the row that has just moved up. With the button click at tick 5000, a double click at 5300
    // is dropped and one at 6000 is accepted. Zero means that no button click is pending.
    if (lv->LastColumnButtonClick != 0 && Clock().Ticks() - lv->LastColumnButtonClick < kButtonClickGuardMs) return;
    int fn = Profile().PlaylistDoubleClickFunction();
    // Setting 3 depends on the list: it plays in the playing list and pre-listens in any other.
    if (fn == 3) fn = sender == LVM() ? 1 : 2;
    if (fn == 1) {
        const int shown = pcPlaylist->ActivePageIndex();
        const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
        // Checked before the switch, because SwitchPlayingList clears this flag on the tab it
        // makes the playing one.
        if (shown >= 0 && shown < tabs.Count() && tabs[shown].NonPlayable()) return;
        if (!HasPerm(ucPlayback, true)) return;
        // The sender must become the playing list first, since the next line tests and plays the
        // selection of LVM().
        if (sender != LVM()) SwitchPlayingList(sender);
        if (LVM() && LVM()->FirstSelected() >= 0) SpeedButton2Click();
    } else if (fn == 2) {
        FPanelSvc->PreListen();
    } else if (fn == 4) {
        FPanelSvc->OpenTrackEditor();
    }
}

// Makes view the playing list. Nothing starts to play here; the caller does that afterwards.
void TForm1::SwitchPlayingList(TKxListView* view) {
    if (!FShell || !view) return;
    // The old list loses its playing mark while LVM() still returns it; after SetLVM it could no
    // longer be reached this way.
    if (TKxListView* old = LVM()) {
        old->SetiMarked(-1);
        old->viewport()->update();
    }
    // Stays -1 for a view that is on none of the pages; MarkPlayingPage then receives -1 and no
    // tab's flag is changed.
    int page = -1;
    for (int i = 0; i < PageCount(); ++i)
        if (PageList(i) == view) page = i;
    FShell->MainPlaylist()->SetLVM(view);
    MarkPlayingPage(page);
    const int shown = pcPlaylist->ActivePageIndex();
    // The shown tab is stored, which can differ from the page that now plays.
    Profile().LastPlaylistTabIndex = shown;
    // The tab that becomes the playing list is playable.
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    if (page >= 0 && page < tabs.Count()) tabs[page].NonPlayable = false;
}

// ---------------------------------------------------------------- sorting and columns

void TForm1::lv_masterColumnClick(TKxListView*, int column) {
    TKxListView* lv = LV();
    // The shown list is sorted, whichever view sent the click, and only while the profile allows
    // sorting.
    if (!lv || !Profile().AllowSort()) return;
    // The playlist hears of a change only when the sort reports one.
    if (SortPlaylistByColumn(*lv, column) && FShell) FShell->MainPlaylist()->PlaylistChanged();
}

void TForm1::SyncPlaylistColumns(TKxListView* sender) {
    if (!sender) return;
    // Order and widths are read once from the sender and then given to the other tabs, so the tab
    // the operator just changed is the model for all.
    const std::vector<int> order = sender->ColumnOrder();
    const std::vector<TColumnRec> cols = sender->Columns();
    for (int i = 0; i < PageCount(); ++i) {
        auto* other = dynamic_cast<TKxListView*>(PageList(i));
        // Bare lists have no columns, and a view with another number of columns is left alone,
        // because widths are matched by column index.
        if (!other || other == sender || other->ColumnCount() != int(cols.size())) continue;
        for (int c = 0; c < int(cols.size()); ++c)
            other->SetColumnWidth(c, cols[size_t(c)].Width);
        other->SetColumnOrder(order);
    }
}

void TForm1::lv_masterColumnRightClick() {
    FLastHeaderRightClick = Clock().Ticks();
}

bool TForm1::lv_masterContextPopup(TKxListView* sender, QPoint globalPos) {
    // The time noted by the header's right click decides the menu. Noted at tick 2000, a request
    // before 2500 opens the header menu. Zero means none noted, and resetting it makes the next
    // right click on a row open the playlist menu.
    if (FLastHeaderRightClick != 0 && Clock().Ticks() - FLastHeaderRightClick < kHeaderMenuMs) {
        pmPlaylistHeader->popup(globalPos);
        FLastHeaderRightClick = 0;
        return true;
    }
    // The commands on the selected rows' files offer themselves only when
    // there are selected rows; the timer's update gives them back after.
    const bool rows = sender && sender->FirstSelected() >= 0;
    // A disabled action also loses its shortcut, so these keys do nothing until the actions are
    // enabled again.
    for (const char* name : {"N53", "N63", "N64"})
        if (QAction* a = PlaylistMenu->findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(rows);
    PlaylistMenu->popup(globalPos);
    // True tells the caller that the header menu was shown, false the playlist menu.
    return false;
}

void TForm1::UpdateUserFieldCaptions() {
    QStringList names;
    // A missing or unreadable file leaves the names empty, and the captions are set all the same.
    QFile f(DataFolder() + QStringLiteral("customfields.lst"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line).trimmed();
            // Blank lines do not count, so later names move up: "Mood", an empty line and "Year"
            // fill the first two fields. Names after the fifth are ignored.
            if (!l.isEmpty() && names.size() < 5) names << l;
        }
    }
    for (int i = 0; i < PageCount(); ++i) {
        auto* lv = dynamic_cast<TKxListView*>(PageList(i));
        // A view without the full set of columns is skipped, as the caption index below would run
        // past its end.
        if (!lv || lv->ColumnCount() < kPlaylistColumnCount) continue;
        std::vector<TColumnRec> cols = lv->Columns();
        // The five custom columns follow one another from pcCustom1.
        for (int k = 0; k < 5; ++k)
            cols[size_t(pcCustom1 + k)].Caption = UserFieldCaption(names, k);
        // The operator's column order is read before the columns are set again and restored
        // afterwards, so new captions do not cost the layout.
        const std::vector<int> order = lv->ColumnOrder();
        lv->SetColumns(cols);
        lv->SetColumnOrder(order);
    }
}

// ---------------------------------------------------------------- search

void TForm1::N27Click() {
    // Inside an auxiliary player the search belongs to that player's own list.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* aux = qobject_cast<TAuxPlayerFr*>(w)) {
            aux->lbSearchResult->clear();
            aux->ShowSearchPane();
            return;
        }
    Panel20->show();
    lbPlaylistSearch->clear();
    edSearch->clear();
    // The edit can still be invisible after show() when a parent is hidden, and then the focus
    // stays where it is.
    if (edSearch->isVisible()) edSearch->setFocus();
}

// Forgets the search position too, so the next search does not go on from an old hit.
void TForm1::HideSearchBar() {
    Panel20->hide();
    edSearch->setProperty("position", -1);
}

void TForm1::edSearchChange() {
    FPanelSvc->SearchListView(LV(), edSearch->text(), 0);
}

// ---------------------------------------------------------------- sums

void TForm1::UpdatePlaylistStats() {
    TKxListView* lv = LV();
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    // Without a shown playlist page the line is emptied rather than left with another list's sums.
    if (!lv || !pl || PageList(pcPlaylist->ActivePageIndex()) == nullptr) {
        lbTracks->setText(QString());
        return;
    }
    const int n = lv->Count();
    // Start keeps the timer from summing an unchanged list again. After a full pass over 20 rows
    // it is 21, so later ticks return here until it is set back to 0 or the list has more than 21
    // rows.
    if (!(n > pl->FUpdateStats.Start || pl->FUpdateStats.Start == 0)) return;
    const TPlaylistStats s = PlaylistStatsLine(LangStr(3), *lv, BackgroundReaderProgressText(n), RowMixMs);
    // Kept for UpdateSelectionInfo, which builds on this text between two sums.
    PlmainGlobals().PlaylistStatsText = s.Text;
    // While rows are still being read, the partial line is shown and Start is left as it was, so
    // the next tick sums again.
    if (!s.Complete) {
        lbTracks->setText(s.Text);
        return;
    }
    // The times depend on the lengths of the rows, so they are worked out only once the sums are
    // complete.
    pl->UpdateOutTime();
    pl->UpdateStartTimeForTemp();
    if (FShell->Engine()) FShell->Engine()->UpdateNextTrackDisplay();
    pl->FUpdateStats.Start = n + 1;
    // Comes last, as it puts the selection summary on the label in place of the plain line.
    UpdateSelectionInfo();
}

void TForm1::UpdateSelectionInfo() {
    TKxListView* lv = LV();
    const QString& stats = PlmainGlobals().PlaylistStatsText;
    // Uses the stored line, so a change of selection does not need a new sum of the whole list.
    // Without a list the stored line is shown alone.
    lbTracks->setText(lv ? SelectionSummary(stats, *lv, RowMixMs) : stats);
}

int TForm1::UpdatePlaylistItemInfo(int index, TKxListView* list) {
    if (!list || index < 0 || index >= list->Count()) return 0;
    // A marked row counts as playing only in the playing list; a mark left in another list does
    // not.
    const bool playing = index == list->FMarked && list == LVM();
    return FillPlaylistItemInfo(list->_items.Get(index), QString(), playing, QString());
}

} // namespace kx
