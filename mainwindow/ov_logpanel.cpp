/*
 * Answers the log panel's questions about a row from its sub-items alone.
 */
#include "mainwindow/ov_logpanel.h"

#include "toolkit/kx_listitems.h"

namespace kx {

bool IsErrorLogRow(const TVirtualItemData& row) {
    // The count is checked first, so a row without sub-items is no error row.
    return row.SubItems.Stored() > 0 && row.SubItems[0] == QLatin1String("error");
}

TLogDblClick LogRowDblClick(const TVirtualItemData* row) {
    if (!row) return TLogDblClick::Nothing;
    const QString& f = row->SubItems[2];
    // The marker is tested before the general case, which would prelisten it as a file name.
    if (f == QString::fromUtf16(kDbLogMarker)) return TLogDblClick::OpenDatabaseLog;
    return f.isEmpty() ? TLogDblClick::Nothing : TLogDblClick::Prelisten;
}

bool LogFileItemsVisible(const TVirtualItemData* row) {
    return row && !row->SubItems[2].isEmpty();
}

QString LogRowCopyText(const TVirtualItemData& row) {
    return row.SubItems[1];
}

} // namespace kx
