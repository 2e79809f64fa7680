#pragma once
// The "Check music tracks" dialog: tests the files of the rows the library
// window shows (TValidateRun) and lists those with a problem; checked rows
// can be deleted from the library, trashed or moved.
#include "base/ov_validate.h"
#include "toolkit/kx_timer.h"

#include <QtWidgets/QDialog>

class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx {

class TMainFrm;

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(TMainFrm& main, QWidget* parent = nullptr);
    ~TForm8() override;

    void StartClick();
    void StopClick();
    void CloseClick() { close(); }
    // tag 0 delete from library, 1 delete from disk, 2 move to a folder.
    void ActionClick(int tag);
    void OpenLocationClick();
    void CueBenchClick();
    // Inverts the check of the first selected row onto every selected row.
    void ToggleChecks();
    // The 250 ms timer's work.
    void TimerTick();

    TValidateRun& Run() { return FRun; }
    QTreeWidget* ListView1 = nullptr;
    QLabel* Label2 = nullptr; // progress
    QLabel* Label4 = nullptr; // problem count
    QPushButton* btStart = nullptr;
    QPushButton* btStop = nullptr;
    QPushButton* btClose = nullptr;
    QPushButton* btDelLib = nullptr;
    QPushButton* btDelDisk = nullptr;
    QPushButton* btMove = nullptr;
    QMenu* PopupMenu1 = nullptr;
    TTimer Timer1;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void AddRow(const TValidateRow& row);
    QString SelectedPath() const;
    TMainFrm& FMain;
    TValidateRun FRun;
};

// Shows the dialog modally over the library window.
void ShowTrackValidation(TMainFrm& main);

} // namespace kx
