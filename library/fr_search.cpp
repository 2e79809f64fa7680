/*
 * Builds the search controls and connects them to TSearchFrLogic, which holds the search state and
 * works on the result list. Input reaches the logic through signals, list callbacks and one event
 * filter; the logic answers through ShowSearchText, ShowError and Changed. Where a control mirrors
 * state that the logic already has, its signals are blocked while it is set, so the change does
 * not come back as user input. The list must exist before the logic and outlast it, which fixes
 * the order in the constructor and destructor. Init then applies the translation, colours, row
 * height and first field.
 */
#include "library/fr_search.h"

#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "library/fr_search_host.h"
#include "library/frm_searchcolumns.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_styles.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSignalBlocker>
#include <QtGui/QActionGroup>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <map>

namespace kx {

namespace {

// A drop-down list that is refilled each time it opens.
class TRefillComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Optional; runs before the popup opens, so the list already shows the new items.
    std::function<void()> BeforePopup;
    void showPopup() override {
        if (BeforePopup) BeforePopup();
        QComboBox::showPopup();
    }
};

// The parent owns the new widget, as Qt does for child objects, so the frame keeps plain pointers
// and deletes none of them.
template <class W> W* Make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QAction* MakeAction(QMenu* menu, const char* name, const QString& caption) {
    auto* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

namespace {
// The live search frames by id: a frame registers when it is made and
// unregisters when it goes, so a lookup never reaches a destroyed frame.
struct TSearchFrameRegistry {
    std::map<int, TSearchFr*> Frames;
    // Ids count up and are not handed out again, so an old id cannot lead to a newer frame.
    int NextId = 1;
};
// Made on first use, so it does not depend on the order in which static objects are set up.
TSearchFrameRegistry& Registry() {
    static TSearchFrameRegistry r;
    return r;
}
} // namespace

// Gives null for an id whose frame is gone. The logic carries the same id as its SourceId, so code
// that holds just the number can ask here before it touches the frame.
TSearchFr* SearchFrameById(int id) {
    const auto it = Registry().Frames.find(id);
    return it == Registry().Frames.end() ? nullptr : it->second;
}

TSearchFr::TSearchFr(QWidget* parent) : QFrame(parent) {
    FRegistryId = Registry().NextId++;
    Registry().Frames[FRegistryId] = this;
    setObjectName(QStringLiteral("SearchFr"));
    // Translated with its window's sections as one of its frames.
    setProperty("kxFrame", true);
    lbSearch = Make<QLabel>(this, "lbSearch");
    lbSearch->setText(QStringLiteral("Search"));
    lbSearchIn = Make<QLabel>(this, "lbSearchIn");
    lbSearchIn->setText(QStringLiteral("Search in"));
    edFindText = Make<QLineEdit>(this, "edFindText");
    btStop = Make<QToolButton>(this, "btStop");
    btStop->setToolTip(QStringLiteral("Stop search"));
    btStop->setText(QStringLiteral("\u2715"));
    btStop->setFocusPolicy(Qt::NoFocus);
    cbFindIndex = Make<QComboBox>(this, "cbFindIndex");
    cbFindIndex->addItems(SearchFieldNames());
    lbLibrary = Make<QToolButton>(this, "lbLibrary");
    lbLibrary->setText(QStringLiteral("Library"));
    lbLibrary->setAutoRaise(true);
    lbLibrary->setFocusPolicy(Qt::NoFocus);
    auto* libraries = Make<TRefillComboBox>(this, "cbLibrary");
    libraries->BeforePopup = [this] { FillLibraryList(); };
    cbLibrary = libraries;
    cbFolder = Make<QLineEdit>(this, "cbFolder");
    // The box only displays the folder; it is changed through btBrowse or SetFolder. Both start
    // hidden because the library is the first source.
    cbFolder->setReadOnly(true);
    cbFolder->hide();
    btBrowse = Make<QToolButton>(this, "btBrowse");
    btBrowse->setText(QStringLiteral("..."));
    btBrowse->hide();
    LVFindResult = Make<TKxListView>(this, "LVFindResult");
    LVFindResult->DragAllowBetweenLists = true;
    lbStatus = Make<QLabel>(this, "lbStatus");
    // Giving the focus to the frame puts the cursor into the search text.
    setFocusProxy(edFindText);

    std::vector<TColumnRec> cols;
    const QStringList captions = SearchColumnCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        TColumnRec c;
        c.Caption = captions[i];
        // The file name is tested first and gets width 0, so the column exists but takes no room;
        // the other columns up to scTitle get 140 and the later ones 70.
        c.Width = i == scFilename ? 0 : i <= scTitle ? 140 : 70;
        if (i == scDuration || i == scPlaycount) c.Alignment = Qt::AlignRight;
        cols.push_back(c);
    }
    LVFindResult->SetColumns(cols);

    // The logic keeps working on this list, so the list is made first and the destructor drops the
    // logic before Qt deletes the child widgets.
    FLogic = std::make_unique<TSearchFrLogic>(*LVFindResult);
    FLogic->SourceId = FRegistryId;
    FLogic->ShowSearchText = [this](const QString& text) {
        // Without the blocker textChanged would hand the logic its own text back through
        // SetSearchText.
        const QSignalBlocker block(edFindText);
        edFindText->setText(text);
    };
    FLogic->ShowError = [this](const QString& text, const QString& caption) {
        QMessageBox::critical(this, caption, text);
    };
    FLogic->Changed = [this] { ShowLogic(); };

    ppfind = Make<QMenu>(this, "ppfind");
    // The keys named in these captions are plain text; KeyInBox and KeyInList handle them.
    Addselectedtrack1 =
        MakeAction(ppfind, "Addselectedtrack1", QStringLiteral("Add selected track (Num+, Ins)"));
    Addselectedtracktoend1 = MakeAction(ppfind, "Addselectedtracktoend1",
                                        QStringLiteral("Add selected track to the end of playlist (Num-)"));
    Insertall1 = MakeAction(ppfind, "Insertall1", QStringLiteral("Insert all"));
    ppfind->addSeparator();
    Sortsearchresults1 = MakeAction(ppfind, "Sortsearchresults1", QStringLiteral("Sort search results"));
    Sortsearchresults1->setCheckable(true);
    Readadditionaltrackinformation1 = MakeAction(ppfind, "Readadditionaltrackinformation1",
                                                 QStringLiteral("Read additional track information"));
    Readadditionaltrackinformation1->setCheckable(true);
    ppfind->addSeparator();
    CueBench1 = MakeAction(ppfind, "CueBench1", QStringLiteral("Cue Bench..."));
    Prelisten1 = MakeAction(ppfind, "Prelisten1", QStringLiteral("Prelisten..."));
    Prelisten1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    Prelisten1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the action to the frame as well lets Alt+R work with the menu closed, while the focus
    // is in the frame or one of its children.
    addAction(Prelisten1);
    pmColumns = Make<QMenu>(this, "pmColumns");
    SearchColumns1 = MakeAction(pmColumns, "SearchColumns1", QStringLiteral("Columns..."));
    pmSource = Make<QMenu>(this, "pmSource");
    Library1 = MakeAction(pmSource, "Library1", QStringLiteral("Library"));
    Folder1 = MakeAction(pmSource, "Folder1", QStringLiteral("Folder"));
    // An action group is exclusive by default, so checking one source unchecks the other.
    auto* group = new QActionGroup(pmSource);
    for (QAction* a : {Library1, Folder1}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    Library1->setChecked(true);

    connect(Addselectedtrack1, &QAction::triggered, this, [this] { AddSelectedClick(false); });
    connect(Addselectedtracktoend1, &QAction::triggered, this, [this] { AddSelectedClick(true); });
    connect(Insertall1, &QAction::triggered, this, [this] { FLogic->InsertAll(); });
    // Sends toggled for clicks and for setChecked alike, so SetSortResults passes through here
    // when it changes the state.
    connect(Sortsearchresults1, &QAction::toggled, this, [this](bool on) { FLogic->SortResults = on; });
    connect(Readadditionaltrackinformation1, &QAction::toggled, this,
            [this](bool on) { FLogic->ReadInfo = on; });
    connect(CueBench1, &QAction::triggered, this, [this] { FLogic->CueBenchSelected(); });
    connect(Prelisten1, &QAction::triggered, this, [this] { FLogic->PrelistenSelected(); });
    connect(SearchColumns1, &QAction::triggered, this, [this] { ShowColumnsDialog(); });
    // Uses triggered, which setChecked does not send; SetFolderSource can therefore check the
    // action without being called again.
    connect(Library1, &QAction::triggered, this, [this] { SetFolderSource(false); });
    connect(Folder1, &QAction::triggered, this, [this] { SetFolderSource(true); });
    connect(lbLibrary, &QToolButton::clicked, this, [this] { PopupMenuBelow(lbLibrary, pmSource); });
    connect(btBrowse, &QToolButton::clicked, this, [this] { btBrowseClick(); });
    connect(btStop, &QToolButton::clicked, this, [this] { btStopClick(); });
    connect(edFindText, &QLineEdit::textChanged, this,
            [this](const QString& t) { FLogic->SetSearchText(t); });
    // Connected after the field names were added, so the index change caused by filling the box
    // does not reach the logic.
    connect(cbFindIndex, &QComboBox::currentIndexChanged, this, [this](int i) { FLogic->SetFieldIndex(i); });
    connect(cbLibrary, &QComboBox::currentIndexChanged, this, [this](int i) { FLogic->SetLibraryIndex(i); });

    LVFindResult->OnColumnClick = [this](TKxListView*, int column) { FLogic->ColumnClick(column); };
    LVFindResult->OnDblClick = [this](TKxListView* lv) { FLogic->InsertRow(lv->FirstSelected()); };
    LVFindResult->OnKeyDown = [this](TKxListView*, QKeyEvent* e) { return KeyInList(e); };
    LVFindResult->OnGetItemColors = [](TKxListView* lv, int index, TKxItemColors& colors) {
        const QColor base = lv->palette().color(QPalette::Base);
        // Packs the colour with red in the lowest byte: red 255, green 128 and blue 0 give 255 +
        // 128 * 256 = 33023. The palette is read for each row, so a colour set by UpdateColors
        // takes effect at the next paint.
        const TColor c = TColor(base.red() | base.green() << 8 | base.blue() << 16);
        colors.Brush = QColorFromTColor(uint32_t(SearchRowColor(index, c)));
    };
    LVFindResult->setContextMenuPolicy(Qt::DefaultContextMenu);
    edFindText->installEventFilter(this);
    btStop->installEventFilter(this);
    LVFindResult->installEventFilter(this);
    // Both the list and its viewport are watched, because mouse events arrive at the viewport and
    // key events at the list; the header below is treated the same way.
    LVFindResult->viewport()->installEventFilter(this);
    if (LVFindResult->Header()) {
        LVFindResult->Header()->installEventFilter(this);
        LVFindResult->Header()->viewport()->installEventFilter(this);
    }
    resize(420, 300);
}

TSearchFr::~TSearchFr() {
    // Unregistered first, so that SearchFrameById already gives null while the logic shuts down.
    Registry().Frames.erase(FRegistryId);
    // The search threads end before the list they fill goes.
    FLogic.reset();
}

void TSearchFr::SetHost(ISearchHost* host) {
    FLogic->Host = host;
}

// With noTr the library list is not filled and the texts stay as built; the rest is applied in
// both cases. The library box still refills itself when it opens.
void TSearchFr::Init(bool noTr) {
    if (!noTr) {
        FillLibraryList();
        Translate();
    }
    UpdateColors();
    UpdateRowHeight();
    if (QApplication::style()) setAutoFillBackground(!CustomStyleActive());
    {
        // The box is set silently, since the logic gets the same index directly below.
        const QSignalBlocker block(cbFindIndex);
        cbFindIndex->setCurrentIndex(0);
    }
    FLogic->SetFieldIndex(0, false);
    SetSearchSortDir(1);
    if (SettingsModuleReady() && SystemIni().ScreenReaderMode()) btStop->setText(QStringLiteral("Cancel"));
    LayoutControls();
    // Sizes follow the screen's density through the toolkit's scaling.
    FCurDPI = ScreenDpi();
}

void TSearchFr::UpdateRowHeight() {
    // Before the settings are ready the spacing keeps its present value, but the line height is
    // still recalculated.
    if (SettingsModuleReady()) LVFindResult->RowSpacing = int(Profile().SearchItemSpacing());
    LVFindResult->UpdateLineHeight();
    LVFindResult->viewport()->update();
}

void TSearchFr::UpdateColors() {
    if (!SettingsModuleReady()) return;
    const QColor c = QColorFromTColor(uint32_t(Profile().ListsColor()));
    for (QWidget* w : {static_cast<QWidget*>(LVFindResult), static_cast<QWidget*>(edFindText)}) {
        QPalette p = w->palette();
        // Just the Base colour is replaced. The row colours of the list are derived from this same
        // entry, so they follow it.
        p.setColor(QPalette::Base, c);
        w->setPalette(p);
    }
    LVFindResult->viewport()->update();
}

QString TSearchFr::Folder() const {
    return FLogic->Folder();
}

void TSearchFr::SetFolder(const QString& folder) {
    FLogic->SetFolder(folder);
    QString path = folder;
    // Trailing slashes go first, because the file name of a path ending in one is empty:
    // "/music/new/" becomes "/music/new" and shows "new". The loop stops at one character, so the
    // root stays "/" and is shown as the path itself. The logic and the tooltip get the folder
    // unchanged.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    cbFolder->setText(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName());
    cbFolder->setToolTip(folder);
}

int TSearchFr::SearchSortDir() const {
    return FLogic->SearchSortDir();
}

void TSearchFr::SetSearchSortDir(int dir) {
    FLogic->SetSearchSortDir(dir);
}

void TSearchFr::SetFolderSource(bool folder) {
    (folder ? Folder1 : Library1)->setChecked(true);
    // The menu text may hold an "&" that marks its shortcut letter; it is removed for the button.
    lbLibrary->setText(QString((folder ? Folder1 : Library1)->text()).remove(u'&'));
    FLogic->SetFolderMode(folder);
    // The library box and the folder box share one place in LayoutControls, so exactly one of them
    // is shown.
    cbLibrary->setVisible(!folder);
    cbFolder->setVisible(folder);
    btBrowse->setVisible(folder);
}

bool TSearchFr::FolderSource() const {
    return FLogic->FolderMode();
}

void TSearchFr::SetSortResults(bool on) {
    Sortsearchresults1->setChecked(on);
    // Set directly as well, because toggled is not sent when the action already has this state.
    FLogic->SortResults = on;
}

void TSearchFr::SetReadInfo(bool on) {
    Readadditionaltrackinformation1->setChecked(on);
    FLogic->ReadInfo = on;
}

void TSearchFr::SelectLibrary(int index) {
    // The logic is told first and the box follows silently; otherwise the box's signal would call
    // SetLibraryIndex a second time.
    FLogic->SetLibraryIndex(index, false);
    const QSignalBlocker block(cbLibrary);
    cbLibrary->setCurrentIndex(index);
}

void TSearchFr::FillLibraryList() {
    FLogic->FillLibraries();
    // Blocked before clear(), since emptying and refilling the box changes its index and would
    // overwrite the logic's LibraryIndex, which is read last to restore the selection.
    const QSignalBlocker block(cbLibrary);
    cbLibrary->clear();
    cbLibrary->addItems(FLogic->Libraries());
    cbLibrary->setCurrentIndex(FLogic->LibraryIndex());
}

void TSearchFr::ShowLogic() {
    lbStatus->setText(FLogic->Status());
}

void TSearchFr::btStopClick() {
    FLogic->StopClick();
    // Also reached by Escape in the search box. The focus moves only if the box can take it.
    if (edFindText->isEnabled() && edFindText->isVisible()) edFindText->setFocus();
}

void TSearchFr::btBrowseClick() {
    QString folder = FLogic->Folder();
    // AskFolder, when set, takes the place of the folder dialog. Both get the current folder in
    // the same variable that is used afterwards, and a cancelled choice changes nothing.
    const bool chosen = AskFolder ? AskFolder(folder) : ChooseFolder(folder, this);
    if (!chosen) return;
    // A new folder is read again from disk.
    if (FLogic->Search()) FLogic->Search()->SetFN(QString());
    SetFolder(folder);
}

void TSearchFr::ShowColumnsDialog() {
    TModalDialog<TSearchColumnsFrm> dialog(this, LVFindResult);
    dialog.exec();
}

void TSearchFr::AddSelectedClick(bool toEnd) {
    QWidget* focus = QApplication::focusWidget();
    // The two menu actions do nothing unless the focus is in the search text, the field box or the
    // list; the keys go straight to the logic without this test.
    if (focus != edFindText && focus != cbFindIndex && focus != LVFindResult) return;
    FLogic->AddSelected(toEnd);
}

// Returns true when the key is used up. Plus and minus act only from the keypad, so those of the
// main keyboard can still be typed into the search text.
bool TSearchFr::KeyInBox(QKeyEvent* e) {
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Insert:
        FLogic->AddSelected(false);
        return true; // nothing of the key reaches the box
    case Qt::Key_Plus:
        if (!keypad) return false;
        FLogic->AddSelected(false);
        return true;
    case Qt::Key_Minus:
        if (!keypad) return false;
        FLogic->AddSelected(true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FLogic->StartSearch();
        return true;
    case Qt::Key_Escape:
        btStopClick();
        return true;
    default:
        return false;
    }
}

bool TSearchFr::KeyInList(QKeyEvent* e) {
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (e->key() == Qt::Key_Insert || (keypad && e->key() == Qt::Key_Plus)) {
        FLogic->AddSelected(false);
        return true;
    }
    if (keypad && e->key() == Qt::Key_Minus) {
        FLogic->AddSelected(true);
        return true;
    }
    // Typed characters do not search in the list.
    const QString text = e->text();
    // Swallows printable keys, so that the list does not see them; with Ctrl or Alt held they
    // pass. An "a" alone is dropped, while Ctrl+A goes on to the list.
    return !text.isEmpty() && text[0].isPrint() &&
           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

bool TSearchFr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edFindText && event->type() == QEvent::KeyPress)
        return KeyInBox(static_cast<QKeyEvent*>(event));
    if (watched == btStop && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // The right button has its own action in the logic; the event ends here, so the button
        // does not see the press.
        FLogic->StopRightClick();
        return true;
    }
    QHeaderView* header = LVFindResult->Header();
    if (header && (watched == header || watched == header->viewport())) {
        // Only the time of the press is kept; the event goes on to the header.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            FHeaderRightClick = GetTicks64();
        if (event->type() == QEvent::ContextMenu) {
            // The column menu needs a right press on the header at most 500 ms earlier: after a
            // press at 10000 a request at 10300 opens it and one at 10600 does not. The request is
            // used up either way, so it opens no other menu.
            if (GetTicks64() - FHeaderRightClick <= 500) {
                // Without a host the item keeps the caption it had.
                if (FLogic->Host) SearchColumns1->setText(FLogic->Host->ColumnsCaption());
                pmColumns->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            }
            return true;
        }
        return false;
    }
    if (watched == LVFindResult->viewport() || watched == LVFindResult) {
        if (event->type() == QEvent::MouseButtonRelease && watched == LVFindResult->viewport()) {
            auto* m = static_cast<QMouseEvent*>(event);
            // Alt and a left click prelistens the row under the mouse. The row is selected alone
            // first, because PrelistenSelected works on the selection; a click below the rows
            // gives a negative row and is ignored. The event is not used up, so the list handles
            // the release as well.
            if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::AltModifier)) {
                const int row = LVFindResult->ItemAt(m->position().toPoint());
                if (row >= 0) {
                    LVFindResult->SelectOnly(row);
                    FLogic->PrelistenSelected();
                }
            }
        }
        if (event->type() == QEvent::ContextMenu) {
            ppfind->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TSearchFr::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayoutControls();
}

// Stacks label row, box row, list and status line from top to bottom. With 16 pixel labels and
// status and 24 pixel boxes the boxes start at 20 and the list at 48; in a frame 300 high the list
// gets 300 - 48 - 16 - 4 = 232 pixels and the status starts at 282.
void TSearchFr::LayoutControls() {
    const int boxH = cbFindIndex->sizeHint().height();
    const int stopW = boxH, browseW = boxH;
    const TSearchFrLayout l = SearchFrLayout(width(), stopW, browseW);
    const int labelH = lbSearch->sizeHint().height();
    const int top = 2, row = top + labelH + 2;
    lbSearch->setGeometry(l.SearchX, top, l.FindTextWidth, labelH);
    lbSearchIn->setGeometry(l.SearchInX, top, l.FindIndexWidth, labelH);
    lbLibrary->setGeometry(l.LibraryX, top, std::max(40, l.LibraryWidth / 2), labelH);
    // Clamped to 0 here and below, so that a very small frame does not give a control a negative
    // size.
    edFindText->setGeometry(l.SearchX, row, std::max(0, l.FindTextWidth), boxH);
    btStop->setGeometry(l.StopX, row, stopW, boxH);
    cbFindIndex->setGeometry(l.SearchInX, row, std::max(0, l.FindIndexWidth), boxH);
    cbLibrary->setGeometry(l.LibraryX, row, std::max(0, l.LibraryWidth), boxH);
    cbFolder->setGeometry(l.LibraryX, row, std::max(0, l.FolderWidth), boxH);
    btBrowse->setGeometry(l.BrowseX, row, browseW, boxH);
    const int statusH = lbStatus->sizeHint().height();
    const int listTop = row + boxH + 4;
    LVFindResult->setGeometry(4, listTop, std::max(0, width() - 8),
                              std::max(0, height() - listTop - statusH - 4));
    lbStatus->setGeometry(4, height() - statusH - 2, std::max(0, width() - 8), statusH);
}

void TSearchFr::Translate() {
    const QString file = GetLangFileName();
    const TKxIniFile ini(file);
    {
        // Renaming the items is no choice of a field, so the logic must not hear of it.
        const QSignalBlocker block(cbFindIndex);
        const QStringList names = SearchFieldNames();
        // The keys for the fields count from 1 and those for the columns from 0: the first field
        // is "i1", the first column "c0". A missing key falls back to the built-in field name, or
        // to the caption the column has now.
        for (int i = 0; i < names.size() && i < cbFindIndex->count(); ++i)
            cbFindIndex->setItemText(
                i, DequoteLangValue(ini.ReadString(QStringLiteral("FindIndexes"),
                                                   QStringLiteral("i%1").arg(i + 1), names[i])));
    }
    // Works on a copy of the present columns, so widths and alignment are kept and just the
    // captions change.
    std::vector<TColumnRec> cols = LVFindResult->Columns();
    for (size_t i = 0; i < cols.size(); ++i)
        cols[i].Caption = DequoteLangValue(
            ini.ReadString(QStringLiteral("FindlistColumns"), QStringLiteral("c%1").arg(i), cols[i].Caption));
    LVFindResult->SetColumns(cols);
    kx::TranslateForm(this, file, QStringLiteral("Form1.MenuItems"), true, QStringLiteral("Caption"));
    kx::TranslateForm(this, file, QStringLiteral("Form1.Captions"), true, QStringLiteral("Caption"));
    Library1->setText(lbLibrary->text());
}

} // namespace kx
