#pragma once
// Video streams: a numbered table of opened videos (the first gets index 1,
// 0 means none, indices are never reused) and the operations the playing
// source calls on them. Each stream decodes its picture on a thread of its
// own and hands frames to its window on the main thread, always the frame of
// the position its sound channel is heard at; the sound plays through the
// channel V2GetChannel gives, like any other source. Main thread only.

#include "audio/bass_v2_filters.h"
#include "audio/ov_videosurface.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QRect>
#include <QtCore/QString>

#include <cstdint>
#include <memory>

namespace kx {

// Why V2StreamCreate failed (V2GetLastError).
enum : int32_t {
    V2_ERROR_DECODER = 2001,  // the decoder or the sound mixer could not be set up
    V2_ERROR_NOWINDOW = 2002, // no window to draw into
    V2_ERROR_AUDIO = 2003,    // the file's sound could not be put into the mixer
    V2_ERROR_FILE = 2004,     // the file could not be read or holds no decodable picture
    V2_ERROR_NOMIXER = 2005,  // the sound has no output mixer
};
// The playing source's error code for a video that would not run.
enum : int32_t { kVideoError = 2999 };
// V2StreamCreate option: set the stream up without opening the file.
enum : DWORD { V2_NOFILE = 1 };
// The window message that re-fits the pictures of a window.
enum : int { V2_WM_SIZE = 5 };

class TV2Stream {
public:
    TV2Stream(IVideoSurface* clipWnd, int32_t selfIdx);
    ~TV2Stream();
    TV2Stream(const TV2Stream&) = delete;
    TV2Stream& operator=(const TV2Stream&) = delete;

    IVideoSurface* ClipWnd;
    int32_t FSelfIdx;
    bool NoAudio = false;
    bool Rendered = false; // the file was opened (the seeking interface exists)
    TV2VideoDecoder VD;
    TV2AudioPath MR;

    // Fits the picture into the window's client area, letter-boxed.
    void UpdateVideoSize();
    // Hands the window the frame for the heard position, when a new one is due.
    void Present();
    int64_t Position() const;
    void SetPosition(int64_t ms);
    // The start of the frame the window shows; -1 before the first.
    int64_t ShownMs() const { return FShownMs; }
    QRect PictureRect() const { return FDest; }

private:
    int64_t FBaseMs = 0; // the file's position at the last seek
    QWORD FBasePos = 0;  // the channel's byte position then
    int64_t FShownMs = -1;
    QRect FDest;
};

// The letter-boxed place of a picture of size picture in client.
QRect LetterboxRect(const QSize& client, const QSize& picture);

int32_t V2StreamCreate(const QString& fileName, DWORD chanFlags, IVideoSurface* clipWindow, DWORD options);
int32_t V2GetLastError();
void V2StreamFree(int32_t idx);
bool V2Play(int32_t idx);
bool V2Pause(int32_t idx);
int64_t V2GetDuration(int32_t idx);
int64_t V2GetPosition(int32_t idx);
void V2SetPosition(int32_t idx, int64_t ms);
DWORD V2GetChannel(int32_t idx);
void V2WindowMessage(int msg, IVideoSurface* window);
// The stream at idx, nullptr for an invalid index.
TV2Stream* V2Stream(int32_t idx);
// Frees every stream (program end); indices still go on counting.
void V2FreeAll();

} // namespace kx
