#pragma once
// The settings dialog's binding rows, page by page (the page's objectName
// first), and the combos whose entries come from the language file.

#include "dialogs/ov_settingsbind.h"

#include <vector>

namespace kx {

struct TSettingsPageRows {
    QString Page;
    std::vector<TBindRow> Rows;
};

// Every page's rows, made once (process-wide constant).
const std::vector<TSettingsPageRows>& SettingsPageRows();

// The time-zone texts a station may choose.
QStringList TimeZoneEntries();

// Combo entries from section "Settings.Other", key prefix + entry index;
// a missing key gives "-", or the design entry when KeepDesign is set.
struct TSettingsLangCombo {
    QString Name, Prefix;
    int Count = 0;
    bool KeepDesign = false;
};
std::vector<TSettingsLangCombo> SettingsLangCombos();

} // namespace kx
