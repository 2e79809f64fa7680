// The scheduler page as the scheduler's panel, the scheduler list's menus
// (load, save, import, print, clear, rename a group), the start time of a playlist
// row, the pre-listen of a row and the items of the microphone menu.
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TrackList.h"
#include "mainwindow/fr_notepad.h"
#include "mainwindow/frm_rename.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_zones.h"
#include "playout/frm_setstarttime.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "scheduler/ov_scheduleprint.h"
#include "scheduler/ov_schedulerhost.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QTime>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <cmath>

namespace kx {

namespace {

TKxListModel* ShownList(const TForm1& f) {
    return f.Shell() ? f.Shell()->LV() : f.PageList(f.ActivePageIndex());
}

// What the scheduler asks of its panel. The switch and the manual mode are
// the shell's (the commands and the profile set them there); the status
// bar and the error boxes are the shell's scheduler's own work.
class TSchedulePanel final : public ISchedulerHost {
public:
    explicit TSchedulePanel(TForm1& form) : F(form) {}

    TScheduleSwitch ScheduleSwitch() const override {
        return F.Shell() ? F.Shell()->Scheduler().ScheduleSwitch() : TScheduleSwitch::Off;
    }
    bool ManualScheduleMode() const override { return F.Shell() && F.Shell()->Scheduler().ManualMode(); }
    bool MicButtonDown() const override { return F.MicBtn->Down(); }
    // RunNowMenu's "If Run Now was used, skip the next scheduled launch".
    bool SkipNextRunAfterRunNow() const override { return F.mSkipNextRun && F.mSkipNextRun->isChecked(); }
    void ScheduleSwitchChanged() override { F.SyncScheduleSwitch(); }
    // Another program's record arrives in a message handler: the editor
    // opens after it has returned, so the sender is not held by the dialog.
    void AddEventClick() override {
        QTimer::singleShot(0, &F, [f = &F] { f->btsaddClick(1); });
    }
    void ScrollScheduleRowIntoView(int row) override { F.sdlist->MakeVisible(row); }
    void RepaintScheduleList() override { F.sdlist->viewport()->update(); }
    void RepaintMainWindow() override { F.update(); }
    void UpdateStatusDisplay() override { F.UpdateStatusDisplay(); }
    void SetNowPlayingMixMarker(int32_t ms) override { F.SetNowPlayingMixMarker(ms); }
    void ShowErrorMessage(const QString& caption, const QString& text) override {
        if (F.Shell()) F.Shell()->Dialogs().MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
    }
    void LoadNotepadTab(int zone, int tabIndex, const QString& content, bool mayReadFile) override {
        TZoneArea* area = zone == 2 ? F.Zones().Zone2 : zone == 3 ? F.Zones().Zone3 : nullptr;
        auto* notes = area ? PageFrame<TNotepadFr>(*area->Pages, tabIndex) : nullptr;
        if (!notes) {
            // The profile names the tab, but the zone shows no notes there
            // (tabs changed since): the text has nowhere to go.
            AddLogEntry(
                QStringLiteral("Notes: zone %1 shows no notes tab at position %2; the text was not put in")
                    .arg(zone)
                    .arg(tabIndex + 1),
                lkError);
            return;
        }
        if (mayReadFile)
            notes->LoadTextOrFile(content);
        else
            notes->SetRichText(content);
    }

private:
    TForm1& F;
};

} // namespace

ISchedulerHost& TForm1::SchedulerPanel() {
    if (!FSchedulerPanel) FSchedulerPanel = std::make_unique<TSchedulePanel>(*this);
    return *FSchedulerPanel;
}

// A track-list row stands for the track its source would give next (looked
// at, not taken); the row's own file when the source gives none.
QString RowTrackFile(const QString& rowFile) {
    if (!HasTrackListOptions(rowFile)) return rowFile;
    const QString next = TTrackList::GetNextTrack(rowFile, false, false);
    return next.isEmpty() ? rowFile : next;
}

void SetUpScheduleMenus(TForm1& f) {
    TForm1::TMenus& m = f.Menus();
    m.SchedulerListMenu = new QMenu(&f);
    m.SchedulerListMenu->setObjectName(QStringLiteral("SchedulerListMenu"));
    m.Load1 = MenuItem(m.SchedulerListMenu, "Load1", QStringLiteral("Load..."));
    m.Save1 = MenuItem(m.SchedulerListMenu, "Save1", QStringLiteral("Save..."));
    m.Import1 = MenuItem(m.SchedulerListMenu, "Import1", QStringLiteral("Import..."));
    m.Print2 = MenuItem(m.SchedulerListMenu, "Print2", QStringLiteral("Print..."));
    m.SchedulerListMenu->addSeparator();
    m.Clear1 = MenuItem(m.SchedulerListMenu, "Clear1", QStringLiteral("Clear"));
    QObject::connect(m.Load1, &QAction::triggered, &f, [&f] { f.Load1Click(); });
    QObject::connect(m.Save1, &QAction::triggered, &f, [&f] { f.Save1Click(); });
    QObject::connect(m.Import1, &QAction::triggered, &f, [&f] { f.Import1Click(); });
    QObject::connect(m.Clear1, &QAction::triggered, &f, [&f] { f.Clear1Click(); });
    QObject::connect(m.Print2, &QAction::triggered, &f, [&f] { f.Print2Click(); });
    m.pmSdlistGroup = new QMenu(&f);
    m.pmSdlistGroup->setObjectName(QStringLiteral("pmSdlistGroup"));
    m.Renamegroup1 = MenuItem(m.pmSdlistGroup, "Renamegroup1", QStringLiteral("Rename group..."));
    QObject::connect(m.Renamegroup1, &QAction::triggered, &f, [&f] { f.Renamegroup1Click(); });

    // A right click selects the row under the mouse; a group header gets
    // the group menu, anything else the list menu.
    TKxListView* sd = f.sdlist;
    sd->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(sd, &QWidget::customContextMenuRequested, &f, [&f, &m, sd](const QPoint& pos) {
        const int row = sd->ItemAt(pos);
        if (row >= 0) sd->SelectOnly(row);
        const int sel = sd->FirstSelected();
        const bool header = sel >= 0 && sel < sd->Count() && sd->_items.Get(sel)->IsGroupHeader;
        (header ? m.pmSdlistGroup : f.PopupMenu2)->popup(sd->viewport()->mapToGlobal(pos));
    });
    f.BuildSchedulePanel();

    // The playlist menu's start time and pre-listen.
    m.Setstarttime1 = MenuItem(f.PlaylistMenu, "Setstarttime1", QStringLiteral("Calculate start time..."));
    QObject::connect(m.Setstarttime1, &QAction::triggered, &f, [&f] { f.Setstarttime1Click(); });
    m.N51 =
        MenuItem(f.PlaylistMenu, "N51", QStringLiteral("Prelisten"), QKeySequence(QStringLiteral("Alt+R")));
    m.N51->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    f.addAction(m.N51);
    QObject::connect(m.N51, &QAction::triggered, &f, [&f] { f.N51Click(); });
    m.ShowSetStartTimeDialog = [&f]() -> std::optional<TForm1::TMenus::TStartTimeChoice> {
        const std::optional<TStartTimeChoice> c = ShowSetStartTimeDialog(&f);
        if (!c) return std::nullopt;
        return TForm1::TMenus::TStartTimeChoice{c->Time, c->Continuous};
    };

    // The microphone menu: its settings page and its DSP window.
    m.Settings1 = new QAction(QStringLiteral("Settings..."), &f);
    m.Settings1->setObjectName(QStringLiteral("Settings1"));
    QObject::connect(m.Settings1, &QAction::triggered, &f, [&f] { f.OpenSettingsWindow(spRecording); });
    const QList<QObject*> owners = f.Sidechaincompressor1->associatedObjects();
    for (QObject* o : owners)
        if (auto* mic = qobject_cast<QMenu*>(o)) {
            mic->addSeparator();
            mic->addAction(f.DSP1);
            mic->addAction(m.Settings1);
            break;
        }
}

// ---------------------------------------------------------------- scheduler list

void TForm1::Clear1Click() {
    if (!HasPerm(ucScheduler, true) || !FShell) return;
    if (FShell->Dialogs().MessageDlg(LangStr(31), QStringLiteral("Clear list"), TDlgKind::Question,
                                     dbYes | dbNo, dbNo) == dbYes)
        FShell->Scheduler().ClearEventList();
}

// Needs no right: printing changes nothing.
void TForm1::Print2Click() {
    if (!FShell) return;
    TPrintSchedulePorts ports;
    ports.ShowError = [this](const QString& text) {
        FShell->Dialogs().MessageDlg(text, QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
    };
    ports.ShowWindow = FMenus->ShowPrintWindow;
    // The locale is read now, so a changed week start or date format shows.
    PrintSchedule(DataFolder(), FShell->Scheduler().EventList(), QLocale::system(), ports);
}

void TForm1::Renamegroup1Click() {
    if (!HasPerm(ucScheduler, true) || !FShell) return;
    const int sel = sdlist->FirstSelected();
    if (sel < 0 || sel >= sdlist->Count() || !sdlist->_items.Get(sel)->IsGroupHeader) return;
    const QString oldName = sdlist->_items.Get(sel)->GroupName;
    QString name = oldName;
    if (!ShowRenameQuery(QStringLiteral("Group"), QStringLiteral("New group name:"), name)) return;
    FShell->Scheduler().RenameEventGroup(oldName, name);
}

// ---------------------------------------------------------------- start time and pre-listen

void TForm1::Setstarttime1Click() {
    TKxListModel* lv = ShownList(*this);
    const int sel = lv ? lv->FirstSelected() : -1;
    if (sel < 0 || !FMenus->ShowSetStartTimeDialog) return;
    const std::optional<TMenus::TStartTimeChoice> choice = FMenus->ShowSetStartTimeDialog();
    TPlayoutEngine* engine = FShell ? FShell->Engine() : nullptr;
    if (choice) {
        if (engine) engine->tmrStartTime().SetEnabled(choice->Continuous);
        if (!choice->Continuous) {
            for (int i = 0; i < lv->Count(); ++i) {
                TVirtualItem& row = *lv->_items.Get(i);
                row.Mark3 = false;
                row.SubItems[0].clear();
                row.TempStartTime = 0;
            }
            TVirtualItem& row = *lv->_items.Get(sel);
            const QTime t =
                QTime::fromMSecsSinceStartOfDay(int(std::llround(choice->Time * 86400000.0) % 86400000));
            row.SubItems[0] =
                QStringLiteral("*") +
                (Profile().ForceClock24h() ? t.toString(QStringLiteral("HH:mm:ss")) : LongTimeText(t));
            row.TempStartTime = choice->Time;
            if (FShell && FShell->MainPlaylist())
                FShell->MainPlaylist()->CalculateOutTime(lv, sel, 0, false, 0);
        }
    }
    if (engine) Profile().ContinuousStartTime = engine->tmrStartTime().Enabled();
}

void TForm1::N51Click() {
    TKxListModel* lv = ShownList(*this);
    const int sel = lv ? lv->FirstSelected() : -1;
    if (sel < 0) return;
    const QString file = RowTrackFile(RowFileName(lv, sel));
    if (FMenus->ShowPrelisten) FMenus->ShowPrelisten(file, true, 0); // the shown list is the source
}

} // namespace kx
