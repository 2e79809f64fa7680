/*
 * Passes broadcasting's encoder, cast and server calls through to BASS, turning Qt strings and
 * byte arrays into the pointers the library takes. Callers reach the methods through
 * BroadcastBass(), which reads one atomic pointer: the installed object when there is one, else a
 * static pass-through object. Results come back as BASS gives them, so a failed call's code has to
 * be fetched with ErrorGetCode() before the thread makes another call.
 */
#include "broadcast/broadcast_bass.h"

#include <atomic>

namespace kx {

namespace {
const char* Text(const QByteArray& b) {
    // Keeps absent and empty apart: a null array becomes a null pointer, an empty one that is not
    // null a pointer to an empty string.
    return b.isNull() ? nullptr : b.constData();
}

TBroadcastBass& SoundLayer() {
    static TBroadcastBass bass;
    return bass;
}
std::atomic<TBroadcastBass*> gBass{nullptr};
} // namespace

HENCODE TBroadcastBass::EncodeStart(DWORD chan, const QString& cmdline, DWORD flags) {
    return BASS_Encode_Start(chan, cmdline.utf16(), flags | BASS_UNICODE, nullptr, nullptr);
}

HENCODE TBroadcastBass::EncodeStartUser(DWORD chan, DWORD flags, ENCODERPROC* proc, void* user) {
    return BASS_Encode_StartUser(chan, nullptr, flags, proc, user);
}

BOOL TBroadcastBass::EncodeStop(HENCODE handle) {
    return BASS_Encode_Stop(handle);
}

BOOL TBroadcastBass::EncodeSetPaused(HENCODE handle, BOOL paused) {
    return BASS_Encode_SetPaused(handle, paused);
}

BOOL TBroadcastBass::EncodeSetNotify(HENCODE handle, ENCODENOTIFYPROC* proc, void* user) {
    return BASS_Encode_SetNotify(handle, proc, user);
}

DWORD TBroadcastBass::EncodeIsActive(HENCODE handle) {
    return BASS_Encode_IsActive(handle);
}

BOOL TBroadcastBass::CastInit(HENCODE handle, const QByteArray& server, const QByteArray& pass,
                              const QByteArray& content, const QByteArray& name, const QByteArray& url,
                              const QByteArray& genre, const QByteArray& desc, const QByteArray& headers,
                              DWORD bitrate, BOOL pub) {
    return BASS_Encode_CastInit(handle, Text(server), Text(pass), Text(content), Text(name), Text(url),
                                Text(genre), Text(desc), Text(headers), bitrate, pub);
}

DWORD TBroadcastBass::ServerInit(HENCODE handle, const QByteArray& port, DWORD buffer, DWORD burst,
                                 DWORD flags, ENCODECLIENTPROC* proc, void* user) {
    return BASS_Encode_ServerInit(handle, Text(port), buffer, burst, flags, proc, user);
}

BOOL TBroadcastBass::CastSetTitle(HENCODE handle, const QByteArray& title) {
    // constData() of a null array still points to an empty string, so an unset title goes out as
    // an empty one, not as a null pointer.
    return BASS_Encode_CastSetTitle(handle, title.constData(), nullptr);
}

BOOL TBroadcastBass::CastSendMeta(HENCODE handle, DWORD type, const QByteArray& data) {
    return BASS_Encode_CastSendMeta(handle, type, data.isEmpty() ? nullptr : data.constData(),
                                    DWORD(data.size()));
}

int TBroadcastBass::ErrorGetCode() {
    return BASS_ErrorGetCode();
}

TBroadcastBass& BroadcastBass() {
    // Acquire pairs with the release store in SetBroadcastBass: a thread that sees the new pointer
    // also sees the object fully built.
    TBroadcastBass* b = gBass.load(std::memory_order_acquire);
    return b ? *b : SoundLayer();
}

void SetBroadcastBass(TBroadcastBass* bass) {
    gBass.store(bass, std::memory_order_release);
}

} // namespace kx
