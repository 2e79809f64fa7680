#pragma once
// Entry recognisers this library needs, written against the toolkit's
// file-name helpers. The foundation library still carries stand-ins under
// the toolkit's names (IsURL, LineInIndex, ...); linking both copies into one
// program fails, so the library refers to neither until they are merged.

#include "toolkit/kx_tokens.h"

#include <QtCore/QString>

namespace kx::lib {

inline bool IsStreamAddress(const QString& entry) {
    for (const char* p : {"http://", "ftp://", "mms://", "https://"})
        if (entry.startsWith(QLatin1String(p), Qt::CaseInsensitive)) return true;
    return false;
}

// 1 for "line.in", 2 for "line2.in" (the file-name part starts with it), else 0.
inline int LiveInputIndex(const QString& entry) {
    const QString name = EntryFileNamePart(entry);
    if (name.startsWith(QLatin1String("line.in"), Qt::CaseInsensitive)) return 1;
    if (name.startsWith(QLatin1String("line2.in"), Qt::CaseInsensitive)) return 2;
    return 0;
}

} // namespace kx::lib
