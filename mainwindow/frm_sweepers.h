#pragma once
// TFillersFrm ("Fillers"): the sweeper settings of an event: the folder of
// sweepers that fill the gap before it, the largest gap to fill in seconds
// and whether sub-folders count. Modal, made per use. Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kx {

class TSchedule;

class TFillersFrm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxFillSeconds = 1800;

    explicit TFillersFrm(QWidget* owner = nullptr);

    // From and into the event's FillersSource, FillerMaxAmount (clamped to
    // 0..1800 when shown) and FillersRecurse.
    void LoadFrom(const TSchedule& ev);
    void SaveTo(TSchedule& ev) const;

    QLabel* Label1 = nullptr;
    QLineEdit* edFillers = nullptr;
    QPushButton* Button3 = nullptr; // "..."
    QLabel *Label2 = nullptr, *Label3 = nullptr;
    QSpinBox* uFillerAmt = nullptr; // the edit Edit1 with its up-down control
    QCheckBox* chSubfolders = nullptr;
    QPushButton *btRepeat = nullptr, *btHelp = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

    void Button3Click(); // the folder picker from edFillers
    void btRepeatClick(); // ShowSweeperRepeatDialog
    void btHelpClick();
    // The folder picker (a window unless replaced): true with the folder.
    std::function<bool(QString& folder)> PickFolder;
    // The repeat-protection dialog (ShowSweeperRepeatDialog unless replaced).
    std::function<void()> ShowRepeat;

protected:
    void showEvent(QShowEvent* event) override;
};

// The sweepers dialog on the event; on OK FillersSource, FillerMaxAmount and
// FillersRecurse are written into ev and the result is true.
bool ShowFillersDialog(QWidget* owner, TSchedule& ev);

} // namespace kx
