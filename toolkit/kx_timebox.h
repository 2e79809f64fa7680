#pragma once
// A time-of-day box that takes a time typed as a whole: "095800",
// "09:58:00", "9:58" or "0958" set 09:58:00 as the digits come, in 24-hour
// form whatever the display format. The arrow keys and the wheel step the
// section under the cursor as in any time box, and Tab leaves the box with
// the time typed. Main thread only.

#include <QtCore/QString>
#include <QtCore/QTime>
#include <QtWidgets/QTimeEdit>

#include <optional>

namespace kx {

// The time a typed text names: digits ("9", "958", "0958", "95800",
// "095800"; pairs from the left, else, for an odd count, a one-digit hour) or fields separated
// by ':' ("9:58", "09:58:00"). None when it names no valid time.
std::optional<QTime> ParseTypedTime(const QString& typed);

// A display format for a time of day: the zone fields of a locale's format
// ("t") have no meaning for it and are dropped.
QString TimeOfDayFormat(const QString& localeFormat);

class TTimeBox : public QTimeEdit {
public:
    explicit TTimeBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    QString FTyped; // what was typed since the box got the keyboard
};

} // namespace kx
