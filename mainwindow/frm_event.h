#pragma once
// The event editor: the modal dialog in which the operator edits one
// scheduled event. It works on an event of its own (EditItem): a new event,
// or a copy of a live one that the scheduler panel writes back after "OK",
// finding the live event again by its identifier, so an event removed while
// the dialog was open is never touched. The rules live in TEventEditorLogic
// (ov_eventeditor.h); this widget shows them. Main thread only.

#include "foundation/ov_schedule.h"
#include "mainwindow/ov_eventeditor.h"

#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimeEdit;
class QAction;
class QGroupBox;

namespace kx {

// The places the editor reaches out to; the program's dialogs by default.
struct TEventEditorPorts {
    // Message boxes: true for Yes.
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
    std::function<void(const QString& caption, const QString& text)> ShowError;
    // The schedule wizard: true and the composed text on OK.
    std::function<bool(QString& result)> RunWizard;
    // The multiple-actions dialog over the rows; true on OK.
    std::function<bool(QStringList& rows, const QString& filter)> EditActions;
    // The hours and sweepers dialogs on the event; true on OK (they write it).
    std::function<bool(TSchedule&event)> EditHours, EditSweepers;
    // The special-item editors: 0 none, 1 unchanged, 2 changed (newText).
    std::function<int(const QString& text, QString& newText, bool classifyOnly)> EditSpecial;
    // The file dialog: the chosen file, empty when cancelled.
    std::function<QString(const QString& folder, const QString& filter)> ChooseFile;
};

class TEventFrm : public QDialog {
    Q_OBJECT
public:
    // event: the event to edit (a new one, or a copy of a live one).
    TEventFrm(QWidget* owner, std::unique_ptr<TSchedule> event, bool isNew, const QStringList& groupNames,
              TEventEditorPorts ports = {});
    ~TEventFrm() override;

    TSchedule& EditItem() { return *FEditItem; }
    // Hands the edited event over (a new event or a "Save as new" copy).
    std::unique_ptr<TSchedule> TakeEditItem() { return std::move(FEditItem); }
    TEventEditorLogic& Logic() { return FLogic; }
    bool IsNew = false;
    bool DeleteItem = false;
    bool SaveAsNew = false;
    // The action waiting for the next event shown (another program's record).
    QString PendingEventFileName;

    // The controls from EditItem (runs when the dialog is shown).
    void LoadFromEvent();
    void SaveToEvent(TSchedule& target) { FLogic.SaveToEvent(target); }
    // "OK": refused (and told) while the action is blank or the repeat
    // period is too long without a limit.
    void OkClick();
    void SaveAsNewClick();
    void DeleteClick();
    // "Set default": the options into the default event file.
    bool SetDefaultClick();
    void WizardClick();
    void MultipleActionsClick();
    void EditActionClick();
    void HoursClick();
    void SweepersClick();
    void SelectFileClick();

    // The controls, named as the form names them.
    QCheckBox *chEnabledEvent, *Label1, *GroupBox1, *cb_all, *chWeeks, *chDTMF, *chDTMFOnly, *chEndDTMF,
        *cbRepeat, *Label7, *DateDelCheck, *chMaxTimeWaitOn, *chDoNotActionWhenStop, *chTaskNameIsTitle,
        *rightnow, *chFillers, *cbQueue, *cbDelPrev, *cbClearPlaylist, *cbShuffle, *cbDoNotDelete, *cbAbove,
        *chPausePlaylist;
    std::array<QCheckBox*, 7> cb_{};
    std::array<QCheckBox*, 5> chw{};
    QComboBox *_file, *edGroupName, *cbExpires, *cbWaitAction;
    QLineEdit *edMultipleActns, *edTaskName, *edDTMF, *edEndDTMF;
    QLabel *Panel1, *Label10, *imgRptWarning, *imgRptError, *Label13, *lbAboveAirDetails, *lbMusicLevel;
    QRadioButton *Label2, *rbHours;
    QTimeEdit *_time, *TimeDel;
    QDateEdit *_date, *DateDel;
    QSpinBox *edRepeatPer, *edRepeatCnt, *uMaxTimeWaitMin, *uMaxTimeWaitSec;
    QSlider* tbgain;
    QPushButton *Button1, *Button2, *Button3, *btDefault, *Button6, *Button7, *BitBtn1, *Button4, *BitBtn3,
        *btEdit, *Button5, *btDate, *btFillers;
    QMenu *pmDate, *pmExpDate, *PopupMenu1;
    QAction *Everyyear1, *Everyyear2;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void Bind();
    void Pull();
    void Push();
    void Changed(QObject* sender);
    void ApplyDateFormats();

    std::unique_ptr<TSchedule> FEditItem;
    TEventEditorLogic FLogic;
    TEventEditorPorts FPorts;
    QString FTimeFormat;
    QString FFileFilter;
    bool FPushing = false;
    bool FLoaded = false;
};

// The default event file "Presets/DefaultEvent.sdl" of the data folder and
// its section.
QString DefaultEventFile();
inline const QString kDefaultEventSection = QStringLiteral("DefaultEvent");

} // namespace kx
