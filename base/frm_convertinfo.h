#pragma once
// The library window's "Convert Additional Info" dialog (copies the stored
// track parameters of the selected rows from one store to another) and its
// "Cleanup" dialog (removes the rows of missing files from the track
// database). The work is in TConvertJob and TCleanupJob.
#include "base/base_dialogs.h"
#include "base/ov_convertinfo.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kx {

class TTimer;

class TConvertAddInfoFrm : public QDialog {
    Q_OBJECT
public:
    TConvertAddInfoFrm(IBaseDialogs& dialogs, TDatabaseParams params, std::function<QStringList()> selection,
                       QWidget* parent = nullptr);
    ~TConvertAddInfoFrm() override;

    TConvertJob& Job() { return FJob; }
    TTimer& Timer() { return *FTimer; }
    void btStartClick();
    void btStopClick();
    void TimerTick();

    QComboBox* cbFrom = nullptr;
    QComboBox* cbTo = nullptr;
    QPushButton* btStart = nullptr;
    QPushButton* btStop = nullptr;
    QLabel* lbProgress = nullptr;

protected:
    void done(int r) override;

private:
    IBaseDialogs& FDialogs;
    std::function<QStringList()> FSelection;
    TConvertJob FJob;
    std::unique_ptr<TTimer> FTimer;
};

class TCleanupFrm : public QDialog {
    Q_OBJECT
public:
    // db: the track database to clean (null: nothing happens).
    explicit TCleanupFrm(std::function<TdmSQLite*()> db, QWidget* parent = nullptr);
    ~TCleanupFrm() override;

    TCleanupJob& Job() { return FJob; }
    TTimer& Timer() { return *FTimer; }
    void btStartClick();
    void btStopClick();
    void TimerTick();

    QLabel* lbProgress = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btStart = nullptr;
    QPushButton* btStop = nullptr;

protected:
    void done(int r) override;

private:
    std::function<TdmSQLite*()> FDb;
    TCleanupJob FJob;
    std::unique_ptr<TTimer> FTimer;
};

} // namespace kx
