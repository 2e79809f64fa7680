#pragma once
// Stream outputs: starting and stopping the encoder of each output, the
// encoder command lines and content types of the formats, the encoder
// notifications and the reconnect timers; and the main window's side of
// broadcasting (the connection message WM_ENCODER_CONNECT, the broadcast
// switch, starting the outputs after start-up and stopping them at close).
//
// States of an output, from its run-time fields: idle (no encoder), starting
// (its mixer and a connection thread, which starts the encoder paused; no
// feed thread yet), running (encoder and feed thread), waiting to reconnect
// (no encoder, a reconnect timer under its ID).
//
// Threads: StartEncoder, StopEncoder, the reconnect-timer calls and the
// main-window calls run on the main thread only; the main thread never
// waits for a worker: encoders are stopped on a thread of their own.
// EncoderNotify and FindOutputByNotifyData may run on any thread. Every
// message goes through the log procedure given to InitBroadcasting;
// outputs are numbered from 1 in messages.

#include "foundation/ov_messages.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>

namespace kx {

class TPlayerIni;
class TBroadcastSettings;
class TBroadcastOutput;
struct TEncoderNotifyData;

// The connection thread's result goes to the main window as
// WM_ENCODER_CONNECT (foundation/ov_messages.h): wParam the output index,
// lParam 0 connected, 1 failed.

using TBroadcastLogProc = std::function<void(const QString& text)>;
// Whether the microphone is mixed into every encoder (MicLocalMuteEnabled).
using TMicMixTest = std::function<bool()>;

// Stores the settings object, the log procedure (ReportError in player; any
// thread calls it), the program folder and the data folder (both ending with
// a separator) and the microphone test, and registers the title outputs of
// broadcasting with the playout. Before any other call. Main thread.
void InitBroadcasting(TPlayerIni& settings, TBroadcastLogProc log, const QString& programFolder,
                      TMicMixTest micTest, const QString& dataFolder);
// Module end: every output stopped, every reconnect timer killed, the feed
// removed, the title thread ended, the encoders still stopping awaited (a
// few seconds at most) and the title outputs unregistered. Main thread.
void FinalizeBroadcasting();

// The module's settings (null before InitBroadcasting) and log procedure.
TPlayerIni* BroadcastSettings();
void BroadcastLog(const QString& text);
QString BroadcastProgramFolder();
QString BroadcastDataFolder();

bool IsMicMixedIntoEncoders(const TBroadcastOutput& output);

// (Re)starts output index: stops it, then (when the index is valid and the
// output enabled) makes its mixer, attaches the broadcast source and hands
// it to a connection thread, which starts the encoder paused and connects.
void StartEncoder(int index);
// Stops output index and frees its channels; nothing for an index outside
// the outputs. A pending reconnect timer is left alone.
void StopEncoder(int index);
// The index of the output whose EncNotifyObj this is, or -1. Takes the lock.
int FindOutputByNotifyData(const TEncoderNotifyData* data);
// The encoder notification (BASS signature; user = the output's
// EncNotifyObj). Kinds: BASS_ENCODE_NOTIFY_…, and 0 for a failed connection.
void EncoderNotify(HENCODE handle, DWORD status, void* user);

// Reconnect timers, one per output ID (main thread only). Each fires once.
void StartReconnectTimer(int64_t ms, int32_t id);
// id -1: every timer.
void StopReconnectTimer(int32_t id);
// A timer fired (its key): restarts the output that owns it when
// broadcasting is on; an unknown key restarts every enabled output that has
// no encoder.
void ReconnectTimerProc(int64_t timerKey);
// The delay the pending timer of an output was started with; -1 when none.
int64_t ReconnectTimerDelay(int32_t id);
int ReconnectTimerCount();

// Detaches the output's feed thread, asks it to end and wakes it.
void StopFeedThread(int index);

// 44100 gives "44.1", 48000 "48.0", whatever the locale.
QString FormatSampleRateKHz(int rateHz);
// The encoder command line of an output and its content type (MIME, default
// "audio/unknown"); the program folder ends with a separator.
QString EncoderCommandLine(const TBroadcastOutput& output, const TBroadcastSettings& settings,
                           const QString& programFolder, QString* mime);
// Channels of the output's mixer: 2, or the output's own for AAC, AAC+,
// FLAC and WMA.
int EncoderMixerChannels(const TBroadcastOutput& output);
// The encoder of a statistics-only output: takes every block, makes nothing.
DWORD NoOutputEncoderProc(HENCODE handle, DWORD channel, void* buffer, DWORD length, DWORD maxout,
                          void* user);

// ---- the main window's side ----------------------------------------------------------------

// What broadcasting asks of the main window. Main thread.
class IBroadcastHost {
public:
    virtual ~IBroadcastHost() = default;
    // WM_ENCODER_CONNECT has arrived (before it is handled).
    virtual void EncoderConnectArrived(int outIdx, int result) = 0;
    // An output connected: the playlist's cast-title re-send timer starts.
    virtual void EnableCastTitleTimer() = 0;
    // Start on connect: resume paused playback, or, when stopped and the
    // playlist is not empty, play its first item.
    virtual void StartPlaybackOnConnect() = 0;
};
// nullptr: none (the default answers nothing).
void SetBroadcastHost(IBroadcastHost* host);

// Posts WM_ENCODER_CONNECT to the main window. Any thread. Through the
// poster when one is set (a main window that handles the message itself),
// else as a queued call of HandleEncoderConnect.
void PostEncoderConnect(int outIdx, int result);
// The poster: called on the connection thread with the output index and
// 0 (connected) or 1 (failed); it must not wait for the main thread. An
// empty one: the queued call again.
using TEncoderConnectPoster = std::function<void(int outIdx, int result)>;
void SetEncoderConnectPoster(TEncoderConnectPoster poster);
// Whether output index is starting or running (has its mixer or its
// encoder); false outside the outputs. Takes the broadcast lock.
bool EncoderRunning(int index);
// The main window's handler of WM_ENCODER_CONNECT: a failed output is
// stopped; a connected one is logged ("Connected to server! (output %d) "),
// the cast-title timer starts and, when StartPlaybackOnConnect is set and the
// start-on-connect mark is set, playback starts and the mark is cleared.
void HandleEncoderConnect(int outIdx, int result);
// After start-up: every enabled output, when broadcasting is on. The outputs
// start one at a time, 10 ms apart (a timer), so that starting many
// never holds the main thread up for long.
void StartEnabledEncoders();
// Outputs queued by StartEnabledEncoders or the switch and not started yet.
int PendingEncoderStarts();
// The broadcast switch: on stops every reconnect timer and starts (as
// StartEnabledEncoders) every output without an encoder; off stops every
// output (pending timers fire into nothing) and sets the start-on-connect
// mark.
void SetBroadcastEnabled(bool on);
// Closing the main window: every output stopped under the broadcast lock and
// every reconnect timer killed.
void StopAllEncoders();

// Broadcasting's own worker threads alive (connection, feed, encoder stop).
int LiveBroadcastThreads();
// Waits (serving main-thread work) until none is alive; false on time-out.
bool WaitBroadcastThreads(int64_t timeoutMs);

} // namespace kx
