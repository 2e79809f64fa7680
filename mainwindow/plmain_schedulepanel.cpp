// The scheduler panel's switches, buttons and event menus: the on/off and
// manual boxes, "Run Now" with its option, adding, editing, duplicating,
// deleting, enabling and disabling events through the event editor, and
// collapsing a group by a double click.
//
// The modal editor works on a copy of a live event: the scheduler pass, the
// expiry step and the remote interface keep running while it is open, so the
// live event is found again by its identifier when the editor closes, and
// one removed meanwhile is neither written nor deleted.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/frm_event.h"
#include "mainwindow/frm_schedulercolumns.h"
#include "mainwindow/ov_listcolumns.h"
#include "mainwindow/ov_schedulerowcolors.h"
#include "mainwindow/ov_mainclock.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "scheduler/ov_schedulefile.h"
#include "scheduler/ov_schedulelist.h"
#include "scheduler/ov_scheduler.h"
#include "scheduler/ov_schedulesort.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellscheduler.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_styles.h"
#include "toolkit/kx_timer.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <array>
#include <cmath>

namespace kx {

namespace {

// Null at any step gives null: no shell, a scheduler that is not a TShellScheduler, or one without
// an engine. The pointer is borrowed, so handlers fetch it on each call, and btsaddClick fetches
// it a second time after its modal dialog instead of trusting the first one.
TSchedulerEngine* EngineOf(TPlayerShell* shell) {
    auto* s = shell ? dynamic_cast<TShellScheduler*>(&shell->Scheduler()) : nullptr;
    return s ? s->Engine() : nullptr;
}

// The event of a list row: looked up among the live events (null when gone
// or a group header).
TSchedule* RowEvent(TSchedulerEngine* e, TKxListView* list, int row) {
    // The row bounds are tested first, so callers may pass the -1 of an empty selection straight
    // from FirstSelected().
    if (!e || row < 0 || row >= list->Count()) return nullptr;
    // The pointer stored in the row serves here only as a key for the lookup and is not read
    // through, since the row may outlive its event. What is returned comes from the engine's own
    // list.
    const auto* ev = static_cast<const TSchedule*>(list->_items.Get(row)->PData);
    const int i = ev ? e->IndexOfEvent(ev) : -1;
    return i >= 0 ? e->Event(i) : nullptr;
}

// The object name matters beyond looks: the selection handler in BuildSchedulePanel finds "Edit1",
// "Duplicate1" and "Delete1" by it. The tag is stored as the action's data, while the handlers
// connected here get their number from the lambda.
QAction* Item(QMenu* menu, const char* name, const QString& caption, int tag = 0) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setData(tag);
    return a;
}

// Keeps only the name of each pair and drops the collapsed state. Without an engine the list is
// empty, so a lookup in it simply fails.
QStringList GroupNames(TSchedulerEngine* e) {
    QStringList out;
    if (e)
        for (const auto& [name, collapsed] : e->ScheduleGroupNames())
            out << name;
    return out;
}

} // namespace

// Builds the whole panel once and wires it up. Order matters in here: columns come before the
// stored layout, the buttons and PopupMenu2 before the first selectionChanged(), and the switch
// boxes before SyncScheduleSwitch() at the very end, which reads them.
void TForm1::BuildSchedulePanel() {
    // The ten columns in form order; the tags keep their meaning when the
    // operator drags a column elsewhere.
    static const char* const captions[] = {"Run in",      "Date",   "Time", "Exact time", "Overlay",
                                           "Music level", "Action", "Name", "Next run",   "Week days"};
    std::vector<TColumnRec> columns;
    // The index becomes the tag, so tag 7 is "Name" wherever that column ends up. The captions
    // array has ten entries and is read by this index, so a change of scColumnCount needs a
    // matching change of the captions, in the same order.
    for (int i = 0; i < scColumnCount; ++i) {
        TColumnRec c;
        c.Caption = QString::fromLatin1(captions[i]);
        c.Tag = i;
        c.Width = 70;
        columns.push_back(c);
    }
    sdlist->SetColumns(columns);
    sdlist->SetShowGroups(true);
    sdlist->SetSortIndication(true); // the sort column and direction show as the header's arrow
    sdlist->DragInsideList = true;
    ApplyScheduleColumns();

    // The switches and "Run Now" above the list.
    auto* bar = new QWidget(TabSheet4);
    bar->setObjectName(QStringLiteral("pnScheduleSwitches"));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(2, 0, 2, 0);
    cbSchedule = new QCheckBox(QStringLiteral("On"), bar);
    cbSchedule->setObjectName(QStringLiteral("cbSchedule"));
    // Three states are needed because the switch has three values: checked is on, partly checked
    // is suspended and unchecked is off.
    cbSchedule->setTristate(true);
    QFont bold = cbSchedule->font();
    bold.setBold(true);
    cbSchedule->setFont(bold);
    chManual = new QCheckBox(QStringLiteral("Manual"), bar);
    chManual->setObjectName(QStringLiteral("chManual"));
    btsstart = new QPushButton(QStringLiteral("Run Now"), bar);
    btsstart->setObjectName(QStringLiteral("btsstart"));
    btRunNowOpt = new QPushButton(QStringLiteral("▾"), bar);
    btRunNowOpt->setObjectName(QStringLiteral("btRunNowOpt"));
    btRunNowOpt->setFixedWidth(18);
    h->addWidget(cbSchedule);
    h->addWidget(chManual);
    h->addStretch(1);
    h->addWidget(btsstart);
    h->addWidget(btRunNowOpt);
    // Position 0 puts the switches at the top of the tab; the filter bar goes in at position 1
    // further down, so it lands directly below them. Swapping the two inserts would change that
    // order.
    if (auto* v = qobject_cast<QBoxLayout*>(TabSheet4->layout())) v->insertWidget(0, bar);

    // The weekday filter bar, hidden until "Show filters".
    Panel26 = new QWidget(TabSheet4);
    Panel26->setObjectName(QStringLiteral("Panel26"));
    auto* fh = new QHBoxLayout(Panel26);
    fh->setContentsMargins(2, 0, 2, 0);
    auto* enabledOnly = new QCheckBox(QStringLiteral("Enabled"), Panel26);
    enabledOnly->setObjectName(QStringLiteral("chFilterEnabled"));
    auto* all = new QCheckBox(QStringLiteral("All"), Panel26);
    all->setObjectName(QStringLiteral("cb_all"));
    all->setChecked(true);
    all->setFont(bold);
    fh->addWidget(enabledOnly);
    fh->addWidget(all);
    static const char* const dayCaptions[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    std::array<QCheckBox*, 7> days{};
    // The number in cb_0 to cb_6 is the day, with 0 for Sunday, and does not depend on the display
    // order. ApplyScheduleFilter finds the boxes by these names.
    for (int i = 0; i < 7; ++i) {
        days[size_t(i)] = new QCheckBox(QString::fromLatin1(dayCaptions[i]), Panel26);
        days[size_t(i)]->setObjectName(QStringLiteral("cb_%1").arg(i));
        days[size_t(i)]->setChecked(true);
    }
    // The locale's first day of the week first.
    const bool monday = WeekStartsMonday();
    // With a Monday start, k = 0 gives day 1 (Mo), k = 5 gives day 6 (Sa) and k = 6 gives 7 % 7 =
    // 0 (Su). Otherwise the days are added as numbered, Sunday first.
    for (int k = 0; k < 7; ++k)
        fh->addWidget(days[size_t(monday ? (k + 1) % 7 : k)]);
    fh->addStretch(1);
    Panel26->hide();
    if (auto* v = qobject_cast<QBoxLayout*>(TabSheet4->layout())) v->insertWidget(1, Panel26);
    connect(enabledOnly, &QCheckBox::clicked, this, [this] { ApplyScheduleFilter(); });
    // The boxes use clicked, which setChecked does not emit. So "All" can set seven days and
    // filter once, and a day can clear "All" without the two handlers calling each other in a
    // loop.
    connect(all, &QCheckBox::clicked, this, [this, all, days] {
        for (QCheckBox* d : days)
            d->setChecked(all->isChecked());
        ApplyScheduleFilter();
    });
    for (QCheckBox* d : days)
        connect(d, &QCheckBox::clicked, this, [this, all] {
            all->setChecked(false);
            ApplyScheduleFilter();
        });
    QMenu* listMenu = Menus().SchedulerListMenu;
    auto* filterItem = new QAction(QStringLiteral("Show filters"), this);
    filterItem->setObjectName(QStringLiteral("Filter1"));
    filterItem->setCheckable(true);
    auto* saveSelected = new QAction(QStringLiteral("Save selected..."), this);
    saveSelected->setObjectName(QStringLiteral("Saveselected1"));
    const QList<QAction*> items = listMenu->actions();
    // "Save selected..." after "Save...", "Show filters" at the end.
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->objectName() == u"Save1") {
            // insertAction places the new item before the given action, so the one following
            // "Save1" is passed. When "Save1" is the last item the null pointer makes Qt append
            // instead.
            listMenu->insertAction(i + 1 < items.size() ? items[i + 1] : nullptr, saveSelected);
            break;
        }
    listMenu->addAction(filterItem);
    connect(saveSelected, &QAction::triggered, this, [this] { Saveselected1Click(); });
    // The panel is shown or hidden first because ApplyScheduleFilter reads its visibility to
    // decide whether the filter applies. Hiding the panel therefore lifts the filter, while the
    // boxes keep their ticks for the next time.
    connect(filterItem, &QAction::toggled, this, [this](bool on) {
        Panel26->setVisible(on);
        ApplyScheduleFilter();
    });

    // The action column's display form; the upcoming event's blink.
    sdlist->OnGetDisplayItem = [](TKxListView*, int, TVirtualItem& shown) {
        // Sub-items start after the first column, so index 5 is the column with tag 6, "Action".
        // Group headers are left alone, and the text is changed only in the item handed over for
        // display.
        if (!shown.IsGroupHeader) shown.SubItems[5] = EventActionDisplayText(shown.SubItems[5]);
    };
    lScheduleEvent->BackColor = QColor(0xFF, 0x79, 0x79);
    lScheduleEvent->FontColor = Qt::white;
    lScheduleEvent->hide();
    lScheduleEventToStart->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lScheduleEventToStart->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ScheduleEventFlash = std::make_unique<TTimer>(750, false);
    ScheduleEventFlash->OnTimer = [this] { ScheduleEventFlashTimer(); };
    ScheduleEventFlash->Start();

    RunNowMenu = new QMenu(this);
    RunNowMenu->setObjectName(QStringLiteral("RunNowMenu"));
    mSkipNextRun = Item(RunNowMenu, "mSkipNextRun",
                        QStringLiteral("If Run Now was used, skip the next scheduled launch"));
    mSkipNextRun->setCheckable(true);
    // The choice is the profile's: the next start offers it again.
    connect(mSkipNextRun, &QAction::toggled, this, [](bool on) { Profile().SkipNextRunChecked = on; });

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // The numbers passed to btsaddClick choose its mode: 1 adds, 0 edits the selected event and 3
    // duplicates it.
    QAction* add = Item(PopupMenu2, "Add1", QStringLiteral("Add"), 1);
    QAction* edit = Item(PopupMenu2, "Edit1", QStringLiteral("Edit"));
    QAction* del = Item(PopupMenu2, "Delete1", QStringLiteral("Delete"));
    PopupMenu2->addSeparator();
    QAction* en = Item(PopupMenu2, "Enable2", QStringLiteral("Enable"), 1);
    QAction* dis = Item(PopupMenu2, "Disable2", QStringLiteral("Disable"));
    PopupMenu2->addSeparator();
    QAction* dup = Item(PopupMenu2, "Duplicate1", QStringLiteral("Duplicate"), 3);
    connect(add, &QAction::triggered, this, [this] { btsaddClick(1); });
    connect(edit, &QAction::triggered, this, [this] { btsaddClick(0); });
    connect(dup, &QAction::triggered, this, [this] { btsaddClick(3); });
    connect(del, &QAction::triggered, this, [this] { btsdelClick(); });
    connect(en, &QAction::triggered, this, [this] { Enable2Click(true); });
    connect(dis, &QAction::triggered, this, [this] { Enable2Click(false); });

    // The header menu: the column editor, for a right click on the header.
    pmSchedulerHeader = new QMenu(this);
    pmSchedulerHeader->setObjectName(QStringLiteral("pmSchedulerHeader"));
    QAction* columnsItem = Item(pmSchedulerHeader, "Columns2", QStringLiteral("Columns..."));
    connect(columnsItem, &QAction::triggered, this, [this] { TSchedulerColumnsFrm::ShowForm(sdlist, this); });
    if (QHeaderView* header = sdlist->Header()) {
        // The custom policy makes the header emit the request signal instead of handling the right
        // click itself. The position arrives in header coordinates and has to be mapped to the
        // screen for the popup.
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QWidget::customContextMenuRequested, this,
                [this, header](const QPoint& pos) { pmSchedulerHeader->popup(header->mapToGlobal(pos)); });
    }

    // The group menu's "Events" with enable and disable.
    QMenu* events = Menus().pmSdlistGroup->addMenu(QStringLiteral("Events"));
    events->menuAction()->setObjectName(QStringLiteral("Event1"));
    QAction* gEn = Item(events, "Enable1", QStringLiteral("Enable"), 1);
    QAction* gDis = Item(events, "Disable1", QStringLiteral("Disable"));
    connect(gEn, &QAction::triggered, this, [this] { Enable1Click(true); });
    connect(gDis, &QAction::triggered, this, [this] { Enable1Click(false); });

    // These buttons already exist in the form and are found by name. A missing one gives null,
    // which is why each use tests the pointer before connecting or enabling.
    auto button = [this](const char* name) {
        return TabSheet4->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    if (QPushButton* b = button("btsadd"))
        connect(b, &QPushButton::clicked, this, [this] { btsaddClick(1); });
    if (QPushButton* b = button("btsedit"))
        connect(b, &QPushButton::clicked, this, [this] { btsaddClick(0); });
    if (QPushButton* b = button("btsdel")) connect(b, &QPushButton::clicked, this, [this] { btsdelClick(); });
    if (QPushButton* b = button("bts_listedit"))
        connect(b, &QPushButton::clicked, this, [this, b] { PopupMenuBelow(b, Menus().SchedulerListMenu); });
    connect(btsstart, &QPushButton::clicked, this, [this] { btsstartClick(); });
    connect(btRunNowOpt, &QPushButton::clicked, this, [this] {
        if (HasPerm(ucScheduler, true)) PopupMenuBelow(btRunNowOpt, RunNowMenu);
    });
    // A click, a key or a screen reader's toggle: any change of the state.
    connect(cbSchedule, &QCheckBox::stateChanged, this, [this] { cbScheduleClick(); });
    // Uses clicked, not a state signal, so that SyncScheduleSwitch can set this box from the
    // scheduler without the value being sent back to it.
    connect(chManual, &QCheckBox::clicked, this, [this] {
        if (FShell) FShell->Scheduler().SetManualMode(chManual->isChecked());
        UpdateStatusDisplay();
    });

    // Selection decides what the buttons may do.
    auto selectionChanged = [this, button] {
        // Running, editing and duplicating need exactly one selected row that is an event, not a
        // group header. Deleting needs only a selection of any size, as btsdelClick sorts out the
        // rows without an event itself.
        const int sel = sdlist->FirstSelected();
        const bool one = sdlist->GetSelCount() == 1 && sel >= 0 && !sdlist->_items.Get(sel)->IsGroupHeader;
        for (QWidget* w : std::initializer_list<QWidget*>{btsstart, btRunNowOpt, button("btsedit")})
            if (w) w->setEnabled(one);
        for (QAction* a : PopupMenu2->actions())
            if (a->objectName() == u"Edit1" || a->objectName() == u"Duplicate1") a->setEnabled(one);
        const bool any = sdlist->GetSelCount() > 0;
        if (QPushButton* b = button("btsdel")) b->setEnabled(any);
        for (QAction* a : PopupMenu2->actions())
            if (a->objectName() == u"Delete1") a->setEnabled(any);
    };
    sdlist->OnSelectItem = [selectionChanged](TKxListModel*, int, bool) { selectionChanged(); };
    // Sets the starting state by hand, as no selection event has come yet and the buttons would
    // otherwise stay as they were created.
    selectionChanged();

    sdlist->OnDblClick = [this](TKxListView*) { sdlistDblClick(); };
    sdlist->OnMyEndDrag = [this](TKxListModel*) { sdlistMyEndDrag(); };
    sdlist->OnColumnClick = [this](TKxListView*, int column) { sdlistColumnClick(column); };
    tmrScheduleListSort = std::make_unique<TTimer>(1000, false);
    // Sorts again on each tick while a sort is active. The column and direction are tested every
    // time because the operator or the profile may have changed them since the timer was started.
    tmrScheduleListSort->OnTimer = [this] {
        if (sdlist->SortColumn() >= 0 && sdlist->SortDirection() != 0 && Profile().AllowScheduleSort())
            DoSortScheduleList();
    };
    // Returning true marks the key as handled here. Delete counts only without modifiers, so
    // combinations such as Ctrl+Delete get false.
    sdlist->OnKeyDown = [this](TKxListView*, QKeyEvent* e) {
        if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
            btsdelClick();
            return true;
        }
        // The menu key and Shift+F10 have no mouse position, so the menu opens at the top left
        // corner of the list. A selected group header gets the group menu; an event, or no
        // selection at all, gets the event menu.
        if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
            const int sel = sdlist->FirstSelected();
            const bool header = sel >= 0 && sdlist->_items.Get(sel)->IsGroupHeader;
            (header ? Menus().pmSdlistGroup : PopupMenu2)
                ->popup(sdlist->viewport()->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        return false;
    };
    // Each event in its own colours; gray while the scheduler is off or
    // suspended, or the event disabled; the upcoming one flashes red.
    sdlist->OnGetItemColors = [this](TKxListView*, int index, TKxItemColors& colors) {
        // Group headers and rows whose event is gone have no live event, and their colours stay as
        // the list passed them in.
        TSchedule* ev = RowEvent(EngineOf(FShell), sdlist, index);
        if (!ev) return;
        const QPalette pal = QApplication::palette();
        TScheduleRowInput in;
        in.FontColor = uint32_t(ev->FontColor);
        in.BackColor = uint32_t(ev->BackColor);
        in.Enabled = ev->EnabledEvent;
        in.Flashing = ev->Flashing;
        in.Selected = sdlist->Selected(index);
        // A partly checked box counts as not on, so a suspended scheduler grays the rows just as a
        // stopped one does. The value is read from the box, which is why SyncScheduleSwitch sets
        // the box before it repaints the list.
        in.SwitchOn = cbSchedule->checkState() == Qt::Checked;
        in.FlashColor = FMainTimer ? FMainTimer->ScheduleFlashColor() : 0;
        in.StyleActive = CustomStyleActive();
        in.WindowColor = QColorFromTColor(uint32_t(clWindow));
        in.WindowTextColor = QColorFromTColor(uint32_t(clWindowText));
        in.StyleListColor = pal.color(QPalette::Base);
        in.StyleTextColor = pal.color(QPalette::Text);
        in.OffListColor = ScheduleOffListColor(pal.color(QPalette::Base));
        colors = ScheduleRowColors(in);
    };
    SyncScheduleSwitch();
}

// Called by BuildSchedulePanel right after the default columns are set, since the stored layout is
// applied on top of them and the count check compares against them.
void TForm1::ApplyScheduleColumns() {
    TListColumns view(*sdlist);
    // A layout of another column set would put widths on the wrong columns.
    if (Profile().Col_Schedule->Count() == view.ColumnCount())
        ApplyColumnLayout(*Profile().Col_Schedule, view);
    // A sort the profile gives back runs on.
    if (tmrScheduleListSort) tmrScheduleListSort->SetEnabled(sdlist->SortDirection() != 0);
}

void TForm1::ApplyScheduleFilter() {
    TSchedulerEngine* e = EngineOf(FShell);
    if (!e) return;
    TScheduleFilter f;
    // isVisible() is false while another tab is in front, even if the filter bar is switched on.
    // isVisibleTo(TabSheet4) asks whether the bar would show once the tab does, so the filter
    // stays in force in the background.
    f.Visible = Panel26->isVisible() || Panel26->isVisibleTo(TabSheet4);
    for (int i = 0; i < 7; ++i)
        if (auto* d = Panel26->findChild<QCheckBox*>(QStringLiteral("cb_%1").arg(i)))
            f.Days[size_t(i)] = d->isChecked();
    if (auto* en = Panel26->findChild<QCheckBox*>(QStringLiteral("chFilterEnabled")))
        f.EnabledOnly = en->isChecked();
    // The filter is handed to the engine first and the list rebuilt after it; the rebuild is what
    // makes the new filter show.
    e->SetScheduleFilter(f);
    e->UpdateScheduleList();
}

void TForm1::Saveselected1Click() {
    if (!HasPerm(ucScheduler, true) || !FShell) return;
    TSchedulerEngine* e = EngineOf(FShell);
    if (!e) return;
    const QString file = ChooseSaveFile(this, QStringLiteral("Save selected"), QString(), QString(),
                                        QStringLiteral("Schedule (*.sdl)|*.sdl"), QStringLiteral("sdl"));
    // An empty name means that no file was chosen, and nothing is written.
    if (file.isEmpty()) return;
    e->SaveSchedule(file, soSelectedOnly);
    sdlist->viewport()->update();
}

// Runs on each tick of ScheduleEventFlash and shows at most one event, the first flashing one in
// list order. The loop does not stop at that event, because with the scheduler timer stopped the
// Flashing mark must be cleared on every event.
void TForm1::ScheduleEventFlashTimer() {
    TSchedulerEngine* e = EngineOf(FShell);
    const TSchedule* found = nullptr;
    if (e) {
        const bool running = e->SchedulerTimer().Enabled();
        for (const auto& ev : e->EventList()) {
            if (!running)
                ev->Flashing = false;
            else if (!found && ev->Flashing)
                found = ev.get();
        }
    }
    // Flashing at its own pace; waiting for a flashing event, with the clock.
    const int64_t interval = found ? 750 : 1000;
    if (ScheduleEventFlash->Interval() != interval) ScheduleEventFlash->SetInterval(interval);
    if (!found) {
        if (lScheduleEvent->isVisible() || lScheduleEventToStart->isVisible()) {
            lScheduleEvent->hide();
            lScheduleEventToStart->hide();
            lScheduleEventToStart->setProperty("event", quintptr(0));
            pnNextTrack->update();
        }
        return;
    }
    // The phase flips between 0 and 1, and the banner is visible in phase 0 only. At 750 ms a tick
    // that is 750 ms on and 750 ms off, a full blink every 1.5 seconds.
    FScheduleFlashPhase ^= 1;
    const int phase = FScheduleFlashPhase;
    // An event without a task name is shown by its file name. View style 0 adds the "Upcoming
    // Event: " prefix and shows the time label as well; other styles show the bare title.
    const QString title = found->TaskName.isEmpty() ? found->FileName : found->TaskName;
    const bool full = Profile().NowPlayingViewStyle() == 0;
    lScheduleEvent->SetTitle(full ? QStringLiteral("Upcoming Event: ") + title : title);
    lScheduleEvent->NeedRedraw();
    lScheduleEventToStart->setVisible(full);
    lScheduleEventToStart->setProperty("event", quintptr(found));
    lScheduleEvent->setVisible(phase == 0);
}

// Brings the two boxes and the list colours in line with the scheduler, which holds the real
// state. It only reads from the scheduler, so it can be called at any time once the panel is
// built.
void TForm1::SyncScheduleSwitch() {
    if (!cbSchedule || !FShell) return;
    const TScheduleSwitch s = FShell->Scheduler().ScheduleSwitch();
    const Qt::CheckState state = s == TScheduleSwitch::On          ? Qt::Checked
                                 : s == TScheduleSwitch::Suspended ? Qt::PartiallyChecked
                                                                   : Qt::Unchecked;
    // Compared before the box is set, since afterwards both would be equal and the log line below
    // would never be written.
    const bool changed = cbSchedule->checkState() != state;
    {
        // Without the blocker, setCheckState would emit stateChanged and run cbScheduleClick,
        // which sends the state back to the scheduler. The inner scope ends the block before the
        // rest of the method.
        const QSignalBlocker block(cbSchedule);
        cbSchedule->setCheckState(state);
    }
    chManual->setChecked(FShell->Scheduler().ManualMode());
    // The switch's look: green caption when on, red when off or suspended;
    // the list's rows follow in their colours.
    QPalette pal = cbSchedule->palette();
    pal.setColor(QPalette::WindowText, state == Qt::Checked ? QColor(0, 0x80, 0) : QColor(0xFF, 0, 0));
    cbSchedule->setPalette(pal);
    QPalette lp = sdlist->viewport()->palette();
    const QColor listBox = QApplication::palette().color(QPalette::Base);
    lp.setColor(QPalette::Base, state == Qt::Checked ? listBox : ScheduleOffListColor(listBox));
    sdlist->viewport()->setPalette(lp);
    sdlist->viewport()->update();
    // The log line once the main timer runs (it starts when the window has
    // been shown, so the state the profile restores writes none), and none
    // for suspended.
    if (changed && FShell->maintimer().Enabled() && state != Qt::PartiallyChecked) {
        // The menu caption contains "&" as a shortcut mark, which has to go before the text is put
        // in the log.
        const QString caption =
            Schedule1 ? QString(Schedule1->text()).remove(u'&') : QStringLiteral("Schedule");
        AddLogEntry(QStringLiteral("%1: %2").arg(caption, LangStr(state == Qt::Checked ? 7 : 8)), 4);
    }
}

void TForm1::cbScheduleClick() {
    if (!FShell) return;
    // By now the box already shows the new state, so it is kept in st before the box is put back.
    // Example: the scheduler is on and a click unchecks the box. st is Unchecked, the box returns
    // to Checked, and then Off is sent.
    const Qt::CheckState st = cbSchedule->checkState();
    // Put the box back first so SyncScheduleSwitch sees the change.
    const QSignalBlocker block(cbSchedule);
    const TScheduleSwitch s = FShell->Scheduler().ScheduleSwitch();
    cbSchedule->setCheckState(s == TScheduleSwitch::On          ? Qt::Checked
                              : s == TScheduleSwitch::Suspended ? Qt::PartiallyChecked
                                                                : Qt::Unchecked);
    FShell->Scheduler().SetScheduleSwitch(st == Qt::Checked            ? TScheduleSwitch::On
                                          : st == Qt::PartiallyChecked ? TScheduleSwitch::Suspended
                                                                       : TScheduleSwitch::Off);
    UpdateStatusDisplay();
}

// Adds (1), duplicates (3) or edits (any other tag) through the modal editor. The steps are:
// prepare a private event, run the dialog, find the engine and the live event again, then store
// the result, rebuild the list and save if the profile asks for it.
void TForm1::btsaddClick(int tag) {
    if (!HasPerm(ucScheduler, true)) return;
    TSchedulerEngine* e = EngineOf(FShell);
    if (!e) return;
    const bool isNew = tag == 1 || tag == 3;
    TSchedule* selected = RowEvent(e, sdlist, sdlist->FirstSelected());
    // Editing needs an event. Duplicating without one does not stop here; it falls through to the
    // branch for a new event and starts from the default file.
    if (!selected && !isNew) return;

    auto work = std::make_unique<TSchedule>();
    QString liveId;
    if (isNew && tag == 3 && selected) {
        selected->CloneTo(*work);
        // A duplicate must not inherit that its source has already run, so the start marks are
        // cleared on the copy.
        work->WasStartedLast = false;
        work->StartTime = 0;
        work->StartFlag = false;
    } else if (isNew) {
        // A default file that cannot be read costs only the defaults. The error is shown, and the
        // editor still opens with whatever the event holds at that point.
        try {
            const TKxIniFile ini(DefaultEventFile(), TIniEncoding::Utf8);
            ReadScheduleEvent(ini, *work, kDefaultEventSection);
        } catch (const std::exception& ex) {
            FShell->Dialogs().MessageDlg(QStringLiteral("Error loading default option set for event: ") +
                                             QString::fromUtf8(ex.what()),
                                         QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
        }
        // A new event is an event of its own, whatever the default file holds.
        work->Id = MakeRandomId(20);
        work->FileName.clear();
        // The whole part of the value is the day and the fraction the time of day, so 45000.75
        // becomes 45000, the start of that day. The station clock is used, not the computer's own.
        const double today = std::floor(DateTimeFromQDateTime(GetStationNow()));
        work->Time = today;
        work->DelTaskTime = today;
    } else {
        // The editor edits a copy; the live event is found again by its id.
        selected->CloneTo(*work);
        // Stays empty for a new or duplicated event, which makes the lookup after the dialog skip
        // straight to "no live event".
        liveId = selected->Id;
    }

    TEventEditorPorts ports;
    ports.EditSpecial = [this](const QString& text, QString& newText, bool classifyOnly) {
        QString title;
        return EditSpecialItem(text, QString(), newText, title, true, classifyOnly);
    };
    // The form takes ownership of the working copy. It is read through EditItem() while the form
    // holds it and moved out with TakeEditItem() when it is to join the list.
    TEventFrm frm(this, std::move(work), isNew, GroupNames(e), ports);
    frm.PendingEventFileName = FShell->Scheduler().TakePendingEventFile();
    const bool ok = frm.exec() == QDialog::Accepted;
    // The engine may have gone with the playout while the editor was open.
    e = EngineOf(FShell);
    if (!e) return;
    const int liveIndex = liveId.isEmpty() ? -1 : e->IndexOfId(liveId);
    TSchedule* live = liveIndex >= 0 ? e->Event(liveIndex) : nullptr;
    // Done before the result of the dialog is looked at, so these six fields reach the live event
    // on every way out, "Cancel" included. The other fields wait for "OK".
    if (live) {
        // The hours and sweepers dialogs write at once, also on "Cancel".
        const TSchedule& w = frm.EditItem();
        live->Hours = w.Hours;
        live->Minutes = w.Minutes;
        live->Seconds = w.Seconds;
        live->FillersSource = w.FillersSource;
        live->FillerMaxAmount = w.FillerMaxAmount;
        live->FillersRecurse = w.FillersRecurse;
    }
    if (!ok) {
        if (frm.DeleteItem && live) {
            e->DeleteEvent(liveIndex);
            e->UpdateScheduleList();
        }
        return;
    }
    // "Save as new" on an existing event takes this branch too: the edited copy joins the list as
    // a further event, and the live one keeps its other fields as they were.
    if (isNew || frm.SaveAsNew) {
        std::unique_ptr<TSchedule> ev = frm.TakeEditItem();
        ev->StartFlag = true;
        ev->StartTime = DateTimeFromQDateTime(GetStationNow());
        ev->IntTimeToStart = 2147483647.0;
        e->AddEvent(std::move(ev));
    } else if (live) {
        frm.SaveToEvent(*live);
    } else {
        AddLogEntry(QStringLiteral("Scheduler: the edited event was removed while the editor was open; "
                                   "the changes were not stored"),
                    lkError);
        return;
    }
    e->UpdateScheduleList();
    e->UpdateDTMFChecker();
    if (Profile().AutoSavePrf()) FShell->Scheduler().SaveSchedule(e->ScheduleSavePath(), true);
}

void TForm1::btsdelClick() {
    if (!HasPerm(ucScheduler, true) || !FShell) return;
    // "No" is the default answer. The engine and the selection are read only after the question is
    // answered, because both can change while the box is open.
    if (FShell->Dialogs().MessageDlg(LangStr(31), QStringLiteral("Delete event(s)"), TDlgKind::Question,
                                     dbYes | dbNo, dbNo) != dbYes)
        return;
    TSchedulerEngine* e = EngineOf(FShell);
    if (!e || sdlist->GetSelCount() == 0) return;
    // The identifiers are collected before anything is deleted, since every deletion can shift the
    // indexes. Each one is looked up afresh, and an event that has gone in the meantime is
    // skipped. Group headers in the selection add nothing.
    std::vector<QString> ids;
    for (int row : sdlist->SelectedIndexes())
        if (TSchedule* ev = RowEvent(e, sdlist, row)) ids.push_back(ev->Id);
    for (const QString& id : ids) {
        const int i = e->IndexOfId(id);
        if (i >= 0) e->DeleteEvent(i);
    }
    e->UpdateScheduleList();
    if (Profile().AutoSavePrf()) FShell->Scheduler().SaveSchedule(e->ScheduleSavePath(), true);
}

void TForm1::btsstartClick() {
    // Checks its own permission, ucRunNow, so starting an event by hand can be allowed apart from
    // changing the schedule, which needs ucScheduler.
    if (!HasPerm(ucRunNow, true)) return;
    TSchedulerEngine* e = EngineOf(FShell);
    TSchedule* ev = RowEvent(e, sdlist, sdlist->FirstSelected());
    if (ev) e->RunNowEvent(e->IndexOfEvent(ev));
}

// Changes the selected events only. A missing engine needs no test here, as RowEvent then returns
// null for every row; selected group headers are passed over in the same way.
void TForm1::Enable2Click(bool enable) {
    if (!HasPerm(ucScheduler, true)) return;
    TSchedulerEngine* e = EngineOf(FShell);
    for (int row : sdlist->SelectedIndexes())
        if (TSchedule* ev = RowEvent(e, sdlist, row)) ev->EnabledEvent = enable;
    sdlist->viewport()->update();
}

void TForm1::Enable1Click(bool enable) {
    if (!HasPerm(ucScheduler, true)) return;
    TSchedulerEngine* e = EngineOf(FShell);
    const int sel = sdlist->FirstSelected();
    if (!e || sel < 0 || !sdlist->_items.Get(sel)->IsGroupHeader) return;
    const QString group = sdlist->_items.Get(sel)->GroupName;
    // Goes through the engine's events, not the rows on screen, so members of the group that are
    // not listed at the moment, such as those of a collapsed group, are switched as well.
    for (const auto& ev : e->EventList())
        if (ev->GroupName == group) ev->EnabledEvent = enable;
    e->UpdateScheduleList();
}

void TForm1::sdlistColumnClick(int column) {
    if (!Profile().AllowScheduleSort()) return;
    const TSortState next = NextSortState({sdlist->SortColumn(), sdlist->SortDirection()}, column);
    sdlist->SetSortColumn(next.Column);
    sdlist->SetSortDirection(next.Direction);
    // Kept in the profile too, so that the choice outlasts this list. Direction 0 means no sort:
    // the rows stay as they are and the repeating timer stops.
    Profile().ScheduleSortColumn = next.Column;
    Profile().ScheduleSortDirection = next.Direction;
    if (next.Direction != 0) DoSortScheduleList();
    tmrScheduleListSort->SetEnabled(next.Direction != 0);
}

void TForm1::DoSortScheduleList() {
    TSchedulerEngine* e = EngineOf(FShell);
    const int column = sdlist->SortColumn();
    if (!e || column < 0 || column >= sdlist->ColumnCount()) return;
    // The sort goes by the tag, not the position, because columns can be moved. If "Name" has
    // become the first column, position 0 still gives tag 7, and the rows are sorted by name.
    const int tag = sdlist->Columns().at(size_t(column)).Tag;
    sdlist->Lock();
    SortScheduleRows(*sdlist, e->EventList(), tag, sdlist->SortDirection(), WeekStartsMonday());
    sdlist->Unlock();
}

void TForm1::sdlistMyEndDrag() {
    TSchedulerEngine* e = EngineOf(FShell);
    if (!e) return;
    // With a collapsed group or the filter bar showing, the rows may not cover all events, and an
    // order read from them would be incomplete. The drag is then refused with a warning.
    const bool minimized = std::any_of(e->EventList().begin(), e->EventList().end(),
                                       [](const auto& ev) { return ev->Minimized; });
    QWidget* filter = TabSheet4->findChild<QWidget*>(QStringLiteral("Panel26"));
    if (minimized || (filter && filter->isVisible())) {
        FShell->Dialogs().MessageDlg(LangStr(41), QStringLiteral("Warning"), TDlgKind::Warning, dbOK, dbOK);
    } else {
        // Without groups shown the rows carry no group names: the events
        // keep theirs.
        const bool groups = sdlist->ShowGroups();
        std::vector<TSchedule*> order;
        for (int row = 0; row < sdlist->Count(); ++row) {
            TSchedule* ev = RowEvent(e, sdlist, row);
            if (!ev) continue;
            // An event dropped into another group takes over the group of its new row, so a drag
            // can change both the order and the membership.
            if (groups) ev->GroupName = sdlist->_items.Get(row)->GroupName;
            order.push_back(ev);
        }
        e->ReorderEvents(order);
    }
    // Runs after a refused drag as well, where rebuilding from the unchanged events puts the
    // dragged rows back in place.
    e->UpdateScheduleList();
}

void TForm1::sdlistDblClick() {
    TSchedulerEngine* e = EngineOf(FShell);
    const int sel = sdlist->FirstSelected();
    if (!e || sel < 0) return;
    const TVirtualItem& row = *sdlist->_items.Get(sel);
    if (!row.IsGroupHeader) {
        // The button's enabled state already says whether exactly one event is selected, so a
        // double click edits only when the button could.
        if (QPushButton* b = TabSheet4->findChild<QPushButton*>(QStringLiteral("btsedit"));
            b && b->isEnabled())
            btsaddClick(0);
        return;
    }
    // A header whose text is not one of the engine's group names has nothing to collapse, and the
    // click is ignored.
    if (!GroupNames(e).contains(row.GroupName)) return;
    // The group takes the opposite of its first event's state.
    std::optional<bool> minimized;
    for (const auto& ev : e->EventList())
        if (ev->GroupName == row.GroupName) {
            // The target is fixed at the first member, before its own state is overwritten, and
            // used for all the rest. Example: states collapsed, open, open give "open" for all
            // three, so a mixed group becomes uniform after one double click.
            if (!minimized) minimized = !ev->Minimized;
            ev->Minimized = *minimized;
        }
    e->UpdateScheduleList();
}

} // namespace kx
