#pragma once
// Settings of the music library program ("base.ini": window, list, adding
// files, the scheduled library update) and of report printing
// ("reports.ini"). The player reads "base.ini" in its library update.
//
// Main thread, or one worker that owns its own object.

#include "foundation/ov_settypes.h"

namespace kx {

class TBaseIni : public TKxComponent {
    KX_PERSISTENT(TBaseIni)
public:
    TObjectProp<TKxFont> ListFont{this, "ListFont"};
    TColorProp ListColor{this, "ListColor", clWindow};
    TBoolProp NoEmptyTags{this, "NoEmptyTags"};
    TBoolProp OverwriteCopy{this, "OverwriteCopy"};
    TBoolProp OpenLastBase{this, "OpenLastBase", true};
    TBoolProp QuickSearch{this, "QuickSearch", true};
    TIntProp LastVolume{this, "LastVolume", 100};
    TIntProp MonitorType{this, "MonitorType", 2};
    TStrProp LastBaseName{this, "LastBaseName"};
    TStrProp LastDir{this, "LastDir"};
    TObjectProp<TMyColumns> Col_List{this, "Col_List"};
    TBoolProp IncludeAudio{this, "IncludeAudio", true};
    TBoolProp IncludeVideo{this, "IncludeVideo"};
    TBoolProp DoNotAddDupes{this, "DoNotAddDupes", true};
    TIntProp ItemSpacing{this, "ItemSpacing"};
    TIntProp SPPos{this, "SPPos", 1};
    TIntProp State{this, "State", -1};
    TIntProp FnPlaylistColType{this, "FnPlaylistColType"};
    TIntProp X{this, "X"};
    TIntProp Y{this, "Y"};
    TIntProp W{this, "W"};
    TIntProp H{this, "H"};
    TStrProp AUFolders{this, "AUFolders"};
    TDateTimeProp AUTime{this, "AUTime", 0.125};
    TStrProp AUDays{this, "AUDays"};
    TFloatProp MixThreshold{this, "MixThreshold", -14.0};
    TBoolProp SetDateAdded{this, "SetDateAdded", true};
    TStrProp Style{this, "Style"};

    static constexpr const char* kFileName = "base.ini";
    static QString FileName();
    // Restores the file from its ".bak" (a failed restore throws when
    // raiseOnFailure) and reads it; a damaged file leaves the values.
    TSettingsSource Read(bool raiseOnFailure = false);
    bool Save();
    // Always 2, whatever is stored.
    int GetMonitorType() const { return 2; }
    // The update days, one "1"/"0" per day from Sunday, completed with "1"
    // to seven characters.
    QString AUDaysShown() const;
    void Loaded() override { MonitorType = 2; }
};

class TReportsIni : public TKxComponent {
    KX_PERSISTENT(TReportsIni)
public:
    TObjectProp<TIntegerArr> Fields{this, "Fields"};
    TIntProp SortDirection{this, "SortDirection"};
    TIntProp SortField{this, "SortField"};
    TIntProp PageOrientation{this, "PageOrientation"};
    TIntProp ReportType{this, "ReportType"};
    TBoolProp PageNumber{this, "PageNumber", true};
    TBoolProp SplitPages{this, "SplitPages", true};
    TIntProp FilterFileTypesT{this, "FilterFileTypesT"};
    TStrProp FilterFileTypes{this, "FilterFileTypes"};
    TBoolProp FilterFN{this, "FilterFN"};
    TBoolProp FilterTitle{this, "FilterTitle"};
    TStrProp FilterFNS{this, "FilterFNS"};
    TStrProp FilterTitleS{this, "FilterTitleS"};

    static constexpr const char* kFileName = "reports.ini";
    static QString FileName();
    TSettingsSource Read();
    bool Save();
};

} // namespace kx
