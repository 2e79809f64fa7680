#pragma once
// The dialog that asks the player to schedule an automatic library update:
// the weekdays, the time of day and the music folders to scan. The choices
// (TScheduleUpdate) are read from and stored in the library settings without
// a display; the window shows them.
#include <QtWidgets/QDialog>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace kx {

class TBaseIni;

struct TScheduleUpdate {
    std::array<bool, 7> Days{}; // Sunday first
    double Time = 0.125;        // fraction of a day
    QString Folders;            // one folder a line
};
// AUDays padded with "1" to seven characters; character i "1" checks day i.
TScheduleUpdate LoadScheduleUpdate(const TBaseIni& ini);
void StoreScheduleUpdate(TBaseIni& ini, const TScheduleUpdate& s);
// The boxes' order on screen: Sunday first, or Monday first and Sunday last.
std::array<int, 7> ScheduleDayOrder(bool weekStartsMonday);

class TScheduleUpdateFrm : public QDialog {
    Q_OBJECT
public:
    TScheduleUpdateFrm(TBaseIni& ini, QWidget* parent = nullptr, bool weekStartsMonday = false);
    ~TScheduleUpdateFrm() override;

    // Sends the request; the player's answer (1 = added). error set when the
    // request was refused before sending.
    std::function<int32_t(const TScheduleUpdate& s, QString* error)> Send;
    std::function<void(const QString& text, const QString& caption, bool error)> Message;

    TScheduleUpdate Current() const;
    void ScheduleClick();
    void AddFolder(const QString& folder);
    void RemoveCaretLine();

    std::array<QCheckBox*, 7> cb{}; // cb_0 … cb_6, Sunday … Saturday
    QPlainTextEdit* mmFolders = nullptr;
    QTimeEdit* dtTime = nullptr;
    QPushButton* btnSchedule = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void done(int r) override;

private:
    TBaseIni& FIni;
};

} // namespace kx
