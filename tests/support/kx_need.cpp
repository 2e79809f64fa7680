#include "tests/support/kx_need.h"

#include <QtCore/QtGlobal>

namespace kx::test {

bool MissingNeedFails() {
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

} // namespace kx::test
