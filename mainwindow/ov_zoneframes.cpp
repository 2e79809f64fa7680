/*
 * Keeps the table that maps a tab kind to the function building its frame. The table is created on
 * first use with the scheduler, web and notepad kinds; other units add or replace entries by
 * registering. A zone looks up a kind and gets an empty function when none is registered, which it
 * has to test before calling.
 */
#include "mainwindow/ov_zoneframes.h"

#include "foundation/ov_settypes.h"
#include "mainwindow/fr_WebBrowser.h"
#include "mainwindow/fr_notepad.h"

#include <map>

namespace kx {

QString TabKindWord(int kind) {
    // Indexed by TTabKind, so the order has to follow the enum.
    static const char* const words[] = {"PL",   "WEB", "CART", "SEARCH", "SCHEDULER",
                                        "FILE", "AUX", "NOTE", "STATS"};
    return kind >= 0 && kind <= tkSTATS ? QString::fromLatin1(words[kind]) : QString();
}

TSchedulerFr::TSchedulerFr(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("SchedulerFr"));
    setFrameShape(QFrame::NoFrame);
}

namespace {

// The builders of the run, registered by the units that own the frames;
// the zone units add their own kinds at first use.
std::map<int, TZoneFrameBuilder>& Builders() {
    static std::map<int, TZoneFrameBuilder> builders = [] {
        std::map<int, TZoneFrameBuilder> b;
        b[tkSCHEDULER] = [](const TZoneBuildArgs& a) -> QWidget* { return new TSchedulerFr(a.Page); };
        b[tkWEB] = [](const TZoneBuildArgs& a) -> QWidget* {
            auto* f = new TWebBrowserFr(a.Page);
            f->InitWb();
            // The address goes out when the program attaches.
            f->SetLastNavAddress(a.Tab->FileName());
            return f;
        };
        b[tkNOTE] = [](const TZoneBuildArgs& a) -> QWidget* {
            auto* f = new TNotepadFr(a.Page);
            // The settings live in the tab's fields, so the tab has to be set before LoadSettings.
            f->SetTab(a.Tab);
            f->Init();
            f->LoadSettings();
            return f;
        };
        return b;
    }();
    return builders;
}

} // namespace

TZoneFrameBuilder RegisterZoneFrameBuilder(int kind, TZoneFrameBuilder builder) {
    // For a new kind operator[] adds an empty entry, which is filled or erased below. The empty
    // result lets a scoped registration remove the kind again when it ends.
    TZoneFrameBuilder old = std::move(Builders()[kind]);
    if (builder)
        Builders()[kind] = std::move(builder);
    else
        Builders().erase(kind);
    return old;
}

const TZoneFrameBuilder& ZoneFrameBuilder(int kind) {
    static const TZoneFrameBuilder none;
    auto it = Builders().find(kind);
    return it == Builders().end() ? none : it->second;
}

} // namespace kx
