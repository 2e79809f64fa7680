#pragma once
// The event text form: an event as "name=value" lines, one per field in the
// order the event declares its fields, followed by "Days", "Weeks", "Time"
// and "DelTaskTime" (53 lines). The remote control lists events in it and
// adds or changes them from it. Pure functions; an event belongs to the
// main thread.

#include "foundation/ov_schedule.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <stdexcept>

namespace kx {

// A value of the text form could not be converted; the message says which.
class EScheduleTextError : public std::runtime_error {
public:
    explicit EScheduleTextError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

QStringList ScheduleToStrings(const TSchedule& event);

// Sets the fields that have a line (names without regard to case; the first
// line of a name counts); fields without one keep their value. Throws
// EScheduleTextError at the first value it cannot convert, the fields before
// it already set. Days and Weeks end their masks after the given characters
// (a missing value: at the first position).
void StringsToSchedule(TSchedule& event, const QStringList& lines);

// The fields the text form leaves out (run-time state).
const QStringList& UnserializedScheduleFields();

} // namespace kx
