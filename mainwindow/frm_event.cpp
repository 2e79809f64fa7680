/*
 * Edits one TSchedule in a window of fields and writes the fields back when the operator confirms.
 * Build makes the widgets, Bind connects them, and the first show loads the event into FLogic,
 * whose C holds the field values and whose States say what is shown or enabled. An edit runs
 * Changed: Pull copies the widgets into C, FLogic applies its rules, and Push writes C and the
 * states back. FPushing keeps Push's own writes from being taken for edits. FEditItem receives the
 * fields only in OkClick. The wizard, file choice, questions and errors go through FPorts, which
 * the caller can replace.
 */
#include "mainwindow/frm_event.h"

#include "mainwindow/frm_eventactions.h"
#include "mainwindow/frm_sweepers.h"
#include "mainwindow/frm_tthours.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "scheduler/frm_schedulewiz.h"
#include "scheduler/ov_schedulefile.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_timebox.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

namespace kx {

// The path is joined without a separator, so it relies on DataFolder() ending in one.
// SetDefaultClick writes this file.
QString DefaultEventFile() {
    return DataFolder() + QStringLiteral("Presets/DefaultEvent.sdl");
}

namespace {

// Returns the widget with its own type, so that creating, naming and assigning it to a typed
// member fit in one expression.
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption) {
    return Named(new QCheckBox(caption, parent), name);
}

QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi) {
    auto* s = Named(new QSpinBox(parent), name);
    // A new QSpinBox accepts only 0 to 99; without this call larger values would be cut to 99.
    s->setRange(lo, hi);
    return s;
}

// Red sits in the lowest byte, the reverse of the usual RRGGBB notation: 0x000080FF gives red 255,
// green 128 and blue 0, an orange.
QColor ToQColor(uint32_t c) {
    // Stored colours are 0x00BBGGRR.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The inverse of ToQColor: red 255, green 128, blue 0 gives 0x000080FF. The top byte stays 0, so a
// colour the operator picks is not mistaken for a system colour by Resolve. Alpha is dropped.
uint32_t FromQColor(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// System colours (clWindow, clWindowText) resolve to the palette's.
QColor Resolve(uint32_t c, QPalette::ColorRole role) {
    // The top bit marks a system colour. Which one it is does not matter here: the caller's role
    // decides, so the text colour has to be asked for with WindowText and the background with
    // Base.
    if (c & 0x80000000u) return QPalette().color(role);
    return ToQColor(c);
}

// Fills in each port the caller left empty with the real dialog and keeps those it set.
// EditSpecial has no default, so it can stay empty and is tested before each use. The lambdas keep
// the owner pointer for later calls, which is why the constructor can already pass this while the
// window is still being made.
TEventEditorPorts DefaultPorts(QWidget* owner, TEventEditorPorts p) {
    if (!p.AskYesNo)
        p.AskYesNo = [owner](const QString& caption, const QString& text) {
            return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No) == QMessageBox::Yes;
        };
    if (!p.ShowError)
        p.ShowError = [owner](const QString& caption, const QString& text) {
            QMessageBox::warning(owner, caption, text);
        };
    // result is written only after OK; a cancelled wizard returns false and leaves it alone.
    if (!p.RunWizard)
        p.RunWizard = [owner](QString& result) {
            TScheduleWizFrm wiz(owner);
            if (wiz.exec() != QDialog::Accepted) return false;
            result = wiz.Res();
            return true;
        };
    // special is a copy taken now, since p itself is gone by the time the lambda runs. The rows
    // travel as one joined text to the list dialog and are split again after OK; on Cancel the
    // caller's rows stay as they were.
    if (!p.EditActions)
        p.EditActions = [owner, special = p.EditSpecial](QStringList& rows, const QString& filter) {
            QString text = JoinEventActions(rows);
            TEditSpecialAction edit;
            // An empty edit goes to the list dialog when there is no EditSpecial port. Otherwise
            // the adapter fixes the third argument to false, the value EditActionClick uses for
            // editing as well.
            if (special) edit = [special](const QString& t, QString& out) { return special(t, out, false); };
            if (!ShowEventActions(owner, text, filter, edit)) return false;
            rows = SplitEventActions(text);
            return true;
        };
    if (!p.EditHours) p.EditHours = [owner](TSchedule& ev) { return ShowHoursDialog(owner, ev); };
    if (!p.EditSweepers) p.EditSweepers = [owner](TSchedule& ev) { return ShowFillersDialog(owner, ev); };
    // An empty string stands for a cancelled choice; SelectFileClick relies on that.
    if (!p.ChooseFile)
        p.ChooseFile = [owner](const QString& folder, const QString& filter) {
            const QStringList files =
                ChooseOpenFiles(owner, QStringLiteral("Select file"), folder, filter, false);
            return files.isEmpty() ? QString() : files.first();
        };
    return p;
}

} // namespace

TEventFrm::TEventFrm(QWidget* owner, std::unique_ptr<TSchedule> event, bool isNew,
                     const QStringList& groupNames, TEventEditorPorts ports)
    : QDialog(owner), IsNew(isNew), FEditItem(std::move(event)),
      FPorts(DefaultPorts(this, std::move(ports))) {
    setObjectName(QStringLiteral("EventFrm"));
    setWindowTitle(QStringLiteral("Event"));
    // A forced 24-hour clock wins over the locale. The format is worked out once here and applied
    // to both time boxes by ApplyDateFormats.
    FTimeFormat = Profile().ForceClock24h() ? QStringLiteral("HH:mm:ss")
                                            : TimeOfDayFormat(QLocale().timeFormat(QLocale::LongFormat));
    // The order matters: Build creates the widgets used below, and Bind comes after the lists are
    // filled, so that filling them does not count as an edit. The event itself is loaded only at
    // the first show.
    Build();
    // Filling an empty editable box also puts its first entry into the text; Push later writes the
    // event's own group over it.
    edGroupName->addItems(groupNames);
    FFileFilter = QStringLiteral("Media Files, Playlists|line.in;*.m3u;*.m3u8");
    // Adds one pattern per playable extension after the fixed ones: an extension "mp3" turns
    // "...;*.m3u8" into "...;*.m3u8;*.mp3".
    for (const QString& ext : PlayableExtensions())
        FFileFilter += QStringLiteral(";*.") + ext;
    // Lets FLogic ask whether an action has an editor of its own without knowing about the port.
    // The third argument is true here and false where the action is edited; any nonzero answer
    // counts as yes. Without the port no action is special.
    FLogic.IsSpecialItem = [this](const QString& text) {
        QString unused;
        return FPorts.EditSpecial && FPorts.EditSpecial(text, unused, true) != 0;
    };
    Bind();
    // Tab goes from the action to its time, although the action buttons and the name row lie
    // between them.
    setTabOrder(_file, _time);
    _file->setAccessibleName(QStringLiteral("Action"));
    _time->setAccessibleName(QStringLiteral("Time of day"));
}

TEventFrm::~TEventFrm() = default;

// Creates the widgets from top to bottom and connects only the menus and the colour actions; the
// fields are connected in Bind. Nearly every widget gets an object name equal to its member name.
// Push and Pull use the members without testing for null, so a field has to be made here even if
// it is to stay hidden.
void TEventFrm::Build() {
    auto* top = new QVBoxLayout(this);
    chEnabledEvent = Check(this, "chEnabledEvent", QStringLiteral("Enabled event"));
    top->addWidget(chEnabledEvent);

    // The action row: the box, or "(multiple actions)" over it, and its buttons.
    top->addWidget(new QLabel(QStringLiteral("Playlist/track filename or command:"), this));
    auto* actionRow = new QHBoxLayout;
    _file = Named(new QComboBox(this), "_file");
    _file->setEditable(true);
    _file->addItems(EventCommandWords());
    // Adding items to an empty box selects the first one; this takes the selection away, so that a
    // command word does not look like the event's action.
    _file->setCurrentIndex(-1);
    _file->setMinimumWidth(320);
    edMultipleActns = Named(new QLineEdit(QStringLiteral("(multiple actions)"), this), "edMultipleActns");
    edMultipleActns->setReadOnly(true);
    // A QLineEdit has no clicked signal, so eventFilter watches for the mouse release and opens
    // the list of actions. _file and this field share the row, and Push shows exactly one of them.
    edMultipleActns->installEventFilter(this);
    actionRow->addWidget(_file, 1);
    actionRow->addWidget(edMultipleActns, 1);
    BitBtn1 = Named(new QPushButton(QStringLiteral("W"), this), "BitBtn1");
    BitBtn1->setToolTip(QStringLiteral("Wizard"));
    Button4 = Named(new QPushButton(QStringLiteral("..."), this), "Button4");
    Button4->setToolTip(QStringLiteral("Select file"));
    BitBtn3 = Named(new QPushButton(QStringLiteral("+"), this), "BitBtn3");
    BitBtn3->setToolTip(QStringLiteral("Multiple event actions"));
    btEdit = Named(new QPushButton(QStringLiteral("E"), this), "btEdit");
    btEdit->setToolTip(QStringLiteral("Edit action"));
    for (QPushButton* b : {BitBtn1, Button4, BitBtn3, btEdit}) {
        // The captions are a single letter or sign, so the tool tip also serves as the name a
        // screen reader speaks.
        b->setAccessibleName(b->toolTip());
        b->setFixedWidth(28);
        actionRow->addWidget(b);
    }
    top->addLayout(actionRow);

    auto* nameRow = new QGridLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Task name/description (optional):"), this), 0, 0);
    edTaskName = Named(new QLineEdit(this), "edTaskName");
    nameRow->addWidget(edTaskName, 1, 0);
    nameRow->addWidget(new QLabel(QStringLiteral("Group:"), this), 0, 1);
    edGroupName = Named(new QComboBox(this), "edGroupName");
    edGroupName->setEditable(true);
    nameRow->addWidget(edGroupName, 1, 1);
    nameRow->addWidget(new QLabel(QStringLiteral("Colors:"), this), 0, 2);
    Panel1 = Named(new QLabel(QStringLiteral("Abcd"), this), "Panel1");
    // Without this the label would not paint the background colour that Push puts in its palette.
    // The label is both the sample of the event's colours and, through eventFilter, the button for
    // the colour menu.
    Panel1->setAutoFillBackground(true);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setMinimumWidth(60);
    Panel1->installEventFilter(this);
    nameRow->addWidget(Panel1, 1, 2);
    top->addLayout(nameRow);

    auto* cols = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    cols->addLayout(left);
    cols->addLayout(right);
    top->addLayout(cols);

    // Time settings.
    auto* timeBox = Named(new QGroupBox(QStringLiteral("Time"), this), "gbTime");
    auto* tg = new QGridLayout(timeBox);
    // Label2 is a radio button, not a label. It and rbHours have the same parent, timeBox, so Qt
    // keeps them exclusive; moving one to another parent would let both be checked at once.
    Label2 = Named(new QRadioButton(QStringLiteral("Time of day"), timeBox), "Label2");
    Label2->setChecked(true);
    _time = Named(new TTimeBox(timeBox), "_time");
    rbHours = Named(new QRadioButton(QStringLiteral("Hours"), timeBox), "rbHours");
    Button5 = Named(new QPushButton(QStringLiteral("..."), timeBox), "Button5");
    // Label1, GroupBox1 and Label7 are check boxes as well, whatever their names suggest; each
    // switches on the fields that belong to it.
    Label1 = Check(timeBox, "Label1", QStringLiteral("Date"));
    _date = Named(new QDateEdit(timeBox), "_date");
    btDate = Named(new QPushButton(QStringLiteral("▾"), timeBox), "btDate");
    tg->addWidget(Label2, 0, 0);
    tg->addWidget(_time, 0, 1);
    tg->addWidget(rbHours, 1, 0);
    tg->addWidget(Button5, 1, 1);
    tg->addWidget(Label1, 2, 0);
    tg->addWidget(_date, 2, 1);
    tg->addWidget(btDate, 2, 2);
    pmDate = Named(new QMenu(this), "pmDate");
    Everyyear1 = pmDate->addAction(QStringLiteral("Every year"));
    Everyyear1->setObjectName(QStringLiteral("Everyyear1"));
    Everyyear1->setCheckable(true);
    _date->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives the point in the date box's own coordinates, while a menu opens at screen
    // coordinates.
    connect(_date, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmDate->popup(_date->mapToGlobal(p)); });
    connect(btDate, &QPushButton::clicked, this, [this] { PopupMenuBelow(btDate, pmDate); });

    GroupBox1 = Check(timeBox, "GroupBox1", QStringLiteral("Days of week"));
    tg->addWidget(GroupBox1, 3, 0, 1, 3);
    auto* days = new QHBoxLayout;
    cb_all = Check(timeBox, "cb_all", QStringLiteral("all"));
    // Hidden, but still created, because showEvent, Changed and Push use it without a test.
    cb_all->hide();
    const char* dayNames[] = {"cb_0", "cb_1", "cb_2", "cb_3", "cb_4", "cb_5", "cb_6"};
    // Index 0 is Sunday and 6 is Saturday in cb_ and in C.Days alike. The locale changes only the
    // order on screen, never the index.
    const char* dayCaptions[] = {"s", "m", "t", "w", "th", "fr", "sa"};
    for (int i = 0; i < 7; ++i)
        cb_[size_t(i)] = Check(timeBox, dayNames[i], QString::fromLatin1(dayCaptions[i]));
    // Monday first where the locale starts the week on Monday.
    const bool monday = WeekStartsMonday();
    for (int k = 0; k < 7; ++k) {
        // With Monday first, k = 0 takes index 1 (Monday), k = 5 takes 6 (Saturday) and k = 6
        // wraps to 0 (Sunday).
        QCheckBox* b = cb_[size_t(monday ? (k + 1) % 7 : k)];
        days->addWidget(b);
        // The boxes were created Sunday first, and Qt's Tab order follows creation; chaining each
        // box to the one before it makes Tab follow the screen.
        if (k > 0) setTabOrder(days->itemAt(k - 1)->widget(), b);
    }
    days->addWidget(cb_all);
    tg->addLayout(days, 4, 0, 1, 3);
    chWeeks = Check(timeBox, "chWeeks", QStringLiteral("Weeks"));
    auto* weeks = new QHBoxLayout;
    weeks->addWidget(chWeeks);
    const char* weekNames[] = {"chw1", "chw2", "chw3", "chw4", "chw5"};
    const char* weekCaptions[] = {"1st", "2nd", "3rd", "4th", "Last"};
    // Index 4 is the last week of the month, not the fifth.
    for (int i = 0; i < 5; ++i) {
        chw[size_t(i)] = Check(timeBox, weekNames[i], QString::fromLatin1(weekCaptions[i]));
        weeks->addWidget(chw[size_t(i)]);
    }
    tg->addLayout(weeks, 5, 0, 1, 3);
    chDTMF = Check(timeBox, "chDTMF", QStringLiteral("DTMF"));
    chDTMF->setToolTip(QStringLiteral("Start by DTMF signal (0-9, A, B, C, D, *, #)"));
    edDTMF = Named(new QLineEdit(timeBox), "edDTMF");
    chDTMFOnly = Check(timeBox, "chDTMFOnly", QStringLiteral("Start by DTMF only"));
    chEndDTMF = Check(timeBox, "chEndDTMF", QStringLiteral("End DTMF"));
    edEndDTMF = Named(new QLineEdit(timeBox), "edEndDTMF");
    tg->addWidget(chDTMF, 6, 0);
    tg->addWidget(edDTMF, 6, 1);
    tg->addWidget(chDTMFOnly, 6, 2);
    tg->addWidget(chEndDTMF, 7, 0);
    tg->addWidget(edEndDTMF, 7, 1);
    left->addWidget(timeBox);

    // Repeat.
    auto* repBox = Named(new QGroupBox(QStringLiteral("Repeat"), this), "gbRepeat");
    auto* rg = new QGridLayout(repBox);
    cbRepeat = Check(repBox, "cbRepeat", QStringLiteral("Repeat every"));
    // A spin box cuts a value outside its range: a repeat of 60000 pushed into it shows as 50000,
    // and the next Pull brings 50000 back into C.
    edRepeatPer = Spin(repBox, "edRepeatPer", 1, 50000);
    Label7 = Check(repBox, "Label7", QStringLiteral("Limit to"));
    edRepeatCnt = Spin(repBox, "edRepeatCnt", 1, 1440);
    Label10 = Named(new QLabel(QStringLiteral("Last repeat @"), repBox), "Label10");
    imgRptWarning = Named(new QLabel(QStringLiteral("⚠"), repBox), "imgRptWarning");
    imgRptError = Named(new QLabel(QStringLiteral("⛔"), repBox), "imgRptError");
    // OkClick passes this tool tip to OkRefusal, so the hint on the sign and the text of the
    // refusal stay the same.
    imgRptError->setToolTip(QStringLiteral("Event may not run as specified repeat interval is too large"));
    rg->addWidget(cbRepeat, 0, 0);
    rg->addWidget(edRepeatPer, 0, 1);
    rg->addWidget(Named(new QLabel(QStringLiteral("min"), repBox), "Label4"), 0, 2);
    rg->addWidget(Label7, 1, 0);
    rg->addWidget(edRepeatCnt, 1, 1);
    rg->addWidget(Named(new QLabel(QStringLiteral("times"), repBox), "Label6"), 1, 2);
    rg->addWidget(Label10, 2, 0, 1, 2);
    rg->addWidget(imgRptWarning, 2, 2);
    rg->addWidget(imgRptError, 2, 3);
    left->addWidget(repBox);

    // Expiration.
    auto* expBox = Named(new QGroupBox(QStringLiteral("Expiration"), this), "gbExpiration");
    auto* eg = new QHBoxLayout(expBox);
    cbExpires = Named(new QComboBox(expBox), "cbExpires");
    // The position in the list is the value kept in C.Expires: 0 none, 1 delete, 2 disable. Push
    // shows the expiry time and date for anything above 0, so the order of the entries must not
    // change.
    cbExpires->addItems(
        {QStringLiteral("No expiration"), QStringLiteral("Delete event"), QStringLiteral("Disable event")});
    TimeDel = Named(new TTimeBox(expBox), "TimeDel");
    DateDelCheck = Check(expBox, "DateDelCheck", QString());
    DateDel = Named(new QDateEdit(expBox), "DateDel");
    pmExpDate = Named(new QMenu(this), "pmExpDate");
    Everyyear2 = pmExpDate->addAction(QStringLiteral("Every year"));
    Everyyear2->setObjectName(QStringLiteral("Everyyear2"));
    Everyyear2->setCheckable(true);
    DateDel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DateDel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmExpDate->popup(DateDel->mapToGlobal(p)); });
    eg->addWidget(cbExpires);
    eg->addWidget(TimeDel);
    eg->addWidget(DateDelCheck);
    eg->addWidget(DateDel);
    left->addWidget(expBox);

    // Waiting options.
    auto* waitBox = Named(new QGroupBox(QStringLiteral("Waiting options"), this), "gbWaiting");
    auto* wg = new QGridLayout(waitBox);
    chMaxTimeWaitOn = Check(waitBox, "chMaxTimeWaitOn", QStringLiteral("Maximum time to wait in the queue"));
    uMaxTimeWaitMin = Spin(waitBox, "uMaxTimeWaitMin", 0, 1440);
    uMaxTimeWaitSec = Spin(waitBox, "uMaxTimeWaitSec", 0, 60);
    cbWaitAction = Named(new QComboBox(waitBox), "cbWaitAction");
    // Here too the position is the stored value, 0 for Delete and 1 for Play.
    cbWaitAction->addItems({QStringLiteral("Delete"), QStringLiteral("Play")});
    wg->addWidget(chMaxTimeWaitOn, 0, 0, 1, 4);
    wg->addWidget(uMaxTimeWaitMin, 1, 0);
    wg->addWidget(Named(new QLabel(QStringLiteral("min"), waitBox), "Label9"), 1, 1);
    wg->addWidget(uMaxTimeWaitSec, 1, 2);
    wg->addWidget(Named(new QLabel(QStringLiteral("sec"), waitBox), "Label14"), 1, 3);
    wg->addWidget(new QLabel(QStringLiteral("Action"), waitBox), 2, 0);
    wg->addWidget(cbWaitAction, 2, 1, 1, 3);
    left->addWidget(waitBox);

    // Options.
    auto* optBox = Named(new QGroupBox(QStringLiteral("Options"), this), "gbOptions");
    auto* og = new QVBoxLayout(optBox);
    chDoNotActionWhenStop = Check(optBox, "chDoNotActionWhenStop",
                                  QStringLiteral("Do not action this event when playlist is stopped"));
    chTaskNameIsTitle = Check(optBox, "chTaskNameIsTitle",
                              QStringLiteral("Send task name instead of track titles to server"));
    rightnow = Check(optBox, "rightnow", QStringLiteral("Start immediately"));
    chFillers = Check(optBox, "chFillers", QStringLiteral("Insert a sweeper before event startup"));
    btFillers = Named(new QPushButton(QStringLiteral("Sweepers..."), optBox), "btFillers");
    cbQueue =
        Check(optBox, "cbQueue", QStringLiteral("Queue behind scheduled items already in the playlist"));
    cbDelPrev =
        Check(optBox, "cbDelPrev", QStringLiteral("Remove earlier scheduled items from the playlist"));
    cbClearPlaylist = Check(optBox, "cbClearPlaylist", QStringLiteral("Clear the Main playlist"));
    cbShuffle = Check(optBox, "cbShuffle", QStringLiteral("Insert the playlist in random order"));
    cbDoNotDelete = Check(optBox, "cbDoNotDelete", QStringLiteral("Insert as regular playlist tracks"));
    cbAbove = Check(optBox, "cbAbove", QStringLiteral("Play over the air"));
    lbMusicLevel = Named(new QLabel(QStringLiteral("Set music level to:"), optBox), "lbMusicLevel");
    tbgain = Named(new QSlider(Qt::Horizontal, optBox), "tbgain");
    tbgain->setRange(0, 100);
    Label13 = Named(new QLabel(QStringLiteral("100"), optBox), "Label13");
    chPausePlaylist =
        Check(optBox, "chPausePlaylist", QStringLiteral("Pause playlist while event is playing"));
    lbAboveAirDetails =
        Named(new QLabel(QStringLiteral("Event will be played within its own player, together with playlist"),
                         optBox),
              "lbAboveAirDetails");
    lbAboveAirDetails->setWordWrap(true);
    // The list names its element type because the widgets are of different classes, from which no
    // common type can be deduced. Its order is the order on screen.
    for (QWidget* w : std::initializer_list<QWidget*>{chDoNotActionWhenStop, chTaskNameIsTitle, rightnow,
                                                      chFillers, btFillers, cbQueue, cbDelPrev,
                                                      cbClearPlaylist, cbShuffle, cbDoNotDelete, cbAbove})
        og->addWidget(w);
    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(lbMusicLevel);
    gainRow->addWidget(tbgain, 1);
    gainRow->addWidget(Label13);
    og->addLayout(gainRow);
    og->addWidget(chPausePlaylist);
    og->addWidget(lbAboveAirDetails);
    right->addWidget(optBox);
    right->addStretch(1);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    Button3 = Named(new QPushButton(QStringLiteral("?"), this), "Button3");
    btDefault = Named(new QPushButton(QStringLiteral("Set default"), this), "btDefault");
    Button6 = Named(new QPushButton(QStringLiteral("Delete Event"), this), "Button6");
    Button7 = Named(new QPushButton(QStringLiteral("Save as new"), this), "Button7");
    Button1 = Named(new QPushButton(QStringLiteral("OK"), this), "Button1");
    Button1->setDefault(true);
    Button2 = Named(new QPushButton(QStringLiteral("Cancel"), this), "Button2");
    for (QPushButton* b : {Button3, btDefault, Button6, Button7})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    top->addLayout(buttons);

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    QAction* font = PopupMenu1->addAction(QStringLiteral("Change font color..."));
    QAction* back = PopupMenu1->addAction(QStringLiteral("Change background color..."));
    PopupMenu1->addSeparator();
    QAction* reset = PopupMenu1->addAction(QStringLiteral("Reset to default"));
    // The colours have no field that Pull could read; they live only in FLogic.C, and these three
    // actions write them there directly. Push then repaints the sample.
    connect(font, &QAction::triggered, this, [this] {
        const QColor c = QColorDialog::getColor(Resolve(FLogic.C.FontColor, QPalette::WindowText), this);
        // A cancelled colour dialog returns an invalid colour, and the old one is kept.
        if (c.isValid()) FLogic.C.FontColor = FromQColor(c);
        Push();
    });
    connect(back, &QAction::triggered, this, [this] {
        const QColor c = QColorDialog::getColor(Resolve(FLogic.C.BackColor, QPalette::Base), this);
        if (c.isValid()) FLogic.C.BackColor = FromQColor(c);
        Push();
    });
    // Puts the system colours back instead of fixed ones, so the sample follows the palette again
    // through Resolve.
    connect(reset, &QAction::triggered, this, [this] {
        FLogic.C.FontColor = uint32_t(clWindowText);
        FLogic.C.BackColor = uint32_t(clWindow);
        Push();
    });
}

// Sends every field's change to Changed together with the widget it came from, since Changed has
// extra rules for a few of them. A field made in Build but not connected here would be read only
// when some other field changes or a button pulls.
void TEventFrm::Bind() {
    auto changed = [this](QObject* s) { return [this, s] { Changed(s); }; };
    // clicked comes only from the operator and not from setChecked, so writes by the code stay
    // silent. findChildren picks up the check boxes by type, so a new one made in Build needs no
    // line here.
    for (QCheckBox* b : findChildren<QCheckBox*>())
        connect(b, &QCheckBox::clicked, this, changed(b));
    // A switch changes both buttons and so calls Changed twice. Pull reads the mode from rbHours
    // alone, so there is only one source for it.
    for (QRadioButton* b : {Label2, rbHours})
        connect(b, &QRadioButton::toggled, this, changed(b));
    connect(_file, &QComboBox::editTextChanged, this, changed(_file));
    for (QComboBox* c : {edGroupName})
        connect(c, &QComboBox::editTextChanged, this, changed(c));
    // These two have fixed entries, so the index is watched; the boxes above can hold free text,
    // so their edit text is.
    for (QComboBox* c : {cbExpires, cbWaitAction})
        connect(c, &QComboBox::currentIndexChanged, this, changed(c));
    for (QLineEdit* e : {edTaskName, edDTMF, edEndDTMF})
        connect(e, &QLineEdit::textChanged, this, changed(e));
    for (QSpinBox* s : {edRepeatPer, edRepeatCnt, uMaxTimeWaitMin, uMaxTimeWaitSec})
        connect(s, &QSpinBox::valueChanged, this, changed(s));
    for (QTimeEdit* t : {_time, TimeDel})
        connect(t, &QTimeEdit::timeChanged, this, changed(t));
    for (QDateEdit* d : {_date, DateDel})
        connect(d, &QDateEdit::dateChanged, this, changed(d));
    connect(tbgain, &QSlider::valueChanged, this, changed(tbgain));
    for (QAction* a : {Everyyear1, Everyyear2})
        connect(a, &QAction::toggled, this, changed(a));

    connect(Button1, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    connect(Button7, &QPushButton::clicked, this, [this] { SaveAsNewClick(); });
    connect(Button6, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(btDefault, &QPushButton::clicked, this, [this] { SetDefaultClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { WizardClick(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { MultipleActionsClick(); });
    connect(btEdit, &QPushButton::clicked, this, [this] { EditActionClick(); });
    connect(Button4, &QPushButton::clicked, this, [this] { SelectFileClick(); });
    connect(Button5, &QPushButton::clicked, this, [this] { HoursClick(); });
    connect(btFillers, &QPushButton::clicked, this, [this] { SweepersClick(); });
    connect(Button3, &QPushButton::clicked, this, [] {
        ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/scheduler_options.htm"));
    });
}

// Stands in for the clicked signal that a label and a line edit lack. Returning true ends the
// handling of that release; all other events go on to QDialog.
bool TEventFrm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Panel1) {
            PopupMenuBelow(Panel1, PopupMenu1);
            return true;
        }
        if (watched == edMultipleActns) {
            MultipleActionsClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TEventFrm::showEvent(QShowEvent* event) {
    // Only the first show prepares the window. Loading again at a later show would overwrite what
    // the operator has entered since.
    if (!FLoaded) {
        TranslateWindow(this, QStringLiteral("Schedule.Captions"));
        QFont bold = cb_all->font();
        bold.setBold(true);
        cb_all->setFont(bold);
        // Copies the caption that TranslateWindow has just set on Everyyear1, so it has to come
        // after that call.
        Everyyear2->setText(Everyyear1->text());
        // An event that is still being created can be neither deleted nor copied.
        if (IsNew) {
            Button6->hide();
            Button7->hide();
        }
        LoadFromEvent();
        // The action first, then its time: the operator's usual path.
        if (_file->isVisible()) _file->setFocus();
    }
    QDialog::showEvent(event);
}

void TEventFrm::LoadFromEvent() {
    // Set here rather than in showEvent, so that a load made before the window is shown also
    // counts and is not repeated.
    FLoaded = true;
    FLogic.LoadFromEvent(*FEditItem, &PendingEventFileName);
    Push();
}

// The one path for edits: Pull, the rules for the clicked widget, Update, Push. Pull has to come
// first so that the rules see the new state, and Push last so that whatever they changed shows on
// screen.
void TEventFrm::Changed(QObject* s) {
    // The setters in Push emit the same signals as the operator's edits. Without this test the
    // first of them would pull widgets that are only half written and lose the values in C not yet
    // shown.
    if (FPushing) return;
    Pull();
    TEventControls& c = FLogic.C;
    // Queue on one side and the options to start at once or remove earlier items on the other have
    // their own rules in FLogic. Which rule runs depends on the box clicked last, so the sender is
    // needed.
    if (s == cbQueue) FLogic.QueueClicked();
    if (s == rightnow || s == cbDelPrev) FLogic.ImmOrDelPrevClicked();
    // Writes to C and not to the boxes: Push sets all seven from it. Before Pull this would be
    // lost, as Pull fills C.Days from the boxes.
    if (s == cb_all)
        for (bool& d : c.Days)
            d = cb_all->isChecked();
    // A click on a single day means the choice is no longer "all". setChecked emits no clicked
    // signal, so this does not call Changed again.
    for (QCheckBox* b : cb_)
        if (s == b) cb_all->setChecked(false);
    FLogic.Update();
    Push();
}

// Copies the fields into C without judging them; rules and checks belong to FLogic. The colours,
// TmpFilename, the hours and the sweepers are not touched here, since other handlers change them.
void TEventFrm::Pull() {
    TEventControls& c = FLogic.C;
    c.EnabledEvent = chEnabledEvent->isChecked();
    // While TmpFilename holds something, the box is not the source of the action, and reading it
    // would replace C.File with a text that is only left over in it.
    if (c.TmpFilename.isEmpty()) c.File = _file->currentText();
    c.TaskName = edTaskName->text();
    c.GroupName = edGroupName->currentText();
    c.HoursMode = rbHours->isChecked();
    c.Time = _time->time();
    c.UseDate = Label1->isChecked();
    c.Date = _date->date();
    c.EveryYear = Everyyear1->isChecked();
    c.UseDaysOfWeek = GroupBox1->isChecked();
    for (int i = 0; i < 7; ++i)
        c.Days[size_t(i)] = cb_[size_t(i)]->isChecked();
    c.UseWeeks = chWeeks->isChecked();
    for (int i = 0; i < 5; ++i)
        c.Weeks[size_t(i)] = chw[size_t(i)]->isChecked();
    c.DTMFOn = chDTMF->isChecked();
    c.DTMFString = edDTMF->text();
    c.DTMFOnly = chDTMFOnly->isChecked();
    c.DTMFExitOn = chEndDTMF->isChecked();
    c.DTMFExitString = edEndDTMF->text();
    c.Repeat = cbRepeat->isChecked();
    c.RepeatPer = edRepeatPer->value();
    c.RepeatLimit = Label7->isChecked();
    c.RepeatCnt = edRepeatCnt->value();
    // A box with nothing selected has index -1; it counts as 0, "No expiration".
    c.Expires = std::max(0, cbExpires->currentIndex());
    c.DelTime = TimeDel->time();
    c.DelDate = DateDel->date();
    c.DelUseDate = DateDelCheck->isChecked();
    c.DelEveryYear = Everyyear2->isChecked();
    c.MaxWaitOn = chMaxTimeWaitOn->isChecked();
    c.WaitMin = uMaxTimeWaitMin->value();
    c.WaitSec = uMaxTimeWaitSec->value();
    c.WaitAction = std::max(0, cbWaitAction->currentIndex());
    c.DoNotRunIfStopped = chDoNotActionWhenStop->isChecked();
    c.TaskNameIsTitle = chTaskNameIsTitle->isChecked();
    c.Imm = rightnow->isChecked();
    c.Fillers = chFillers->isChecked();
    c.Queue = cbQueue->isChecked();
    c.DelPrev = cbDelPrev->isChecked();
    c.ClearPlaylist = cbClearPlaylist->isChecked();
    c.Shuffle = cbShuffle->isChecked();
    c.DoNotDelete = cbDoNotDelete->isChecked();
    c.Above = cbAbove->isChecked();
    c.Gain = tbgain->value();
    c.PausePlaylist = chPausePlaylist->isChecked();
}

// Switches a date box to the every-year format or back as its flag in C changes. Push calls it on
// each edit, so C must already hold the new flags.
void TEventFrm::ApplyDateFormats() {
    const QString shortFormat = QLocale().dateFormat(QLocale::ShortFormat);
    auto format = [](QDateTimeEdit* e, const QString& f) {
        // Setting a format rebuilds the sections of the box and would disturb the one being typed
        // in, so an equal format is not set again.
        if (e->displayFormat() != f) e->setDisplayFormat(f);
    };
    format(_date, FLogic.C.EveryYear ? EveryYearDateFormat(shortFormat) : shortFormat);
    format(DateDel, FLogic.C.DelEveryYear ? EveryYearDateFormat(shortFormat) : shortFormat);
    format(_time, FTimeFormat);
    format(TimeDel, FTimeFormat);
}

// Values are written only where they differ, so a field the operator is
// typing in keeps its cursor and section.
void TEventFrm::Push() {
    // Raised for the whole of Push and lowered on its last line. A return in between would leave
    // it set, and Changed would then ignore every further edit.
    FPushing = true;
    const TEventControls& c = FLogic.C;
    // Shows the states as FLogic has them now. A handler that writes to C by itself runs Update
    // first, as SelectFileClick does, or fields would be enabled by the old values.
    const TEventControlStates& s = FLogic.States();
    chEnabledEvent->setChecked(c.EnabledEvent);
    if (_file->currentText() != c.File) _file->setEditText(c.File);
    // One action shows the box; several show the read-only text in its place. The wizard and file
    // buttons work on a single action and are disabled with it.
    _file->setVisible(s.SingleAction);
    edMultipleActns->setVisible(!s.SingleAction);
    BitBtn1->setEnabled(s.SingleAction);
    Button4->setEnabled(s.SingleAction);
    btEdit->setEnabled(s.EditActionEnabled);
    if (edTaskName->text() != c.TaskName) edTaskName->setText(c.TaskName);
    if (edGroupName->currentText() != c.GroupName) edGroupName->setEditText(c.GroupName);
    QPalette pal = Panel1->palette();
    // Works on the label's own palette, so only the two roles set here change. Base stands in for
    // a system background because it is the colour of input fields and lists.
    pal.setColor(QPalette::WindowText, Resolve(c.FontColor, QPalette::WindowText));
    pal.setColor(QPalette::Window, Resolve(c.BackColor, QPalette::Base));
    Panel1->setPalette(pal);
    (c.HoursMode ? rbHours : Label2)->setChecked(true);
    // The formats come before the values, so that each box already shows the right sections when
    // its value arrives.
    ApplyDateFormats();
    if (_time->time() != c.Time) _time->setTime(c.Time);
    _time->setEnabled(s.TimeOfDayEnabled);
    Button5->setEnabled(s.HoursButtonEnabled);
    Label1->setChecked(c.UseDate);
    if (_date->date() != c.Date) _date->setDate(c.Date);
    _date->setEnabled(c.UseDate);
    btDate->setEnabled(c.UseDate);
    Everyyear1->setChecked(c.EveryYear);
    GroupBox1->setChecked(c.UseDaysOfWeek);
    cb_all->setEnabled(c.UseDaysOfWeek);
    for (int i = 0; i < 7; ++i) {
        cb_[size_t(i)]->setChecked(c.Days[size_t(i)]);
        cb_[size_t(i)]->setEnabled(c.UseDaysOfWeek);
    }
    chWeeks->setChecked(c.UseWeeks);
    for (int i = 0; i < 5; ++i) {
        chw[size_t(i)]->setChecked(c.Weeks[size_t(i)]);
        chw[size_t(i)]->setEnabled(c.UseWeeks);
    }
    chDTMF->setChecked(c.DTMFOn);
    // The end signal and the DTMF-only choice have a meaning only with a start signal, so they
    // disappear with chDTMF. Their values stay in C and come back with it.
    for (QWidget* w : std::initializer_list<QWidget*>{edDTMF, edEndDTMF, chEndDTMF, chDTMFOnly})
        w->setVisible(c.DTMFOn);
    if (edDTMF->text() != c.DTMFString) edDTMF->setText(c.DTMFString);
    chDTMFOnly->setChecked(c.DTMFOnly);
    chEndDTMF->setChecked(c.DTMFExitOn);
    if (edEndDTMF->text() != c.DTMFExitString) edEndDTMF->setText(c.DTMFExitString);
    cbRepeat->setChecked(c.Repeat);
    if (edRepeatPer->value() != c.RepeatPer) edRepeatPer->setValue(c.RepeatPer);
    Label7->setChecked(c.RepeatLimit);
    if (edRepeatCnt->value() != c.RepeatCnt) edRepeatCnt->setValue(c.RepeatCnt);
    // Repeating counts from a time of day, so these fields are off while the event runs by hours.
    for (QWidget* w : std::initializer_list<QWidget*>{cbRepeat, edRepeatPer, Label7, edRepeatCnt})
        w->setEnabled(s.TimeOfDayEnabled);
    // The text is renewed even when the label is hidden, so it is right as soon as it shows. With
    // the forced 24-hour clock half past eleven at night reads 23:30:00, otherwise it follows the
    // locale.
    Label10->setText(LangStr(21) + u' ' +
                     (Profile().ForceClock24h() ? s.LastRepeat.toString(QStringLiteral("HH:mm:ss"))
                                                : QLocale().toString(s.LastRepeat, QLocale::LongFormat)));
    Label10->setVisible(s.LastRepeatVisible);
    imgRptError->setVisible(s.RepeatError);
    imgRptWarning->setVisible(s.RepeatWarning);
    cbExpires->setCurrentIndex(c.Expires);
    if (TimeDel->time() != c.DelTime) TimeDel->setTime(c.DelTime);
    if (DateDel->date() != c.DelDate) DateDel->setDate(c.DelDate);
    DateDelCheck->setChecked(c.DelUseDate);
    Everyyear2->setChecked(c.DelEveryYear);
    // Index 0 is "No expiration", which needs neither time nor date.
    for (QWidget* w : std::initializer_list<QWidget*>{TimeDel, DateDel, DateDelCheck})
        w->setVisible(c.Expires > 0);
    chMaxTimeWaitOn->setChecked(c.MaxWaitOn);
    if (uMaxTimeWaitMin->value() != c.WaitMin) uMaxTimeWaitMin->setValue(c.WaitMin);
    if (uMaxTimeWaitSec->value() != c.WaitSec) uMaxTimeWaitSec->setValue(c.WaitSec);
    cbWaitAction->setCurrentIndex(c.WaitAction);
    for (QWidget* w : std::initializer_list<QWidget*>{uMaxTimeWaitMin, uMaxTimeWaitSec, cbWaitAction})
        w->setEnabled(c.MaxWaitOn);
    chDoNotActionWhenStop->setChecked(c.DoNotRunIfStopped);
    chTaskNameIsTitle->setChecked(c.TaskNameIsTitle);
    chTaskNameIsTitle->setEnabled(s.TaskNameIsTitleEnabled);
    chFillers->setChecked(c.Fillers);
    btFillers->setEnabled(c.Fillers);
    rightnow->setChecked(c.Imm);
    cbQueue->setChecked(c.Queue);
    cbDelPrev->setChecked(c.DelPrev);
    cbClearPlaylist->setChecked(c.ClearPlaylist);
    cbShuffle->setChecked(c.Shuffle);
    cbDoNotDelete->setChecked(c.DoNotDelete);
    for (QWidget* w : std::initializer_list<QWidget*>{rightnow, cbQueue, cbDelPrev, cbClearPlaylist,
                                                      cbShuffle, cbDoNotDelete})
        w->setEnabled(s.InsertionEnabled);
    cbAbove->setChecked(c.Above);
    cbAbove->setEnabled(s.AboveEnabled);
    tbgain->setValue(c.Gain);
    // The number beside the slider is taken from C and follows each move, because the slider's
    // valueChanged also runs Changed.
    Label13->setText(QString::number(c.Gain));
    chPausePlaylist->setChecked(c.PausePlaylist);
    for (QWidget* w :
         std::initializer_list<QWidget*>{lbMusicLevel, tbgain, Label13, chPausePlaylist, lbAboveAirDetails})
        w->setEnabled(s.AirDetailsEnabled);
    FPushing = false;
}

void TEventFrm::OkClick() {
    // The event was handed over already (the dialog closed with OK and is
    // only hidden): a late press, as a screen reader can make, does nothing.
    if (!FEditItem) return;
    // Reads the fields once more, so that the check and the saved event rest on what the window
    // shows at this moment.
    Pull();
    FLogic.Update();
    // An empty answer means the event can be kept. Otherwise the text is shown, the window stays
    // open and FEditItem has not been written.
    const QString refusal = FLogic.OkRefusal(LangStr(12), imgRptError->toolTip());
    if (!refusal.isEmpty()) {
        FPorts.ShowError(QStringLiteral("Error"), refusal);
        return;
    }
    FLogic.SaveToEvent(*FEditItem);
    accept();
}

void TEventFrm::SaveAsNewClick() {
    // Set before OkClick, because accept() runs inside it and a slot on the accepted signal should
    // already find the flag.
    SaveAsNew = true;
    // The copy is a new event with an identifier of its own.
    auto copy = std::make_unique<TSchedule>();
    FEditItem->CloneTo(*copy);
    FEditItem = std::move(copy);
    OkClick();
    if (result() != QDialog::Accepted) SaveAsNew = false;
}

void TEventFrm::DeleteClick() {
    // No leaves the window open with nothing changed. The default port preselects No, so a stray
    // Enter deletes nothing.
    if (!FPorts.AskYesNo(QStringLiteral("Delete event(s)"), LangStr(31))) return;
    // The window only notes the wish and closes with reject(). Whoever opened it has to look at
    // DeleteItem, since the dialog's result is the same as after Cancel.
    DeleteItem = true;
    reject();
}

// Saves the current options as the default set, through a temporary event; FEditItem stays
// untouched and the window stays open. The result is false when an exception stopped the write,
// after the operator has been told.
bool TEventFrm::SetDefaultClick() {
    Pull();
    TSchedule tmp;
    FLogic.SaveToEvent(tmp);
    const QString file = DefaultEventFile();
    // Creates the Presets folder at the first use, before the file in it is opened.
    QDir().mkpath(QFileInfo(file).absolutePath());
    try {
        // Goes through the same section writer for events, WriteScheduleEvent, under the fixed
        // section name kDefaultEventSection, so the defaults are stored in the form of an ordinary
        // event.
        TKxIniFile ini(file, TIniEncoding::Utf8);
        WriteScheduleEvent(ini, kDefaultEventSection, tmp);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        FPorts.ShowError(QStringLiteral("Error"),
                         QStringLiteral("Error saving default option set for event: ") +
                             QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TEventFrm::WizardClick() {
    QString res;
    if (!FPorts.RunWizard(res)) return;
    // The wizard's text goes through SetActionText and not straight into C.File, the same way as
    // the joined rows of MultipleActionsClick.
    FLogic.SetActionText(res);
    Push();
    // The operator goes on from the composed action (Tab: its time).
    if (_file->isVisible()) _file->setFocus();
}

void TEventFrm::MultipleActionsClick() {
    if (!FPorts.EditActions) return;
    // Takes a freshly typed action into C first, so that it is among the rows the list starts
    // with.
    Pull();
    QStringList rows = FLogic.ActionRows();
    if (!FPorts.EditActions(rows, FFileFilter)) return;
    // The edited rows become one action text again, the form SetActionText takes. Push then shows
    // either the box or "(multiple actions)", as the new states say.
    FLogic.SetActionText(TEventEditorLogic::JoinActionRows(rows));
    Push();
}

void TEventFrm::EditActionClick() {
    if (!FPorts.EditSpecial) return;
    QString text;
    // Only the answer 2 brings a new text. With any other the action stays as it was, and text is
    // not used.
    if (FPorts.EditSpecial(_file->currentText(), text, false) == 2) {
        FLogic.C.File = text;
        FLogic.Update();
        Push();
    }
}

void TEventFrm::HoursClick() {
    if (!FPorts.EditHours) return;
    // The hours dialog gets a string of exactly 24 characters, one per hour. Any other length, an
    // empty string included, is replaced by 24 zeros, and what it held is dropped.
    if (FEditItem->Hours.size() != 24) FEditItem->Hours = QString(24, u'0');
    // The dialog writes to FEditItem directly, past FLogic.C, so no Pull or Push is needed around
    // it; the same holds for the sweepers.
    FPorts.EditHours(*FEditItem);
}

void TEventFrm::SweepersClick() {
    if (FPorts.EditSweepers) FPorts.EditSweepers(*FEditItem);
}

void TEventFrm::SelectFileClick() {
    QString folder;
    const QFileInfo fi(_file->currentText());
    // The dialog opens in the folder of the present action only if that is an existing file and
    // the setting asks for it. For a command such as "stop", normally no file, folder stays empty
    // and ChooseFile picks the start.
    if (fi.isFile() && PlayerIni().EventDirFromFilename()) folder = fi.absolutePath();
    const QString chosen = FPorts.ChooseFile(folder, FFileFilter);
    if (chosen.isEmpty()) return;
    // Button4 is enabled only for a single action, so the chosen file can replace the whole text.
    // Update follows because the states depend on the action, and Push shows both.
    FLogic.C.File = chosen;
    FLogic.Update();
    Push();
}

} // namespace kx
