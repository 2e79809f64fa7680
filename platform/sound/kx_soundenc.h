#pragma once
// Encoding, casting, the built-in stream server and URL streams of the sound
// layer (included by kx_sound.h).
//
// Encoders: BASS_Encode_Start attaches an encoder to a channel. A DSP at the
// end of the channel's chain copies its PCM into a ring (the render thread
// never waits on a pipe); a writer thread feeds the ring to the encoder
// program's standard input, and a reader thread takes what the program
// writes to its standard output to the encoder procedure, the caster and
// the built-in server. The program is started from its argument list (the
// command line is split on blanks with double quotes grouping; no shell).
// A program named by a Windows file name ("…\lame.exe", "oggenc2.exe") is
// started under its Linux name.
//
// What the program writes before the first caster or server is attached
// (the stream headers an Ogg encoder writes at once) is kept, 64 KiB at
// most, and given to the first one attached.
//
// Notifications (BASS_Encode_SetNotify) arrive on the encoder's own threads;
// the procedure may call BASS_Encode_Stop on the same encoder.

#include <cstdint>

// (the basic types come from kx_sound.h, which includes this header last)

using HENCODE = DWORD;

// ---- encoder flags ---------------------------------------------------------------------
enum : DWORD {
    BASS_ENCODE_NOHEAD = 1,   // no WAV header before the PCM
    BASS_ENCODE_FP_8BIT = 2,  // float channels are sent as 8-bit
    BASS_ENCODE_FP_16BIT = 4, // float channels are sent as 16-bit
    BASS_ENCODE_FP_24BIT = 6,
    BASS_ENCODE_FP_32BIT = 8,
    BASS_ENCODE_BIGEND = 0x10,
    BASS_ENCODE_PAUSE = 0x20, // starts paused
    BASS_ENCODE_QUEUE = 0x200,
    BASS_ENCODE_CAST_NOLIMIT = 0x1000, // a decoding channel is not held to real time by the cast
    BASS_ENCODE_AUTOFREE = 0x40000,    // freed with the channel
};

// ---- notification kinds ---------------------------------------------------------------
enum : DWORD {
    BASS_ENCODE_NOTIFY_ENCODER = 1, // the encoder program ended
    BASS_ENCODE_NOTIFY_CAST = 2,    // the connection to the cast server died
    BASS_ENCODE_NOTIFY_SERVER = 3,  // the built-in server died
    BASS_ENCODE_NOTIFY_CAST_TIMEOUT = 0x10000,
    BASS_ENCODE_NOTIFY_QUEUE_FULL = 0x10001, // PCM was dropped: the encoder did not keep up
    BASS_ENCODE_NOTIFY_FREE = 0x10002,       // the encoder was freed (with its channel)
};

// ---- BASS_Encode_GetCount -------------------------------------------------------------
enum : DWORD {
    BASS_ENCODE_COUNT_IN = 0,         // PCM bytes given to the encoder
    BASS_ENCODE_COUNT_OUT = 1,        // encoded bytes produced
    BASS_ENCODE_COUNT_QUEUE = 2,      // PCM bytes waiting for the encoder
    BASS_ENCODE_COUNT_CAST = 3,       // bytes sent to the cast server
    BASS_ENCODE_COUNT_QUEUE_FAIL = 6, // PCM bytes dropped because the queue was full
};

enum : int {
    BASS_ERROR_CAST_DENIED = 2100, // the cast server refused the password or the mount
};

// ---- casting and the server ---------------------------------------------------------------
enum : DWORD {
    BASS_ENCODE_STATS_SHOUT = 0,   // SHOUTcast admin.cgi XML
    BASS_ENCODE_STATS_ICE = 1,     // Icecast mount statistics XML (/admin/stats?mount=…)
    BASS_ENCODE_STATS_ICESERV = 2, // Icecast server statistics XML (/admin/stats)
    BASS_ENCODE_SERVER_DEFAULT = 0,
    BASS_ENCODE_SERVER_META = 2, // clients asking for it get SHOUTcast metadata
    BASS_CONFIG_ENCODE_CAST_TIMEOUT = 0x10310,
    BASS_CONFIG_ENCODE_CAST_PROXY = 0x10311,
};

typedef void(ENCODEPROC)(HENCODE handle, DWORD channel, const void* buffer, DWORD length, void* user);
typedef void(ENCODENOTIFYPROC)(HENCODE handle, DWORD status, void* user);
// A user encoder: takes a block of PCM, may write up to maxout bytes to
// buffer; returns the bytes written, or -1 to stop.
typedef DWORD(ENCODERPROC)(HENCODE handle, DWORD channel, void* buffer, DWORD length, DWORD maxout,
                           void* user);
// The built-in server asks before admitting a client and tells when it left.
// client: "address:port"; headers: on a connect, the request headers in, the
// response headers out (up to 1024 bytes, "\r\n"-separated); may be null.
typedef BOOL(ENCODECLIENTPROC)(HENCODE handle, BOOL connect, const char* client, char* headers, void* user);

HENCODE BASS_Encode_Start(DWORD handle, const void* cmdline, DWORD flags, ENCODEPROC* proc, void* user);
HENCODE BASS_Encode_StartUser(DWORD handle, const void* filename, DWORD flags, ENCODERPROC* proc, void* user);
// handle: an encoder, or a channel (stops all its encoders). Waits for the
// program to finish its output (at most 5 s, then it is killed).
BOOL BASS_Encode_Stop(DWORD handle);
BOOL BASS_Encode_SetPaused(DWORD handle, BOOL paused);
// BASS_ACTIVE_STOPPED, _PLAYING or _PAUSED.
DWORD BASS_Encode_IsActive(DWORD handle);
BOOL BASS_Encode_SetNotify(DWORD handle, ENCODENOTIFYPROC* proc, void* user);
QWORD BASS_Encode_GetCount(DWORD handle, DWORD count);
DWORD BASS_Encode_GetChannel(HENCODE handle);
// Icecast ("host:port/mount") or SHOUTcast ("host:port" v1, "host:port,sid"
// v2) through libshout. pass: the source password ("user:password" for a
// user other than "source"). headers: extra "key: value\r\n" lines.
BOOL BASS_Encode_CastInit(HENCODE handle, const char* server, const char* pass, const char* content,
                          const char* name, const char* url, const char* genre, const char* desc,
                          const char* headers, DWORD bitrate, BOOL pub);
// Also the title of the built-in server's metadata (BASS_ENCODE_SERVER_META).
// An Ogg Vorbis cast to Icecast carries the title inside its stream instead
// of the server's metadata page: a new link of the chain whose comments hold
// TITLE= (kx_soundoggtitle.h); it goes out with the stream's next page.
BOOL BASS_Encode_CastSetTitle(HENCODE handle, const char* title, const char* url);
// SHOUTcast v2 binary metadata (pictures): not offered by libshout; fails
// with BASS_ERROR_NOTAVAIL.
BOOL BASS_Encode_CastSendMeta(HENCODE handle, DWORD type, const void* data, DWORD length);
// The server's statistics XML; valid until the next call on this thread.
const char* BASS_Encode_CastGetStats(HENCODE handle, DWORD type, const char* pass);
// port: "port" or "address:port" ("0" picks a free port). Returns the port
// listened on, 0 on failure. buffer: encoded bytes kept; burst: bytes a new
// client gets at once. With BASS_ENCODE_SERVER_META, clients that ask for it
// ("Icy-MetaData: 1") get SHOUTcast metadata every 16000 bytes, carrying the
// title set with BASS_Encode_CastSetTitle.
DWORD BASS_Encode_ServerInit(HENCODE handle, const char* port, DWORD buffer, DWORD burst, DWORD flags,
                             ENCODECLIENTPROC* proc, void* user);
BOOL BASS_Encode_ServerKick(HENCODE handle, const char* client);

// ---- URL streams ----------------------------------------------------------------------
// Each block downloaded (after ICY metadata is taken out); a null buffer at
// the end of the download. With BASS_STREAM_STATUS the HTTP response
// headers are passed first, as text. The stream's network thread.
typedef void(DOWNLOADPROC)(const void* buffer, DWORD length, void* user);
enum : DWORD {
    BASS_STREAM_BLOCK = 0x100000,  // download in blocks (no seeking): the only mode here
    BASS_STREAM_STATUS = 0x800000, // headers to the download procedure
};
// http://, https:// (and icy://, taken as http://) only, and Windows Media
// servers: mms:// tries MMS over HTTP, then MMS over TCP (the other way round
// for port 1755, MMS over TCP's own); mmsh:// and mmst:// ask for one. Each
// way gets the connect time-out (BASS_CONFIG_NET_TIMEOUT); a server that
// answers but not as a Windows Media server fails with BASS_ERROR_FILEFORM.
// Connects, follows redirects and (with BASS_CONFIG_NET_PLAYLIST) .pls/.m3u
// playlists, reads far enough to know the format, then returns; the
// download runs on.
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
