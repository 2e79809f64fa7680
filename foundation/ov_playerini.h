#pragma once
// The player settings ("player.ini"): playback, voice tracks, repeat
// protection, relaying, reports and exports, video, network streams, the
// stream archive, notifications, DTMF, remote control and e-mail. The
// broadcast keys of TBroadcastSettings come first in the file.
//
// One object per process (PlayerIni(), ov_settings.h). Stored keys change on
// the main thread only; worker threads read them without a lock.

#include "foundation/BaseType.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_settypes.h"
#include "toolkit/kx_text.h"

namespace kx {

// The weather service used until the settings name another.
inline constexpr const char* kDefaultWeatherServiceText =
    "api.openweathermap.org:80/00000000000000000000000000000000";

extern const TEnumNames kNPVisModeNames;

class TPlayerIni : public TBroadcastSettings {
    KX_PERSISTENT(TPlayerIni)
public:
    TPlayerIni();

    TBoolProp SmoothSeek{this, "SmoothSeek", true};
    TIntProp PauseFadeOut{this, "PauseFadeOut", 150};
    TFloatProp Threshold{this, "Threshold", 0.0177827941};
    TFloatProp ThresholdEnd{this, "ThresholdEnd", 0.0070794578438};
    TBoolProp PrescanMP3{this, "PrescanMP3"};
    TIntProp CountStartTimeFor{this, "CountStartTimeFor", 450};
    TStrProp FadeSign{this, "FadeSign"};
    TFloatProp MicPrebuffer{this, "MicPrebuffer", 0.09};
    TBoolProp AskOnExit{this, "AskOnExit", true};
    TIntProp MusicAttForVT{this, "MusicAttForVT", -3};
    TIntProp VTAlign{this, "VTAlign", 1};
    TIntProp VTMargin{this, "VTMargin"};
    TStrProp VTBed{this, "VTBed"};
    TIntProp VTBedLevel{this, "VTBedLevel", -10};
    TIntProp MusicAttForVTFade{this, "MusicAttForVTFade", 600};
    TIntProp NetBuffer{this, "NetBuffer", 5000};
    TIntProp NetReadTimeout{this, "NetReadTimeout", 10000};
    TIntProp ResampleQuality{this, "ResampleQuality", 1};
    TStrProp MusicLibraryFolder{this, "MusicLibraryFolder", "\\Database\\"};
    TStrProp VoiceTracksFolder{this, "VoiceTracksFolder", "\\VoiceTracks\\"};
    TStrProp TimeZoneS{this, "TimeZoneS", "0"};
    // The weather lookup's service, "host[:port]/application key".
    TStrProp WeatherService{this, "WeatherService", kDefaultWeatherServiceText};
    TBoolProp StoreScheduledTracks{this, "StoreScheduledTracks", true};
    TBoolProp StartMinimized{this, "StartMinimized"};
    TIntProp StartupDelay{this, "StartupDelay"};
    TBoolProp DisableTitleSync{this, "DisableTitleSync"};
    TBoolProp EventDirFromFilename{this, "EventDirFromFilename", true};
    TBoolProp DoNotActionWhenStoppedLegacy{this, "DoNotActionWhenStoppedLegacy"};
    TBoolProp RelayWaitSongToFinish{this, "RelayWaitSongToFinish"};
    TIntProp RelayMaxWaitSong{this, "RelayMaxWaitSong", 180000};
    TStrProp RelayTitleFormat{this, "RelayTitleFormat", "%relaytitle"};
    TIntProp RelayPlaylistFadeout{this, "RelayPlaylistFadeout", 1000};
    TIntProp RelayPlaylistFadeIn{this, "RelayPlaylistFadeIn", 1000};
    TBoolProp DragNDropSort{this, "DragNDropSort", true};
    TIntProp TrackListSelectTimeout{this, "TrackListSelectTimeout", 3000};
    TBoolProp GetFileDeleteToRecycleBin{this, "GetFileDeleteToRecycleBin", true};
    TBoolProp MutePlaybackOnPrelisten{this, "MutePlaybackOnPrelisten"};
    TBoolProp DoNotRepeatArtist{this, "DoNotRepeatArtist"};
    TIntProp DoNotRepeatArtistTime{this, "DoNotRepeatArtistTime"};
    TBoolProp DoNotRepeatTrack{this, "DoNotRepeatTrack"};
    TIntProp DoNotRepeatTrackTime{this, "DoNotRepeatTrackTime"};
    TBoolProp DoNotRepeatAlbum{this, "DoNotRepeatAlbum"};
    TIntProp DoNotRepeatAlbumTime{this, "DoNotRepeatAlbumTime"};
    TBoolProp SwDoNotRepeatArtist{this, "SwDoNotRepeatArtist"};
    TIntProp SwDoNotRepeatArtistTime{this, "SwDoNotRepeatArtistTime"};
    TBoolProp SwDoNotRepeatTrack{this, "SwDoNotRepeatTrack", true};
    TIntProp SwDoNotRepeatTrackTime{this, "SwDoNotRepeatTrackTime", 360};
    TIntProp BroadcastSource{this, "BroadcastSource"};
    TBoolProp ShowOnAir{this, "ShowOnAir"};
    TBoolProp StartPlaybackOnConnect{this, "StartPlaybackOnConnect"};
    TIntProp BroadcastTitleUpdateType{this, "BroadcastTitleUpdateType"};
    TIntProp BroadcastTitleUpdatePeriod{this, "BroadcastTitleUpdatePeriod", 30};
    TStrProp BroadcastTitleFormat{this, "BroadcastTitleFormat", "%artist - %title"};
    TBoolProp MakeReport{this, "MakeReport", true};
    TStrProp sReportFolder{this, "sReportFolder", "\\Report\\"};
    TBoolProp bEnableExport{this, "bEnableExport", true};
    TIntProp iExportFormat{this, "iExportFormat", 2};
    TStrProp XMLExportFileName{this, "XMLExportFileName", "\\nowplaying.txt"};
    TStrProp ArtworkExportFileName{this, "ArtworkExportFileName", "\\artwork.png"};
    TBoolProp ArtworkExport{this, "ArtworkExport"};
    TBoolProp IncludeNextTrack{this, "IncludeNextTrack"};
    TBoolProp ShowTrackNumberInReport{this, "ShowTrackNumberInReport"};
    TBoolProp StoreTrackInfoInReport{this, "StoreTrackInfoInReport", true};
    TIntProp StreamRestartAttempts{this, "StreamRestartAttempts", 2};
    TIntProp StreamRestartTimeoutMS{this, "StreamRestartTimeoutMS", 2500};
    TBoolProp bShowVideoWindow{this, "bShowVideoWindow", true};
    TBoolProp bVideoGoFullscreen{this, "bVideoGoFullscreen"};
    TIntProp iVideoMonitorNum{this, "iVideoMonitorNum"};
    TBoolProp bVideoWindowAlwaysTop{this, "bVideoWindowAlwaysTop"};
    TBoolProp HideVideoWindowOnAudioTrack{this, "HideVideoWindowOnAudioTrack"};
    TIntProp UID{this, "UID", RandomInt(100000)};
    TBoolProp bFTPOn{this, "bFTPOn"};
    TStrProp sFTPServer{this, "sFTPServer"};
    TStrProp sFTPUser{this, "sFTPUser"};
    TStrProp sFTPPassword{this, "sFTPPassword"};
    TIntProp iFTPPort{this, "iFTPPort", 21};
    TBoolProp bFTPPasv{this, "bFTPPasv", true};
    TStrProp sFTPDir{this, "sFTPDir"};
    TBoolProp StreamArchiveOn{this, "StreamArchiveOn"};
    TBoolProp StreamArchiveMicOnly{this, "StreamArchiveMicOnly"};
    TIntProp SASampleRate{this, "SASampleRate", 22050};
    TStrProp SAEncoderCmdLine{this, "SAEncoderCmdLine", "lame -r -x -s %SR -b 64 -a -m m - ::s"};
    TStrProp SAPath{this, "SAPath", DataFolder() + QStringLiteral("Stream Archive/%y%m%d_%t")};
    TBoolProp SASplitOn{this, "SASplitOn", true};
    TIntProp SASplitInterval{this, "SASplitInterval", 60};
    TIntProp SASource{this, "SASource"};
    TObjectProp<THTTPRequests> HTTPReq{this, "HTTPReq"};
    TStrProp HTTPRequestUserAgent{this, "HTTPRequestUserAgent",
                                  "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)"};
    TBoolProp HTTPReqForRelay{this, "HTTPReqForRelay"};
    TBoolProp bHTTPOn{this, "bHTTPOn"};
    TStrProp sHTTPURL{this, "sHTTPURL"};
    TIntProp HttpEncoding{this, "HttpEncoding"};
    TIntProp GenerationTimeout{this, "GenerationTimeout", 600};
    TIntProp ProfileAutosave{this, "ProfileAutosave"};
    TBoolProp UseLPF{this, "UseLPF"};
    TIntProp LPFCutOffFreq{this, "LPFCutOffFreq", 15000};
    TBoolProp UseHPF{this, "UseHPF"};
    TIntProp HPFCutOffFreq{this, "HPFCutOffFreq"};
    TEnumProp<TNPVisMode> NowPlayingVis{this, "NowPlayingVis", kNPVisModeNames, TNPVisMode::visSpectrum};
    TIntProp ReplayGainType{this, "ReplayGainType", 1};
    TIntProp ReplayGainPreampRG{this, "ReplayGainPreampRG", 6};
    TIntProp ReplayGainPreampNoRG{this, "ReplayGainPreampNoRG"};
    TIntProp DTMFSource{this, "DTMFSource"};
    TStrProp DTMFUrl{this, "DTMFUrl"};
    TIntProp DTMFPeriod{this, "DTMFPeriod", 5};
    TIntProp DTMFPeriodAfter{this, "DTMFPeriodAfter", 5};
    TFloatProp DTMFThreshold{this, "DTMFThreshold", 0.05};
    TFloatProp DTMFDelay{this, "DTMFDelay"};
    TIntProp DTMFChannelMode{this, "DTMFChannelMode"};
    TObjectProp<TDSPItemsC> DSPList{this, "DSPList"};
    TObjectProp<TDSPItemsC> MicDSPList{this, "MicDSPList"};
    TBoolProp RemoteEnable{this, "RemoteEnable"};
    TIntProp RemotePort{this, "RemotePort", 9000};
    TStrProp RemotePassword{this, "RemotePassword"};
    TStrProp EmailHost{this, "EmailHost"};
    TStrProp EmailUser{this, "EmailUser"};
    TStrProp EmailPassword{this, "EmailPassword"};
    TIntProp EmailPort{this, "EmailPort", 25};
    TBoolProp EmailUseTLS{this, "EmailUseTLS"};
    TStrProp EmailSubject{this, "EmailSubject", "Notification"};
    TStrProp EmailFrom{this, "EmailFrom"};
    TStrProp StrTimeAnnouncement{this, "StrTimeAnnouncement", "(Time Announcement)"};
    TStrProp StrPlaylist{this, "StrPlaylist", "(Playlist)"};
    TStrProp StrTrackList{this, "StrTrackList", "(TrackList)"};
    TStrProp StrNowPlayingEmpty{this, "StrNowPlayingEmpty"};
    TStrProp StrTeaser{this, "StrTeaser", "(Teaser)"};
    TIntProp VOFadeIn{this, "VOFadeIn", 400};
    TIntProp VOMix{this, "VOMix", 500};
    TIntProp VOFadeOut{this, "VOFadeOut", 300};
    TIntProp VOExcludeShort{this, "VOExcludeShort", 50000};
    TIntProp VOExcludeLong{this, "VOExcludeLong", 1200000};
    TBoolProp VOExFileTypes{this, "VOExFileTypes"};
    TIntProp SweeperDelta{this, "SweeperDelta", 30000};
    TBoolProp TeaserLog{this, "TeaserLog"};

    static constexpr const char* kFileName = "player.ini";
    // Data folder + "player.ini".
    static QString FileName();
    // Restores a missing or empty file from its ".bak", reads it; a file
    // that cannot be read or parsed leaves the values as they were.
    TSettingsSource Read();
    // Writes the file owner-only and its ".bak"; an error is reported
    // ("Error saving file (player.ini): %s.") and false returned.
    bool Save();

    // Stores the value; a negative one as 750, one above 30000 as 30000.
    void SetTrackListSelectTimeout(int value);
    // Maps Windows encoder program names in stored command lines to ours.
    void Loaded() override;
};

} // namespace kx
