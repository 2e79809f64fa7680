#pragma once
// The colours of one row of the scheduler list: the event's own text and
// background colours, gray for a disabled event or while the scheduler is
// off or suspended, and the red flash of an upcoming event. Display-free:
// the palette and style colours come in with the row.

#include "toolkit/kx_listdraw.h"

#include <QtGui/QColor>

#include <cstdint>

namespace kx {

struct TScheduleRowInput {
    uint32_t FontColor = 0;      // the event's colours as stored (system colours allowed)
    uint32_t BackColor = 0;
    bool Enabled = true;
    bool Flashing = false;
    bool Selected = false;
    bool SwitchOn = true;        // cbSchedule checked (not off, not suspended)
    uint32_t FlashColor = 0;     // the main timer's flash colour: red or the window colour
    bool StyleActive = false;    // a compiled-in visual style is active
    QColor WindowColor;          // system window colour
    QColor WindowTextColor;      // system window-text colour
    QColor StyleListColor;       // the style's list-view colour
    QColor StyleTextColor;       // the style's normal list-item text colour
    QColor OffListColor;         // the list's colour while the scheduler is not on
};

// The text and background a row of an event is drawn in.
TKxItemColors ScheduleRowColors(const TScheduleRowInput& in);

// The list's colour while the scheduler is off or suspended: light gray on a
// light list box, dark gray on a dark one.
QColor ScheduleOffListColor(const QColor& listBoxColor);

} // namespace kx
