#pragma once
// The event log panel's rules without a display: which rows are drawn red,
// what a double click opens, which pop-up items are shown, what "Copy"
// copies, and the pop-up menu held back right after a click on the column
// header. Main thread only.

#include <QtCore/QString>

#include <cstdint>

namespace kx {

struct TVirtualItemData;

// The "FileName" column's marker of a database error line.
inline constexpr char16_t kDbLogMarker[] = u"DB_LOG";
// The database error log, relative to the data folder.
inline QString DatabaseLogFile(const QString& dataFolder) {
    return dataFolder + QStringLiteral("Log/databaselog.txt");
}

// Sub-item 0 is exactly "error" (letter case counts).
bool IsErrorLogRow(const TVirtualItemData& row);

enum class TLogDblClick { Nothing, OpenDatabaseLog, Prelisten };
// What a double click on the row does (null: no row selected).
TLogDblClick LogRowDblClick(const TVirtualItemData* row);

// "Open file location" and "Cue Bench..." are shown for a selected row with
// a file column (also the database marker).
bool LogFileItemsVisible(const TVirtualItemData* row);
// The event text of the selected row (nothing to copy without one).
QString LogRowCopyText(const TVirtualItemData& row);

// The pop-up menu is not opened within 300 ms of a right click on the
// column header (the list asks for its menu right after that click).
class TLogMenuGuard {
public:
    static constexpr int64_t kHoldMs = 300;
    void HeaderRightClick(int64_t nowMs) { FLast = nowMs; }
    bool MenuAllowed(int64_t nowMs) const { return FLast == 0 || nowMs - FLast >= kHoldMs; }

private:
    int64_t FLast = 0;
};

} // namespace kx
