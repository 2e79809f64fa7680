#pragma once
// The profile: the operator's working set (window layout, zones and tabs,
// fonts and colours, cart-wall pages, column layouts, hot keys, track
// categories, crossfade and cart options, the silence guard, search options
// and automatic intros), kept in ".prf" files in the Profile folder. Also
// the column-layout helpers every list view with a stored layout uses, and
// the one table between stored hot-key codes and Qt keys.
//
// One TProfileStd per process (Profile(), ov_settings.h); changed on the
// main thread only, read by workers without a lock.

#include "foundation/BaseType.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_settypes.h"

#include <QtCore/QString>

#include <vector>

namespace kx {

// ---------------------------------------------------------------- pages

class TCartPanelSetItem : public TKxCollectionItem {
    KX_PERSISTENT(TCartPanelSetItem)
public:
    TObjectProp<TCartItemsColl> CartItems{this, "CartItems"};
    TIntProp PanelType{this, "PanelType"};
    TStrProp Caption{this, "Caption"};
    TIntProp Cols{this, "Cols"};
    TIntProp Rows{this, "Rows"};
    TIntProp HotKeyBase{this, "HotKeyBase"};
    TBoolProp OneAtATime{this, "OneAtATime"};
};
class TCartPanelSet : public TSettingsListOf<TCartPanelSetItem> {};

// ---------------------------------------------------------------- auto intros

enum TAJConditionField { cfArtist, cfGenre, cfComment, cfPath };
enum TAJConditionRule { crStarts, crEnds, crContains, crNotContains, crEquals, crNotEquals };
enum TAJPosType { ptStartAt, ptEndAt };
enum TAJPosSpecial { psNone, psIntro, psFadeIn };
extern const TEnumNames kAJConditionFieldNames, kAJConditionRuleNames, kAJPosTypeNames, kAJPosSpecialNames;

class TAutoJingle : public TKxCollectionItem {
    KX_PERSISTENT(TAutoJingle)
public:
    TBoolProp Enabled{this, "Enabled", true};
    TStrProp Name{this, "Name"};
    TStrProp Path{this, "Path"};
    TIntProp Probability{this, "Probability", 100};
    TBoolProp Condition{this, "Condition"};
    TEnumProp<TAJConditionField> CondField{this, "CondField", kAJConditionFieldNames, cfArtist};
    TEnumProp<TAJConditionRule> CondRule{this, "CondRule", kAJConditionRuleNames, crStarts};
    TStrProp CondText{this, "CondText"};
    TEnumProp<TAJPosType> PosType{this, "PosType", kAJPosTypeNames, ptEndAt};
    TIntProp PosValue{this, "PosValue"};
    TEnumProp<TAJPosSpecial> PosSpecial{this, "PosSpecial", kAJPosSpecialNames, psFadeIn};
};
class TAutoJingles : public TSettingsListOf<TAutoJingle> {};

// An automatic intro chosen for a playing stream (not stored).
struct TAJParams {
    bool Enabled = false;
    QString FN;
    int64_t Pos = 0;
    bool RawTime = false;
    TPlaylistEntry T;
    void Reset() {
        FN.clear();
        Pos = 0;
        RawTime = false;
    }
};

// ---------------------------------------------------------------- hot keys

constexpr int kHotKeyCount = 18;
// The initial key of each hot-key position (Windows virtual-key codes; a
// negative code is a switched-off key).
extern const int kDefaultHotKeys[kHotKeyCount];
// Stored virtual-key codes and Qt keys (Qt::Key), one table both ways; 0
// when the key has no counterpart.
int VirtualKeyToQtKey(int vk);
int QtKeyToVirtualKey(int qtKey);
// Gives a key (its code, negative when switched off) to one position; every
// other position that holds the same key, on or off, is cleared to 0.
void AssignHotKey(TIntegerArr& hotKeys, int position, int key);

// ---------------------------------------------------------------- screen

// The screen's width or height in pixels as the new profile sizes its
// window (1024 x 768 without a screen; tests may pin it).
int SettingsScreenSize(bool width);
void SetSettingsScreenSizeOverride(int width, int height); // 0, 0: the display's
// Three quarters of the screen side, at least 800 wide or 634 high.
int DefaultFormSize(bool width);

// ---------------------------------------------------------------- profile

class TProfile : public TKxComponent {
    KX_PERSISTENT(TProfile)
public:
    TProfile();
    TObjectProp<TCartPanelSet> CartPanelSet{this, "CartPanelSet"};
    TObjectProp<TCartPanelSet> CartPanelSetZ2{this, "CartPanelSetZ2"};
    TObjectProp<TCartPanelSet> CartPanelSetZ3{this, "CartPanelSetZ3"};
    TObjectProp<TCartPanelSet> CartPanelSetZD{this, "CartPanelSetZD"};
    TStrProp ExplorerPath{this, "ExplorerPath", "rfDesktop"};
    TObjectProp<TKxFont> MainFont{this, "MainFont"};
    TObjectProp<TKxFont> PlayingFont{this, "PlayingFont"};
    TColorProp PlayingBg{this, "PlayingBg", clNone};
    TObjectProp<TKxFont> PlayedFont{this, "PlayedFont"};
    TColorProp PlayedBg{this, "PlayedBg", clNone};
    TObjectProp<TKxFont> NotesFont{this, "NotesFont"};
    TObjectProp<TKxFont> WindowFont{this, "WindowFont"};
    TObjectProp<TKxFont> CountersFont{this, "CountersFont"};
    TObjectProp<TKxFont> AuxFont{this, "AuxFont"};
    TIntProp Gain{this, "Gain"};
    TStrProp CrossfadeLastPreset{this, "CrossfadeLastPreset", "Default"};
    TStrProp AdditionalFXA{this, "AdditionalFXA"}; // bytes as a single-byte text
    TBoolProp QOn{this, "QOn"};
    TIntProp QInterval{this, "QInterval", 120};
    TIntProp QAction{this, "QAction", 1};
    TStrProp QList{this, "QList"};
    TBoolProp QLoadAuxWhenEmpty{this, "QLoadAuxWhenEmpty", true};
    TFloatProp QThreshold{this, "QThreshold", 0.000316227766016838};
    TBoolProp QShuffleAux{this, "QShuffleAux"};
    TObjectProp<TMyColumns> Col_Master{this, "Col_Master"};
    TObjectProp<TMyColumns> Col_Schedule{this, "Col_Schedule"};
    TObjectProp<TMyColumns> Col_FindResult{this, "Col_FindResult"};
    TObjectProp<TMyColumns> Col_Explorer{this, "Col_Explorer"};
    TObjectProp<TMyColumns> Col_Report{this, "Col_Report"};
    TObjectProp<TPlaylistTabs> PlaylistTabs{this, "PlaylistTabs"};
    TIntProp LastPlaylistTabIndex{this, "LastPlaylistTabIndex"};
    TStrProp BrowserHistory{this, "BrowserHistory"};
    TObjectProp<TPlaylistTabs> Zone2Tabs{this, "Zone2Tabs"};
    TIntProp Zone2TabIndex{this, "Zone2TabIndex"};
    TObjectProp<TPlaylistTabs> Zone3Tabs{this, "Zone3Tabs"};
    TIntProp Zone3TabIndex{this, "Zone3TabIndex"};
    TObjectProp<TPlaylistTabs> ZoneDTabs{this, "ZoneDTabs"};
    TIntProp ZoneDTabIndex{this, "ZoneDTabIndex"};
    TObjectProp<TIntegerArr> HotKeys{this, "HotKeys"};
    TBoolProp Taskbar_btn{this, "Taskbar_btn", true};
    TBoolProp AutoAmpUsePrescan{this, "AutoAmpUsePrescan", true};
    TBoolProp VisOn{this, "VisOn", true};
    TBoolProp CenterList{this, "CenterList", true};
    TBoolProp ShowCurrentTrackInTI{this, "ShowCurrentTrackInTI", true};
    TBoolProp SelectionFollowsPlayback{this, "SelectionFollowsPlayback"};
    TBoolProp NotesReadTag{this, "NotesReadTag", true};
    TBoolProp Break1{this, "Break1"};
    TBoolProp DisableRptOnNext{this, "DisableRptOnNext"};
    TIntProp MuteLevel{this, "MuteLevel", -30};
    TIntProp CloseBtn{this, "CloseBtn", 1};
    TBoolProp AllowSort{this, "AllowSort"};
    TBoolProp AllowScheduleSort{this, "AllowScheduleSort", true};
    TIntProp ScheduleSortColumn{this, "ScheduleSortColumn", -1};
    TIntProp ScheduleSortDirection{this, "ScheduleSortDirection"};
    TIntProp RearVolume{this, "RearVolume", 100};
    TIntProp RearNextSec{this, "RearNextSec", 10};
    TBoolProp CanChangeTrackPos{this, "CanChangeTrackPos", true};
    TBoolProp CutSilence{this, "CutSilence", true};
    TColorProp PlaylistBg{this, "PlaylistBg", clWhite};
    TColorProp ClockFontColor{this, "ClockFontColor", clBlack};
    TColorProp WindowColor{this, "WindowColor", 0xE1E1E1};
    TColorProp SplitterColor{this, "SplitterColor", 0xC7C7C7};
    TBoolProp btnShuffle{this, "btnShuffle", true};
    TBoolProp btnRepeat{this, "btnRepeat", true};
    TBoolProp btnBreak{this, "btnBreak", true};
    TBoolProp btnRepeatList{this, "btnRepeatList", true};
    TBoolProp btnManual{this, "btnManual", true};
    TBoolProp AllowPrelistenMutePlaylist{this, "AllowPrelistenMutePlaylist", true};
    TBoolProp ctrVolume{this, "ctrVolume", true};
    TBoolProp AutoSavePrf{this, "AutoSavePrf", true};
    TIntProp Volume{this, "Volume", 1000};
    TBoolProp MutePressed{this, "MutePressed"};
    TIntProp FormWidth{this, "FormWidth", DefaultFormSize(true)};
    TIntProp FormHeight{this, "FormHeight", DefaultFormSize(false)};
    TIntProp FormTop{this, "FormTop", -1};
    TIntProp FormLeft{this, "FormLeft", -1};
    TBoolProp FormFullScreen{this, "FormFullScreen"};
    TFloatProp NPPanelProp0{this, "NPPanelProp0", 0.3};
    TFloatProp NPPanelProp1{this, "NPPanelProp1", 0.3};
    TBoolProp btRepeat{this, "btRepeat"};
    TBoolProp btBreak{this, "btBreak"};
    TBoolProp btShuffle{this, "btShuffle"};
    TBoolProp btRepeatList{this, "btRepeatList"};
    TIntProp ScheduleFadeTime{this, "ScheduleFadeTime", 600};
    TIntProp OverlayFadeIn{this, "OverlayFadeIn", 300};
    TIntProp OverlayFadeOut{this, "OverlayFadeOut", 400};
    TIntProp MuteFadeTime{this, "MuteFadeTime", 1000};
    TBoolProp ForceClock24h{this, "ForceClock24h"};
    TIntProp MainWindowInfo{this, "MainWindowInfo"};
    TIntProp WeatherUnit{this, "WeatherUnit"};
    TIntProp LastSearchIndex{this, "LastSearchIndex"};
    TIntProp LastSearchDirection{this, "LastSearchDirection", 1};
    TStrProp LastSearchBase{this, "LastSearchBase"};
    TBoolProp SearchReadAddInfo{this, "SearchReadAddInfo"};
    TBoolProp SearchSort{this, "SearchSort"};
    TIntProp SearchSourceType{this, "SearchSourceType"};
    TStrProp SearchFolder{this, "SearchFolder"};
    TBoolProp HideStreamURL{this, "HideStreamURL"};
    TIntProp ScheduleAnnounceTime{this, "ScheduleAnnounceTime", 10};
    TIntProp PanningPos{this, "PanningPos"};
    TBoolProp IncludeStreamNameInTitle{this, "IncludeStreamNameInTitle"};
    TBoolProp ShowLeftTab{this, "ShowLeftTab", true};
    TBoolProp ShowCenterPanel{this, "ShowCenterPanel"};
    TBoolProp ShowInformation{this, "ShowInformation", true};
    TBoolProp MicPushToTalk{this, "MicPushToTalk"};
    TStrProp LastTimeFolder{this, "LastTimeFolder"};
    TIntProp PlaylistItemSpacing{this, "PlaylistItemSpacing", 6};
    TIntProp SearchItemSpacing{this, "SearchItemSpacing", 4};
    TStrProp PlaybackButtonStyle{this, "PlaybackButtonStyle"};
    TStrProp WindowStyle{this, "WindowStyle"};
    TBoolProp RememberPlaylistFilenames{this, "RememberPlaylistFilenames"};
    TStrProp CartWallSaveDir{this, "CartWallSaveDir"};
    TIntProp LeftTabIdx{this, "LeftTabIdx"};
    TColorProp FrameColor{this, "FrameColor", clGray};
    TIntProp LevelMeterMax{this, "LevelMeterMax"};
    TBoolProp LevelMeterRMS{this, "LevelMeterRMS"};
    TColorProp PrevTrackColor{this, "PrevTrackColor", 0x97CBFF};
    TColorProp CurTrackColor{this, "CurTrackColor", 0xB3FFB1};
    TColorProp NextTrackColor{this, "NextTrackColor", 0xC0F5EF};
    TBoolProp PlaylistGrid{this, "PlaylistGrid"};
    TBoolProp PlaylistGridHorz{this, "PlaylistGridHorz"};
    TBoolProp ContinuousStartTime{this, "ContinuousStartTime"};
    TObjectProp<TKxFont> CartWallFont{this, "CartWallFont"};
    TStrProp enc_command{this, "enc_command"};
    TStrProp enc_outdir{this, "enc_outdir", DataFolder() + QStringLiteral("Temp/Encoder")};
    TStrProp enc_ext{this, "enc_ext"};
    TStrProp enc_prsname{this, "enc_prsname"};
    TIntProp enc_prsindex{this, "enc_prsindex"};
    TBoolProp enc_showparamwnd{this, "enc_showparamwnd", true};
    TObjectProp<TFileTypesArray> FileTypes{this, "FileTypes"};
    TStrProp UrlHistory{this, "UrlHistory"};
    TBoolProp ScheduleState{this, "ScheduleState", true};
    TBoolProp SchedulerSuspended{this, "SchedulerSuspended"};
    TBoolProp SchedulerManual{this, "SchedulerManual"};
    TIntProp Sz_Width{this, "Sz_Width", 342};
    TIntProp Sz_Height{this, "Sz_Height", 305};
    TIntProp Sz_HeightM{this, "Sz_HeightM", -1};
    TStrProp CustomLogoPath{this, "CustomLogoPath"};
    TIntProp FnPlaylistColType{this, "FnPlaylistColType"};
    TStrProp PlaylistSavePath{this, "PlaylistSavePath"};
    TStrProp SettingsBackupPath{this, "SettingsBackupPath"};
    TStrProp TitleFormat{this, "TitleFormat", "%artist - %title"};
    TBoolProp ShowStatusBar{this, "ShowStatusBar", true};
    TBoolProp ShowToolBar{this, "ShowToolBar", true};
    TIntProp PlayButtonFunction{this, "PlayButtonFunction"};
    TIntProp PlaylistDoubleClickFunction{this, "PlaylistDoubleClickFunction", 1};
    TIntProp WorkZones{this, "WorkZones", 1};
    TBoolProp WorkZoneD{this, "WorkZoneD"};
    TIntProp WorkZone2Size{this, "WorkZone2Size", 300};
    TIntProp WorkZone3Size{this, "WorkZone3Size", 200};
    TBoolProp ExplorerSearchBar{this, "ExplorerSearchBar"};
    TColorProp TabsColor{this, "TabsColor", clWhite};
    TIntProp TabSize{this, "TabSize", 27};
    TColorProp ListsColor{this, "ListsColor", clWindow};
    TStrProp CurrentStyleName{this, "CurrentStyleName"};
    TIntProp NowPlayingViewStyle{this, "NowPlayingViewStyle"};
    TObjectProp<TAutoJingles> AutoJingles{this, "AutoJingles"};
    TBoolProp AutoJinglesEnabled{this, "AutoJinglesEnabled", true};
    TBoolProp DoNotCrossfadeInManual{this, "DoNotCrossfadeInManual"};
    TBoolProp DoNotCrossfadeShortTracks{this, "DoNotCrossfadeShortTracks"};
    TIntProp ShortTrackDuration{this, "ShortTrackDuration", 45};
    TBoolProp FadeOnStop{this, "FadeOnStop", true};
    TIntProp CPPlaylistFadeOut{this, "CPPlaylistFadeOut", 100};
    TIntProp CPPlaylistFadeIn{this, "CPPlaylistFadeIn", 1000};
    TIntProp CPFadeOut{this, "CPFadeOut", 400};
    TIntProp CPFadeIn{this, "CPFadeIn", 300};
    TIntProp CPPlaylistVol{this, "CPPlaylistVol", 25};
    TBoolProp CPGapKiller{this, "CPGapKiller"};
    TIntProp CPDelayStart{this, "CPDelayStart"};
    TFloatProp MixThreshold{this, "MixThreshold", 0.199526231496888};
    TBoolProp DoNotStartEventsWhenMicOn{this, "DoNotStartEventsWhenMicOn"};
    TBoolProp MuteMonitorWhenMicOn{this, "MuteMonitorWhenMicOn"};
    TBoolProp SkipNextRunChecked{this, "SkipNextRunChecked"};
    TStrProp CartCustomColors{this, "CartCustomColors"};
    TIntProp FlashFinishingTrackMs{this, "FlashFinishingTrackMs"};
    TIntProp FlashFinishingExcludeMs{this, "FlashFinishingExcludeMs"};
    TStringsProp AuxPlaylistHistory{this, "AuxPlaylistHistory"};
    TStringsProp PlaylistHistory{this, "PlaylistHistory"};
    TBoolProp HighlightMouseOver{this, "HighlightMouseOver", true};
    TColorProp SelectionColor{this, "SelectionColor", clHighlight};
    TBoolProp DonotStartEventsWhenPaused{this, "DonotStartEventsWhenPaused", true};
    TBoolProp ShowDuplicates{this, "ShowDuplicates"};
    TBoolProp ShowNonexistent{this, "ShowNonexistent"};
    TStrProp TeaserLast{this, "TeaserLast"};
    TBoolProp AutoRemoveStop{this, "AutoRemoveStop"};
    TBoolProp ShowSchedulerGroups{this, "ShowSchedulerGroups", true};
    TIntProp StatPeriodIndex{this, "StatPeriodIndex"};
    TIntProp SavedDPI{this, "SavedDPI", 96};
    TBoolProp AutoCheckUpdates{this, "AutoCheckUpdates", true};

    // Restores the file from its ".bak" when needed and reads it, then
    // rescales the fonts and completes the hot keys. False (and nothing
    // more done) when neither the file nor its ".bak" could be read.
    bool Read(const QString& fileName);
    // Writes the file and its ".bak"; "Error saving profile: %s." on error.
    // A profile whose file could not be read is never saved over that file.
    bool Save(const QString& fileName);
    // Copies fonts and colours of a style file; false when it cannot be read.
    bool ApplyStyle(const QString& name);
    // Scales the fonts (not the cart-wall font) from SavedDPI to the screen.
    void RescaleFonts();
    // Appends the initial codes of the missing positions up to 18.
    void CompleteHotKeys();

private:
    QString FFailedFile;
};

class TProfileStd : public TProfile {
    KX_PERSISTENT(TProfileStd)
public:
    TProfileStd();
    TObjectProp<TStringArr> Jingles{this, "Jingles"};
    TIntProp JinglVolume{this, "JinglVolume", 100};
    TIntProp JVol{this, "JVol", 25};
};

// ---------------------------------------------------------------- columns

// What the column helpers need of a list view.
class TColumnView {
public:
    virtual ~TColumnView() = default;
    virtual int ColumnCount() const = 0;
    virtual int ColumnWidth(int index) const = 0;
    virtual void SetColumnWidth(int index, int width) = 0;
    // Column index shown at each position.
    virtual std::vector<int> ColumnOrder() const = 0;
    virtual void SetColumnOrder(const std::vector<int>& order) = 0;
};

// Widths of the first columns when the view has at least as many columns as
// the layout; the order, completed with the missing indices, when its
// length then equals the view's column count.
void ApplyColumnLayout(const TMyColumns& layout, TColumnView& view);
// The view's order and widths; the first item gets Version 1.
void SaveColumnLayout(TMyColumns& layout, const TColumnView& view);
// Columns of width 1 become width 0 and move to the front of the order.
void HideOnePixelColumns(TColumnView& view);
// Moves the element equal to key to the front / the end; nothing when absent.
void MoveToFront(std::vector<int>& values, int key);
void MoveToEnd(std::vector<int>& values, int key);

} // namespace kx
