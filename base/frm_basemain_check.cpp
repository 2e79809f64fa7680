// The library window's checking and figures commands: track validation,
// library statistics and pre-listening the selected row.
#include "base/frm_basemain.h"
#include "base/frm_miniplayer.h"
#include "base/frm_stats.h"
#include "base/frm_validate.h"

#include "toolkit/kx_listview.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>

namespace kx {

void TMainFrm::BuildCheckMenus(QMenu* tools) {
    tools->addSeparator();
    AddAction(tools, "CheckTracks1", QStringLiteral("Check music tracks..."), {}, [this] { ShowTrackValidation(*this); });
    QAction* pre = AddAction(nullptr, "Prelisten1", QStringLiteral("Pre-listen"), {}, [this] { DoPrelistenTrack(); });
    pre->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    AddAction(tools, "Statistics1", QStringLiteral("Stats..."), {}, [this] { ShowLibraryStatistics(*this); });
}

void TMainFrm::DoPrelistenTrack() {
    const TBaseEntry* e = FLib.Row(FList->FirstSelected());
    if (e) base::PrelistenFile(*this, e->E.filename);
}

} // namespace kx
