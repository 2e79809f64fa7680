#pragma once
// The settings module on a scratch data folder, once per test process.
#include "foundation/ov_settings.h"

#include <QtCore/QTemporaryDir>

namespace audiotest {

inline void SettingsOnce() {
    static bool done = [] {
        static QTemporaryDir dir;
        kx::InitSettingsModule({dir.filePath("prog"), "player", dir.filePath("xdg"), dir.filePath("all")});
        return true;
    }();
    (void)done;
}

} // namespace audiotest
