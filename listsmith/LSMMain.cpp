/*
 * Runs the playlist generator's window: a preset file fills the controls, the controls are read
 * back into generator settings, and the run's verdict goes to the result labels and the exit code.
 * FormCreate comes first, because it sets the paths and the language that FormShow relies on;
 * FormShow then loads a preset and the options and, in an unattended run, generates once and
 * closes. The controls are the working state: saving a preset and generating both read them afresh
 * through PresetFromForm. Closing goes through FormClose, which stores the options and reports the
 * end through OnClosed. File dialogs, error boxes and messages to the player go through Ports, and
 * sending works once ConnectWindow has supplied Ports.Send.
 */
#include "listsmith/LSMMain.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "listsmith/frmLsmLog.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_instance.h"
#include "platform/ipc/kx_ipc.h"
#include "toolkit/kx_ini.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {

// How long "Отправить в плеер" waits for the player to load the list.
constexpr int kSendTimeoutMs = 10000;

const QString kPlaylistFilter = QStringLiteral("M3U Playlist (*.m3u *.m3u8)");
// Only what a source is read as: libraries (".xml") and playlists. The
// older "*.dfs" database files have no reader here (a .dfs source would be
// taken as a playlist and give no tracks), so they are not offered.
const QString kSourceFilter =
    QStringLiteral("Database XML file (*.xml), Playlist (*.m3u;*.m3u8) (*.xml *.m3u *.m3u8)");
const QString kSaveFilter = QStringLiteral("M3U Playlist (UTF-8) (*.m3u8);;M3U Playlist (*.m3u)");

// The object name is more than a label: PathButtonClick finds its edit by it, and the language
// file names the controls by it. Renaming a control here therefore breaks such lookups without a
// compile error.
template <typename T> T* Named(QWidget* parent, const char* name, T* w) {
    w->setParent(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The range also limits what a preset can load, since QSpinBox holds setValue to it: a count of
// 20000 put into a box of 0 to 10000 becomes 10000.
QSpinBox* UpDown(QWidget* parent, const char* name, int min, int max) {
    auto* s = Named(parent, name, new QSpinBox);
    s->setRange(min, max);
    return s;
}

// The closing stretch pushes the widgets to the left, and whatever a caller appends later, as with
// the result labels of the top row, lands to its right. Callers that want the path edit to grow
// set a stretch on index 1, so the edit has to be the second widget in the list.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch();
    return row;
}

void Enable(std::initializer_list<QWidget*> widgets, bool on) {
    for (QWidget* w : widgets)
        w->setEnabled(on);
}

} // namespace

TListsmithWnd::TListsmithWnd(TListsmithCommandLine commandLine, TForm3* log, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FCommand(std::move(commandLine)), FLog(log), FGenerator([this](const QString& line) {
          // FLog is read again for each line and not captured, so a log window set later through
          // SetLogWindow gets the generator's lines, and null simply drops them.
          if (FLog) FLog->Log(line);
      }) {
    setObjectName(QStringLiteral("ListsmithWnd"));
    setWindowTitle(QStringLiteral("Playlist Generator"));
    BuildControls();
    // These defaults can be replaced from outside, and the handlers test a port before calling it.
    // Send is not set here; it stays empty until ConnectWindow fills it.
    Ports.ErrorBox = [this](const QString& text, const QString& caption) {
        QMessageBox::critical(this, caption, text);
    };
    Ports.OpenFiles = [this](const QString& filter, bool multiple) {
        if (multiple) return QFileDialog::getOpenFileNames(this, {}, {}, filter);
        const QString f = QFileDialog::getOpenFileName(this, {}, {}, filter);
        // A cancelled single-file dialog gives an empty string; turning it into an empty list lets
        // callers test isEmpty() alone, as with the multiple choice.
        return f.isEmpty() ? QStringList{} : QStringList{f};
    };
    Ports.SaveFileName = [this](const QString& filter, const QString& defaultExt) {
        QFileDialog d(this, {}, {}, filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "mix" becomes "mix.m3u8" with the
        // extension Button9Click passes.
        d.setDefaultSuffix(defaultExt);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first()
                                                                             : QString();
    };
}

TListsmithWnd::~TListsmithWnd() = default;

void TListsmithWnd::BuildControls() {
    // Top row: preset name, save, delete and the three result labels.
    ComboBox1 = Named(this, "ComboBox1", new QComboBox);
    ComboBox1->setEditable(true);
    // An editable combo box brings its own completer, which would fill in an existing preset's
    // name while the operator types a new one.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setMinimumWidth(200);
    Button1 = Named(this, "Button1", new QPushButton(QStringLiteral("Сохранить")));
    Button2 = Named(this, "Button2", new QPushButton(QStringLiteral("Удалить")));
    Label13 = Named(this, "Label13", new QLabel);
    // The caption labels are kept in locals because no handler changes them; their object names
    // still let the translation find them.
    auto* deviationCaption = Named(this, "Label11", new QLabel(QStringLiteral("Погрешность:")));
    Label12 = Named(this, "Label12", new QLabel);
    auto* resultCaption = Named(this, "Label14", new QLabel(QStringLiteral("Результат:")));
    Label15 = Named(this, "Label15", new QLabel);
    auto* top = Row({ComboBox1, Button1, Button2});
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label13, deviationCaption, Label12, resultCaption, Label15})
        top->addWidget(w);

    PageControl1 = Named(this, "PageControl1", new QTabWidget);
    // The order of the calls to this helper fixes the tab indexes, and FormCreate hides index 6,
    // the seventh page. The page's object name is also the key under which TranslateForm looks up
    // the tab title.
    const auto page = [this](const char* name, const QString& caption) {
        auto* w = new QWidget;
        w->setObjectName(QLatin1String(name));
        PageControl1->addTab(w, caption);
        auto* l = new QVBoxLayout(w);
        return std::make_pair(w, l);
    };

    // Step 1: the length and the track source.
    auto [p1, l1] = page("TabSheet1", QStringLiteral("Шаг 1"));
    cbTrack = Named(p1, "cbTrack", new QRadioButton(QStringLiteral("Количество треков")));
    // The tag is the length mode itself: LengthModeClick copies it to FLengthMode, and it is saved
    // as the preset's Type, 1 for tracks and 2 for minutes.
    cbTrack->setProperty("tag", 1);
    UpDown3 = UpDown(p1, "UpDown3", 0, 10000);
    cbTime = Named(p1, "cbTime", new QRadioButton(QStringLiteral("Количество времени")));
    cbTime->setProperty("tag", 2);
    UpDown4 = UpDown(p1, "UpDown4", 0, 1440);
    CheckBox1 = Named(p1, "CheckBox1", new QCheckBox(QStringLiteral("Начать в указанное время")));
    LabelBegTime = Named(p1, "Label1", new QLabel(QStringLiteral("Час:")));
    udBegTime = UpDown(p1, "udBegTime", 0, 23);
    RadioButton1 = Named(p1, "RadioButton1", new QRadioButton(QStringLiteral("Default base")));
    RadioButton2 = Named(p1, "RadioButton2", new QRadioButton(QStringLiteral("Playlist/library:")));
    Edit1 = Named(p1, "Edit1", new QLineEdit);
    Button13 = Named(p1, "Button13", new QPushButton(QStringLiteral("...")));
    // Two choices on one page: the length mode and the source.
    for (auto [a, b] : {std::pair{cbTrack, cbTime}, std::pair{RadioButton1, RadioButton2}}) {
        // Radio buttons with the same parent exclude one another by default, so without separate
        // groups choosing a source would clear the length mode.
        auto* group = new QButtonGroup(p1);
        group->addButton(a);
        group->addButton(b);
    }
    l1->addLayout(Row({cbTrack, UpDown3}));
    l1->addLayout(Row({cbTime, UpDown4}));
    l1->addLayout(Row({CheckBox1, LabelBegTime, udBegTime}));
    l1->addWidget(RadioButton1);
    auto* src = Row({RadioButton2, Edit1, Button13});
    src->setStretch(1, 1);
    l1->addLayout(src);
    l1->addStretch();

    // Step 2: selection.
    auto [p2, l2] = page("TabSheet2", QStringLiteral("Шаг 2"));
    cbRand = Named(p2, "cbRand", new QCheckBox(QStringLiteral("Случайным образом")));
    cbFromList = Named(p2, "cbFromList", new QCheckBox(QStringLiteral("Отобрать по комментариям")));
    LabelComment = Named(p2, "Label2", new QLabel(QStringLiteral("Комментарии:")));
    edComment = Named(p2, "edComment", new QLineEdit);
    CheckBox2 = Named(p2, "CheckBox2", new QCheckBox(QStringLiteral("Не повторять треки")));
    CheckBox3 = Named(p2, "CheckBox3", new QCheckBox(QStringLiteral("Не повторять исполнителя")));
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbRand, cbFromList, LabelComment, edComment, CheckBox2, CheckBox3})
        l2->addWidget(w);
    l2->addStretch();

    // Step 3: rotation.
    auto [p3, l3] = page("TabSheet3", QStringLiteral("Шаг 3"));
    cbRotation = Named(p3, "cbRotation", new QCheckBox(QStringLiteral(" Ротация")));
    cbRand_r = Named(p3, "cbRand_r", new QRadioButton(QStringLiteral("Случайный выбор")));
    cbList_r = Named(p3, "cbList_r", new QRadioButton(QStringLiteral("Подряд по списку")));
    auto* everyR = Named(p3, "Label3", new QLabel(QStringLiteral("Через каждые (треков):")));
    UpDown1 = UpDown(p3, "UpDown1", 1, 100);
    LabelRotation = Named(p3, "Label4", new QLabel(QStringLiteral("Плейлист:")));
    Edit3 = Named(p3, "Edit3", new QLineEdit);
    Button3 = Named(p3, "Button3", new QPushButton(QStringLiteral("...")));
    // PathButtonClick turns the tag into the name of the edit to fill: 3 leads to "Edit3". The
    // buttons of the next two steps use 5 and 6 in the same way, so tag and edit name must change
    // together.
    Button3->setProperty("tag", 3);
    l3->addWidget(cbRotation);
    l3->addLayout(Row({cbRand_r, cbList_r}));
    l3->addLayout(Row({everyR, UpDown1}));
    auto* rot = Row({LabelRotation, Edit3, Button3});
    rot->setStretch(1, 1);
    l3->addLayout(rot);
    l3->addStretch();

    // Step 4: jingles.
    auto [p4, l4] = page("TabSheet4", QStringLiteral("Шаг 4"));
    cbJingl = Named(p4, "cbJingl", new QCheckBox(QStringLiteral("Джинглы")));
    RadioButton3 = Named(p4, "RadioButton3", new QRadioButton(QStringLiteral("Random")));
    RadioButton4 = Named(p4, "RadioButton4", new QRadioButton(QStringLiteral("By turn")));
    auto* everyJ = Named(p4, "Label5", new QLabel(QStringLiteral("Через каждые (треков):")));
    UpDown2 = UpDown(p4, "UpDown2", 1, 100);
    LabelJingles = Named(p4, "Label6", new QLabel(QStringLiteral("Плейлист:")));
    Edit5 = Named(p4, "Edit5", new QLineEdit);
    Button4 = Named(p4, "Button4", new QPushButton(QStringLiteral("...")));
    Button4->setProperty("tag", 5);
    l4->addWidget(cbJingl);
    l4->addLayout(Row({RadioButton3, RadioButton4}));
    l4->addLayout(Row({everyJ, UpDown2}));
    auto* jin = Row({LabelJingles, Edit5, Button4});
    jin->setStretch(1, 1);
    l4->addLayout(jin);
    l4->addStretch();

    // Step 5: the hourly time signal.
    auto [p5, l5] = page("TabSheet5", QStringLiteral("Шаг 5"));
    cbClock = Named(p5, "cbClock", new QCheckBox(QStringLiteral("Часовая отбивка")));
    LabelClock = Named(p5, "Label7", new QLabel(QStringLiteral("Плейлист:")));
    Edit6 = Named(p5, "Edit6", new QLineEdit);
    Button5 = Named(p5, "Button5", new QPushButton(QStringLiteral("...")));
    Button5->setProperty("tag", 6);
    l5->addWidget(cbClock);
    auto* clk = Row({LabelClock, Edit6, Button5});
    clk->setStretch(1, 1);
    l5->addLayout(clk);
    l5->addStretch();

    // Step 6: advertisement blocks.
    auto [p6, l6] = page("TabSheet6", QStringLiteral("Шаг 6"));
    cbAds = Named(p6, "cbAds", new QCheckBox(QStringLiteral("Реклама")));
    Button6 = Named(p6, "Button6", new QPushButton(QStringLiteral("Добавить плейлист с рекламой...")));
    Memo1 = Named(p6, "Memo1", new QPlainTextEdit);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    l6->addWidget(cbAds);
    l6->addLayout(Row({Button6}));
    l6->addWidget(Memo1);

    // The options: set through Listsmith.ini only (the tab stays hidden).
    auto [p7, l7] = page("TabSheet7", QStringLiteral("Параметры"));
    // The arrays hold the addresses of the members so that one loop can create and store all five
    // pairs. Index i also picks the row of kOptionRanges, so that table must keep the order used
    // in OptionsToSliders: MinTime, FindTime, TryCount, FindTry, CfadeLen.
    QSlider** bars[5] = {&TrackBar1, &TrackBar2, &TrackBar3, &TrackBar4, &TrackBar5};
    QLabel** labels[5] = {&TrackLabel1, &TrackLabel2, &TrackLabel3, &TrackLabel4, &TrackLabel5};
    for (int i = 0; i < 5; ++i) {
        auto* bar = Named(p7, QStringLiteral("TrackBar%1").arg(i + 1).toLatin1().constData(),
                          new QSlider(Qt::Horizontal));
        // Setting the range can move the value, so it is done before this slider's signal is
        // connected: UpdateSliderLabels reads all five sliders and labels, and the later ones do
        // not exist yet.
        bar->setRange(kOptionRanges[i].Min, kOptionRanges[i].Max);
        auto* label = Named(p7, QStringLiteral("TrackLabel%1").arg(i + 1).toLatin1().constData(), new QLabel);
        auto* caption = new QLabel(QLatin1String(kOptionRanges[i].Key), p7);
        l7->addLayout(Row({caption, bar, label}));
        *bars[i] = bar;
        *labels[i] = label;
        connect(bar, &QSlider::valueChanged, this, [this] { UpdateSliderLabels(); });
    }
    l7->addStretch();

    // Bottom row.
    Button7 = Named(this, "Button7", new QPushButton(QStringLiteral("Очистить шаблон")));
    Button8 = Named(this, "Button8", new QPushButton(QStringLiteral("Генерировать")));
    Button9 = Named(this, "Button9", new QPushButton(QStringLiteral("Сохранить в файл")));
    Button12 = Named(this, "Button12", new QPushButton(QStringLiteral("Показать отчет")));
    Button11 = Named(this, "Button11", new QPushButton(QStringLiteral("Отправить в плеер")));
    Button10 = Named(this, "Button10", new QPushButton(QStringLiteral("Закрыть")));
    auto* bottom = new QHBoxLayout;
    for (QPushButton* b : {Button7, Button8, Button9, Button12, Button11, Button10})
        bottom->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PageControl1);
    layout->addLayout(bottom);

    // Handlers.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Select(); });
    // The handlers take no arguments, so Qt drops the checked flag of clicked(). A new button
    // needs a row here besides its creation above.
    const std::pair<QPushButton*, void (TListsmithWnd::*)()> clicks[] = {
        {Button1, &TListsmithWnd::Button1Click},   {Button2, &TListsmithWnd::Button2Click},
        {Button3, &TListsmithWnd::Button3Click},   {Button4, &TListsmithWnd::Button4Click},
        {Button5, &TListsmithWnd::Button5Click},   {Button6, &TListsmithWnd::Button6Click},
        {Button7, &TListsmithWnd::Button7Click},   {Button8, &TListsmithWnd::Button8Click},
        {Button9, &TListsmithWnd::Button9Click},   {Button10, &TListsmithWnd::Button10Click},
        {Button11, &TListsmithWnd::Button11Click}, {Button12, &TListsmithWnd::Button12Click},
        {Button13, &TListsmithWnd::Button13Click}};
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, handler);
    // Switching the mode toggles both buttons, one off and one on; reacting to the one turned on
    // runs LengthModeClick once per switch.
    for (QRadioButton* r : {cbTrack, cbTime})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) LengthModeClick();
        });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { LengthModeClick(); });
    for (QCheckBox* c : {cbRand, cbFromList})
        connect(c, &QCheckBox::toggled, this, [this] { Step2Click(); });
    connect(cbRotation, &QCheckBox::toggled, this, [this] { RotationClick(); });
    connect(cbJingl, &QCheckBox::toggled, this, [this] { JinglesClick(); });
    connect(cbClock, &QCheckBox::toggled, this, [this] { ClockClick(); });
    connect(cbAds, &QCheckBox::toggled, this, [this] { AdsClick(); });
    // "No repeated tracks" and "no repeated artists" exclude each other.
    const auto exclude = [this](QCheckBox* other) {
        // Without the guard, checking CheckBox2 would clear CheckBox3, whose own toggle would then
        // clear CheckBox2 again. With it, the nested signal returns at once and the box just
        // checked stays checked.
        if (FExcluding) return;
        FExcluding = true;
        other->setChecked(false);
        FExcluding = false;
    };
    connect(CheckBox2, &QCheckBox::toggled, this, [this, exclude] { exclude(CheckBox3); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this, exclude] { exclude(CheckBox2); });
    // The size is fixed at the layout's own hint, but at least 640 by 420, so a larger font or
    // longer built-in captions still fit. It is taken before TranslateForm changes the texts.
    setFixedSize(sizeHint().expandedTo(QSize(640, 420)));
}

// Callers append relative names straight to this path, such as "Temp/Stack.m3u8", so it has to end
// with a separator.
QString TListsmithWnd::DataFolderPath() const {
    return DataFolder();
}

QString TListsmithWnd::LanguageFile() const {
    // With FLangDir "En" this gives "Lang/En/lang_g.ini" below the program folder. FLangDir is
    // empty until FormCreate has set it.
    return ProgramFolder() + QStringLiteral("Lang/") + FLangDir + QStringLiteral("/lang_g.ini");
}

// ---------------------------------------------------------------- life cycle

void TListsmithWnd::FormCreate() {
    FUnattended = false;
    FOutputPath = DataFolderPath() + QStringLiteral("Temp/Stack.m3u8");
    FOptionsPath = DataFolderPath() + QStringLiteral("Listsmith.ini");
    // A playlist left from an earlier session is removed, because Button9Click saves whatever file
    // it finds at this path.
    QFile::remove(FOutputPath);
    // The language comes from the system settings when their module is ready; otherwise the window
    // falls back to "En". It must be set before TranslateForm, which builds the file name from it.
    FLangDir = SettingsModuleReady() ? SystemIni().GetLangDir() : QStringLiteral("En");
    // Hiding the tab leaves its sliders alive: they carry the options from the ini file to
    // ReadSettingsFromForm.
    PageControl1->setTabVisible(6, false);
    TranslateForm();
}

void TListsmithWnd::FormShow() {
    // LoadPreset uses the default source for presets without a path of their own, so it has to be
    // known before the first preset is loaded.
    FDefaultSourcePath = FCommand.DefaultSourcePath;
    FSourcePath = FDefaultSourcePath;
    bool refused = false;
    if (FCommand.Unattended) {
        FUnattended = true;
        move(-1000, 0);
        hide();
        // An unattended run starts from the data folder's default preset, an interactive one from
        // the program folder's. A name on the command line replaces the former; if the name is
        // refused, no preset is loaded and nothing is generated.
        QString preset = PresetFolder(DataFolderPath()) + QStringLiteral("Default.prs.1");
        if (!FCommand.PresetName.isEmpty() && !CheckPresetName(FCommand.PresetName, &preset)) refused = true;
        if (!refused) LoadPreset(preset);
    } else {
        LoadPreset(ProgramFolder() + QStringLiteral("Presets/Generator/Default.prs.1"));
    }
    FillPresetNames();
    FOptions = ReadListsmithOptions(FOptionsPath);
    // The last used preset is loaded over the default one, so whatever it sets wins. Unattended
    // runs skip this and keep the preset chosen above.
    if (!FUnattended && !FOptions.LastPreset.isEmpty()) {
        QString file;
        if (CheckPresetName(FOptions.LastPreset, &file)) {
            LoadPreset(file);
            ComboBox1->setEditText(FOptions.LastPreset);
        }
    }
    // This has to come before the unattended generation below, since the generator's options are
    // read from the sliders and not from FOptions.
    OptionsToSliders();
    // Counting the tracks means loading the source, so an unattended run leaves it out; Generate
    // fills the same label from its own result.
    if (!FUnattended) Label13->setText(FStrings.SourceSize(FGenerator.LoadTrackSource(FSourcePath)));
    // The handlers are called directly because toggled() is silent when a box already has the
    // wanted state, and the dependent controls must still be enabled or disabled to match.
    LengthModeClick();
    Step2Click();
    RotationClick();
    JinglesClick();
    ClockClick();
    AdsClick();
    if (FUnattended) {
        if (refused) {
            AddLog(QStringLiteral("Preset name refused: %1").arg(FCommand.PresetName));
            FExitCode = 1;
        } else {
            Button8Click();
        }
        // FormClose takes LastPreset from this box, so clearing it first makes an unattended run
        // store an empty name, and FormShow then skips the last preset.
        ComboBox1->setEditText(QString());
        close();
        // This window was hidden, so close() may not have led to closeEvent. FClosed shows whether
        // it did, and FormClose is called directly if not.
        if (!FClosed) FormClose();
    }
}

// Reached from closeEvent, from Button10Click and from FormShow. The flag is set before any other
// work, so a second or nested call returns at once and OnClosed runs a single time.
void TListsmithWnd::FormClose() {
    if (FClosed) return;
    FClosed = true;
    // The sliders are copied back first, so the file gets values that lie within the sliders'
    // ranges.
    SlidersToOptions();
    FOptions.LastPreset = ComboBox1->currentText();
    try {
        WriteListsmithOptions(FOptionsPath, FOptions);
    } catch (const std::exception& e) {
        // A failed write is reported but does not stop the closing; the log and OnClosed still
        // follow, so the program can end.
        ShowError(QString::fromUtf8(e.what()), QStringLiteral("Error"));
    }
    if (FLog) FLog->close();
    if (OnClosed) OnClosed();
}

void TListsmithWnd::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TListsmithWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape takes the same way out as the close button; other keys go on to the base class.
        Button10Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

int32_t TListsmithWnd::WndProc(uint32_t msg, int32_t wParam, int32_t lParam) {
    if (msg == WM_PLAYER_HANDLE) {
        // The player introduces itself here: wParam is the handle Button11Click later sends to,
        // and lParam must equal kListsmithCheckValue, or the window closes.
        FPlayerHandle = wParam;
        if (lParam != kListsmithCheckValue) Button10Click();
        return 0;
    }
    if (msg == ipc::WM_CLOSE_REQUEST) {
        Button10Click();
        return 0;
    }
    if (msg == WM_PING) {
        // An unattended or hidden window still answers the ping but is not brought to the front.
        if (!FUnattended && isVisible()) {
            raise();
            activateWindow();
        }
        return kListsmithPingAnswer;
    }
    return 0;
}

void TListsmithWnd::TranslateForm() {
    const QString file = LanguageFile();
    // Without a language file the built-in captions and strings stay as they are, including the
    // separate texts of RadioButton3 and RadioButton4.
    if (!QFile::exists(file)) return;
    kx::TranslateForm(this, file, QStringLiteral("Captions"), false, QStringLiteral("Caption"));
    const TKxIniFile lang(file);
    // The tabs are pages without a caption of their own: their titles.
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabText(i, lang.ReadString(QStringLiteral("Captions"),
                                                    PageControl1->widget(i)->objectName(),
                                                    PageControl1->tabText(i)));
    // The jingle choice borrows the rotation choice's captions, so the copy has to follow the
    // translation of the form.
    RadioButton3->setText(cbRand_r->text());
    RadioButton4->setText(cbList_r->text());
    FStrings.Translate(lang);
}

// ---------------------------------------------------------------- presets

bool TListsmithWnd::CheckPresetName(const QString& name, QString* fileName) {
    *fileName = PresetFileOfName(DataFolderPath(), name);
    // An empty file name is the sign of refusal, and the caller's string is left empty in that
    // case. The message is skipped when unattended, where FormShow writes its own log line and
    // sets the exit code.
    if (!fileName->isEmpty()) return true;
    if (!FUnattended)
        ShowError(QStringLiteral(
                      "\"%1\" cannot be a preset name: it must not be empty or hold \"/\", \"\\\" or \"..\".")
                      .arg(name),
                  FStrings.s1);
    return false;
}

// Fills the controls from a preset file and calls the step handlers itself, because the signals
// are silent for values that do not change. PresetFromForm is the reverse, so a field added here
// needs its counterpart there.
void TListsmithWnd::LoadPreset(const QString& fileName) {
    const TListsmithPreset p = ReadPresetFile(fileName);
    // [Step1]: values beyond a control's range are held to it.
    const bool tracks = p.Type == 1;
    (tracks ? UpDown3 : UpDown4)->setValue(p.Count);
    udBegTime->setValue(p.StartTime);
    CheckBox1->setChecked(p.IsStartTime);
    (tracks ? cbTrack : cbTime)->setChecked(true);
    // FLengthMode must follow the chosen button even if that button was already checked. The call
    // also clears the result of the previous run.
    LengthModeClick();
    (p.TrackSrc != 0 ? RadioButton2 : RadioButton1)->setChecked(true);
    Edit1->setText(p.BasePath);
    // FormShow counts the tracks of this path. Generate does not use it but reads the source from
    // the controls again.
    FSourcePath = p.TrackSrc == 1 ? Edit1->text() : FDefaultSourcePath;
    // [Step2]
    cbRand->setChecked(p.RandomSelection);
    // Filter type 2 means selection by comment; PresetFromForm writes 2 for a checked box and 1
    // for an unchecked one.
    cbFromList->setChecked(p.FilterType == 2);
    CheckBox2->setChecked(p.DontRepeat);
    // The two boxes exclude each other, so if a preset sets both, this later call clears CheckBox2
    // and the artist rule wins.
    CheckBox3->setChecked(p.NoRepeatArtists);
    edComment->setText(p.Comment);
    Step2Click();
    // [Step3] … [Step5]
    cbRotation->setChecked(p.IsRotation);
    (p.RotationType == 1 ? cbRand_r : cbList_r)->setChecked(true);
    UpDown1->setValue(p.RotationNum);
    Edit3->setText(p.RotationList);
    RotationClick();
    cbJingl->setChecked(p.IsJingles);
    (p.JingleType == 1 ? RadioButton3 : RadioButton4)->setChecked(true);
    UpDown2->setValue(p.JingleNum);
    Edit5->setText(p.JingleList);
    JinglesClick();
    cbClock->setChecked(p.IsClock);
    Edit6->setText(p.ClockList);
    ClockClick();
    // [Step6]
    cbAds->setChecked(p.IsAds);
    AdsClick();
    // One playlist per line; PresetFromForm splits the text at the same line feed.
    Memo1->setPlainText(p.AdLists.join(u'\n'));
}

TListsmithPreset TListsmithWnd::PresetFromForm() const {
    TListsmithPreset p;
    p.Type = FLengthMode;
    // Type decides what Count means. With mode 2 and 60 in UpDown4 the preset holds Type 2 and
    // Count 60, and the track number in UpDown3 is not stored.
    p.Count = (FLengthMode == 1 ? UpDown3 : UpDown4)->value();
    p.StartTime = udBegTime->value();
    p.IsStartTime = CheckBox1->isChecked();
    p.TrackSrc = RadioButton1->isChecked() ? 0 : 1;
    p.BasePath = Edit1->text();
    p.RandomSelection = cbRand->isChecked();
    p.FilterType = cbFromList->isChecked() ? 2 : 1;
    p.DontRepeat = CheckBox2->isChecked();
    p.Comment = edComment->text();
    p.NoRepeatArtists = CheckBox3->isChecked();
    p.IsRotation = cbRotation->isChecked();
    // The list button decides, so 1, the random choice, is also the result when neither button is
    // checked.
    p.RotationType = cbList_r->isChecked() ? 2 : 1;
    p.RotationNum = UpDown1->value();
    p.RotationList = Edit3->text();
    p.IsJingles = cbJingl->isChecked();
    p.JingleType = RadioButton4->isChecked() ? 2 : 1;
    p.JingleNum = UpDown2->value();
    p.JingleList = Edit5->text();
    p.IsClock = cbClock->isChecked();
    p.ClockList = Edit6->text();
    p.IsAds = cbAds->isChecked();
    const QString memo = Memo1->toPlainText();
    // Splitting an empty text would give a list with one empty string, so an empty memo is made an
    // empty list explicitly.
    p.AdLists = memo.isEmpty() ? QStringList{} : memo.split(u'\n');
    return p;
}

// Builds on PresetFromForm for the fields both structures share and reads the source, the options
// and both lengths from the controls directly.
TGeneratorSettings TListsmithWnd::ReadSettingsFromForm() const {
    const TListsmithPreset p = PresetFromForm();
    TGeneratorSettings s;
    s.SourcePath = RadioButton2->isChecked() ? Edit1->text() : FDefaultSourcePath;
    s.DontRepeat = p.DontRepeat;
    s.NoRepeatArtists = p.NoRepeatArtists;
    s.RandomSelection = p.RandomSelection;
    s.Options.MinTime = TrackBar1->value();
    s.Options.FindTime = TrackBar2->value();
    s.Options.TryCount = TrackBar3->value();
    s.Options.FindTry = TrackBar4->value();
    s.Options.CfadeLen = TrackBar5->value();
    s.LengthMode = FLengthMode;
    // Not p.Count, which holds minutes in time mode: with 20 in UpDown3, 60 in UpDown4 and mode 2,
    // p.Count is 60 while Count must be 20 and Minutes 60.
    s.Count = UpDown3->value();
    s.StartHour = udBegTime->value();
    s.Minutes = UpDown4->value();
    s.FilterType = p.FilterType;
    s.Comment = p.Comment;
    s.Rotation = p.IsRotation;
    s.RotationType = p.RotationType;
    s.RotationInterval = p.RotationNum;
    s.RotationPlaylist = p.RotationList;
    s.Jingles = p.IsJingles;
    s.JingleType = p.JingleType;
    s.JingleInterval = p.JingleNum;
    s.JinglePlaylist = p.JingleList;
    // The switches count as checked whether or not the boxes are enabled.
    s.TimeSignal = p.IsClock;
    s.TimeSignalPlaylist = p.ClockList;
    s.Ads = p.IsAds;
    s.AdPlaylists = p.AdLists;
    return s;
}

void TListsmithWnd::FillPresetNames() {
    // Clearing and refilling the list changes the edit text, so the typed name is kept and put
    // back. The activated signal comes from the user's choice alone, so refilling does not load a
    // preset.
    const QString text = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->addItems(PresetNames(DataFolderPath()));
    ComboBox1->setEditText(text);
}

// ---------------------------------------------------------------- rules

void TListsmithWnd::ResetResult() {
    Label12->setText(FStrings.s2);
    Label15->setText(FStrings.s2);
    // An empty style sheet removes the green or red that Generate left on the label.
    Label15->setStyleSheet(QString());
}

void TListsmithWnd::LengthModeClick() {
    FLengthMode = cbTime->isChecked() ? cbTime->property("tag").toInt() : cbTrack->property("tag").toInt();
    const bool time = FLengthMode == 2;
    Enable({CheckBox1, udBegTime, LabelBegTime}, time);
    // The time signal and the advertisements can be switched just when the list is measured in
    // time and starts at a given hour. Disabling the boxes leaves their check marks alone.
    Enable({cbClock, cbAds}, time && CheckBox1->isChecked());
    // A verdict for the earlier length no longer fits, so it is cleared whenever the mode or the
    // start-time box changes.
    ResetResult();
}

void TListsmithWnd::Step2Click() {
    Enable({LabelComment, edComment}, cbFromList->isChecked());
}

void TListsmithWnd::RotationClick() {
    Enable({cbRand_r, cbList_r, UpDown1, LabelRotation, Edit3, Button3}, cbRotation->isChecked());
}

void TListsmithWnd::JinglesClick() {
    Enable({UpDown2, LabelJingles, Edit5, Button4, RadioButton3, RadioButton4}, cbJingl->isChecked());
}

void TListsmithWnd::ClockClick() {
    Enable({LabelClock, Edit6, Button5}, cbClock->isChecked());
}

void TListsmithWnd::AdsClick() {
    Enable({Button6, Memo1}, cbAds->isChecked());
}

// ---------------------------------------------------------------- options

void TListsmithWnd::OptionsToSliders() {
    // The limits are applied to a copy; SlidersToOptions below then writes the held values back,
    // so FOptions and the sliders agree.
    const TListsmithOptions o = LimitOptions(FOptions);
    TrackBar1->setValue(o.MinTime);
    TrackBar2->setValue(o.FindTime);
    TrackBar3->setValue(o.TryCount);
    TrackBar4->setValue(o.FindTry);
    TrackBar5->setValue(o.CfadeLen);
    SlidersToOptions();
    // A slider whose value did not change sends no signal, and its label would stay empty without
    // this call.
    UpdateSliderLabels();
}

void TListsmithWnd::SlidersToOptions() {
    FOptions.MinTime = TrackBar1->value();
    FOptions.FindTime = TrackBar2->value();
    FOptions.TryCount = TrackBar3->value();
    FOptions.FindTry = TrackBar4->value();
    FOptions.CfadeLen = TrackBar5->value();
}

void TListsmithWnd::UpdateSliderLabels() {
    TrackLabel1->setText(QString::number(TrackBar1->value()));
    TrackLabel2->setText(QString::number(TrackBar2->value()));
    // Shown in thousands with one decimal: 2500 tries appear as "2.5K".
    TrackLabel3->setText(QString::asprintf("%.1fK", TrackBar3->value() / 1000.0));
    TrackLabel4->setText(QString::number(TrackBar4->value()));
    TrackLabel5->setText(QString::number(TrackBar5->value()));
}

// ---------------------------------------------------------------- handlers

void TListsmithWnd::ShowError(const QString& text, const QString& caption) {
    // The text goes to the log in both modes; the box is left out when unattended, where nobody
    // could dismiss it.
    AddLog(text);
    if (!FUnattended && Ports.ErrorBox) Ports.ErrorBox(text, caption);
}

void TListsmithWnd::ComboBox1Select() {
    const QString file = PresetFileOfName(DataFolderPath(), ComboBox1->currentText());
    // A name that is refused or has no file leaves the controls as they are, and no error is
    // shown.
    if (!file.isEmpty() && QFile::exists(file)) LoadPreset(file);
    ResetResult();
}

void TListsmithWnd::Button1Click() {
    const QString name = ComboBox1->currentText();
    QString file;
    if (!CheckPresetName(name, &file)) return;
    // The preset folder may not exist before the first save.
    QDir().mkpath(PresetFolder(DataFolderPath()));
    try {
        WritePresetFile(file, PresetFromForm());
    } catch (const std::exception& e) {
        // After a failed write the list is refreshed all the same, and the typed name stays in the
        // box for another try.
        ShowError(QString::fromUtf8(e.what()), FStrings.s1);
    }
    FillPresetNames();
    ComboBox1->setEditText(name);
}

void TListsmithWnd::Button2Click() {
    const QString file = PresetFileOfName(DataFolderPath(), ComboBox1->currentText());
    // The file goes without a question. The other controls keep the deleted preset's values, so
    // saving under a new name still works.
    if (!file.isEmpty() && QFile::exists(file)) QFile::remove(file);
    FillPresetNames();
    ComboBox1->setEditText(QString());
}

void TListsmithWnd::PathButtonClick(QPushButton* button) {
    const QStringList files = Ports.OpenFiles ? Ports.OpenFiles(kPlaylistFilter, false) : QStringList{};
    if (files.isEmpty()) return;
    // Tag 3 finds "Edit3". The search result is tested, so a tag without a matching edit does
    // nothing.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(button->property("tag").toInt())))
        edit->setText(files.first());
}

void TListsmithWnd::Button3Click() {
    PathButtonClick(Button3);
}

void TListsmithWnd::Button4Click() {
    PathButtonClick(Button4);
}

void TListsmithWnd::Button5Click() {
    PathButtonClick(Button5);
}

void TListsmithWnd::Button6Click() {
    const QStringList files = Ports.OpenFiles ? Ports.OpenFiles(kPlaylistFilter, true) : QStringList{};
    // The chosen files are added below the lines already there, one per line, without looking for
    // duplicates.
    for (const QString& f : files)
        Memo1->appendPlainText(f);
}

void TListsmithWnd::Button7Click() {
    // The clear template; its name differs from the start preset's only in
    // letter case, which counts on this file system: either is taken.
    const QString folder = PresetFolder(DataFolderPath());
    for (const QString& name : {QStringLiteral("default.prs.1"), QStringLiteral("Default.prs.1")})
        if (QFile::exists(folder + name)) {
            LoadPreset(folder + name);
            break;
        }
    // Set after the template has been loaded, since LoadPreset may have written the minutes box.
    // It happens even when neither template file exists.
    UpDown4->setValue(1);
    ComboBox1->setEditText(QString());
}

void TListsmithWnd::Button8Click() {
    // The previous list is deleted first, so if this run writes none, Button9Click finds no file
    // and cannot save an outdated one.
    QFile::remove(FOutputPath);
    QDir().mkpath(QFileInfo(FOutputPath).absolutePath());
    Generate(FOutputPath);
}

// Runs one generation from the present state of the controls and shows its outcome. Interactive
// and unattended runs share this path; the latter is seen from outside through FExitCode.
void TListsmithWnd::Generate(const QString& outFile) {
    if (FLog) FLog->ClearReport();
    if (FLog) FLog->Log(QStringLiteral("Started"));
    const TGeneratorSettings s = ReadSettingsFromForm();
    FSourcePath = s.SourcePath;
    const TGenerationResult r = FGenerator.Generate(s, outFile);
    Label13->setText(FStrings.SourceSize(r.SourceCount));
    // A deviation exists in time mode alone; in track mode the label keeps the neutral text set by
    // ResetResult.
    if (r.TimeMode) Label12->setText(FormatDeviation(r.Deviation));
    if (r.Ok) {
        Label15->setText(QStringLiteral("OK"));
        Label15->setStyleSheet(QStringLiteral("color: green"));
        return;
    }
    Label15->setText(QStringLiteral("error"));
    Label15->setStyleSheet(QStringLiteral("color: red"));
    // No later run sets this back to 0, so the exit code tells whether any generation of this
    // window failed.
    FExitCode = 1;
    if (FLog) FLog->Log(QStringLiteral("Not enough tracks"));
    // The box shows the translated text while the log line above is fixed English, so the two are
    // written separately and not through ShowError.
    if (!FUnattended && Ports.ErrorBox) Ports.ErrorBox(FStrings.s0, FStrings.s1);
}

void TListsmithWnd::Button9Click() {
    const QString target =
        Ports.SaveFileName ? Ports.SaveFileName(kSaveFilter, QStringLiteral("m3u8")) : QString();
    // Nothing is saved after a cancelled dialog or when no playlist has been generated, and
    // neither case shows a message.
    if (target.isEmpty() || !QFile::exists(FOutputPath)) return;
    // The output's bytes, UTF-16 with its mark, whichever filter was chosen.
    if (QFile::exists(target) && !QFile::remove(target)) {
        ShowError(QStringLiteral("Cannot replace %1").arg(target), FStrings.s1);
        return;
    }
    // QFile::copy refuses to overwrite, which is why an existing target had to be removed before
    // this point.
    if (!QFile::copy(FOutputPath, target))
        ShowError(QStringLiteral("Cannot write %1").arg(target), FStrings.s1);
}

void TListsmithWnd::Button10Click() {
    // For a visible window close() leads through closeEvent to FormClose. A hidden one may get no
    // close event, so FormClose is called directly.
    if (isVisible())
        close();
    else
        FormClose();
}

// Asks a player to load the generated list. The message carries no path, both parameters being 0,
// so the player has to find the file in the data folder by itself.
void TListsmithWnd::Button11Click() {
    if (!Ports.Send) return;
    // The player that gave its handle through WndProc is tried first; a send that succeeds ends
    // the matter here.
    if (FPlayerHandle != 0 && Ports.Send(FPlayerHandle, WM_LOAD_PLAYLIST_FILE, 0, 0, kSendTimeoutMs)) return;
    // Started by hand (or the player that started it is gone): the player
    // serving the same data folder, as its alias names it.
    const int32_t player = ipc::LookupDataFolderAlias(DataFolderPath());
    // A handle that has just failed is not tried again, which saves a second wait of up to 10
    // seconds. A lookup result of 0 means there is no player to ask.
    if (player != 0 && player != FPlayerHandle &&
        Ports.Send(player, WM_LOAD_PLAYLIST_FILE, 0, 0, kSendTimeoutMs))
        return;
    ShowError(QStringLiteral("No player runs for this data folder: the playlist was not sent."), FStrings.s1);
}

void TListsmithWnd::Button12Click() {
    // Null is possible, as the log window is passed in and can be replaced through SetLogWindow.
    if (!FLog) return;
    FLog->show();
    FLog->raise();
}

void TListsmithWnd::Button13Click() {
    const QStringList files = Ports.OpenFiles ? Ports.OpenFiles(kSourceFilter, false) : QStringList{};
    if (files.isEmpty()) return;
    Edit1->setText(files.first());
    // The path in Edit1 counts just while this button is checked, so choosing a file selects it as
    // the source too. A cancelled dialog changes neither.
    RadioButton2->setChecked(true);
}

// The two sides refer to each other without owning: the endpoint's handler holds a reference to
// the window, and Ports.Send holds a raw pointer to the endpoint. The caller must keep the
// endpoint for as long as the window may send, and must not let it deliver messages after the
// window is gone.
std::unique_ptr<ipc::TIpcEndpoint> ConnectWindow(TListsmithWnd& window, int32_t id, QString* error) {
    std::unique_ptr<ipc::TIpcEndpoint> endpoint = ipc::TIpcEndpoint::Open(
        id, [&window](const ipc::TIpcMessage& m) { return window.WndProc(m.Msg, m.WParam, m.LParam); },
        error);
    ipc::TIpcEndpoint* e = endpoint.get();
    window.Ports.Send = [e](int32_t target, uint32_t msg, int32_t w, int32_t l, int timeoutMs) {
        int32_t result = 0;
        // The answer's value is dropped, so true tells that the send succeeded and not what the
        // receiver replied. If opening failed, the pointer is null and each send returns false,
        // which Button11Click reports as no player found.
        return e && e->Send(target, msg, w, l, timeoutMs, &result);
    };
    return endpoint;
}

} // namespace kx
