// The settings dialog's controls, page by page: one row per control with its
// stored key (ov_settingsbind.h).
#include "dialogs/frm_settings_rows.h"

namespace kx {

namespace {

// Shorthand for the three stores a row can point at. The letter is part of the setting's address:
// a key moved from P to F names a profile setting instead of a player one, even if its text stays
// the same.
constexpr TSettingsObj P = TSettingsObj::Player, S = TSettingsObj::System, F = TSettingsObj::Profile;

// Base of the row builders: Edt, Memo, Spn, Cmb and Rad call it and then replace Widget, PathEdt
// goes through Edt, and Dsp and Sld go through Spn. A field that each row needs belongs here.
// Flags come before the conversion in this signature, so a check box with a conversion but no
// flags has to spell out bfNone, as chCPDelayStart and chShowWeather do.
TBindRow Chk(const char* name, TSettingsObj o, const char* key, const char* caption, unsigned flags = bfNone,
             TBindConv conv = TBindConv::None) {
    // Fields not assigned below, such as Min, Max, Items, Offset and Fallback, keep the values
    // TBindRow starts with, so each builder fills in just what its kind of control needs.
    TBindRow r;
    r.Name = QString::fromLatin1(name);
    r.Obj = o;
    r.Key = QString::fromLatin1(key);
    r.Widget = TBindWidget::Check;
    r.Conv = conv;
    // The caption is decoded as UTF-8 and may hold any character, while the name and key above are
    // read as Latin-1 and should stay plain ASCII identifiers.
    r.Caption = QString::fromUtf8(caption);
    r.Flags = flags;
    return r;
}

// Offers no conversion parameter, so the text is bound as it stands unless the caller changes Conv
// on the finished row, as PathEdt does.
TBindRow Edt(const char* name, TSettingsObj o, const char* key, const char* caption, unsigned flags = bfNone) {
    TBindRow r = Chk(name, o, key, caption, flags);
    r.Widget = TBindWidget::Edit;
    return r;
}

// A path stored relative to the data folder, shown in full.
TBindRow PathEdt(const char* name, TSettingsObj o, const char* key, const char* caption) {
    TBindRow r = Edt(name, o, key, caption);
    // Set after the fact because Edt takes no conversion. A folder or file key bound with plain
    // Edt would keep TBindConv::None and miss the step between relative and full path.
    r.Conv = TBindConv::DataPath;
    return r;
}

// For values that may run over several lines, such as mVTBed with one file per line. It takes
// neither flags nor a conversion, so both stay at Chk's defaults.
TBindRow Memo(const char* name, TSettingsObj o, const char* key, const char* caption) {
    TBindRow r = Chk(name, o, key, caption);
    r.Widget = TBindWidget::Memo;
    return r;
}

// Min and max are in the unit the user sees, not the stored one: uFlashFinishingTrack allows 0 to
// 300 seconds although its key holds milliseconds through WholeSToMs. When a conversion is added
// or removed, the limits and the unit in the caption must be checked with it.
TBindRow Spn(const char* name, TSettingsObj o, const char* key, const char* caption, double min, double max,
             TBindConv conv = TBindConv::None, unsigned flags = bfNone) {
    // Chk wants the flags before the conversion, the reverse of this function's own parameter
    // order, so the two are swapped in the call.
    TBindRow r = Chk(name, o, key, caption, flags, conv);
    r.Widget = TBindWidget::Spin;
    r.Min = min;
    r.Max = max;
    return r;
}

// The conversion has no default here because decimals and step follow it, so a row without one
// passes C::None, as spMicPrebuf does. The defaults suit tenths of a second or decibel. Rows with
// another resolution give both numbers: feVTAttFade uses 2 decimals and a step of 0.01,
// flDTMFDelay uses 0 and 1 for whole seconds.
TBindRow Dsp(const char* name, TSettingsObj o, const char* key, const char* caption, double min, double max,
             TBindConv conv, int decimals = 1, double step = 0.1, unsigned flags = bfNone) {
    TBindRow r = Spn(name, o, key, caption, min, max, conv, flags);
    r.Widget = TBindWidget::DSpin;
    // Decimals must be fine enough for the limits as well as the step: the minimum of 0.001 in
    // spMicPrebuf needs 3 decimals and would be lost with the default of 1.
    r.Decimals = decimals;
    r.Step = step;
    return r;
}

// Same parameters as Spn, shown as a slider. The slider rows below all use whole-number limits,
// and no decimals or step can be given here.
TBindRow Sld(const char* name, TSettingsObj o, const char* key, const char* caption, double min, double max,
             TBindConv conv = TBindConv::None, unsigned flags = bfNone) {
    TBindRow r = Spn(name, o, key, caption, min, max, conv, flags);
    r.Widget = TBindWidget::Slider;
    return r;
}

// The order of the items matters. For the combos named in SettingsLangCombos the translated texts
// are looked up by entry index, so an entry inserted in the middle shifts the texts after it, and
// the count given there has to grow too.
TBindRow Cmb(const char* name, TSettingsObj o, const char* key, const char* caption, QStringList items,
             TBindConv conv = TBindConv::None, unsigned flags = bfNone) {
    TBindRow r = Chk(name, o, key, caption, flags, conv);
    r.Widget = TBindWidget::Combo;
    r.Items = std::move(items);
    return r;
}

// Names, captions and values are parallel lists: position i describes one button, so they must
// have equal length. In gbVTAlign position 0 is rbVTAlignOutro with the stored value -1, position
// 1 is rbVTAlignIntro with 1. The fallback is a position, not a stored value: gbQAction passes 0
// for its first button, whose value is 1, and the -1 of gbDTMFSource names no button.
TBindRow Rad(const char* name, TSettingsObj o, const char* key, const char* caption, QStringList names,
             QStringList captions, std::vector<int> values, int fallback, unsigned flags = bfNone) {
    TBindRow r = Chk(name, o, key, caption, flags);
    r.Widget = TBindWidget::Radio;
    r.RadioNames = std::move(names);
    // Items holds combo entries in other rows; for radio rows it carries the button captions,
    // while Caption is the heading of the group.
    r.Items = std::move(captions);
    r.Values = std::move(values);
    r.Fallback = fallback;
    return r;
}

using C = TBindConv;

// Builds the whole table, one push_back per page with the page's objectName first. Where a row
// needs a field that no builder takes (Offset, Special, Fallback), a lambda called on the spot
// makes the row, sets the field and returns it, because a braced list accepts expressions but not
// statements. The braced lists copy their rows, which is acceptable because SettingsPageRows runs
// this once.
std::vector<TSettingsPageRows> MakePages() {
    std::vector<TSettingsPageRows> p;
    // This page mixes all three stores, so the letter has to be checked for each row. bfRestart
    // stands on chWatchdog, cbAddInfoStorage and chCacheFileTags; a new control whose value the
    // program reads only while starting needs the flag as well.
    p.push_back({"t00_Gen",
                 {
                     Chk("cbTaskbarBtn", F, "Taskbar_btn", "Show the taskbar button"),
                     Chk("cbSortList", F, "AllowSort", "A column click sorts the playlist"),
                     Chk("chSortSchedule", F, "AllowScheduleSort", "A column click sorts the schedule"),
                     Chk("chWatchdog", S, "IsWatchdog", "Watchdog (restart the program when it fails)", bfRestart),
                     Chk("chAskOnclose", P, "AskOnExit", "Ask before closing"),
                     PathEdt("edMusLibFolder", P, "MusicLibraryFolder", "Music library folder:"),
                     PathEdt("edVTFolder", P, "VoiceTracksFolder", "Voice tracks folder:"),
                     Chk("chStorePlaylistFN", F, "RememberPlaylistFilenames", "Remember playlist file names"),
                     Chk("chStoreScheduledTracks", P, "StoreScheduledTracks", "Store scheduled tracks"),
                     Chk("chAutoRemoveStop", F, "AutoRemoveStop", "Remove the stop mark automatically"),
                     [] {
                         // C::None is written out only to reach the flags parameter behind it. The
                         // three entries sit at positions 0 to 2, but the stored value also knows
                         // a not-set state, so position and stored value are one apart and Offset
                         // has to bridge them. Without it the choice of a database would be read
                         // as a different entry.
                         TBindRow r = Cmb("cbAddInfoStorage", S, "AdditionalInfoStorage", "Additional info storage:",
                                          {"File tag (APEv2)", "Database (SQLite)", "Database (MySQL)"},
                                          C::None, bfRestart);
                         r.Offset = 1; // aiNotSet shows as the tag entry
                         return r;
                     }(),
                     Chk("chCacheFileTags", S, "CacheFileTags", "Cache file tags", bfRestart),
                     Cmb("cbVolumeType", S, "Lg", "Volume curve:", {"Linear", "Logarithmic"}, C::BoolIndex),
                     Cmb("cbClose", F, "CloseBtn", "The close button:", {"Minimizes the program", "Closes the program"}),
                     Cmb("cbPriority", S, "Priority", "Process priority:", {"Idle", "Normal", "High"}),
                 }});
    // A page with a single row still goes in as a list, so code that walks the pages needs no
    // special case for it.
    p.push_back({"GroupNameSub0", {Chk("chProduceSilence", S, "ProduceSilence", "Produce silence on the outputs")}});
    // Times on this page follow three patterns. The network rows show milliseconds and have no
    // conversion, edMuteFade takes tenths of a second through SToMsTrunc, and the two flash rows
    // take whole seconds through WholeSToMs, so 5 entered there stands for 5000 ms. The decibel
    // rows differ too: the silence thresholds pass through C::Db, while mutelev and the two preamp
    // sliders are bound as plain numbers.
    p.push_back({"GroupNameSub1",
                 {
                     Chk("cbCutSilence", F, "CutSilence", "Trim silence at the start and end of a file"),
                     Dsp("uThreshold", P, "Threshold", "Start threshold (dB):", -60, 100, C::Db),
                     Dsp("uThresholdEnd", P, "ThresholdEnd", "End threshold (dB):", -60, 100, C::Db),
                     [] {
                         TBindRow r = Spn("mutelev", F, "MuteLevel", "Mute level (dB):", -31, -1);
                         // This text stands for the lowest value, so -31 reads as -Inf and the
                         // real levels run from -30 to -1 dB. Changing the minimum moves the text
                         // to another level.
                         r.Special = QStringLiteral("-Inf");
                         return r;
                     }(),
                     Dsp("edMuteFade", F, "MuteFadeTime", "Mute fade in/out (s):", 0, 10, C::SToMsTrunc),
                     Edt("edInetProxy", S, "InetStreamProxy", "Stream proxy (address:port):"),
                     Chk("chLPF", P, "UseLPF", "Low-pass filter"),
                     Spn("udLPFCutOff", P, "LPFCutOffFreq", "Low-pass cut-off (Hz):", 100, 20000),
                     Chk("chHPF", P, "UseHPF", "High-pass filter"),
                     Spn("udHPFCutOff", P, "HPFCutOffFreq", "High-pass cut-off (Hz):", 0, 10000),
                     Cmb("cbReplayGain", P, "ReplayGainType", "ReplayGain:", {"Off", "Track gain", "Album gain"}),
                     Sld("PreampRG", P, "ReplayGainPreampRG", "Preamp with ReplayGain (dB):", -30, 30),
                     Sld("PreampNoRG", P, "ReplayGainPreampNoRG", "Preamp without ReplayGain (dB):", -30, 30),
                     Spn("uNetBuffer", P, "NetBuffer", "Network buffer (ms):", 1000, 200000),
                     Spn("uNetReadTimeout", P, "NetReadTimeout", "Network read time-out (ms, 0 = none):", 0, 600000),
                     Chk("chSmoothSeeking", P, "SmoothSeek", "Smooth seeking"),
                     Cmb("chResampleQuality", P, "ResampleQuality", "Resampling quality:",
                         {"0", "1 (default)", "2", "3", "4"}),
                     Spn("uFlashFinishingTrack", F, "FlashFinishingTrackMs", "Flash the ending track (s):", 0, 300,
                         C::WholeSToMs),
                     Spn("uFlashingExclude", F, "FlashFinishingExcludeMs", "Do not flash tracks shorter than (s):",
                         0, 300, C::WholeSToMs),
                 }});
    // The cart and playlist fades are entered in tenths of a second and kept as whole
    // milliseconds, so 1.5 stands for 1500. uShortTrack has no conversion and stays in seconds.
    // chCPDelayStart uses C::Positive because its value is not handled as a plain yes or no.
    // gbVTAlign stores -1 or 1, not the button's position, and has no button for 0.
    p.push_back({"GroupNameSub2",
                 {
                     Chk("chDoNotCrossfadeInManual", F, "DoNotCrossfadeInManual", "No crossfade in manual mode"),
                     Chk("chDoNotCrossfadeShort", F, "DoNotCrossfadeShortTracks", "No crossfade for short tracks"),
                     Spn("uShortTrack", F, "ShortTrackDuration", "Short track (s):", 0, 600),
                     Chk("chFadeOutOnStop", F, "FadeOnStop", "Fade out on stop"),
                     Dsp("uCPPlFO", F, "CPPlaylistFadeOut", "Playlist fade-out when a cart starts (s):", 0, 10,
                         C::SToMsTrunc),
                     Dsp("uCPPlFI", F, "CPPlaylistFadeIn", "Playlist fade-in when the cart stops (s):", 0, 10,
                         C::SToMsTrunc),
                     Sld("tbCPPlaylistVol", F, "CPPlaylistVol", "Playlist volume under a cart:", 0, 100),
                     Chk("chCPRemoveSilence", F, "CPGapKiller", "Remove silence of carts"),
                     Dsp("uCPFI", F, "CPFadeIn", "Cart fade-in (s):", 0, 10, C::SToMsTrunc),
                     Dsp("uCPFO", F, "CPFadeOut", "Cart fade-out (s):", 0, 10, C::SToMsTrunc),
                     Chk("chCPDelayStart", F, "CPDelayStart", "Start the cart after the playlist faded out",
                         bfNone, C::Positive),
                     Spn("uVTAtt", P, "MusicAttForVT", "Music under a voice track (dB):", -30, 0),
                     Dsp("feVTAttFade", P, "MusicAttForVTFade", "Its fade (s):", 0, 5, C::SToMsTrunc, 2, 0.01),
                     Rad("gbVTAlign", P, "VTAlign", "Voice track alignment:", {"rbVTAlignOutro", "rbVTAlignIntro"},
                         {"Closer to the first track's outro", "Closer to the second track's intro"}, {-1, 1}, 1),
                     Memo("mVTBed", P, "VTBed", "Voice track beds (one file per line):"),
                     Spn("uBedLevel", P, "VTBedLevel", "Bed level (dB):", -40, 0),
                     Dsp("feVTMargin", P, "VTMargin", "Voice track margin (s):", 0, 5, C::SToMsTrunc),
                 }});
    // spMicPrebuf and spWasapiInBuf look alike, both 0.001 to 1 second with 3 decimals, but the
    // first is stored in seconds and the second in milliseconds: 0.02 stays 0.02 in one and
    // becomes 20 in the other. Swapping their conversions would be wrong by a factor of 1000. The
    // control names do not mirror the keys either: edMicFade is the fade-out and uses
    // MicMusicFadeOut, edMicFadeIn uses MicMusicFade.
    p.push_back({"ts04",
                 {
                     Dsp("spMicPrebuf", P, "MicPrebuffer", "Microphone prebuffer (s):", 0.001, 1, C::None, 3, 0.005),
                     Dsp("spWasapiInBuf", S, "InputWasapiBufSize", "Input buffer (s):", 0.001, 1, C::SToMsTrunc, 3,
                         0.001, bfRestart),
                     Chk("chMuteMonitorWhenMic", F, "MuteMonitorWhenMicOn", "Mute the monitor while the MIC is on"),
                     Sld("tbMicMusicLev", S, "MicMusicVol", "Music level while the MIC is on (dB):", -50, 0),
                     Dsp("edMicFade", S, "MicMusicFadeOut", "Fade out (s):", 0, 10, C::SToMsTrunc),
                     Dsp("edMicFadeIn", S, "MicMusicFade", "Fade in (s):", 0, 10, C::SToMsTrunc),
                     Sld("tbMicAmp2", S, "MicPreamp", "Microphone amplifier (dB):", -30, 30),
                     Chk("chMicLocalMute", S, "MicLocalMute", "Disable local echo"),
                     Chk("chPTT", F, "MicPushToTalk", "Push-To-Talk"),
                     Chk("chSidechain", S, "MicSidechain", "Side-chain"),
                 }});
    // edPlaylistTitleFormat here is the profile's title for the playlist. The title sent to
    // listeners is another setting, edTitleFormat on the tsMetadata page, with its own key in the
    // player settings.
    p.push_back({"tsGroupStyle",
                 {
                     Cmb("cbNPVis", P, "NowPlayingVis", "Now playing:", {"None", "Track Waveform", "Spectrum (bars)"}),
                     Chk("chVisOff", S, "DisableVisThread", "Disable the level meters"),
                     Chk("chIncludeStreamName", F, "IncludeStreamNameInTitle", "Include the stream name in the title"),
                     Edt("edPlaylistTitleFormat", F, "TitleFormat", "Playlist title format:"),
                     Chk("chHideStreamURL", F, "HideStreamURL", "Hide stream addresses"),
                     [] {
                         // C::Text binds the setting to the entry's text and not to its position.
                         // Zones can therefore be added to the list without changing what a
                         // station has stored, but respelling an entry cuts it off from stored
                         // values.
                         TBindRow r = Cmb("cbTimeZone", P, "TimeZoneS", "Time zone:", TimeZoneEntries(), C::Text);
                         // The search finds "0" at position 14 of the present list. Looking it up
                         // keeps the fallback on that zone when entries are added in front of it;
                         // if the entry were removed or respelled, indexOf would give -1.
                         r.Fallback = int(TimeZoneEntries().indexOf(QStringLiteral("0")));
                         return r;
                     }(),
                     Chk("chForce24h", F, "ForceClock24h", "24-hour clock"),
                     Spn("uPlaylistSpacing", F, "PlaylistItemSpacing", "Playlist row spacing:", 0, 50),
                     Spn("uSearchSpacing", F, "SearchItemSpacing", "Search row spacing:", 0, 50),
                     Chk("chHighlightMouseOver", F, "HighlightMouseOver", "Highlight the row under the mouse"),
                     Cmb("cbFNColumn", F, "FnPlaylistColType", "File name column:",
                         {"File name", "Full path", "Title"}),
                     Chk("chPlaylistGrid", F, "PlaylistGrid", "Playlist grid lines"),
                     Chk("chPlaylistGridHorizontal", F, "PlaylistGridHorz", "Horizontal lines only"),
                     Chk("chShowWeather", F, "MainWindowInfo", "Show the weather", bfNone, C::IsOne),
                     Edt("edWeatherService", P, "WeatherService", "Weather service (host:port/key):"),
                 }});
    // The actions are stored as 1, 2 and 3, while the fallback of 0 is the position of the first
    // button, "Go to the next track". The threshold reaches down to -90 dB, lower than the -60 dB
    // of the trim thresholds on GroupNameSub1.
    p.push_back({"ts06",
                 {
                     Chk("cbQuiet", F, "QOn", "Silence detector on"),
                     Sld("tbTime", F, "QInterval", "Interval:", 1, 600),
                     Rad("gbQAction", F, "QAction", "Action:", {"RadioButton1", "RadioButton2", "RadioButton3"},
                         {"Go to the next track", "Start the playlist again", "Load the auxiliary playlist"},
                         {1, 2, 3}, 0),
                     Edt("edList", F, "QList", "Auxiliary playlist:"),
                     Chk("chLoadAuxWhenEmpty", F, "QLoadAuxWhenEmpty", "Load it when the playlist is empty"),
                     Chk("chShuffleAuxList", F, "QShuffleAux", "Shuffle it"),
                     Dsp("uQThreshold", F, "QThreshold", "Silence threshold (dB):", -90, 100, C::Db),
                 }});
    // cbEncSrc carries bfEncSrc, not bfRestart: the form has a separate EncoderSrcChanged flag
    // beside NeedRestart, so a new source is kept apart from changes that need a restart. Its
    // entries are not in SettingsLangCombos, so they get no texts from there.
    p.push_back({"TabSheet1",
                 {
                     Chk("cbBroadcast", P, "bEnableBroadcast", "Broadcasting enabled"),
                     Cmb("cbEncSrc", P, "BroadcastSource", "Source:", {"Audio mix", "Input 1", "Input 2"}, C::None,
                         bfEncSrc),
                     Chk("chBroadcastIntro", P, "PlayIntro", "Play an intro to new listeners"),
                     Edt("edBroadcastIntro", P, "IntroFile", "Intro file:"),
                     Chk("chShowOnAir", P, "ShowOnAir", "Show ON AIR"),
                     Edt("edBroadcastProxy", S, "BroadcastProxy", "Broadcast proxy:"),
                     Chk("chStartPlaybackOnConnect", P, "StartPlaybackOnConnect", "Start playback on connect"),
                     Chk("chReconnectImmFirstTime", P, "ReconnectImmediatelyFirstTime",
                         "Reconnect at once the first time"),
                 }});
    // The update period is shown and stored in seconds, with no conversion, and cannot go below
    // 10. edTitleFormat is a memo and may hold several lines, unlike the one-line playlist title
    // on tsGroupStyle.
    p.push_back({"tsMetadata",
                 {
                     Edt("ed_title", P, "sStreamTitle", "Stream title:"),
                     Edt("ed_url", P, "sStreamUrl", "Web address:"),
                     Edt("ed_desc", P, "sStreamDescription", "Description:"),
                     Edt("ed_genre", P, "sStreamGenre", "Genre:"),
                     Edt("ed_ICQ", P, "sBroadcastICQ", "ICQ:"),
                     Edt("ed_AIM", P, "sBroadcastAIM", "AIM:"),
                     Edt("ed_IRC", P, "sBroadcastIRC", "IRC:"),
                     Edt("edStationLogo", P, "StationLogo", "Station logo:"),
                     Chk("chSendTrackArtwork", P, "SendTrackArtwork", "Send track artwork"),
                     Cmb("cbTitleUpdatePeriod", P, "BroadcastTitleUpdateType", "Title update:",
                         {"On track start", "Periodically"}),
                     Spn("uUpdatePeriodSec", P, "BroadcastTitleUpdatePeriod", "Every (s):", 10, 600),
                     Memo("edTitleFormat", P, "BroadcastTitleFormat", "Title format:"),
                 }});
    // The report folder, export file and artwork file use PathEdt, so the user sees full paths
    // while the settings keep them relative to the data folder. rgExportFormat is a combo in spite
    // of its prefix, and C::None leaves the stored format tied to the order of its three entries.
    p.push_back({"ts09",
                 {
                     Chk("cbReport", P, "MakeReport", "Create a report file"),
                     Chk("cbReportSaveTrackNum", P, "ShowTrackNumberInReport", "Track numbers in the report"),
                     Chk("chStoreAddInfo", P, "StoreTrackInfoInReport", "Track information in the report"),
                     PathEdt("edSaveLogTo", P, "sReportFolder", "Report folder:"),
                     Chk("cbUseHttp", P, "bHTTPOn", "HTTP requests"),
                     Chk("chExportTitle", P, "bEnableExport", "Export the now-playing title"),
                     PathEdt("edExportFile", P, "XMLExportFileName", "Export file:"),
                     Cmb("rgExportFormat", P, "iExportFormat", "Format:", {"XML", "TXT", "TXT UTF8"}),
                     Chk("chIncludeNextTrack", P, "IncludeNextTrack", "Include the next track"),
                     Chk("chExportArtwork", P, "ArtworkExport", "Export the artwork"),
                     PathEdt("edArtworkFN", P, "ArtworkExportFileName", "Artwork file:"),
                     Chk("cbFTPOn", P, "bFTPOn", "Upload by FTP"),
                 }});
    // cbVideoMonitors has no entries here because the monitors depend on the machine; they have to
    // be added at run time before a stored number can select one. chEnableVideo belongs to the
    // system settings, the other rows of this page to the player.
    p.push_back({"ts10",
                 {
                     Chk("cbShowVideoWindow", P, "bShowVideoWindow", "Show the video window"),
                     Chk("chVideoFullscreen", P, "bVideoGoFullscreen", "Full screen"),
                     Cmb("cbVideoMonitors", P, "iVideoMonitorNum", "Monitor:", {}),
                     Chk("chVideoWindowTop", P, "bVideoWindowAlwaysTop", "Always on top"),
                     Chk("chhideVideoOnAudioTrack", P, "HideVideoWindowOnAudioTrack", "Hide on audio tracks"),
                     Chk("chEnableVideo", S, "EnableVideo", "Enable video"),
                 }});
    // Each row here is a profile setting, so the set of visible buttons can differ from one
    // profile to the next. The combos at the end have 2 and 5 entries, and SettingsLangCombos
    // repeats these counts.
    p.push_back({"ts12",
                 {
                     Chk("cbcbreak", F, "btnBreak", "Stop-after-track button"),
                     Chk("cbcrnd", F, "btnShuffle", "RND button"),
                     Chk("cbcvolume", F, "ctrVolume", "Volume control"),
                     Chk("cbcrepeat", F, "btnRepeat", "Repeat-track button"),
                     Chk("cbcrepeatlist", F, "btnRepeatList", "Repeat-list button"),
                     Chk("chControlManual", F, "btnManual", "Manual button"),
                     Chk("chPrelistenMutePlaylist", F, "AllowPrelistenMutePlaylist", "Pre-listen may mute the playlist"),
                     Cmb("cbPlayFunction", F, "PlayButtonFunction", "Play button:", {"Unpause", "Start the track"}),
                     Cmb("cbMouseDblFunction", F, "PlaylistDoubleClickFunction", "Double click:",
                         {"Do nothing", "Play the track", "Pre-listen", "Play or pre-listen", "Open in Cuebench"}),
                 }});
    // bfDtmf stands on each row except flDTMFDelay, which delays the start of an event and does
    // not change how the signal is read; the form keeps the stored delay in a member of its own. A
    // new row that affects the decoder's input or analysis needs the flag. gbDTMFSource has -1 as
    // fallback, so no source is put forward in place of an unknown value.
    p.push_back({"ts13",
                 {
                     Rad("gbDTMFSource", P, "DTMFSource", "Source:", {"chDTMFLineIn", "chDTMFUrl", "chDtmfInput2"},
                         {"Input 1", "Stream", "Input 2"}, {0, 1, 2}, -1, bfDtmf),
                     Edt("edDTMFUrl", P, "DTMFUrl", "Stream address:", bfDtmf),
                     Sld("tbDTMFLev", P, "DTMFThreshold", "Minimum signal level (dB):", -60, 0, C::Db, bfDtmf),
                     Spn("uDTMFFrame", P, "DTMFPeriod", "Frame before (min):", 0, 100, C::None, bfDtmf),
                     Spn("uDTMFFrameAfter", P, "DTMFPeriodAfter", "Frame after (min):", 0, 100, C::None, bfDtmf),
                     Dsp("flDTMFDelay", P, "DTMFDelay", "Delay event start-up (s):", 0, 10, C::None, 0, 1),
                     Cmb("cbDTMFChannelMode", P, "DTMFChannelMode", "Channels:",
                         {"Left", "Right", "Left + Right", "Left - Right"}, C::None, bfDtmf),
                 }});
    // The port range leaves out 0, which TCP does not accept as a real port, and ends at 65535,
    // the largest 16-bit number. bfMasked is set on the password row only.
    p.push_back({"ts14",
                 {
                     Chk("chAPIEnable", P, "RemoteEnable", "Enable Remote Control"),
                     Spn("uRemotePort", P, "RemotePort", "Port:", 1, 65535),
                     Edt("edRemotePassword", P, "RemotePassword", "Password:", bfMasked),
                 }});
    // Units and rounding differ between neighbours. uFlashTime and uGenerateTimeout are stored in
    // seconds, uSweeperDelta in milliseconds, so 20 entered there stands for 20000. edScheduleFade
    // cuts to whole milliseconds, while the two overlay fades round. The generation time-out
    // starts at 2, so it cannot be switched off by entering 0.
    p.push_back({"ts15",
                 {
                     Spn("uFlashTime", F, "ScheduleAnnounceTime", "Event flashing time (s):", 0, 1000),
                     Spn("uGenerateTimeout", P, "GenerationTimeout", "Generation time-out (s):", 2, 9000),
                     Chk("chDoNotStartWhenPaused", F, "DonotStartEventsWhenPaused", "No events while paused"),
                     Chk("chDoNotStartEventsMic", F, "DoNotStartEventsWhenMicOn", "No events while the MIC is on"),
                     Spn("uSweeperDelta", P, "SweeperDelta", "Sweeper delta (s):", 0, 1200, C::WholeSToMs),
                     Dsp("edScheduleFade", F, "ScheduleFadeTime", "Playlist fade under an overlay (s):", 0, 10,
                         C::SToMsTrunc),
                     Dsp("uOverlayFadeIn", F, "OverlayFadeIn", "Overlay fade-in (s):", 0, 10, C::SToMsRound),
                     Dsp("uOverlayFadeOut", F, "OverlayFadeOut", "Overlay fade-out (s):", 0, 10, C::SToMsRound),
                 }});
    // The longest wait is entered in whole seconds and stored in milliseconds, 180 being 180000.
    // Both fades round to milliseconds, like the overlay fades on ts15 and unlike the cart fades
    // on GroupNameSub2.
    p.push_back({"ts16",
                 {
                     Chk("chRelayWaitTrack", P, "RelayWaitSongToFinish", "Wait for the track to finish"),
                     // An hour, so the 180 s default survives an untouched OK.
                     Spn("uRelayMaxWait", P, "RelayMaxWaitSong", "Longest wait (s):", 0, 3600, C::WholeSToMs),
                     Edt("edRelayTitle", P, "RelayTitleFormat", "Relay title:"),
                     Dsp("uRelayPlaylistFO", P, "RelayPlaylistFadeout", "Playlist fade-out (s):", 0, 10,
                         C::SToMsRound),
                     Dsp("uRelayPlaylistFI", P, "RelayPlaylistFadeIn", "Playlist fade-in (s):", 0, 10, C::SToMsRound),
                 }});
    return p;
}

} // namespace

// The spelling is part of the data, since cbTimeZone stores the text itself. Hours have no leading
// zero, offsets east of zero carry a plus sign, and the zero zone is a bare "0", which the row's
// fallback searches for.
QStringList TimeZoneEntries() {
    return {"-12:00", "-11:00", "-10:00", "-9:00", "-8:00", "-7:00", "-6:00", "-5:00", "-4:30",
            "-4:00",  "-3:30",  "-3:00",  "-2:00", "-1:00", "0",     "+1:00", "+2:00", "+3:00",
            "+3:30",  "+4:00",  "+4:30",  "+5:00", "+5:30", "+5:45", "+6:00", "+6:30", "+7:00",
            "+8:00",  "+9:00",  "+9:30",  "+10:00", "+11:00", "+12:00", "+13:00"};
}

const std::vector<TSettingsPageRows>& SettingsPageRows() {
    // Built on the first call, which C++ guards against concurrent entry, and kept until the
    // program ends. Callers may hold on to the reference or to pointers into it, as the table is
    // const and does not move. Being local, it also does not depend on the order in which globals
    // of other source files are set up.
    static const std::vector<TSettingsPageRows> pages = MakePages();
    return pages;
}

// Each name must match a Cmb row in MakePages and each count its number of entries, for example 5
// for cbMouseDblFunction; nothing here checks this, so both places change together. Combos left
// out, such as cbPriority or cbNPVis, get no texts through this list.
std::vector<TSettingsLangCombo> SettingsLangCombos() {
    // KeepDesign is true for cbAddInfoStorage alone: with a language file that lacks its keys it
    // still shows "Database (SQLite)", where the other combos would show "-".
    return {{"cbClose", "cl", 2, false},        {"cbVolumeType", "vl", 2, false}, {"cbFNColumn", "fncol", 3, false},
            {"cbPlayFunction", "pb", 2, false}, {"cbMouseDblFunction", "mc", 5, false},
            {"cbReplayGain", "rg", 3, false},   {"cbDTMFChannelMode", "dtmfch", 4, false},
            {"cbTitleUpdatePeriod", "tu", 2, false}, {"cbAddInfoStorage", "ai", 3, true}};
}

} // namespace kx
