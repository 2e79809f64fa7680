#pragma once
// Stream outputs: the encoder outputs with their server, format and title
// options, the stream-wide defaults and the user-defined command-line
// encoders. They form the first keys of the player settings.
//
// Stored keys change on the main thread only. The run-time fields of the
// outputs (listeners, handles, status, titles) are guarded by the broadcast
// lock: every thread holds it (EnterCS/LeaveCS, or TBroadcastLock) around
// each access to them. The lock is re-entrant and is taken alone.

#include "foundation/BaseType.h"
#include "foundation/ov_settypes.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <memory>

namespace kx {

class TThread;

// A fixed ring of the last 60 listener samples.
class TListenerHistory {
public:
    static constexpr int kSize = 60;
    void Push(const TBOListeners& s);
    int Count() const { return FCount; }
    // index 0 is the oldest sample kept.
    const TBOListeners& At(int index) const { return FItems[size_t((FStart + index) % kSize)]; }

private:
    std::array<TBOListeners, kSize> FItems{};
    int FStart = 0, FCount = 0;
};

// Handed to encoder notifications: the index of the output.
struct TEncoderNotifyData {
    int FiOutIdx = -1;
};

class TBroadcastOutput : public TKxCollectionItem {
    KX_PERSISTENT(TBroadcastOutput)
public:
    TBroadcastOutput();
    TBoolProp bEnabled{this, "bEnabled"};
    TBoolProp bPublic{this, "bPublic"};
    TStrProp sServer{this, "sServer"};
    TStrProp sPassword{this, "sPassword"};
    TStrProp sAdminPassword{this, "sAdminPassword"};
    TIntProp iFormat{this, "iFormat"}; // 0 MP3 … 6 WMA; 7 + n: custom encoder n
    TIntProp iBitrate{this, "iBitrate", 128};
    TIntProp iEncoding{this, "iEncoding"};
    TIntProp iSampleRate{this, "iSampleRate", 44100};
    TIntProp iChannels{this, "iChannels", 2};
    TIntProp ReconnectMS{this, "ReconnectMS", 5000};
    TBoolProp OverrideInfo{this, "OverrideInfo"};
    TStrProp sStreamTitle{this, "sStreamTitle"};
    TStrProp sStreamUrl{this, "sStreamUrl"};
    TStrProp sStreamGenre{this, "sStreamGenre"};
    TStrProp sStreamDescription{this, "sStreamDescription"};
    TStrProp sBroadcastICQ{this, "sBroadcastICQ"};
    TStrProp sBroadcastAIM{this, "sBroadcastAIM"};
    TStrProp sBroadcastIRC{this, "sBroadcastIRC"};
    TStrProp sDisplayName{this, "sDisplayName"};
    TBoolProp bDoNotSendMetadata{this, "bDoNotSendMetadata"};
    TBoolProp bUseCustomTitleFormat{this, "bUseCustomTitleFormat"};
    TStrProp sCustomTitleFormat{this, "sCustomTitleFormat"};
    TStrProp sRelayAddress{this, "sRelayAddress"};
    TIntProp iRelayType{this, "iRelayType"};
    TBoolProp bUseRelay{this, "bUseRelay"};
    TStrProp sRelayMount{this, "sRelayMount"};
    TStrProp EncoderID{this, "EncoderID"};

    // Run-time fields (not stored); under the broadcast lock.
    // Unique among all outputs for the life of the process: timers and
    // threads find their output by it, because its index can change.
    const int32_t ID;
    int32_t FListeners = 0;
    int32_t FPeakListeners = 0;
    uint32_t SplitChan = 0, MixChan = 0, hEncoder = 0;
    std::unique_ptr<TEncoderNotifyData> EncNotifyObj;
    QString StatsError, ConnectError;
    std::unique_ptr<TListenerHistory> Q;
    int32_t LastQMinute = -1;
    TThread* ReaderThrd = nullptr; // not owned
    bool StationLogoSent = false;
    QString LastCastTitle, NewTitle;
    QString Status;

    // The first three characters of the address are exactly "WMA".
    bool IsWMA() const;
    // The address is empty after trimming blanks and control characters.
    bool StatsOnly() const;
    void SetListeners(int32_t n) { FListeners = n; }
    void SetPeakListeners(int32_t n) { FPeakListeners = n; }
    // The custom encoder index of iFormat (7 and above), else -1.
    int CustomEncoderIndex() const { return iFormat() >= 7 ? iFormat() - 7 : -1; }
    // Where the listener statistics read this output's count: the kind of
    // server, its host and port (lower case, no scheme) and the mount or
    // stream id; the statistics server's when bUseRelay is on. Two outputs
    // with the same text count the same listeners. Empty when nothing is read.
    QString ListenerSource() const;
};

// A total of listeners over outputs that counts each listener source once:
// outputs sharing a mount add its count once, the highest of them (one
// output's failed read gives 0 while another reads the mount).
// A server address without a leading "http://" or "https://" (any case).
QString WithoutHttpScheme(QString address);

class TListenerTotal {
public:
    void Add(const QString& source, int listeners);
    int Total() const;

private:
    QHash<QString, int> FBySource;
    int FUnshared = 0;
};

class TBroadcastOutputs : public TSettingsListOf<TBroadcastOutput> {
public:
    // A new item gets a 4-letter EncoderID no other item has.
    std::unique_ptr<TKxCollectionItem> NewItem() const override;
};

class TCustomEncoder : public TKxCollectionItem {
    KX_PERSISTENT(TCustomEncoder)
public:
    TStrProp Name{this, "Name"};
    TStrProp CommandLine{this, "CommandLine"};
    TStrProp ContentType{this, "ContentType"};
};
class TCustomEncoders : public TSettingsListOf<TCustomEncoder> {};

// The default stream web address (a placeholder page).
inline constexpr const char* kDefaultStreamUrl = "https://example.org/";

class TBroadcastSettings : public TKxComponent {
    KX_PERSISTENT(TBroadcastSettings)
public:
    TBoolProp bEnableBroadcast{this, "bEnableBroadcast"};
    TObjectProp<TBroadcastOutputs> BOutputs{this, "BOutputs"};
    TStrProp sStreamTitle{this, "sStreamTitle", "Orvalis Stream"};
    TStrProp sStreamUrl{this, "sStreamUrl", kDefaultStreamUrl};
    TStrProp sStreamGenre{this, "sStreamGenre", "Other"};
    TStrProp sStreamDescription{this, "sStreamDescription"};
    TStrProp sBroadcastICQ{this, "sBroadcastICQ"};
    TStrProp sBroadcastAIM{this, "sBroadcastAIM"};
    TStrProp sBroadcastIRC{this, "sBroadcastIRC"};
    TStrProp StationLogo{this, "StationLogo"};
    TBoolProp SendTrackArtwork{this, "SendTrackArtwork"};
    TBoolProp PlayIntro{this, "PlayIntro"};
    TStrProp IntroFile{this, "IntroFile"};
    TBoolProp ReconnectImmediatelyFirstTime{this, "ReconnectImmediatelyFirstTime", true};
    TIntProp InternalServerBufferSizeMs{this, "InternalServerBufferSizeMs", 2000};
    // The most listeners any one built-in server admits, whatever its address
    // allows (the smaller limit applies); 0 or less: no cap.
    TIntProp InternalServerMaxListeners{this, "InternalServerMaxListeners", 100};
    TStrProp EncLame{this, "EncLame", "--cbr --flush -h"};
    TStrProp EncAacp{this, "EncAacp", "--he"};
    TObjectProp<TCustomEncoders> CustomEncoders{this, "CustomEncoders"};

    // The broadcast lock (process-wide, re-entrant).
    static void EnterCS();
    static void LeaveCS();
    // Takes the lock only when that needs no waiting (a thread that must
    // never wait); true when taken.
    static bool TryEnterCS();
    // Sets every output's Status ("off", "active", "idle") under the lock.
    void UpdateEncoderStatus();
    // The listeners of all outputs, each listener source once; the caller
    // holds the broadcast lock.
    int SumListeners() const;
};

// Holds the broadcast lock for a scope.
class TBroadcastLock {
public:
    TBroadcastLock() { TBroadcastSettings::EnterCS(); }
    ~TBroadcastLock() { TBroadcastSettings::LeaveCS(); }
    TBroadcastLock(const TBroadcastLock&) = delete;
    TBroadcastLock& operator=(const TBroadcastLock&) = delete;
};

} // namespace kx
