// The library window's checking and figures commands: track validation,
// library statistics and pre-listening the selected row.
#include "base/frm_basemain.h"
#include "base/frm_stats.h"
#include "base/frm_validate.h"

#include <QtWidgets/QMenu>

namespace kx {

void TMainFrm::BuildCheckMenus(QMenu* tools) {
    tools->addSeparator();
    AddAction(tools, "CheckTracks1", QStringLiteral("Check music tracks..."), {}, [this] { ShowTrackValidation(*this); });
    AddAction(tools, "Statistics1", QStringLiteral("Statistics..."), {}, [this] { ShowLibraryStatistics(*this); });
}

} // namespace kx
