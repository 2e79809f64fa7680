/*
 * Fills the callback slots of the main window's menus, so that a menu command reaches the support
 * windows and the update check without the menus knowing them.
 */
#include "dialogs/ov_supportdialogs.h"

#include "dialogs/frm_bugreport.h"
#include "dialogs/frm_checkupdate.h"
#include "dialogs/frm_debug.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"

#include <QtCore/QPointer>

namespace kx {

void InstallSupportDialogs(TForm1& form) {
    TForm1::TMenus::TSupportPorts& p = form.Menus().Support;
    p.ShowCheckUpdates = [&form] { ShowCheckUpdates(&form); };
    p.ShowSendBugReports = [] { ShowSendBugReports(); };
    p.ToggleDebugWindow = [&form] {
        // A snapshot requested after the form has been destroyed comes back default-constructed
        // instead of reading the dead form.
        QPointer<TForm1> f(&form);
        ToggleDebugWindow(&form, [f] { return f ? TakeDebugSnapshot(*f) : TDebugSnapshot{}; });
    };
    p.StartUpdateCheck = [](std::function<void(const QString&, const QString&)> done) {
        StartUpdateCheck([done] {
            const TUpdateCheckResult r = GetUpdateCheckResult();
            done(r.InstalledVer, r.LatestVer);
        });
    };
}

} // namespace kx
