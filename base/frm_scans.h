#pragma once
// The three scan dialogs of the library window (mix point, silence, BPM):
// the explanation, the skip and remove options, the mix threshold, "Start",
// "Stop" and the progress line. The work is a TScanJob the window owns, so
// a BPM scan runs on after its dialog has closed.
#include "base/ov_scans.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace kx {

class TBaseIni;
class TTimer;

class TScanFormBase : public QDialog {
    Q_OBJECT
public:
    ~TScanFormBase() override;

    TScanJob& Job() { return FJob; }
    void Button1Click(); // Start
    void Button2Click(); // Stop
    void Timer1Timer();
    TTimer& Timer1() { return *FTimer; }

    QLabel* Label1 = nullptr; // the explanation
    QLabel* Label2 = nullptr; // progress
    QCheckBox* cbSkip = nullptr;
    QCheckBox* cbRemove = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QDoubleSpinBox* uMixThreshold = nullptr; // mix-point dialog only

protected:
    TScanFormBase(TScanJob& job, IBaseDialogs& dialogs, TBaseIni& ini,
                  std::function<std::vector<TScanFile>()> selection, QWidget* parent);
    void done(int r) override;

private:
    TScanJob& FJob;
    IBaseDialogs& FDialogs;
    TBaseIni& FIni;
    std::function<std::vector<TScanFile>()> FSelection;
    std::unique_ptr<TTimer> FTimer;
};

class TScanMixFrm : public TScanFormBase {
    Q_OBJECT
public:
    TScanMixFrm(TScanJob& job, IBaseDialogs& dialogs, TBaseIni& ini,
                std::function<std::vector<TScanFile>()> selection, QWidget* parent = nullptr)
        : TScanFormBase(job, dialogs, ini, std::move(selection), parent) {}
};
class TScanFrm : public TScanFormBase {
    Q_OBJECT
public:
    TScanFrm(TScanJob& job, IBaseDialogs& dialogs, TBaseIni& ini,
             std::function<std::vector<TScanFile>()> selection, QWidget* parent = nullptr)
        : TScanFormBase(job, dialogs, ini, std::move(selection), parent) {}
};
class TBPMScanFrm : public TScanFormBase {
    Q_OBJECT
public:
    TBPMScanFrm(TScanJob& job, IBaseDialogs& dialogs, TBaseIni& ini,
                std::function<std::vector<TScanFile>()> selection, QWidget* parent = nullptr)
        : TScanFormBase(job, dialogs, ini, std::move(selection), parent) {}
};

} // namespace kx
