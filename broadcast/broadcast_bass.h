#pragma once
// The encoder, caster and server calls of the sound layer that broadcasting
// makes, behind one replaceable object: the tests put a recording (and
// scripting) stand-in in its place to see the command lines, flags and
// arguments the outputs use and to play a server that refuses, drops or
// stalls. Channels, mixers and streams are not behind it: broadcasting uses
// the sound layer's own calls for them.
//
// Any thread. Each call's error is read with ErrorGetCode() on the same
// thread right after it.

#include "platform/sound/kx_sound.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kx {

class TBroadcastBass {
public:
    virtual ~TBroadcastBass() = default;

    // The command line as text; it is handed on as UTF-16 (BASS_UNICODE is
    // set whatever flags says).
    virtual HENCODE EncodeStart(DWORD chan, const QString& cmdline, DWORD flags);
    virtual HENCODE EncodeStartUser(DWORD chan, DWORD flags, ENCODERPROC* proc, void* user);
    virtual BOOL EncodeStop(HENCODE handle);
    virtual BOOL EncodeSetPaused(HENCODE handle, BOOL paused);
    virtual BOOL EncodeSetNotify(HENCODE handle, ENCODENOTIFYPROC* proc, void* user);
    virtual DWORD EncodeIsActive(HENCODE handle);
    virtual BOOL CastInit(HENCODE handle, const QByteArray& server, const QByteArray& pass,
                          const QByteArray& content, const QByteArray& name, const QByteArray& url,
                          const QByteArray& genre, const QByteArray& desc, const QByteArray& headers,
                          DWORD bitrate, BOOL pub);
    virtual DWORD ServerInit(HENCODE handle, const QByteArray& port, DWORD buffer, DWORD burst, DWORD flags,
                             ENCODECLIENTPROC* proc, void* user);
    virtual BOOL CastSetTitle(HENCODE handle, const QByteArray& title);
    // Empty data: the type with no data (removes the picture on the server).
    virtual BOOL CastSendMeta(HENCODE handle, DWORD type, const QByteArray& data);
    virtual int ErrorGetCode();
    // The Windows Media library: there is none on Linux.
    virtual bool LoadWmaLibrary() { return false; }

    // Called by a feed thread each time it wakes, before it measures its
    // backlog (a test holds the thread here).
    virtual void FeedThreadWoke() {}
};

// The object in use: the sound layer's calls unless another was installed.
TBroadcastBass& BroadcastBass();
// Installs another object (nullptr: the sound layer again). The caller keeps
// ownership and restores the default before destroying it; no output may be
// running while it is swapped.
void SetBroadcastBass(TBroadcastBass* bass);

} // namespace kx
