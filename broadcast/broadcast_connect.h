#pragma once
// Connecting a started output: the connection thread that starts the
// output's encoder paused, casts it to a SHOUTcast or Icecast server or opens
// the built-in server on a local port, then starts the feed and unpauses the
// encoder (or records the error and lets the output reconnect), and tells
// the main window (WM_ENCODER_CONNECT). Also the built-in server's admission of listeners
// with its limit and counts, and its log file Log/internalserver.txt.
//
// The connection thread holds the broadcast lock only to look its output up
// (by ID: the index may change meanwhile), to build the header lines and to
// publish the result, never while it connects; it reads the output and the
// station texts through the main thread, which never waits for it.

#include "broadcast/broadcast_internal.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

namespace kx {

class TBroadcastOutput;

class TBroadcastInitThrd final : public TThread {
public:
    // content: the MIME type as ANSI text; outIdx: the output started (its
    // mixer made); cmdline: its encoder's. Made and started by StartEncoder
    // under the broadcast lock; frees itself.
    TBroadcastInitThrd(const QByteArray& content, int outIdx, const QString& cmdline);

    // Under the broadcast lock: the output with this thread's ID; stores its
    // index in outIdx (-1 when gone) and answers whether it exists.
    bool FindOutput();
    // "icy-icq: …\r\nicy-aim: …\r\nicy-irc: …\r\n" of the output (its own when
    // OverrideInfo is set, else the station's), all three lines always, in
    // ANSI, with any line break taken out of the values; empty when the
    // output is gone.
    QByteArray GetIcyHeaders();

protected:
    void Execute() override;

private:
    QByteArray content;
    int outIdx;
    // The output when it is still the one this start made (its mixer is this
    // start's; else another start or a stop owns it now), or null. Under the
    // broadcast lock.
    TBroadcastOutput* Owned();

    int32_t FId;
    QString FCmd;
    HSTREAM FMix = 0;
    bool FStatsOnly = false, FWma = false;
    QString FIcq, FAim, FIrc; // the contact lines, read on the main thread
    TBroadcastThreadMark FMark;
};

// The built-in server's client procedure (BASS signature; the server's
// thread): counts listeners against InternalServerListenerLimit and writes
// the server log. A listener over the limit gets "403 Server Full", and the
// event log says so.
BOOL InternalServerClientProc(HENCODE handle, BOOL connect, const char* client, char* headers, void* user);
// The listener limit of a built-in server: the address's third field
// ("[IA]:port:limit"; absent, 0 or not a number: none) and the cap on every
// server (InternalServerMaxListeners; 0 or less: none), the smaller of the
// two. 0: no limit.
int InternalServerListenerLimit(const QString& server, int cap);

// The built-in server's log: "yyyy-mm-dd hh:nn:ss", a tab and the text as a
// line of Log/internalserver.txt in the data folder (UTF-8). A file that
// cannot be written loses the line silently.
class TIntServerLog {
public:
    static void Log(const QString& text);
};

// A station text or contact line for a server request: line breaks taken
// out, in UTF-8 or in the ANSI code page.
QByteArray ServerRequestText(const QString& text, bool utf8);

} // namespace kx
