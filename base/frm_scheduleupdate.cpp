/*
 * Edits the weekdays, time and folders of a scheduled library update. Two functions that need no
 * window turn the settings into a TScheduleUpdate and back; the dialog fills its controls from one
 * at construction, and Current builds one from the controls. Schedule passes the current choices
 * to the Send callback and reports the outcome through Message; both are set from outside and may
 * be empty. However the dialog ends, done writes the choices back to the settings, scheduled or
 * not.
 */
#include "base/frm_scheduleupdate.h"

#include "base/base_helpers.h"
#include "foundation/ov_baseini.h"
#include "toolkit/kx_files.h"

#include <QtCore/QLocale>
#include <QtCore/QTime>
#include <QtGui/QTextBlock>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kx {

// Needs at least seven characters from AUDaysShown. Only "1" ticks a day: "1000001" selects Sunday
// and Saturday.
TScheduleUpdate LoadScheduleUpdate(const TBaseIni& ini) {
    TScheduleUpdate s;
    const QString days = ini.AUDaysShown();
    for (int i = 0; i < 7; ++i)
        s.Days[size_t(i)] = days[i] == u'1';
    s.Time = ini.AUTime();
    s.Folders = ini.AUFolders();
    return s;
}

// Writes one digit a day, Sunday first, as LoadScheduleUpdate reads them: Monday to Friday gives
// "0111110".
void StoreScheduleUpdate(TBaseIni& ini, const TScheduleUpdate& s) {
    QString days;
    for (bool d : s.Days)
        days += d ? u'1' : u'0';
    ini.AUDays = days;
    ini.AUTime = s.Time;
    ini.AUFolders = s.Folders;
}

// Gives day indexes in screen order. Only the placing changes: cb and Days keep Sunday at 0 in
// both cases, so the stored settings do not depend on the start of the week.
std::array<int, 7> ScheduleDayOrder(bool weekStartsMonday) {
    if (weekStartsMonday) return {1, 2, 3, 4, 5, 6, 0};
    return {0, 1, 2, 3, 4, 5, 6};
}

TScheduleUpdateFrm::TScheduleUpdateFrm(TBaseIni& ini, QWidget* parent, bool weekStartsMonday)
    : QDialog(parent), FIni(ini) {
    setObjectName(QStringLiteral("ScheduleUpdateFrm"));
    setWindowTitle(QStringLiteral("Schedule library update"));
    auto* v = new QVBoxLayout(this);
    auto* days = new QHBoxLayout;
    const QLocale locale;
    for (int i = 0; i < 7; ++i) {
        // Qt numbers the days Monday 1 … Sunday 7.
        cb[size_t(i)] = new QCheckBox(locale.dayName(i == 0 ? 7 : i, QLocale::ShortFormat), this);
        cb[size_t(i)]->setObjectName(QStringLiteral("cb_%1").arg(i));
    }
    const std::array<int, 7> order = ScheduleDayOrder(weekStartsMonday);
    for (int k = 0; k < 7; ++k) {
        days->addWidget(cb[size_t(order[size_t(k)])]);
        // Qt's tab order follows creation, and the boxes were created Sunday first, so each one is
        // linked to the box shown before it.
        if (k > 0) setTabOrder(cb[size_t(order[size_t(k - 1)])], cb[size_t(order[size_t(k)])]);
    }
    v->addLayout(days);
    auto* lbFolders = new QLabel(QStringLiteral("Music folders to scan:"), this);
    lbFolders->setObjectName(QStringLiteral("lbFolders"));
    v->addWidget(lbFolders);
    auto* folderRow = new QHBoxLayout;
    mmFolders = new QPlainTextEdit(this);
    mmFolders->setObjectName(QStringLiteral("mmFolders"));
    mmFolders->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmFolders->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmFolders->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    folderRow->addWidget(mmFolders, 1);
    auto* side = new QVBoxLayout;
    auto* btnAdd = new QPushButton(QStringLiteral("+"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    auto* btnRemove = new QPushButton(QStringLiteral("-"), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    side->addWidget(btnAdd);
    side->addWidget(btnRemove);
    side->addStretch();
    folderRow->addLayout(side);
    v->addLayout(folderRow, 1);
    auto* timeRow = new QHBoxLayout;
    auto* lbTime = new QLabel(QStringLiteral("Time:"), this);
    lbTime->setObjectName(QStringLiteral("lbTime"));
    dtTime = new QTimeEdit(this);
    dtTime->setObjectName(QStringLiteral("dtTime"));
    dtTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    timeRow->addWidget(lbTime);
    timeRow->addWidget(dtTime);
    timeRow->addStretch();
    btnSchedule = new QPushButton(QStringLiteral("Schedule"), this);
    btnSchedule->setObjectName(QStringLiteral("btnSchedule"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    timeRow->addWidget(btnSchedule);
    timeRow->addWidget(btnClose);
    v->addLayout(timeRow);
    resize(460, 300);
    TranslateBaseForm(this, QStringLiteral("Libupdate.Captions"));

    const TScheduleUpdate s = LoadScheduleUpdate(FIni);
    for (int i = 0; i < 7; ++i)
        cb[size_t(i)]->setChecked(s.Days[size_t(i)]);
    mmFolders->setPlainText(s.Folders);
    // Whole days are cut off and the rest becomes milliseconds: 0.125 gives 10800000, which is
    // 03:00:00. A fraction that rounds up to 86400000 is no valid time of day; the remainder turns
    // it into midnight.
    dtTime->setTime(QTime::fromMSecsSinceStartOfDay(int(std::lround(std::fmod(s.Time, 1.0) * 86400000.0)) % 86400000));

    connect(btnAdd, &QPushButton::clicked, this, [this] {
        QString folder;
        if (ChooseFolder(folder, this)) AddFolder(folder);
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveCaretLine(); });
    connect(btnSchedule, &QPushButton::clicked, this, [this] { ScheduleClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
}

TScheduleUpdateFrm::~TScheduleUpdateFrm() = default;

// The reverse of the loading in the constructor: 18:00:00 is 64800000 ms and gives 0.75.
TScheduleUpdate TScheduleUpdateFrm::Current() const {
    TScheduleUpdate s;
    for (int i = 0; i < 7; ++i)
        s.Days[size_t(i)] = cb[size_t(i)]->isChecked();
    s.Time = dtTime->time().msecsSinceStartOfDay() / 86400000.0;
    s.Folders = mmFolders->toPlainText();
    return s;
}

void TScheduleUpdateFrm::AddFolder(const QString& folder) {
    mmFolders->appendPlainText(folder);
}

// Qt's block selection takes in the line break before the line, so removing a later line closes
// the gap: "A", "B" with the caret on "B" leaves just "A". The first line has no break before it,
// hence the extra step at the end.
void TScheduleUpdateFrm::RemoveCaretLine() {
    QTextCursor c = mmFolders->textCursor();
    if (mmFolders->document()->isEmpty()) return;
    c.select(QTextCursor::BlockUnderCursor);
    if (c.selectedText().isEmpty()) c.select(QTextCursor::LineUnderCursor);
    c.removeSelectedText();
    // The first line leaves its line break behind.
    if (c.block().text().isEmpty() && c.atBlockStart() && c.blockNumber() == 0 && mmFolders->blockCount() > 1)
        c.deleteChar();
}

// An error text from Send wins over its answer; otherwise only 1 counts as success. Without Send
// the answer is 0 and the failure text is shown; without Message the request is still sent but
// nothing is reported.
void TScheduleUpdateFrm::ScheduleClick() {
    QString error;
    const int32_t answer = Send ? Send(Current(), &error) : 0;
    if (!Message) return;
    if (!error.isEmpty())
        Message(error, QStringLiteral("Error"), true);
    else if (answer == 1)
        Message(QStringLiteral("Automatic library update successfully scheduled. Event added to Orvalis scheduler."),
                QStringLiteral("Success"), false);
    else
        Message(QStringLiteral("An error occurred while scheduling automatic library update."),
                QStringLiteral("Error"), true);
}

void TScheduleUpdateFrm::done(int r) {
    StoreScheduleUpdate(FIni, Current());
    QDialog::done(r);
}

} // namespace kx
