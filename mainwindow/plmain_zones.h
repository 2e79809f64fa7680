#pragma once
// The work zones of the main window: zone 2 and zone 3 in the column right
// of the playlist area, the zone window (zone D), their shared menus and the
// one zone command object, and how they meet the profile. Owned by TForm1.
// Main thread only.

#include "mainwindow/frm_zone.h"
#include "mainwindow/ov_zoneui.h"

#include <array>
#include <memory>
#include <utility>

namespace kx {

class TForm1;
class TProfileStd;

class TMainZones : public IZoneHost {
public:
    explicit TMainZones(TForm1& form);
    ~TMainZones() override;

    TZoneArea* Zone2 = nullptr; // rkSmartTabs3 over pcZone2
    TZoneArea* Zone3 = nullptr; // rkSmartTabs4 over pcZone3
    TZoneArea* Area = nullptr;  // the playlist area: rkSmartTabs1 over pcPlaylist
    TZoneHandler Handler;
    std::unique_ptr<TZoneMenus> Menus; // pmZone2Control and pmAddPlaylist2
    std::unique_ptr<TZoneFrm> ZoneFrm;
    int pmZone2ControlTag = 0; // 0 zone 2, 1 zone 3: the strip last pressed

    // ---- IZoneHost
    TZoneView Zone(TZoneId zone) override;
    TKxListView* TemplateList() override;
    bool AfterInitDone() override;
    void UpdateInterfaceFromProfile() override;
    void LoadButtonStyles(bool force) override;
    bool ConfirmDelete(const QString& text, const QString& caption) override;
    std::optional<QString> ChooseCartFile(bool save, const QString& folder, const QString& filter) override;

    // The cart file chooser (the program's file dialog; tests answer it).
    std::function<std::optional<QString>(bool save, const QString& folder, const QString& filter)>
        CartFileDialog;

    // Zones 2, 3 and D with their ids, in that order.
    std::array<std::pair<TZoneArea*, TZoneId>, 3> All() const {
        return {{{Zone2, zone2}, {Zone3, zone3}, {ZoneFrm->Zone, zoneD}}};
    }

    // Frees the web frames of the playlist area and zones 2 and 3 (their
    // programs are asked to end).
    void FreeWebFrames();

private:
    TForm1& F;
};

} // namespace kx
