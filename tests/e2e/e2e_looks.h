#pragma once
// What the tests of the player's words and drawing share.

#include "tests/e2e/e2e_desktop.h"

#include <memory>

namespace kx::e2e {

// Runs a menu item as a screen reader does; the returned walk ends once the
// modal windows the item opened have closed.
inline std::unique_ptr<test::TPipedChild> MenuPath(const QString& bus, pid_t pid, const QString& path) {
    return std::make_unique<test::TPipedChild>(
        QStringList{kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py", QString::number(pid),
                    "menupath", path},
        QStringList{"DBUS_SESSION_BUS_ADDRESS=" + bus});
}

} // namespace kx::e2e
