/*
 * Tests time entry at three levels: the parser that reads typed text as a time, the function that
 * cuts zone fields out of a display format, and a TTimeBox in a window that receives key events.
 * The widget test needs a running QApplication, and it sends keys straight to the box through two
 * helpers, so the box's own handling of each key is what gets exercised.
 */
#include "toolkit/kx_timebox.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace kx;

namespace {

// Sends a press and a release for each character, using the character's code as the key code too.
// That works for digits and ':' because Qt gives those keys their character codes; a lower-case
// letter would not match its Qt key.
void Type(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        // ':' comes with Shift, which the keyboard sends as a key of its own.
        if (c == u':') {
            QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
            QApplication::sendEvent(w, &shift);
        }
        QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

} // namespace

// Without colons the digits are split in pairs from the right, so "958" reads as 9 and 58, and
// "95800" as 9, 58 and 00. Parts that are absent count as zero, while an hour of 25 or a minute of
// 60 gives no time at all.
TEST(TimeBox, TypedTimesAreRead) {
    const struct {
        const char* typed;
        const char* time; // "" when none
    } cases[] = {
        {"095800", "09:58:00"},
        {"09:58:00", "09:58:00"},
        {"9:58", "09:58:00"},
        {"0958", "09:58:00"},
        {"958", "09:58:00"},
        {"95800", "09:58:00"},
        {"9", "09:00:00"},
        {"215800", "21:58:00"},
        {"09:", "09:00:00"},
        {"23:59:59", "23:59:59"},
        {"0", "00:00:00"},
        {"2460", ""},
        {"25", ""},
        {"1234567", ""},
        {"9:5a", ""},
        {"", ""},
        {"12:60", ""},
        {"1:2:3:4", ""},
        {"123:4", ""},
    };
    for (const auto& c : cases) {
        const auto t = ParseTypedTime(QString::fromLatin1(c.typed));
        // A missing time becomes a null QString, which Qt compares as equal to the empty string in
        // the table.
        EXPECT_EQ(t ? t->toString(QStringLiteral("HH:mm:ss")) : QString(), QString::fromLatin1(c.time))
            << c.typed;
    }
}

TEST(TimeBox, ZoneFieldsLeaveTheDisplayFormat) {
    EXPECT_EQ(TimeOfDayFormat(QStringLiteral("HH:mm:ss t")), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(TimeOfDayFormat(QStringLiteral("h:mm:ss AP tttt")), QStringLiteral("h:mm:ss AP"));
    EXPECT_EQ(TimeOfDayFormat(QStringLiteral("HH'h't mm")), QStringLiteral("HH'h' mm"));
}

// The box in a window: digits typed in a 12-hour display set the 24-hour
// time, Backspace takes back a digit, and Tab leaves the box with the time.
TEST(TimeBox, TypingSetsTheTimeAndTabKeepsIt) {
    for (const char* format : {"HH:mm:ss", "h:mm:ss AP"}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* box = new TTimeBox(&window);
        auto* next = new QLineEdit(&window);
        layout->addWidget(box);
        layout->addWidget(next);
        box->setDisplayFormat(QString::fromLatin1(format));
        box->setTime(QTime(12, 0));
        window.show();
        QApplication::setActiveWindow(&window);
        box->setFocus(Qt::TabFocusReason);
        Type(box, QStringLiteral("09:58:00"));
        EXPECT_EQ(box->time(), QTime(9, 58)) << format;
        // Two Backspaces take away the "00" of the seconds, so the "30" that follows completes
        // 09:58:30.
        Key(box, Qt::Key_Backspace);
        Key(box, Qt::Key_Backspace);
        Type(box, QStringLiteral("30"));
        EXPECT_EQ(box->time(), QTime(9, 58, 30)) << format;
        Key(box, Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_TRUE(next->hasFocus()) << format;
        EXPECT_EQ(box->time(), QTime(9, 58, 30)) << format;
        // Typing starts afresh when the box gets the keyboard again.
        box->setFocus(Qt::TabFocusReason);
        Type(box, QStringLiteral("215800"));
        EXPECT_EQ(box->time(), QTime(21, 58)) << format;
    }
}
