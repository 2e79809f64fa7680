/*
 * Builds the music library's main window and runs its commands from first show to close. FLib
 * holds the library and its filtered, sorted rows, while FList shows them through items that point
 * into FLib, so a change of rows is followed by RefreshRows. The first show applies the settings
 * in FIni, translates the captions and loads a library; closing stores the settings and asks about
 * unsaved changes. Filtering runs on the main thread and lets events through as it goes, so flags
 * guard against a second pass starting inside the first.
 */
#include "base/frm_basemain.h"
#include "base/frm_miniplayer.h"

#include "base/base_columns.h"
#include "base/base_exports.h"
#include "base/base_helpers.h"
#include "base/frm_baseabout.h"
#include "base/frm_baseopt.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_fontconv.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_styles.h"
#include "toolkit/kx_text.h"
#include "toolkit/print/print_window.h"
#include "toolkit/zebStatusBar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {
const QString kCaption = QStringLiteral("Music Library");
const QString kError = QStringLiteral("Error");
// A long pass lets events through this often at most.
constexpr int kPumpMs = 16;

// The names, the captions and the texts handed to FLib.ApplyFilter share one index per search
// field, so a reordering has to be made in all of them.
const char* const kSearchNames[kBaseSearchFields] = {"edArtist", "edTitle", "edAlbum", "edYear",
                                                      "edGenre",  "edComment", "edTime", "edFileName"};
const char* const kSearchCaptions[kBaseSearchFields] = {"Исполнитель", "Название", "Альбом", "Год",
                                                         "Жанр", "Комментарий", "Время", "Имя файла"};
} // namespace

class TKxStatusBar : public TzebStatusBar {
public:
    using TzebStatusBar::TzebStatusBar;
    QProgressBar* Gauge = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override {
        TzebStatusBar::resizeEvent(e);
        // The gauge lies in no layout, so its place is worked out on each resize: a quarter of the
        // width but at least 60. A bar 1000 wide and 20 high gives 250 by 16, and one 200 wide
        // gives 60.
        if (Gauge) Gauge->setGeometry(2, 2, std::max(60, width() / 4), std::max(8, height() - 4));
    }
};

TBaseCommandLine ParseBaseCommandLine(const QStringList& args) {
    TBaseCommandLine c;
    const QString a1 = args.value(1);
    bool ok = false;
    // The second argument is read as the player's id in both forms of the command line. Missing or
    // non-numeric text gives 0, which FormShow takes as "no player".
    const int plwnd = args.value(2).trimmed().toInt(&ok);
    c.PlWnd = ok ? plwnd : 0;
    if (a1 == QLatin1String("fromplayer")) {
        c.FromPlayer = true;
        c.Library = args.value(3).trimmed();
        // Set even when the library argument is empty or absent, since value() returns an empty
        // string past the end of the list.
        c.HasLibrary = true;
        c.ProfileFile = args.value(4);
    } else if (args.size() > 1) {
        c.HasLibrary = true;
        c.Library = a1;
        c.Hidden = a1 == QLatin1String("hidden");
    }
    return c;
}

TMainFrm::TMainFrm(TBaseIni& ini, const TBaseCommandLine& cmd, std::unique_ptr<IBaseDialogs> dialogs,
                   QWidget* parent)
    : QMainWindow(parent), FIni(ini), FCmd(cmd), FDialogs(std::move(dialogs)) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(kCaption);
    // A caller may pass its own dialogs; this has to be settled before ApplyStyle below, which
    // reports a failure through them.
    if (!FDialogs) FDialogs = MakeQtBaseDialogs(this);
    RightsFile = DataFolder() + QStringLiteral("Temp/ptemp.dat");
    FLib.FileTypeName = [this](const TPlaylistEntry& e) { return FileTypeName(e); };
    FLib.FileTypeIndex = [](const TPlaylistEntry& e) {
        // -1 stands for "no type known" while the settings module is not running, when the type
        // detection is not called.
        if (!SettingsModuleReady()) return -1;
        return DetectFileType(e.filename, e.artist + e.title, e.Identifier);
    };
    BuildWindow();
    BuildMenus();
    setAcceptDrops(true);
    // Runs after both builders because it changes FList and ticks an entry of FStyleGroup.
    ApplyStyle(FIni.Style());
}

TMainFrm::~TMainFrm() = default;

QString TMainFrm::FileTypeName(const TPlaylistEntry& e) const {
    if (!ProfileLoaded || !SettingsModuleReady()) return {};
    const int idx = DetectFileType(e.filename, e.artist + e.title, e.Identifier);
    const TFileTypesArray& types = *Profile().FileTypes;
    // Indexes 0 and 1 give no name, like an index past the end of the profile's types. Without a
    // loaded profile the type names are not looked up at all.
    if (idx >= 2 && idx < types.Count()) return types[idx].Name();
    return {};
}

void TMainFrm::BuildWindow() {
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 4, 4, 4);
    FLibName = new QLabel(central);
    FLibName->setObjectName(QStringLiteral("lbLibraryName"));
    auto* counters = new QHBoxLayout;
    auto makeLabel = [central](const char* name, const QString& text, bool visible) {
        auto* l = new QLabel(text, central);
        l->setObjectName(QLatin1String(name));
        l->setVisible(visible);
        return l;
    };
    // These four labels stay hidden. They hold just the caption words, so translating them changes
    // the counters, whose texts are put together from caption and value at each update.
    FCapTracks = makeLabel("lbCapTracks", QStringLiteral("Tracks"), false);
    FCapFound = makeLabel("lbCapFound", QStringLiteral("Found"), false);
    FCapDuration = makeLabel("lbCapDuration", QStringLiteral("Duration"), false);
    FCapSelected = makeLabel("lbCapSelected", QStringLiteral("Selected"), false);
    FTracks = makeLabel("lbTracks", {}, true);
    FFound = makeLabel("lbFound", {}, true);
    FDuration = makeLabel("lbDuration", {}, true);
    FSelected = makeLabel("lbSelected", {}, true);
    // The library name gives way (it is shortened to its width); the
    // counters keep theirs.
    FLibName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FLibName->setMinimumWidth(40);
    counters->addWidget(FLibName, 1);
    for (QLabel* l : {FTracks, FFound, FDuration, FSelected}) {
        l->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        counters->addWidget(l);
    }
    v->addLayout(counters);

    FList = new TKxListView(central);
    FList->setObjectName(QStringLiteral("ListView1"));
    std::vector<TColumnRec> cols;
    for (int c = 0; c < kBaseColumnCount; ++c) {
        TColumnRec r;
        r.Caption = QString::fromUtf8(BaseColumn(c).Caption);
        r.Width = BaseColumn(c).Width;
        // The id equals the column's index in BaseColumn, the same number that BaseCellText takes.
        r.ID = c;
        cols.push_back(r);
    }
    FList->SetColumns(cols);
    FList->CustomGridLines = true;
    // Cell texts are made when the list asks for them, not stored in the items. Column 0 is the
    // caption and column c goes to SubItems[c - 1]. An index without a row leaves the item as it
    // came.
    FList->OnGetDisplayItem = [this](TKxListView*, int index, TVirtualItem& shown) {
        const TBaseEntry* entry = FLib.Row(index);
        if (!entry) return;
        TBaseCellContext ctx;
        ctx.FnPlaylistColType = FIni.FnPlaylistColType();
        ctx.FileTypeName = FLib.FileTypeName;
        shown.Caption = BaseCellText(entry->E, 0, index, ctx);
        for (int c = 1; c < kBaseColumnCount; ++c)
            shown.SubItems[c - 1] = BaseCellText(entry->E, c, index, ctx);
    };
    FList->OnColumnClick = [this](TKxListView*, int column) { ColumnClick(column); };
    FList->OnKeyDown = [this](TKxListView*, QKeyEvent* e) {
        switch (e->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Put off to the event loop, so the total is taken from the selection as it stands
            // after this key press has been handled. The key itself is not claimed, as the
            // function goes on to return false.
            QTimer::singleShot(0, this, [this] { CalcTotalTime(1); });
            break;
        case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space:
            DoPrelistenTrack();
            return true;
        default: break;
        }
        return false;
    };
    FList->OnDblClick = [this](TKxListView*) { DoPrelistenTrack(); };
    FList->OnClick = [this](TKxListView*) { CalcTotalTime(1); };
    // The viewport receives the list's mouse events, so the filter goes there; eventFilter uses it
    // for the middle button and for button releases.
    FList->viewport()->installEventFilter(this);
    v->addWidget(FList, 1);

    auto* search = new QGridLayout;
    for (int f = 0; f < kBaseSearchFields; ++f) {
        FBoxCaptions[size_t(f)] = new QLabel(QString::fromUtf8(kSearchCaptions[f]), central);
        FBoxCaptions[size_t(f)]->setObjectName(QStringLiteral("lbSearch%1").arg(f));
        FBoxes[size_t(f)] = new QLineEdit(central);
        FBoxes[size_t(f)]->setObjectName(QLatin1String(kSearchNames[f]));
        // Key releases in the search boxes drive the quick search through eventFilter.
        FBoxes[size_t(f)]->installEventFilter(this);
        search->addWidget(FBoxCaptions[size_t(f)], 0, f);
        search->addWidget(FBoxes[size_t(f)], 1, f);
    }
    FReset = new QPushButton(QStringLiteral("Сброс"), central);
    FReset->setObjectName(QStringLiteral("btnReset"));
    connect(FReset, &QPushButton::clicked, this, [this] { ResetFilter(); });
    search->addWidget(FReset, 1, kBaseSearchFields);
    v->addLayout(search);
    setCentralWidget(central);

    FStatus = new TKxStatusBar(this);
    FStatus->setObjectName(QStringLiteral("StatusBar1"));
    FStatus->Panels().Add();
    FStatus->Panels().Add();
    FGauge = new QProgressBar(FStatus); // the status bar holds the filter gauge
    FGauge->setObjectName(QStringLiteral("Gauge"));
    FGauge->setRange(0, 100);
    FGauge->setTextVisible(false);
    FGauge->setGeometry(2, 2, 200, 16);
    FGauge->hide();
    FStatus->Gauge = FGauge;
    // The window's own status bar slot stays empty; FStatus sits in the central widget's layout,
    // below the search boxes.
    setStatusBar(nullptr);
    auto* bottom = new QWidget(this);
    auto* bl = new QVBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    FStatus->setMinimumHeight(20);
    bl->addWidget(FStatus);
    v->addWidget(bottom);
    resize(1000, 650);
}

QAction* TMainFrm::AddAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                             std::function<void()> run) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // The wrapper drops the checked flag that triggered passes on. Without a run function the
    // action gets no handler here, as for the export positions, whose checked state is read later.
    if (run) connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    if (menu) menu->addAction(a);
    // The name is the key for Action(), so a second action under the same name would replace the
    // first in the map.
    FActions[QLatin1String(name)] = a;
    return a;
}

QAction* TMainFrm::Action(const QString& name) const {
    const auto it = FActions.find(name);
    return it == FActions.end() ? nullptr : it->second;
}

void TMainFrm::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    AddAction(file, "New1", QStringLiteral("New"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] { NewClick(); });
    AddAction(file, "Open1", QStringLiteral("Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenClick(); });
    AddAction(file, "Save1", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveClick(); });
    AddAction(file, "SaveAs1", QStringLiteral("Save As..."), {}, [this] { SaveAsClick(); });
    QMenu* style = file->addMenu(QStringLiteral("Style"));
    style->setObjectName(QStringLiteral("Style1"));
    FStyleGroup = new QActionGroup(this);
    const QStringList names = {QStringLiteral("Windows"), QStringLiteral("Amethyst Kamri"),
                               QStringLiteral("Carbon"), QStringLiteral("Charcoal Dark Slate"),
                               QStringLiteral("Luna"), QStringLiteral("Metropolis UI Blue"),
                               QStringLiteral("Sapphire Kamri"), QStringLiteral("Turquoise Gray"),
                               QStringLiteral("Windows10 SlateGray")};
    int i = 0;
    for (const QString& n : names) {
        const QString shown = n == QLatin1String("Turquoise Gray") ? QStringLiteral("Turquiose Gray") : n;
        const QByteArray obj = "Style_" + QByteArray::number(i++);
        QAction* a = AddAction(style, obj.constData(), shown, {}, [this, n] { ApplyStyle(n); });
        a->setCheckable(true);
        // The style's real name is kept as data because the caption can differ from it. ApplyStyle
        // compares the data, not the caption, when it sets the ticks.
        a->setData(n);
        FStyleGroup->addAction(a);
    }
    AddAction(file, "Print1", QStringLiteral("Print..."), {}, [this] { PrintClick(); });
    file->addSeparator();
    AddAction(file, "Exit1", QStringLiteral("Exit"), {}, [this] { close(); });

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    AddAction(edit, "aDelete", QStringLiteral("Delete from list"), {}, [this] { DeleteClick(); });
    AddAction(edit, "ClearLibrary1", QStringLiteral("Clear library"), {}, [this] { ClearLibraryClick(); });
    AddAction(edit, "aSelectAll", QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A),
              [this] { SelectAllClick(); });
    AddAction(edit, "InvertSelection1", QStringLiteral("Invert selection"), {}, [this] { InvertSelectionClick(); });

    QMenu* add = bar->addMenu(QStringLiteral("Add"));
    add->setObjectName(QStringLiteral("Add1"));
    auto check = [this, add](const char* name, const QString& caption, TBoolProp& prop) {
        QAction* a = AddAction(add, name, caption, {}, {});
        a->setCheckable(true);
        // A toggle goes straight into the setting, held by reference, so FIni has to outlive this
        // window. FormShow's setChecked calls pass through here as well and write back the value
        // just read.
        connect(a, &QAction::toggled, this, [&prop](bool on) { prop = on; });
        return a;
    };
    check("DoNotAddDupes1", QStringLiteral("Do not add files already in library"), FIni.DoNotAddDupes);
    check("AddAudio1", QStringLiteral("Add audio files"), FIni.IncludeAudio);
    check("AddVideo1", QStringLiteral("Add video files"), FIni.IncludeVideo);

    QMenu* tools = bar->addMenu(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    AddAction(tools, "Saveasplaylist2", QStringLiteral("Save as playlist or library..."), {},
              [this] { SaveAsPlaylistClick(); });
    QMenu* exportMenu = tools->addMenu(QStringLiteral("Export to player"));
    exportMenu->setObjectName(QStringLiteral("ExportToPlayer1"));
    // The submenu's own action is registered by name, so FormShow can disable the whole submenu
    // when there is no player.
    FActions[QStringLiteral("ExportToPlayer1")] = exportMenu->menuAction();
    // A QActionGroup is exclusive by default, so one position at most is ticked. Their order
    // matters: the index plus 1 is the value kept in SPPos.
    FPosGroup = new QActionGroup(this);
    const char* posNames[] = {"ToEnd1", "AfterPlaying1", "AfterCursor1"};
    const QString posCaptions[] = {QStringLiteral("To the end of playlist"), QStringLiteral("After playing track"),
                                   QStringLiteral("After cursor")};
    for (int p = 0; p < 3; ++p) {
        QAction* a = AddAction(exportMenu, posNames[p], posCaptions[p], {}, {});
        a->setCheckable(true);
        FPosGroup->addAction(a);
    }
    AddAction(tools, "ScheduleUpdate1", QStringLiteral("Schedule automatic library update..."), {},
              [this] { ScheduleUpdateClick(); });
    BuildEntryMenus(edit, add, tools);
    BuildScanMenus(tools);
    BuildCheckMenus(tools);
    BuildListMenu();
    tools->addSeparator();
    AddAction(tools, "Preferences1", QStringLiteral("Prefereces..."), {}, [this] { PreferencesClick(); });

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    AddAction(help, "Contents1", QStringLiteral("Contents..."), {}, [this] { HelpClick(); });
    AddAction(help, "About1", QStringLiteral("About..."), {}, [this] { AboutClick(); });

    QToolBar* tb = addToolBar(QStringLiteral("Toolbar"));
    tb->setObjectName(QStringLiteral("ToolBar1"));
    // The toolbar reuses actions by name, and some of these are not added in this function itself.
    // It therefore comes after the Build...Menus calls, as Action() gives null for a name not yet
    // registered.
    for (const char* n :
         {"New1", "Open1", "Save1", "AddFolder1", "AddFile1", "aExport", "Prelisten1", "Contents1"})
        tb->addAction(Action(QLatin1String(n)));
}

// ------------------------------------------------------------------ start-up

void TMainFrm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // A window gets a show event each time it reappears; the start-up work below must run for the
    // first one alone, or it would load the library again.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMainFrm::FormShow() {
    FShown = true;
    DoInitSecondaryForm(this);
    // DatabaseError is an optional hook; unset, it counts as no error.
    if (const QString error = DatabaseError ? DatabaseError() : QString(); !error.isEmpty())
        FDialogs->Message(QStringLiteral("Database error: ") + error, QStringLiteral("Database"),
                          TBaseAsk::Error);
    Action(QStringLiteral("AddAudio1"))->setChecked(FIni.IncludeAudio());
    Action(QStringLiteral("AddVideo1"))->setChecked(FIni.IncludeVideo());
    Action(QStringLiteral("DoNotAddDupes1"))->setChecked(FIni.DoNotAddDupes());
    const int pos = FIni.SPPos();
    // SPPos counts from 1. With 0, or any value out of range, no position is ticked.
    if (pos >= 1 && pos <= 3) FPosGroup->actions()[pos - 1]->setChecked(true);
    const std::vector<int> order = FIni.Col_List->GetOrderArray();
    const std::vector<int> widths = FIni.Col_List->GetWidthArray();
    // A stored order is used only when it has an entry for each column, so one saved with a
    // different number of columns is passed over. Widths are taken as far as they go, and zero or
    // less keeps the built-in width.
    if (int(order.size()) == kBaseColumnCount) FList->SetColumnOrder(order);
    for (int c = 0; c < std::min(int(widths.size()), kBaseColumnCount); ++c)
        if (widths[size_t(c)] > 0) FList->SetColumnWidth(c, widths[size_t(c)]);
    // A font never stored (the defaults) leaves the desktop's.
    if (const QFont stored = ToQFont(*FIni.ListFont); stored != ToQFont(TKxFont())) {
        FList->setFont(stored);
        FList->UpdateLineHeight();
    }
    // clWindow means that no colour was chosen. Leaving the palette alone in that case matters,
    // because StoreSettings tells a chosen colour by the palette having been set.
    if (FIni.ListColor() != clWindow) {
        QPalette p = FList->viewport()->palette();
        p.setColor(QPalette::Base, QColorFromTColor(uint32_t(FIni.ListColor())));
        FList->viewport()->setPalette(p);
    }
    QString name;
    if (FIni.OpenLastBase()) name = FIni.LastBaseName();
    // Strings and captions come before the library is loaded, since the counters written during
    // loading take their words from the translated labels.
    LoadBaseStrings(BaseLangFileName());
    TranslateMainWindow();
    // Window state.
    if (FIni.State() == 0) {
        setGeometry(FIni.X(), FIni.Y(), std::max(200, int(FIni.W())), std::max(150, int(FIni.H())));
        EnsureFormOnScreen(this);
    } else if (FIni.State() == 1) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        CenterForm(this);
    }
    // The command line's library replaces the last one; from the player it
    // counts only when the last library is not opened.
    if (FCmd.HasLibrary && (!FCmd.FromPlayer || !FIni.OpenLastBase())) name = FCmd.Library;
    LoadLibraryFile(name);
    ApplyRowHeight();
    FList->setFocus();
    // With no player id there is nobody to send to, so both player commands are turned off. The
    // module right is also checked only in this case, and a refusal is passed to OnRestricted,
    // which decides what happens next.
    if (FCmd.PlWnd == 0) {
        Action(QStringLiteral("ScheduleUpdate1"))->setEnabled(false);
        Action(QStringLiteral("ExportToPlayer1"))->setEnabled(false);
        if (!IsModuleAllowed(QStringLiteral("pd3"), RightsFile)) {
            AddLogEntry(QStringLiteral("The music library is not allowed for this user"), lkSystem);
            if (OnRestricted) OnRestricted();
        }
    }
}

void TMainFrm::SetStatusText(int panel, const QString& text) {
    if (panel < FStatus->Panels().Count()) FStatus->Panels()[panel].SetText(text);
}

void TMainFrm::PostCenterActiveWindow() {
    // The timer fires once the event loop runs again, which can be a dialog's own loop after the
    // dialog has become active. With this as context, the call is dropped if the window has gone.
    QTimer::singleShot(0, this, [this] {
        if (QWidget* active = QApplication::activeWindow(); active && active != this) CenterWindowOver(active, this);
    });
}

void TMainFrm::DoInitSecondaryForm(QWidget* form) {
    (void)form; // the desktop's font is the toolkit's default already
}

// ------------------------------------------------------------------ library

void TMainFrm::SetBFName(const QString& name) {
    FLib.BFName = name;
    // The name is also remembered as the last library, so an empty name from NewClick clears that
    // memory too.
    FIni.LastBaseName = name;
    ShowLibraryName();
}

void TMainFrm::RefreshRows() {
    // The items belong to the list and are deleted here, but PData points into FLib, which keeps
    // the entries. Call this after each change of FLib's rows; otherwise the items go on pointing
    // at the old ones. The items are new, so nothing stored in the old ones is carried over.
    auto& raw = FList->_items.Raw();
    for (PVItem p : raw)
        delete p;
    raw.clear();
    raw.reserve(size_t(FLib.RowCount()));
    for (int r = 0; r < FLib.RowCount(); ++r) {
        auto* item = new TVirtualItem;
        item->PData = FLib.Row(r);
        raw.push_back(item);
    }
    FList->UpdateCount();
    FList->viewport()->update();
}

void TMainFrm::LoadLibraryFile(const QString& fileName) {
    const QString error = FLib.Load(fileName);
    SetBFName(fileName);
    if (!error.isEmpty()) {
        FLib.Clear();
        FDialogs->Message(QStringLiteral("\"LoadBase\" error: ") + error, kError, TBaseAsk::Error);
    }
    // The rows are rebuilt first, because the counters and the totals after them read the new
    // state.
    RefreshRows();
    UpdateCounters(FLib.Count());
    ResetFilter();
    CalcTotalTime(0);
}

bool TMainFrm::SaveLibraryFile(const QString& fileName, bool shownOnly) {
    try {
        FLib.Save(fileName, shownOnly);
        return true;
    } catch (const std::exception& e) {
        // Saving fails by exception, which ends here as a message; callers see just false and have
        // to leave LibraryModified set.
        FDialogs->Message(QStringLiteral("Error saving: ") + QString::fromUtf8(e.what()), kError, TBaseAsk::Error);
        return false;
    }
}

void TMainFrm::ClearView() {
    FLib.Clear();
    RefreshRows();
    UpdateCounters(0);
    CalcTotalTime(0);
}

bool TMainFrm::AskSaveBase() {
    if (!FLib.LibraryModified) return true;
    switch (FDialogs->Message(BaseString(TBaseString::AskSaveBase), kCaption, TBaseAsk::YesNoCancel)) {
    case TBaseAnswer::Cancel: return false;
    // True means "go on". After Yes the answer is that of the save itself, so a failed or
    // cancelled save also stops the caller from replacing or closing the library.
    case TBaseAnswer::Yes: return SaveClick();
    default: return true;
    }
}

std::vector<int> TMainFrm::SelectedRows() const {
    return FList->SelectedIndexes();
}

QStringList TMainFrm::GetSelectedFilenames() const {
    QStringList out;
    for (int r : SelectedRows())
        if (const TBaseEntry* e = FLib.Row(r)) out << e->E.filename;
    return out;
}

std::vector<const TPlaylistEntry*> TMainFrm::RowEntries(bool selectionFirst) const {
    std::vector<const TPlaylistEntry*> out;
    std::vector<int> rows = selectionFirst ? SelectedRows() : std::vector<int>{};
    // Without a selection, or when it is not asked for, the shown rows are taken in their order.
    // The pointers lead into FLib and hold only until its entries change.
    if (rows.empty())
        for (int r = 0; r < FLib.RowCount(); ++r)
            rows.push_back(r);
    for (int r : rows)
        out.push_back(&FLib.Row(r)->E);
    return out;
}

namespace {
QString TotalText(const TBaseTotal& t) {
    return MsToHourMinSec(t.Ms) + (t.Open ? QStringLiteral("+") : QString());
}
} // namespace

void TMainFrm::CalcTotalTime(int A) {
    // 0 refreshes the library's duration and the selection's total; other values refresh the
    // selection alone, which is enough after a click or key press.
    if (A == 0) FDuration->setText(QStringLiteral("%1: %2").arg(FCapDuration->text(), TotalText(FLib.LibraryTotal())));
    FSelected->setText(QStringLiteral("%1: %2").arg(FCapSelected->text(), TotalText(FLib.RowsTotal(SelectedRows()))));
    // The selection changed: the list menu's shortcuts follow it.
    UpdateListMenu();
}

void TMainFrm::UpdateCounters(int count) {
    FTracks->setText(QStringLiteral("%1: %2").arg(FCapTracks->text()).arg(count));
    FFound->setText(QStringLiteral("%1: %2").arg(FCapFound->text()).arg(FLib.RowCount()));
}

QString TMainFrm::TracksText() const { return FTracks->text(); }
QString TMainFrm::FoundText() const { return FFound->text(); }
QString TMainFrm::DurationText() const { return FDuration->text(); }
QString TMainFrm::SelectedText() const { return FSelected->text(); }

// ------------------------------------------------------------------ filter

void TMainFrm::ApplyFilter() {
    FSearchStopFlag = false;
    FInSearchProc = true;
    // FInSearchProc covers the whole pass. FInSearch is set only for a visible window and makes
    // SearchKeyReleased ignore keys that arrive while the pass lets events through.
    QWidget* focused = nullptr;
    const bool visible = isVisible();
    if (visible) {
        focused = QApplication::focusWidget();
        FInSearch = true;
        FGauge->setValue(0);
        FGauge->show();
    }
    TBaseSearchTexts texts;
    for (int f = 0; f < kBaseSearchFields; ++f)
        texts[size_t(f)] = FBoxes[size_t(f)]->text();
    QElapsedTimer pump;
    pump.start();
    FLib.ApplyFilter(texts, [&](int i, int count) {
        if (pump.elapsed() >= kPumpMs) {
            // Multiplied in 64 bits so that a large library cannot overflow. With 201 entries, i =
            // 50 gives 50 * 100 / 200 = 25 percent; a single entry is left out, as the divisor
            // would be 0.
            if (count > 1) FGauge->setValue(int(int64_t(i) * 100 / (count - 1)));
            QCoreApplication::processEvents();
            pump.restart();
        }
        // Returning false ends the pass. The flag can change during processEvents above, so it is
        // read after the events have run.
        return !FSearchStopFlag;
    });
    RefreshRows();
    FGauge->setValue(100);
    FFound->setText(QStringLiteral("%1: %2").arg(FCapFound->text()).arg(FLib.RowCount()));
    CalcTotalTime(0);
    FGauge->hide();
    FStatus->Gauge = FGauge;
    FInSearch = false;
    // Events handled during the pass may have moved the focus, so it goes back to the box the user
    // was typing in.
    if (focused) focused->setFocus();
    FInSearchProc = false;
}

bool TMainFrm::WaitSearchIdle() {
    // Limited to 1000 rounds so that a pass which does not end cannot hang the caller; the return
    // value tells whether it did end.
    for (int i = 0; i < 1000 && FInSearchProc; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return !FInSearchProc;
}

void TMainFrm::ResetFilter() {
    // Without a filter the counter reads 0, not the number of rows. After loading 500 tracks the
    // window shows 500 under tracks and 0 under found.
    FFound->setText(QStringLiteral("%1: %2").arg(FCapFound->text()).arg(0));
    FLib.ResetFilter();
    RefreshRows();
    // Clearing the boxes from code starts no new pass, because the quick search listens to key
    // releases and not to text changes.
    for (QLineEdit* b : FBoxes)
        b->clear();
}

void TMainFrm::SearchKeyReleased(QKeyEvent* e) {
    if (!FIni.QuickSearch() || FInSearch) return;
    const int k = e->key();
    // These keys do not alter the text in a box, so filtering again would give the same rows and
    // cost a full pass.
    if ((k >= Qt::Key_F1 && k <= Qt::Key_F12) || k == Qt::Key_CapsLock || k == Qt::Key_NumLock ||
        k == Qt::Key_ScrollLock || k == Qt::Key_Escape || k == Qt::Key_Control || k == Qt::Key_Alt ||
        k == Qt::Key_Shift || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Left ||
        k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Home || k == Qt::Key_End ||
        k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Meta)
        return;
    FSearchStopFlag = true;
    WaitSearchIdle();
    ApplyFilter();
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyRelease)
        for (QLineEdit* b : FBoxes)
            if (watched == b) {
                auto* k = static_cast<QKeyEvent*>(e);
                // A key held down sends repeated releases; only the real one at the end starts a
                // search.
                if (!k->isAutoRepeat()) SearchKeyReleased(k);
                break;
            }
    if (watched == FList->viewport()) {
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::MiddleButton) {
            MiddleClick(FList->ItemAt(static_cast<QMouseEvent*>(e)->position().toPoint()));
            // The middle button ends here, so the list does not apply its own click handling on
            // top of MiddleClick.
            return true;
        }
        // The filter sees the release before the list does, so the total waits until the list has
        // updated its selection.
        if (e->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { CalcTotalTime(1); });
    }
    return QMainWindow::eventFilter(watched, e);
}

void TMainFrm::ColumnClick(int column) {
    FLib.SortByColumn(column);
    // Sorting also drops the filter: this call rebuilds the rows in the new order and empties the
    // search boxes.
    ResetFilter();
    FList->viewport()->update();
}

// ------------------------------------------------------------------ looks

void TMainFrm::ShowLibraryName() {
    // The text is cut to fit the label, so it has to be made again at each resize. The floor of 40
    // equals the label's minimum width.
    FLibName->setText(ShortenPathToWidth(FLib.BFName, QFontMetrics(FLibName->font()),
                                         std::max(40, FLibName->width())));
}

void TMainFrm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    ShowLibraryName();
}

void TMainFrm::ApplyStyle(const QString& name) {
    const QString n = name.isEmpty() ? QStringLiteral("Windows") : name;
    QString error;
    if (!ApplyVisualStyle(n, &error))
        FDialogs->Message(QStringLiteral("Unable to load style: ") + error, kError, TBaseAsk::Error);
    FIni.Style = n;
    // The list draws its own grid lines only in the "Windows" style, which an empty name stands
    // for as well.
    FList->CustomGridLines = n == QLatin1String("Windows");
    FList->viewport()->update();
    // The ticks are set from the name, since a style can be applied from the settings and not just
    // by a click in the menu.
    if (FStyleGroup)
        for (QAction* a : FStyleGroup->actions())
            a->setChecked(a->data().toString() == n);
}

void TMainFrm::ApplyRowHeight() {
    const int spacing = std::clamp(int(FIni.ItemSpacing()), 0, 50);
    FList->UpdateLineHeight();
    // With a spacing of 0 the height found by UpdateLineHeight stays. Otherwise it is replaced: a
    // font height of 16 and a spacing of 4 give rows of 20.
    if (spacing > 0) FList->I_H = QFontMetrics(FList->font()).height() + spacing;
    FList->SetClientHeight(FList->viewport()->height());
    FList->viewport()->update();
}

void TMainFrm::TranslateMainWindow() {
    TranslateBaseForm(this, QStringLiteral("Main.Captions"));
    TranslateBaseForm(this, QStringLiteral("Main.Menus"));
    TranslateBaseForm(this, QStringLiteral("Main.Actions"));
    // The full column records are read, given new captions and set again, so their widths and ids
    // travel along.
    std::vector<TColumnRec> cols = FList->Columns();
    const QString file = BaseLangFileName();
    // Without a language file the captions from BuildWindow stay. With one, a missing entry falls
    // back to "-".
    if (QFileInfo::exists(file)) {
        const TKxIniFile ini(file);
        for (int c = 0; c < kBaseFirstCustomColumn && c < int(cols.size()); ++c)
            cols[size_t(c)].Caption = DequoteLangValue(
                ini.ReadString(QStringLiteral("Main.ListColumns"), QStringLiteral("c%1").arg(c), QStringLiteral("-")));
    }
    const QStringList custom = SettingsModuleReady() ? CustomFieldNames() : QStringList();
    // The five user columns are named from the settings and not from the language file. A field
    // without an entry in the list shows its number, as in "(user field 2)".
    for (int i = 0; i < 5 && kBaseFirstCustomColumn + i < int(cols.size()); ++i)
        cols[size_t(kBaseFirstCustomColumn + i)].Caption =
            i < custom.size() ? custom[i] : QStringLiteral("(user field %1)").arg(i + 1);
    FList->SetColumns(cols);
    UpdateCounters(FLib.Count());
}

// ------------------------------------------------------------------ commands

void TMainFrm::NewClick() {
    if (!AskSaveBase()) return;
    // The name is emptied along with the entries, so the next Save asks for a file and does not
    // write over the old library.
    SetBFName(QString());
    FLib.LibraryModified = false;
    ClearView();
    ResetFilter();
}

void TMainFrm::OpenClick() {
    // Unsaved changes are asked about before another library replaces them.
    if (!AskSaveBase()) return;
    // "*.dfs" database files are not offered: they read as an empty library,
    // and "Save" would then write XML over the file under that name.
    const QString file = FDialogs->OpenFile(MusicLibraryFolderPath(), QFileInfo(FLib.BFName).fileName(),
                                            QStringLiteral("Database XML file (*.xml)|*.xml"));
    if (file.isEmpty()) return;
    LoadLibraryFile(file);
}

bool TMainFrm::SaveClick() {
    if (FLib.BFName.isEmpty()) {
        SaveAsClick();
        // SaveAsClick returns nothing, so its success is read from the flag, which it clears only
        // after a library was saved. Cancelling or choosing CSV leaves it set, and the save counts
        // as not done.
        return !FLib.LibraryModified;
    }
    // A failed save keeps the changes marked, so closing still asks.
    if (SaveLibraryFile(FLib.BFName, false)) {
        FLib.LibraryModified = false;
        return true;
    }
    return false;
}

void TMainFrm::SaveAsClick() {
    const QString file = FDialogs->SaveFile(MusicLibraryFolderPath(),
                                            QStringLiteral("Database XML file (*.xml)|*.xml|CSV file|*.csv"),
                                            QStringLiteral("xml"));
    if (file.isEmpty()) return;
    // CSV is an export: the library keeps its name and its unsaved mark.
    if (file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        ExportCsv(file);
        return;
    }
    SetBFName(file);
    if (SaveLibraryFile(file, false)) FLib.LibraryModified = false;
}

void TMainFrm::ExportCsv(const QString& fileName) {
    std::vector<const TPlaylistEntry*> all;
    // Goes through List2(), not the rows in the list, so neither the filter nor the selection
    // narrows the export.
    for (const auto& e : FLib.List2())
        all.push_back(&e->E);
    try {
        WriteFileAtomic(fileName, FormatBaseCsv(all));
    } catch (const std::exception& e) {
        FDialogs->Message(QString::fromUtf8(e.what()), kError, TBaseAsk::Error);
    }
}

void TMainFrm::WriteM3U(const QString& fileName) {
    QStringList skipped;
    // Takes the selected rows, or all shown rows when none is selected. Entries the format cannot
    // hold are left out and logged one by one. Errors are not caught here, so the caller has to be
    // ready for an exception.
    const QByteArray bytes = FormatBaseM3U(RowEntries(true), &skipped);
    for (const QString& s : skipped)
        AddLogEntry(QStringLiteral("Not written to the playlist (its path holds a line break): ") + s, lkError);
    WriteFileAtomic(fileName, bytes);
}

void TMainFrm::SaveAsPlaylistClick() {
    const QString file = FDialogs->SaveFile(
        MusicLibraryFolderPath(),
        QStringLiteral("M3U Playlist (UTF-8)|*.m3u8|M3U Playlist|*.m3u|Database XML file|*.xml"), QStringLiteral("m3u"));
    if (file.isEmpty()) return;
    // The file's suffix decides, not the filter picked in the dialog. XML saves the shown rows as
    // a library of their own, without touching the current name or unsaved mark; other suffixes
    // get the playlist format.
    if (QFileInfo(file).suffix().toLower() == QLatin1String("xml")) {
        SaveLibraryFile(file, true);
        return;
    }
    try {
        WriteM3U(file);
    } catch (const std::exception& e) {
        FDialogs->Message(QString::fromUtf8(e.what()), kError, TBaseAsk::Error);
    }
}

void TMainFrm::ClearLibraryClick() {
    if (FDialogs->Message(QStringLiteral("This will erase all data in the Database. Continue?"), kCaption,
                          TBaseAsk::YesNo) != TBaseAnswer::Yes)
        return;
    ClearView();
    // Set after the view is emptied, so the empty library counts as an unsaved change. The file on
    // disk keeps its contents until the user saves.
    FLib.LibraryModified = true;
    ResetFilter();
}

void TMainFrm::SelectAllClick() {
    for (int r = 0; r < FList->Count(); ++r)
        FList->SetSelected(r, true);
    FList->viewport()->update();
    CalcTotalTime(1);
}

void TMainFrm::InvertSelectionClick() {
    for (int r = 0; r < FList->Count(); ++r)
        FList->SetSelected(r, !FList->Selected(r));
    FList->viewport()->update();
    CalcTotalTime(1);
}

void TMainFrm::DeleteClick() {
    DeleteEntries(false);
}

void TMainFrm::MiddleClick(int row) {
    if (row < 0 || row >= FList->Count()) return;
    // A middle click on a selected row takes it out of the selection; on another row it selects
    // that row alone and starts the pre-listening.
    if (FList->Selected(row)) {
        FList->SetSelected(row, false);
    } else {
        FList->SelectOnly(row);
        DoPrelistenTrack();
    }
    FList->viewport()->update();
    CalcTotalTime(1);
}

void TMainFrm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        // The help itself, at its contents.
        ShowHelpFile(HelpFilePath(ResolveLangDir()));
        return;
    }
    // Delete removes entries only outside the editable boxes.
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier &&
        !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        DeleteClick();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

QString TMainFrm::PrintPageFile() const {
    return DataFolder() + QStringLiteral("Temp/Library.htm");
}

void TMainFrm::PrintClick() {
    const QString templateFile = DataFolder() + QStringLiteral("Templates/PrintMusicLibrary.htm");
    if (!QFileInfo::exists(templateFile)) {
        FDialogs->Message(QStringLiteral("Template file not found!"), kError, TBaseAsk::Error);
        return;
    }
    // Reading the template, writing the page and showing it share one handler. A viewer that
    // returns false is turned into an exception below, so it ends in the same message.
    try {
        const TPrintTemplate parts = SplitLibraryTemplate(ReadPrintTemplate(templateFile));
        // Prints all shown rows, whatever is selected; a filter is the way to print a part of the
        // library.
        WritePrintPage(PrintPageFile(), FillLibraryPage(parts, RowEntries(false)));
        QString error;
        const QString url = PrintPageUrl(PrintPageFile());
        // ShowPrintPage, when set, takes the place of the built-in print window.
        const bool shown = ShowPrintPage ? ShowPrintPage(url, &error)
                                         : ShowPrintWindow(url, QString(), this, {}, &error);
        if (!shown) throw std::runtime_error(error.toStdString());
    } catch (const std::exception& e) {
        FDialogs->Message(QStringLiteral("Failed to create HTML file for playlist. Error: ") +
                              QString::fromUtf8(e.what()),
                          kError, TBaseAsk::Error);
    }
}

void TMainFrm::PreferencesClick() {
    // The dialog works on the settings and the list directly. What remains afterwards is a repaint
    // and the row height, which depends on the spacing setting.
    TOptFrm dlg(FIni, FList, this);
    dlg.exec();
    FList->viewport()->update();
    ApplyRowHeight();
}

void TMainFrm::AboutClick() {
    TFrmAbout dlg(this);
    dlg.exec();
}

void TMainFrm::HelpClick() {
    // The part after "::" names a topic inside the help file; F1 leaves it out and opens the
    // contents.
    ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/creating_a_music_library.htm"));
}

// ------------------------------------------------------------------ close

void TMainFrm::StoreSettings() {
    const bool maximised = isMaximized();
    FIni.State = maximised ? 1 : 0;
    // A maximised window's geometry is the screen's, so the last normal place is kept for the next
    // start.
    if (!maximised) {
        const QRect g = geometry();
        FIni.X = g.x();
        FIni.Y = g.y();
        FIni.W = g.width();
        FIni.H = g.height();
    }
    // In hidden mode the method ends before the save below, so the columns, font and colour are
    // not collected and the stored settings stay as they were.
    if (FCmd.Hidden) return;
    int pos = 0;
    for (int p = 0; p < 3; ++p)
        if (FPosGroup->actions()[p]->isChecked()) pos = p + 1;
    FIni.SPPos = pos;
    FIni.Col_List->Clear();
    const std::vector<TColumnRec> cols = FList->Columns();
    const std::vector<int> order = FList->ColumnOrder();
    // Columns are stored in the order shown, each with its own index and width. An order of 2, 0,
    // 1 makes the first record column 2 with the width of column 2.
    for (size_t i = 0; i < order.size(); ++i) {
        TMyColumn& c = FIni.Col_List->Add();
        c.Idx = order[i];
        c.Width = cols[size_t(order[i])].Width;
    }
    FromQFont(FList->font(), *FIni.ListFont);
    // True only when a palette was set on the viewport. Without this test the desktop's background
    // would be stored as if the user had chosen it, and would no longer follow the theme.
    if (FList->viewport()->testAttribute(Qt::WA_SetPalette)) {
        const QColor c = FList->viewport()->palette().color(QPalette::Base);
        // Red goes into the lowest byte: 255, 128, 0 becomes 0x0080FF.
        FIni.ListColor = TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
    }
    try {
        FIni.Save();
    } catch (const std::exception& e) {
        FDialogs->Message(QString::fromUtf8(e.what()), kError, TBaseAsk::Error);
    }
}

void TMainFrm::closeEvent(QCloseEvent* e) {
    // Once confirmed, a further close event neither stores the settings nor asks again. The
    // settings are stored before the question, so they are kept even if the user then cancels.
    if (!FCloseConfirmed) {
        StoreSettings();
        if (!AskSaveBase()) {
            e->ignore();
            return;
        }
    }
    FCloseConfirmed = true;
    // A BPM scan outlives its dialog, not the program.
    for (auto& job : FScanJobs)
        if (job) job->Stop();
    base::ClosePrelisten();
    // The entries go first and RefreshRows follows at once, so no list item is left pointing at a
    // deleted entry when the window handles its last events.
    FLib.Clear();
    RefreshRows();
    e->accept();
}

} // namespace kx
