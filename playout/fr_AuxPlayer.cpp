/*
 * Runs an auxiliary player: an editable playlist with its own transport buttons, search bar and
 * audio engine. Buttons, keys, menu items and drops end in small handlers that change the rows of
 * LV or start a row through StartRow and PlayFile, which build a fresh engine in A for each start.
 * The engine reports back through EnginePosition and NetStreamStatus, and work that could free it
 * is queued with Post and run later by RunPosted. Rows are added at the position held in AddMode,
 * which callers must set before inserting. The tab T supplies the output, volume, loop and
 * playlist text; LoadSettings reads them and SaveSettings writes them back, and without T there is
 * no playback.
 */
#include "playout/fr_AuxPlayer.h"

#include "audio/funcs_bass.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "library/m3u_playlist.h"
#include "library/thrd_cuebench.h"
#include "playout/frm_AuxSettings.h"
#include "playout/frm_prelisten.h"
#include "playout/ov_droppedpaths.h"
#include "playout/ov_playlistfolder.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/frm_progress.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_mediafiles.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"
#include "toolkit/kx_wraprow.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// Image index for the rows of this list. Rows arriving with kImageNormal are switched to it in
// ListChanged.
constexpr int kAuxImage = 12;
// Indexes into SubItems, which start one column after the caption: SubItems[1] belongs to column 2
// (Title) and SubItems[4] to column 5 (Duration). SubItems[5] lies past the last of the six
// columns, so the file name is stored in the row without being shown.
constexpr int kTitleCol = 1, kDurationCol = 4, kFileCol = 5;
constexpr int kMinTimeLabelsWidth = 352;
// Code for Post, next to 0 (release a finished engine) and 1 (start the selected row again).
constexpr int kPostEngineEnd = 2; // a failed stream ends its track

// Gate for everything that needs the profile, language file or user rights. When it is false the
// frame still works, with built-in texts and default looks.
bool Ready() {
    return SettingsModuleReady();
}

// The list view's columns as the column-layout helpers see them.
class TAuxColumns : public TColumnView {
public:
    // Keeps a reference only, so the list view must outlive the adapter. LoadSettings and
    // SaveSettings use it as a local for one call.
    explicit TAuxColumns(TKxListView& lv) : FLV(lv) {}
    int ColumnCount() const override { return FLV.ColumnCount(); }
    int ColumnWidth(int i) const override { return FLV.Columns().at(size_t(i)).Width; }
    void SetColumnWidth(int i, int w) override { FLV.SetColumnWidth(i, w); }
    std::vector<int> ColumnOrder() const override { return FLV.ColumnOrder(); }
    void SetColumnOrder(const std::vector<int>& order) override { FLV.SetColumnOrder(order); }

private:
    TKxListView& FLV;
};

// The cast is unchecked: items of the list must be TVirtualItem objects, and i must lie between 0
// and Count() - 1.
TVirtualItem& Row(TKxListModel& lv, int i) {
    return *static_cast<TVirtualItem*>(lv._items[i]);
}

// An empty string from the language table counts as missing and is replaced by the built-in text,
// so a message box is not left blank by an untranslated entry.
QString MsgStr(int index) {
    const QString s = LangStr(index);
    return s.isEmpty() ? BuiltInLangStr(index) : s;
}

// A row for a file: its tags and stored parameters, image 12.
// The file's entry: its tags (flags 0) and stored parameters (flags 1).
TPlaylistEntry ReadEntry(const QString& fileName, int flags) {
    TPlaylistEntry e;
    e.filename = fileName;
    try {
        ReadTrackInfo(fileName, e, flags);
    } catch (const std::exception&) {
        // no track database: what the file name tells
    }
    // Playback, saving and refreshing find the file through the name kept in the row, so a name
    // lost while reading is put back.
    if (e.filename.isEmpty()) e.filename = fileName;
    return e;
}

void FillEntryRow(const TPlaylistEntry& e, TVirtualItem& item) {
    FillListItemFromEntry(e, item, fiNoReset); // a new row is blank already
    // The following resets give the row no expiry and no broadcast title, whatever the entry
    // brought along.
    item.ImageIndex = kAuxImage;
    item.Expires = 0;
    item.BroadcastTitle.clear();
    item.PlayOnExpire = false;
}

TVirtualItem EntryRow(const TPlaylistEntry& e) {
    TVirtualItem item;
    FillEntryRow(e, item);
    return item;
}

TVirtualItem FileRow(const QString& fileName) {
    return EntryRow(ReadEntry(fileName, 1));
}

// The one text serves as label, tool tip and accessible name, while the object name gives each
// button a fixed identity independent of the text shown.
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, QLayout* layout) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setAutoRaise(true);
    layout->addWidget(b);
    return b;
}

} // namespace

// ---------------------------------------------------------------- search

void SearchListView(int mode, const QString& text, TKxListModel& list, int& lastHit, QString& result) {
    // Modes: 0 starts afresh for changed text, 1 goes up, anything else goes down. lastHit is the
    // caller's memory between calls, with -1 meaning no hit yet. The result stays a single space
    // unless nothing was found, so a hit clears an earlier message.
    result = QStringLiteral(" ");
    if (mode == 0) lastHit = -1;
    if (text.isEmpty()) return;
    const QString needle = text.toLower();
    const int n = list.Count();
    // Taken before the search changes lastHit: it separates "not found at all" (message 30) from
    // "no more beyond the last hit" (message 4).
    const bool fresh = lastHit < 0;
    auto matches = [&](int i) {
        const TVirtualItem& r = Row(list, i);
        const QString hay = r.Caption + r.SubItems[kTitleCol] + r.SubItems[kDurationCol] + r.SubItems[kFileCol];
        return hay.toLower().contains(needle);
    };
    int hit = -1;
    if (mode == 1) {
        // The hit itself is skipped. With 20 rows and no hit yet the scan begins at row 19; with
        // lastHit 7 it begins at row 6.
        for (int i = (lastHit < 0 ? n : lastHit) - 1; i >= 0; --i)
            if (matches(i)) {
                hit = i;
                break;
            }
    } else {
        // Going down, a first search begins at row 0 and a repeated one just below the last hit,
        // so with lastHit 7 it begins at row 8.
        for (int i = lastHit < 0 ? 0 : lastHit + 1; i < n; ++i)
            if (matches(i)) {
                hit = i;
                break;
            }
    }
    if (hit < 0) {
        result = MsgStr(fresh ? 30 : 4);
        // Forgetting the hit makes the next call wrap round: Find next then starts again at the
        // top and Find previous at the bottom.
        lastHit = -1;
        return;
    }
    list.SelectOnly(hit);
    list.SetItemFocused(hit);
    // Puts the hit about mid-page: for hit 50 and 20 rows per page the top row becomes 40. For hit
    // 5 the difference is negative and row 0 is used.
    list.SetTopIndex(std::max(0, hit - list.RowsPerPage() / 2));
    list.MakeVisible(hit);
    lastHit = hit;
}

QStringList AddToAuxHistory(const QStringList& history, const QString& fileName) {
    QStringList h = history;
    // A file already listed keeps its place, so opening it again does not reorder the history. A
    // new one goes to the front, and with ten entries present the oldest at the end drops out.
    if (!h.contains(fileName)) h.prepend(fileName);
    while (h.size() > 10)
        h.removeLast();
    return h;
}

// ---------------------------------------------------------------- frame

TAuxPlayerFr::TAuxPlayerFr(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("AuxPlayerFr"));
    // Controls come first: BuildMenus attaches menus to LV and ToolButton4, and the timer handler
    // writes to the labels and the now-playing bar, so the clock must not start before they exist.
    BuildControls();
    BuildMenus();
    Timer1.OnTimer = [this] { Timer1Timer(); };
    Timer1.Start();
    FPostTimer.SetOneShot(true);
    FPostTimer.OnTimer = [this] { RunPosted(); };
    // User dialogs go through these replaceable functions. Handlers test a function for being set
    // before calling it, or use Ask, which has a default answer.
    Dialogs.Ask = [this](const QString& text, const QString& caption, int kind, int buttons) {
        QMessageBox::StandardButtons b;
        // The buttons argument is a bit mask, so anYes | anNo | anCancel shows three buttons. The
        // answer is translated back to one of the same constants.
        if (buttons & anOK) b |= QMessageBox::Ok;
        if (buttons & anYes) b |= QMessageBox::Yes;
        if (buttons & anNo) b |= QMessageBox::No;
        if (buttons & anCancel) b |= QMessageBox::Cancel;
        const QMessageBox::Icon icon = kind == dkError     ? QMessageBox::Critical
                                       : kind == dkWarning ? QMessageBox::Warning
                                       : kind == dkQuestion ? QMessageBox::Question
                                                            : QMessageBox::Information;
        QMessageBox box(icon, caption, text, b, this);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return int(anYes);
        case QMessageBox::No:
            return int(anNo);
        case QMessageBox::Cancel:
            return int(anCancel);
        default:
            return int(anOK);
        }
    };
    // Both forms return a list: one chosen file gives one element, and a cancelled dialog gives an
    // empty list, which callers take as "do nothing".
    Dialogs.OpenFiles = [this](const QString& caption, const QString& name, const QString& filter, bool multi) {
        if (multi) return QFileDialog::getOpenFileNames(this, caption, name, filter);
        const QString f = QFileDialog::getOpenFileName(this, caption, name, filter);
        return f.isEmpty() ? QStringList() : QStringList{f};
    };
    Dialogs.SaveFile = [this](const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(this, QString(), name, filter);
    };
    Dialogs.ChooseFolder = [this] { return QFileDialog::getExistingDirectory(this); };
    Dialogs.Settings = [this](TPlaylistTab& tab) {
        TAuxSettingsFrm dlg(tab, window());
        return dlg.exec() == QDialog::Accepted;
    };
}

TAuxPlayerFr::~TAuxPlayerFr() {
    FDestroying = true;
    Timer1.Stop();
    // The engine goes before the mixer, because it may still be playing into that mixer.
    A.reset();
    if (hPlaybackMixer) BASS_StreamFree(hPlaybackMixer);
}

void TAuxPlayerFr::BuildControls() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);

    // The tool bar above the now-playing bar: in a narrow work zone its
    // buttons go on in a second row instead of being squeezed over each
    // other.
    auto* top = new QWidget(this);
    auto* th = new QVBoxLayout(top);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(2);
    ToolBar1 = new QWidget(top);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto* tb = new TKxWrapRow(ToolBar1);
    tb->setContentsMargins(0, 0, 0, 0);
    tb->setSpacing(0);
    ToolButton3 = ToolButton(ToolBar1, "ToolButton3", QStringLiteral("New"), tb);
    ToolButton4 = ToolButton(ToolBar1, "ToolButton4", QStringLiteral("Open"), tb);
    ToolButton6 = ToolButton(ToolBar1, "ToolButton6", QStringLiteral("Save"), tb);
    ToolButton1 = ToolButton(ToolBar1, "ToolButton1", QStringLiteral("Add files"), tb);
    ToolButton2 = ToolButton(ToolBar1, "ToolButton2", QStringLiteral("Add folder"), tb);
    ToolButton9 = ToolButton(ToolBar1, "ToolButton9", QStringLiteral("Delete"), tb);
    ToolButton7 = ToolButton(ToolBar1, "ToolButton7", QStringLiteral("Settings"), tb);
    th->addWidget(ToolBar1);
    NowPlayingBar1 = new TNowPlayingBar(top);
    NowPlayingBar1->setObjectName(QStringLiteral("NowPlayingBar1"));
    NowPlayingBar1->setMinimumHeight(28);
    th->addWidget(NowPlayingBar1);
    v->addWidget(top);

    LV = new TKxListView(this);
    LV->setObjectName(QStringLiteral("LV"));
    for (const char* c : {"#", "Start Time", "Title", "Intro", "Outro", "Duration"}) {
        TColumnRec col;
        col.Caption = QString::fromUtf8(c);
        // Only the title gets a wide default. These widths hold until Init hides some columns or
        // LoadSettings applies the tab's stored layout.
        col.Width = QByteArray(c) == "Title" ? 220 : 60;
        LV->AddColumn(col);
    }
    v->addWidget(LV, 1);

    Panel20 = new QWidget(this);
    Panel20->setObjectName(QStringLiteral("Panel20"));
    auto* sh = new QHBoxLayout(Panel20);
    sh->setContentsMargins(2, 0, 2, 0);
    edSearch = new QLineEdit(Panel20);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setAccessibleName(QStringLiteral("Search"));
    sh->addWidget(edSearch, 1);
    auto* down = ToolButton(Panel20, "btSearchDown", QStringLiteral("Find next"), sh);
    auto* up = ToolButton(Panel20, "btSearchUp", QStringLiteral("Find previous"), sh);
    lbSearchResult = new QLabel(Panel20);
    sh->addWidget(lbSearchResult);
    auto* close = ToolButton(Panel20, "SpeedButton6", QStringLiteral("Close"), sh);
    // Hidden until ShowSearchPane is called; Escape in the edit field or the Close button hides it
    // again.
    Panel20->hide();
    v->addWidget(Panel20);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* ph = new QHBoxLayout(Panel3);
    ph->setContentsMargins(2, 0, 2, 0);
    SpeedButton2 = ToolButton(Panel3, "SpeedButton2", QStringLiteral("Play"), ph);
    SpeedButton8 = ToolButton(Panel3, "SpeedButton8", QStringLiteral("Next track"), ph);
    SpeedButton4 = ToolButton(Panel3, "SpeedButton4", QStringLiteral("Stop"), ph);
    SpeedButton3 = ToolButton(Panel3, "SpeedButton3", QStringLiteral("Pause"), ph);
    btRepeat = ToolButton(Panel3, "btRepeat", QStringLiteral("Loop"), ph);
    btRepeat->setCheckable(true);
    tbVol = new QSlider(Qt::Horizontal, Panel3);
    tbVol->setObjectName(QStringLiteral("tbVol"));
    tbVol->setAccessibleName(QStringLiteral("Volume"));
    // A fine-grained slider of 1000 steps; SetVolumePos turns the position into 0 to 100 percent.
    tbVol->setRange(0, 999);
    tbVol->setValue(999);
    ph->addWidget(tbVol, 1);
    Panel5 = new QWidget(Panel3);
    auto* lh = new QHBoxLayout(Panel5);
    lh->setContentsMargins(0, 0, 0, 0);
    edToEnd2 = new QLabel(QStringLiteral("00:00.0"), Panel5);
    EdToEnd = new QLabel(QStringLiteral("00:00.0"), Panel5);
    lh->addWidget(edToEnd2);
    lh->addWidget(EdToEnd);
    ph->addWidget(Panel5);
    v->addWidget(Panel3);

    connect(ToolButton3, &QToolButton::clicked, this, [this] { NewClick(); });
    connect(ToolButton4, &QToolButton::clicked, this, [this] { OpenClick(); });
    connect(ToolButton6, &QToolButton::clicked, this, [this] { SaveAs(); });
    connect(ToolButton1, &QToolButton::clicked, this, [this] { AddFilesClick(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { AddFolderClick(); });
    connect(ToolButton9, &QToolButton::clicked, this, [this] { DeleteClick(); });
    connect(ToolButton7, &QToolButton::clicked, this, [this] { SettingsClick(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { PlayClick(); });
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { NextClick(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { StopClick(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { PauseClick(); });
    connect(tbVol, &QSlider::valueChanged, this, [this](int p) { SetVolumePos(p); });
    connect(edSearch, &QLineEdit::textChanged, this, [this] { SearchChanged(); });
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { SearchNext(); });
    connect(down, &QToolButton::clicked, this, [this] { SearchNext(); });
    connect(up, &QToolButton::clicked, this, [this] { SearchPrev(); });
    connect(close, &QToolButton::clicked, this, [this] { HideSearch(); });
    // Lets eventFilter see Escape and focus changes of the search field before the field handles
    // them.
    edSearch->installEventFilter(this);

    // A click on the bar leads back to the playing row, selecting it and scrolling it into view.
    // With no marked row it does nothing.
    NowPlayingBar1->OnClick = [this] {
        const int m = LV->iMarked();
        if (m < 0) return;
        LV->SelectOnly(m);
        LV->MakeVisible(m);
    };
    // The left button is taken by the jump to the playing row, so seeking uses the right one.
    NowPlayingBar1->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int) {
        if (b == Qt::RightButton) SeekAt(x);
    };
    LV->OnDblClick = [this](TKxListView*) { PlayClick(); };
    // Returning true tells the list view that the key was dealt with; false leaves it to the
    // view's own handling.
    LV->OnKeyDown = [this](TKxListView*, QKeyEvent* e) {
        if (e->key() == Qt::Key_Delete) {
            DeleteClick();
            return true;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            PlayClick();
            return true;
        }
        // An exact comparison: Ctrl together with Shift or Alt does not match, so such
        // combinations stay available to others.
        if (e->modifiers() == Qt::ControlModifier) {
            if (e->key() == Qt::Key_C) CopyClick();
            else if (e->key() == Qt::Key_V) PasteClick();
            else if (e->key() == Qt::Key_X) CutClick();
            else return false;
            return true;
        }
        return false;
    };
    LV->SetOnDropFiles([this](TKxListView*, const QStringList& files) { DropPaths(files, LV->DropIndex()); });
    // Drags from list views and folder trees, while no folder is being added.
    LV->OnDragOver = [](TKxListView*, QObject* source, QPoint) {
        // AddFolder inserts its batches at AddMode while the progress window is up. A drop in
        // between would set AddMode anew and lead the remaining batches astray.
        const TPFrm* progress = ProgressWindow();
        if (progress && progress->isVisible()) return false;
        return qobject_cast<TKxListView*>(source) || qobject_cast<TKxShellTreeView*>(source);
    };
    LV->OnDragDrop = [this](TKxListView*, QObject* source, QPoint pos) { DragDrop(source, pos); };
}

void TAuxPlayerFr::DragDrop(QObject* source, QPoint pos) {
    // The target row decides the insert position, and -1, a point below the last row, means
    // append.
    const int row = LV->ItemAt(pos);
    if (row >= 0) LV->SetItemFocused(row);
    if (auto* tree = qobject_cast<TKxShellTreeView*>(source)) {
        QStringList paths;
        for (QTreeWidgetItem* node : tree->selectedItems())
            if (node->text(0) != QLatin1String(".."))
                if (const auto* n = dynamic_cast<const TShellTreeNode*>(node); n && n->Item())
                    if (!n->Item()->Path.isEmpty()) paths << n->Item()->Path;
        // When no selected node gave a path, the tree's own current path is used instead.
        if (paths.isEmpty() && !tree->SelectedPath().isEmpty()) paths << tree->SelectedPath();
        DropPaths(paths, row);
        return;
    }
    auto* src = qobject_cast<TKxListView*>(source);
    if (!src || src == LV) return; // within the list: the view's own reordering
    // Rows of the search result list are laid out differently and carry the file name in
    // SubItems[2], so only the names are taken and new rows are read from the files.
    if (src->objectName() == QLatin1String("LVFindResult")) {
        QStringList files;
        for (int i = src->FirstSelected(); i >= 0; i = src->NextSelected(i))
            files << std::as_const(*src->_items.Get(i)).SubItems[2];
        DropSearchResults(files, row);
        return;
    }
    // For other lists the rows are copied before anything is inserted, so DropRows works on its
    // own data and not on the source list's items.
    std::vector<TVirtualItem> rows;
    for (int i = src->FirstSelected(); i >= 0; i = src->NextSelected(i))
        rows.emplace_back(static_cast<const TVirtualItemData&>(*src->_items.Get(i)));
    DropRows(rows, row);
}

void TAuxPlayerFr::BuildMenus() {
    PopupMenu1 = new QMenu(this);
    auto add = [this](const char* name, const QString& text, const QKeySequence& key, std::function<void()> f) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        // A menu's shortcut needs its action on a widget that is on screen, so it is added to the
        // frame as well. The context limits the key to this frame and its children, which keeps it
        // from firing for other parts of the window.
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, std::move(f));
        FActions.push_back(a);
    };
    // Cut, Copy, Paste and Delete get no shortcut here because the list's OnKeyDown handler
    // already takes their keys.
    add("Cut1", QStringLiteral("Cut"), {}, [this] { CutClick(); });
    add("Copy1", QStringLiteral("Copy"), {}, [this] { CopyClick(); });
    add("Paste1", QStringLiteral("Paste"), {}, [this] { PasteClick(); });
    add("Delete1", QStringLiteral("Delete"), {}, [this] { DeleteClick(); });
    PopupMenu1->addSeparator();
    add("Prelisten1", QStringLiteral("Prelisten"), QKeySequence(QStringLiteral("Alt+R")), [this] { PrelistenClick(); });
    add("Cuebench1", QStringLiteral("Cue Bench..."), {}, [this] { CuebenchClick(); });
    LV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LV, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(LV->mapToGlobal(p)); });
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    ToolButton4->setMenu(PopupMenu2);
    // The button itself opens the file dialog, while its arrow drops down the history that
    // FillHistoryMenu fills.
    ToolButton4->setPopupMode(QToolButton::MenuButtonPopup);
}

// Looks an action up by object name, not by its text. Returns null for an unknown name, so callers
// must check.
QAction* TAuxPlayerFr::Action(const QString& name) const {
    for (QAction* a : FActions)
        if (a->objectName() == name) return a;
    return nullptr;
}

bool TAuxPlayerFr::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edSearch && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape) {
            // The event ends here, so Escape closes only the search bar and does not go on to the
            // field or, through it, to a parent dialog.
            HideSearch();
            return true;
        }
    }
    if (watched == edSearch && e->type() == QEvent::FocusIn) edSearch->selectAll();
    return QFrame::eventFilter(watched, e);
}

// Sets up captions, columns and looks. It sets column widths without asking for stored ones, so
// running it after LoadSettings would undo the tab's layout.
void TAuxPlayerFr::Init() {
    // Column captions from the language file, the current ones as defaults.
    const QString lang = Ready() ? GetLangFileName() : QString();
    if (!lang.isEmpty() && QFileInfo::exists(lang)) {
        TKxIniFile ini(lang);
        std::vector<TColumnRec> cols = LV->Columns();
        // Column i is read from key "c" plus its index, so c2 holds the caption of Title. A
        // missing key leaves the present caption.
        for (size_t i = 0; i < cols.size(); ++i)
            cols[i].Caption = ini.ReadString(QStringLiteral("PlaylistColumns"), QStringLiteral("c%1").arg(i),
                                             cols[i].Caption);
        LV->SetColumns(cols);
    }
    StreamID = 0;
    LV->SetOnDropFiles([this](TKxListView*, const QStringList& files) { DropPaths(files, LV->DropIndex()); });
    // The number column is computed when a row is drawn.
    LV->OnGetDisplayItem = [](TKxListView*, int index, TVirtualItem& shown) {
        shown.Caption = QString::number(index + 1);
    };
    // Start Time, Intro and Outro are hidden by zero width instead of being removed, so column
    // indexes and SubItems positions stay the same.
    for (int c : {1, 3, 4})
        LV->SetColumnWidth(c, 0);
    std::vector<int> order = LV->ColumnOrder();
    for (int c : {4, 3, 1})
        MoveToFront(order, c);
    LV->SetColumnOrder(order);
    UpdateColors();
    if (Ready()) {
        UpdateFont(LV->font());
        TranslateWindow(this, QStringLiteral("Aux.Captions"));
    }
    FillHistoryMenu();
}

// Fills the list from the playlist text stored in the tab, then applies layout, volume and loop. T
// must be set first; without it nothing is touched, including rows already present.
void TAuxPlayerFr::LoadSettings() {
    if (!T) return;
    LV->Lock();
    LV->ClearList();
    TPlaylistEntryArr entries;
    const QString text = T->PlaylistContents();
    if (!text.isEmpty()) LoadM3U(text, entries, true, true);
    for (const TPlaylistEntry& e : entries) {
        TVirtualItem item;
        FillListItemFromEntry(e, item, 0);
        item.ImageIndex = kAuxImage;
        LV->_insert(LV->Count(), item);
    }
    LV->UpdateCount();
    LV->Unlock();
    TAuxColumns view(*LV);
    ApplyColumnLayout(*T->Cols, view);
    {
        // Without the blocker, setting the slider would call SetVolumePos and change the level of
        // a running engine. PlayFile reads the slider itself at the next start.
        const QSignalBlocker block(tbVol);
        tbVol->setValue(std::clamp(int(T->AuxVolume()), 0, 999));
    }
    UpdateOutputControls();
}

void TAuxPlayerFr::SaveSettings() {
    if (!T) return;
    T->AuxRepeat = Loop();
    QString text;
    // With an empty file name the playlist goes into text instead of a file. UTF-8 keeps names in
    // any script intact for the next LoadSettings.
    SavePlaylist(QString(), *LV, TPlaylistEncoding::UTF8, false, true, &text);
    T->PlaylistContents = text;
    TAuxColumns view(*LV);
    SaveColumnLayout(*T->Cols, view);
    T->AuxVolume = tbVol->value();
}

// Needs the profile; called without it the widgets keep their present palette.
void TAuxPlayerFr::UpdateColors() {
    if (!Ready()) return;
    const QColor c = QColorFromTColor(Profile().WindowColor());
    for (QWidget* w : {ToolBar1, static_cast<QWidget*>(tbVol)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, c);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
    QPalette np = NowPlayingBar1->palette();
    np.setColor(QPalette::WindowText, Qt::black);
    NowPlayingBar1->setPalette(np);
}

void TAuxPlayerFr::UpdateFont(const QFont& font) {
    LV->setFont(font);
    if (Ready()) {
        const TKxFont& stored = *Profile().PlayingFont;
        QFont playing = font;
        if (!stored.Name().isEmpty()) playing.setFamily(stored.Name());
        // A negative height is a size in pixels, so -16 becomes 16 pixels. Zero or positive
        // heights leave the size of the list font.
        if (stored.Height() < 0) playing.setPixelSize(-stored.Height());
        playing.setBold(stored.Style.Has(fsBold));
        playing.setItalic(stored.Style.Has(fsItalic));
        LV->SetMarkedFont(playing, QColorFromTColor(uint32_t(stored.Color())));
    }
    LV->RowSpacing = Ready() ? int(Profile().PlaylistItemSpacing()) : 0;
    // Comes last, since the row height depends on the fonts and the spacing set above.
    LV->UpdateLineHeight();
}

void TAuxPlayerFr::ShowSearchPane() {
    Panel20->show();
    // Clearing old text fires textChanged, and with it SearchChanged, which resets the last hit
    // and the message.
    edSearch->clear();
    edSearch->setFocus();
}

void TAuxPlayerFr::UpdateOutputControls() {
    // Output 0 means the list has no playback: transport and now-playing bar disappear, and
    // PlayClick, NextClick and PlayFile return early.
    const bool on = T && T->AuxOutput() != 0;
    Panel3->setVisible(on);
    NowPlayingBar1->setVisible(on);
    if (T) SetLoop(T->AuxRepeat());
}

bool TAuxPlayerFr::Loop() const {
    return btRepeat->isChecked();
}

void TAuxPlayerFr::SetLoop(bool on) {
    btRepeat->setChecked(on);
}

int TAuxPlayerFr::SelectedRow() const {
    return LV->FirstSelected();
}

// Without the settings module there are no user rights to ask, so editing is allowed.
bool TAuxPlayerFr::CanEdit() const {
    return !Ready() || UAC().HasPerm(ucEditPlaylist, true);
}

int TAuxPlayerFr::Ask(const QString& text, const QString& caption, int kind, int buttons) {
    // Without a dialog function the answer is anOK. In NewClick that is neither Yes nor Cancel, so
    // the list is emptied without saving.
    return Dialogs.Ask ? Dialogs.Ask(text, caption, kind, buttons) : int(anOK);
}

// ---------------------------------------------------------------- playback

void TAuxPlayerFr::ReleaseEngine() {
    A.reset();
}

void TAuxPlayerFr::StopEngine() {
    if (A) A->Stop();
}

// The Aux1/Aux2 device: a mixer of this frame's own, new for every start,
// playing on that device. False (with the device message) when the device
// is unusable or the no-sound device; false with the "Error" box when the
// mixer cannot be built. Nothing plays then: a private programme never
// falls back to the on-air mixer.
bool TAuxPlayerFr::PrepareAuxMixer(int role) {
    const TSystemIni& s = SystemIni();
    // role is an index into the configured devices; a shorter list gives null. dev becomes
    // positive only when d is set, which is why d can be used without a check once ok is true.
    const TOutputDevice* d = s.OutputDevice->Count() > role ? &(*s.OutputDevice)[role] : nullptr;
    int dev = 0;
    if (d && d->Method() == 0 && d->DevType() != odNotUsed) dev = d->GetDeviceIdx(s.UseInterfaceName());
    // BASS device 0 is the no-sound device, so only numbers above it count as usable.
    bool ok = dev > 0;
    if (ok) {
        const DWORD flags = 0x40800 | DWORD(d->Speakers());
        // The device may have been initialised before, by an earlier start for instance; BASS
        // reports that as an error, but it is as good as success here.
        ok = BASS_Init(dev, DWORD(d->SampleFreq()), flags, nullptr, nullptr) ||
             BASS_ErrorGetCode() == BASS_ERROR_ALREADY;
    }
    if (!ok) {
        // Device 0 is made current again on every way out, so channels created later on this
        // thread do not land on the auxiliary device.
        BASS_SetDevice(0);
        Ask(QStringLiteral("Incorrect playback device selected for this player. Please check settings."),
            QStringLiteral("Playback error"), dkError, anOK);
        LV->SetiMarked(-1);
        return false;
    }
    try {
        // PlayFile has already replaced the previous engine at this point, so nothing of this
        // frame still plays into the old mixer.
        if (hPlaybackMixer) {
            BASS_StreamFree(hPlaybackMixer);
            hPlaybackMixer = 0;
        }
        BASS_CHANNELINFO main{};
        // The new mixer copies rate and channel count from the main mixer. If those cannot be
        // read, main stays zeroed and the configured rate and two channels are used.
        BASS_ChannelGetInfo(TAudioInit::MainMix(), &main);
        const DWORD freq = main.freq ? main.freq : DWORD(TAudioInit::Config().MixerFreq);
        const DWORD chans = main.chans ? main.chans : 2;
        if (!BASS_SetDevice(DWORD(dev))) CheckBassError();
        hPlaybackMixer = BASS_Mixer_StreamCreate(freq, chans, BASS_SAMPLE_FLOAT | DWORD(d->Speakers()));
        if (!hPlaybackMixer) CheckBassError();
        if (!BASS_ChannelPlay(hPlaybackMixer, TRUE)) CheckBassError();
        TAudioInit::ApplyMainDSP(hPlaybackMixer);
        BASS_SetDevice(0);
        // Handed over only after the mixer is running, so the engine never gets a half-built one.
        // A must exist before this method is called.
        A->SethMixer(hPlaybackMixer);
        return true;
    } catch (const EAudioException& e) {
        BASS_SetDevice(0);
        if (hPlaybackMixer) BASS_StreamFree(hPlaybackMixer);
        hPlaybackMixer = 0;
        Ask(QStringLiteral("Error: ") + QString::fromStdString(e.what()), QStringLiteral("Error"), dkError, anOK);
        LV->SetiMarked(-1);
        return false;
    }
}

// Builds an engine for one file and starts it. StartRow must have marked the row first, because
// the failure paths here take that mark away again.
void TAuxPlayerFr::PlayFile(const QString& fileName) {
    if (!T || T->AuxOutput() == 0) return;
    // Assigning destroys the engine held so far, so this must not be reached from within a call
    // made by that engine.
    A = std::make_unique<TAudioEngine>(QStringLiteral("AUX"), this);
    A->SetStreamID(StreamID);
    A->AddOptions(eoUseMixer);
    A->SetDeviceIDX(0);
    const int out = T->AuxOutput();
    if (out == 2 || out == 3) {
        // Output 2 uses device entry 5 and output 3 entry 6. Any other non-zero output skips this
        // step and gets no mixer of the frame's own.
        if (!PrepareAuxMixer(out == 2 ? 5 : 6)) {
            A.reset();
            return;
        }
    }
    const TPlaylistEntry entry = ReadEntry(fileName, 0);
    A->CreateChannel(fileName, &entry);
    // Network streams are exempt, since they connect on their own time and report failure later
    // through NetStreamStatus.
    if (A->ErrCode() != 0 && !A->IsNetworkStream()) {
        // A file that cannot be opened: said in the log, and the row no
        // longer looks as if it played.
        const int code = A->ErrCode();
        AddLogEntry(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(GetBassErrorText(code, false)),
                    lkError);
        A.reset();
        LV->SetiMarked(-1);
        LV->viewport()->update();
        return;
    }
    // A new engine knows nothing of the slider, so the level is set before sound starts.
    SetVolumePos(tbVol->value());
    // Fades come from file category 1, so at least two categories must exist. Times are stored in
    // seconds and passed in milliseconds: 1.5 becomes 1500. The level handed to FadeIn is the same
    // percentage that SetVolumePos computes.
    if (T->AuxFade() && Ready() && Profile().FileTypes->Count() > 1) {
        const TPlFileType& cat = Profile().FileTypes->GetItem(1);
        A->FadeIn(int(std::lround(cat.FadeIn() * 1000)), float((tbVol->value() + 1) / 10));
        const int fo = int(std::lround(cat.FadeOut() * 1000));
        A->SetFadeOutTime(fo);
        A->SetTimeLabels(2, float(fo)); // the fade-out point
        NowPlayingBar1->FadeOut = fo;
        NowPlayingBar1->NeedRedraw();
    }
    // A network stream is started by NetStreamStatus when kind 1 arrives.
    if (!A->IsNetworkStream()) A->Play();
    NowPlayingBar1->SetLen(A->RealSongLen());
    NowPlayingBar1->SetTitle(GetEntryTitle(entry));
}

void TAuxPlayerFr::StartRow(int row) {
    // Marked before PlayFile, which clears the mark if the file or device fails. In the other
    // order a failed row would look as if it played.
    LV->SetiMarked(row);
    // A new number for every start. It goes into both the row and the engine, so stream reports
    // find their row by number even after rows have moved.
    ++StreamID;
    Row(*LV, row).StrmID = StreamID;
    PlayFile(Row(*LV, row).SubItems[kFileCol]);
    LV->viewport()->update();
}

void TAuxPlayerFr::PlayClick() {
    const int sel = SelectedRow();
    if (sel < 0 || !T || T->AuxOutput() == 0) return;
    // Stops the old engine, and OnAPP(0) then releases it once it is neither playing nor paused.
    StopEngine();
    OnAPP(0);
    StartRow(sel);
}

void TAuxPlayerFr::NextClick() {
    if (!T || T->AuxOutput() == 0) return;
    // Without a marked row this is -1 and playback starts at row 0. After the last row the engine
    // is stopped and nothing new starts.
    const int m = LV->iMarked();
    StopEngine();
    OnAPP(0);
    if (m + 1 < LV->Count()) StartRow(m + 1);
}

void TAuxPlayerFr::StopClick() {
    if (!A) return;
    A->Stop();
    // The release is left to OnAPP(0) on the next turn of the timer.
    Post(0);
    LV->SetiMarked(-1);
    NowPlayingBar1->Clear();
    // Steps the selection on, so the next Play continues with the following track: with row 3
    // selected, row 4 becomes selected. On the last row the selection stays.
    const int sel = SelectedRow();
    if (sel >= 0 && sel + 1 < LV->Count()) {
        LV->SelectOnly(sel + 1);
        LV->SetItemFocused(sel + 1);
    }
    LV->viewport()->update();
}

void TAuxPlayerFr::PauseClick() {
    if (!A) return;
    if (A->EngineState() == esPause)
        A->Play();
    else
        A->Pause(0);
    // The state is asked again after the call, so the bar shows what the engine really did.
    NowPlayingBar1->SetPaused(A->EngineState() == esPause);
}

void TAuxPlayerFr::SetVolumePos(int pos) {
    if (!A) return;
    // Integer division maps the ends exactly: 0 gives 0, 499 gives 50 and 999 gives 100.
    const int percent = (std::clamp(pos, 0, 999) + 1) / 10;
    A->SetVolume(percent);
}

void TAuxPlayerFr::SeekAt(int x) {
    if (!A || NowPlayingBar1->width() <= 0) return;
    // A share of the width becomes the same share of the length: x 100 on a bar 400 wide with
    // length 240000 gives 60000. The check above also prevents division by zero.
    const int64_t pos = std::llround(double(x) * double(NowPlayingBar1->Len()) / NowPlayingBar1->width());
    NowPlayingBar1->SetPos(pos);
    A->SetSongPos(pos, true);
}

// The frame's posted messages run on the next turn of the clock, never
// inside the engine call that posted them (which may free that engine).
void TAuxPlayerFr::Post(int what) {
    FPosted.push_back(what);
    // One shot serves all codes queued before it fires, so a running timer is not started again.
    if (!FPostTimer.Enabled()) FPostTimer.Start();
}

void TAuxPlayerFr::RunPosted() {
    std::vector<int> now;
    // The queue is emptied before the codes run. Codes posted meanwhile go into the fresh queue
    // for the next turn, and the loop never walks a vector that is growing.
    now.swap(FPosted);
    for (int what : now) {
        if (what == kPostEngineEnd) {
            // The engine may have been released between posting and now.
            if (A) EngineEnded(A.get());
        } else {
            OnAPP(what);
        }
    }
}

// Code 0 only tidies up: the engine is released unless it plays or is paused. Any other code
// starts a row again, as the loop does with code 1.
void TAuxPlayerFr::OnAPP(int lParam) {
    if (lParam == 0) {
        if (A && A->EngineState() != esPlay && A->EngineState() != esPause) ReleaseEngine();
        else if (A && A->EngineState() == esStop) ReleaseEngine();
        return;
    }
    // The loop goes to the selected row, not the marked one, so selecting another row during
    // playback makes that one follow.
    const int sel = SelectedRow();
    if (sel < 0) {
        // Nothing to loop to: the track has ended, so no row plays.
        LV->SetiMarked(-1);
        LV->viewport()->update();
        return;
    }
    StopEngine();
    ReleaseEngine();
    StartRow(sel);
}

int TAuxPlayerFr::EngineEnded(TAudioEngine* engine) {
    // The end of a track is treated like reaching the mix point.
    return EnginePosition(engine, epMix);
}

int TAuxPlayerFr::EnginePosition(TAudioEngine* engine, int what) {
    // Reports of an engine that has since been replaced are ignored. The result is 1 when the
    // report was acted on, otherwise 0.
    if (!A || engine != A.get()) return 0;
    if (what == epFadeOut) {
        // Only the fade-out point set for the fades of category 1.
        if (!T || !T->AuxFade()) return 0;
        A->FadeOut();
        return 1;
    }
    if (what != epMix) return 0;
    if (Loop()) {
        // A loop lets the track run out: the mix point before the end is passed over, and only
        // esEnd leads to a restart.
        if (A->EngineState() != esEnd) return 0;
        // Restarting here would destroy the engine while it is still inside this call, so it is
        // posted.
        Post(1);
        return 1;
    }
    // Without the loop one track plays and then the player stops; it does not go on to the next
    // row.
    A->Stop();
    LV->SetiMarked(-1);
    LV->viewport()->update();
    return 1;
}

void TAuxPlayerFr::NetStreamStatus(int32_t streamID, int kind) {
    // Kind 1 starts playback, kind 4 ends the track, and kinds 0 and 3 update the row's title. The
    // last two need both the row and the stream object, so they are dropped if the row has been
    // deleted.
    if (!A) return;
    const int row = LV->GetItemIndexByID(streamID);
    TNetworkStream* ns = A->NetStream();
    if (kind == 1) {
        A->Play();
        return;
    }
    if (kind == 4) {
        Post(kPostEngineEnd);
        return;
    }
    if (row < 0 || !ns) return;
    TVirtualItem& r = Row(*LV, row);
    if (kind == 0) {
        const QString name =
            Ready() && Profile().HideStreamURL() ? QStringLiteral("Network Stream") : r.SubItems[kFileCol];
        // While there is a status the title reads "[status] name", and without one just the name.
        // The name is the stored file entry unless the profile hides stream addresses.
        r.SubItems[kTitleCol] =
            ns->Status().isEmpty() ? name : QStringLiteral("[%1] %2").arg(ns->Status(), name);
    } else if (kind == 3 && row == LV->iMarked()) {
        // Song titles are written only to the row marked as playing.
        r.SubItems[kTitleCol] = Ready() && Profile().IncludeStreamNameInTitle()
                                    ? QStringLiteral("%1 (%2)").arg(ns->SongTitle(), ns->StreamName())
                                    : ns->SongTitle();
    }
    LV->viewport()->update();
}

void TAuxPlayerFr::Timer1Timer() {
    if (!A || A->EngineState() == esStop || A->EngineState() == esEnd) {
        edToEnd2->hide();
        EdToEnd->hide();
        // The title check keeps an idle timer from clearing the bar again on every tick.
        if (!NowPlayingBar1->Title().isEmpty()) NowPlayingBar1->Clear();
        return;
    }
    const int64_t pos = A->GetSongPos();
    const int64_t len = A->RealSongLen();
    edToEnd2->setVisible(true);
    edToEnd2->setText(MsToMinSecTenths(pos));
    // A stream without a known length has len 0: elapsed time still runs, while remaining time is
    // hidden and the bar stays at the start. With len 200000 and pos 45300, the remaining label
    // gets 154700.
    EdToEnd->setVisible(len > 0);
    EdToEnd->setText(MsToMinSecTenths(std::max<int64_t>(0, len - pos)));
    NowPlayingBar1->SetPos(len > 0 ? pos : 0);
}

void TAuxPlayerFr::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // The panel is switched here by width, the labels inside it by the timer, so neither undoes
    // the other. At width 352 the panel is still hidden, at 353 it shows.
    Panel5->setVisible(width() > kMinTimeLabelsWidth);
}

// ---------------------------------------------------------------- rows

void TAuxPlayerFr::InsertRow(const TVirtualItem& row) {
    if (AddMode < 0 || AddMode >= LV->Count()) {
        LV->_insert(LV->Count(), row);
        if (AddMode >= 0) AddMode = LV->Count();
    } else {
        LV->_insert(AddMode, row);
        ++AddMode;
    }
}

void TAuxPlayerFr::InsertRows(std::vector<std::unique_ptr<TVirtualItem>>& rows) {
    if (AddMode < 0 || AddMode >= LV->Count()) {
        // At the end the list takes the rows themselves, no copies.
        std::vector<PVItem> owned;
        owned.reserve(rows.size());
        for (std::unique_ptr<TVirtualItem>& r : rows)
            owned.push_back(r.release());
        LV->AppendOwnedRows(owned);
        if (AddMode >= 0) AddMode = LV->Count();
    } else {
        // Here the vector keeps ownership. The pointers in recs are valid only until rows.clear()
        // below.
        std::vector<const TVirtualItemData*> recs;
        recs.reserve(rows.size());
        for (const std::unique_ptr<TVirtualItem>& r : rows)
            recs.push_back(r.get());
        LV->InsertRows(AddMode, recs);
        AddMode += int(rows.size());
    }
    // Leaves the vector empty for the next batch of AddFolder; otherwise the same rows would be
    // inserted twice.
    rows.clear();
}

void TAuxPlayerFr::AddFile(const QString& fileName) {
    InsertRow(FileRow(fileName));
}

void TAuxPlayerFr::AddFolder(const QString& folder) {
    // Folders are appended whatever is selected, and AddMode is left at the end of the list for
    // whoever inserts next.
    AddMode = LV->Count();
    // A cancel from an earlier run would otherwise stop this walk at once. The walk watches the
    // same flag through walk.Abort, and rows already inserted stay in the list.
    ProgressCancelFlag() = false;
    ShowProgressWindow(QStringLiteral("Please wait..."));
    TFolderAddOptions walk;
    walk.Abort = &ProgressCancelFlag();
    LV->Lock();
    // Starts at -1 so that the first batch draws even at 0 percent.
    int shown = -1;
    std::vector<std::unique_ptr<TVirtualItem>> rows;
    // A worker walks the folder and reads every file's tags and stored
    // parameters; the rows of the files read so far are made here meanwhile.
    ReadFolderEntries(
        folder, walk, [](const QString& file) { return ReadEntry(file, 1); },
        [&](std::vector<TPlaylistEntry>& entries, int done, int total) {
            for (const TPlaylistEntry& e : entries) {
                rows.push_back(std::make_unique<TVirtualItem>());
                FillEntryRow(e, *rows.back());
            }
            InsertRows(rows);
            // The window shows whole percents: redrawn when the number changes.
            const int percent = (done - 1) * 100 / std::max(1, total - 1);
            if (percent != shown) {
                shown = percent;
                UpdateProgressWindow(percent, entries.back().filename);
            }
        });
    LV->UpdateCount();
    LV->Unlock();
    CloseProgressWindow();
}

// Closing step of the editing commands: rows brought in with the normal image get this list's own,
// then count and display are refreshed.
void TAuxPlayerFr::ListChanged() {
    for (int i = 0; i < LV->Count(); ++i)
        if (Row(*LV, i).ImageIndex == kImageNormal) Row(*LV, i).ImageIndex = kAuxImage;
    LV->UpdateCount();
    LV->viewport()->update();
}

void TAuxPlayerFr::NewClick() {
    if (!CanEdit()) return;
    const int a = Ask(MsgStr(1), QStringLiteral("Orvalis"), dkQuestion, anYes | anNo | anCancel);
    if (a == anCancel) return;
    // After Yes the rows are cleared only once SaveAs has succeeded; a cancelled save leaves them
    // in place.
    if (a == anYes && !SaveAs()) {
        CurPlaylist.clear();
        return;
    }
    LV->ClearList();
    CurPlaylist.clear();
    ListChanged();
}

void TAuxPlayerFr::OpenClick() {
    if (!CanEdit() || !Dialogs.OpenFiles) return;
    const QStringList f = Dialogs.OpenFiles(QString(), CurPlaylist, QStringLiteral("M3U Playlist (*.m3u *.m3u8)"), false);
    if (!f.isEmpty()) LoadPlaylist(f.front(), true);
}

void TAuxPlayerFr::LoadPlaylist(const QString& fileName, bool updateHistory) {
    LV->ClearList();
    AddFilesToListViewAt(LV, fileName, 0, kAuxImage);
    CurPlaylist = fileName;
    if (updateHistory && Ready()) {
        Profile().AuxPlaylistHistory = AddToAuxHistory(Profile().AuxPlaylistHistory(), fileName);
        FillHistoryMenu();
    }
    ListChanged();
}

void TAuxPlayerFr::HistoryItemClick(int index) {
    if (!Ready()) return;
    const QStringList h = Profile().AuxPlaylistHistory();
    // The history may have changed since the menu was built, so the index is checked. It is opened
    // without updating the history: that would rebuild the menu and delete the very action whose
    // signal is being handled.
    if (index >= 0 && index < h.size()) LoadPlaylist(h[index], false);
}

void TAuxPlayerFr::FillHistoryMenu() {
    // Emptied even without a profile, so no stale entries remain.
    PopupMenu2->clear();
    if (!Ready()) return;
    const QStringList h = Profile().AuxPlaylistHistory();
    for (int i = 0; i < h.size(); ++i)
        connect(PopupMenu2->addAction(h[i]), &QAction::triggered, this, [this, i] { HistoryItemClick(i); });
}

bool TAuxPlayerFr::SaveAs() {
    if (!Dialogs.SaveFile) return false;
    QString f = Dialogs.SaveFile(CurPlaylist,
                                 QStringLiteral("M3U Playlist (UTF-8) (*.m3u8);;M3U Playlist (*.m3u)"));
    if (f.isEmpty()) return false;
    // The extension chooses the encoding: "mix" becomes "mix.m3u8" and is written as UTF-8, while
    // "mix.m3u" in any letter case is written as ANSI.
    if (QFileInfo(f).suffix().isEmpty()) f += QStringLiteral(".m3u8");
    const bool ansi = QFileInfo(f).suffix().compare(QLatin1String("m3u"), Qt::CaseInsensitive) == 0;
    SavePlaylist(f, *LV, ansi ? TPlaylistEncoding::Ansi : TPlaylistEncoding::UTF8, false, true);
    CurPlaylist = f;
    return true;
}

void TAuxPlayerFr::AddFilesClick() {
    if (!CanEdit() || !Dialogs.OpenFiles) return;
    // The filter comes with "|" between its parts, while Qt's dialogs expect ";;".
    const QString filter = TAudioInit::GetDialogFilter(PlayableExtensions()).replace(u'|', QStringLiteral(";;")) +
                           QStringLiteral(";;Line Input (line.in)");
    const QStringList files = Dialogs.OpenFiles(QString(), QString(), filter, true);
    if (files.isEmpty()) return;
    const int sel = SelectedRow();
    // New rows go below the first selected one, or to the end when nothing is selected.
    AddMode = sel < 0 ? -1 : std::min(sel + 1, LV->Count());
    LV->SaveScrollPos();
    for (const QString& f : files)
        AddFile(f);
    LV->UpdateCount();
    // AddMode now stands just past the last new row. With 5 rows, row 4 selected and one file
    // added, it goes from 5 to 6 and row 5 is selected.
    if (sel >= 0) LV->SelectOnly(AddMode - 1);
    LV->RestoreScrollPos();
    ListChanged();
}

void TAuxPlayerFr::AddFolderClick() {
    if (!CanEdit() || !Dialogs.ChooseFolder) return;
    const QString folder = Dialogs.ChooseFolder();
    if (folder.isEmpty()) return;
    AddFolder(folder);
    ListChanged();
}

void TAuxPlayerFr::DeleteClick() {
    if (LV->GetSelCount() == 0 || !CanEdit()) return;
    // Read before deleting, because the same index afterwards holds the row that followed.
    // Deleting rows 2 and 3 selects the former row 4, now at 2; after deleting the tail nothing is
    // selected.
    const int first = SelectedRow();
    LV->_edit_delete();
    LV->ClearSelectionFast();
    if (first < LV->Count()) {
        LV->SelectOnly(first);
        LV->SetItemFocused(first);
    }
    ListChanged();
}

void TAuxPlayerFr::SettingsClick() {
    if (!T || !Dialogs.Settings) return;
    if (Dialogs.Settings(*T)) UpdateOutputControls();
}

void TAuxPlayerFr::CutClick() {
    if (!CanEdit()) return;
    LV->_edit_cut();
    LV->ClearSelectionFast();
    ListChanged();
}

// Needs no edit permission, as it leaves the list unchanged.
void TAuxPlayerFr::CopyClick() {
    LV->_edit_copy();
}

void TAuxPlayerFr::PasteClick() {
    if (!CanEdit()) return;
    LV->_edit_paste();
    ListChanged();
}

void TAuxPlayerFr::PrelistenClick() {
    const int sel = SelectedRow();
    if (sel < 0) return;
    QString file = Row(*LV, sel).SubItems[kFileCol];
    // An entry with track list options stands for a choice of tracks, so an actual track is asked
    // for. If none comes back, the entry itself is passed on.
    if (HasTrackListOptions(file)) {
        const QString next = TTrackList::GetNextTrack(file, false, false);
        if (!next.isEmpty()) file = next;
    }
    ShowPrelisten(file, false, psrcPlaylist);
}

void TAuxPlayerFr::CuebenchClick() {
    const int sel = SelectedRow();
    if (sel < 0) return;
    auto* t = new TCuebenchLauncherThrd();
    t->FN = Row(*LV, sel).SubItems[kFileCol];
    t->Idx = sel;
    // The reply goes to this process; negated: the editor keeps to this row
    // (it cannot step through a list it does not know).
    t->Wnd = -int64_t(QCoreApplication::applicationPid());
    t->Prf = Ready() ? CurrentProfilePath() : QString();
    t->Receiver = this;
    // The editor can outlast this frame. The QPointer turns null when the frame is destroyed, and
    // a late reply is then ignored.
    t->OnTrackEdited = [self = QPointer<TAuxPlayerFr>(this)](int idx, const void*) {
        if (self) self->UpdateTrackFromCuebench(idx);
    };
    t->Start();
}

void TAuxPlayerFr::UpdateTrackFromCuebench(int idx) {
    // Rows may have been deleted while the editor was open. The row is read again from the file it
    // names itself, so it cannot receive another file's data.
    if (idx < 0 || idx >= LV->Count()) return;
    TVirtualItem& r = Row(*LV, idx);
    FillListItemFromEntry(ReadEntry(r.SubItems[kFileCol], 1), r, fiNoReset);
    r.CheckedIntro = false;
    LV->viewport()->update();
}

// ---------------------------------------------------------------- drops

void TAuxPlayerFr::DropPaths(const QStringList& paths, int row) {
    AddMode = row < 0 || row >= LV->Count() ? -1 : row;
    LV->Lock();
    for (const TDropItem& d : ClassifyDroppedPaths(paths, false)) {
        switch (d.Kind) {
        case TDropItem::Folder:
            // AddFolder takes its own lock and shows the progress window, so the list is brought
            // up to date and unlocked first, then locked again for the remaining items. Since
            // AddFolder leaves AddMode at the end, items that come after a folder are appended.
            LV->UpdateCount();
            LV->Unlock();
            AddFolder(d.Path);
            LV->Lock();
            break;
        case TDropItem::File:
            AddFile(d.Path);
            break;
        case TDropItem::Playlist: {
            // A playlist dropped this way becomes a single row; its tracks are not unpacked into
            // the list.
            TVirtualItem r(DroppedPlaylistRow(d.Path));
            r.ImageIndex = kAuxImage;
            InsertRow(r);
            break;
        }
        }
    }
    LV->UpdateCount();
    LV->Unlock();
    // Rows inserted above the playing one push it down, and NextClick and the now-playing bar
    // depend on the marked index.
    LV->UpdateMarkedIndexes();
    ListChanged();
}

void TAuxPlayerFr::DropSearchResults(const QStringList& files, int row) {
    AddMode = row < 0 || row >= LV->Count() ? -1 : row;
    for (const QString& f : files)
        AddFile(f);
    LV->UpdateCount();
    LV->UpdateMarkedIndexes();
    ListChanged();
}

void TAuxPlayerFr::DropRows(const std::vector<TVirtualItem>& rows, int row) {
    AddMode = row < 0 || row >= LV->Count() ? -1 : row;
    // Taken by value because the copy is altered. Marks and object pointers belong to the source
    // list, so they are cleared before the row is inserted here.
    for (TVirtualItem r : rows) {
        r.ImageIndex = kAuxImage;
        r.Mark1 = r.Mark3 = false;
        r.PData = nullptr;
        r.EventObj = nullptr;
        InsertRow(r);
    }
    LV->UpdateCount();
    LV->UpdateMarkedIndexes();
    ListChanged();
}

// ---------------------------------------------------------------- search bar

void TAuxPlayerFr::SearchChanged() {
    QString r;
    // Typing searches from the top each time. SearchNext and SearchPrev go on from the same
    // SearchLastHit.
    SearchListView(0, edSearch->text(), *LV, SearchLastHit, r);
    lbSearchResult->setText(r);
}

void TAuxPlayerFr::SearchNext() {
    QString r;
    SearchListView(2, edSearch->text(), *LV, SearchLastHit, r);
    lbSearchResult->setText(r);
}

void TAuxPlayerFr::SearchPrev() {
    QString r;
    SearchListView(1, edSearch->text(), *LV, SearchLastHit, r);
    lbSearchResult->setText(r);
}

void TAuxPlayerFr::HideSearch() {
    Panel20->hide();
    // The next search then starts from the top or bottom instead of continuing from an old hit.
    SearchLastHit = -1;
}

} // namespace kx
