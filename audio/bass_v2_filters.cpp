/*
 * Decodes a video's picture on a thread of its own and routes its sound through a mixer or a
 * silent stream. After Open and Start, Run fills a short queue through DecodeSome, and TakeFrames
 * empties it by position. Seek merely records a target and wakes the thread, which alone touches
 * the FFmpeg state while it runs. FLock guards the queue and the stop, end and seek marks; it is
 * released during decoding and callbacks. The sound path needs CreateMixer first, then either
 * AddFileSound or CreateSilence.
 */
#include "audio/bass_v2_filters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace kx {

namespace {

// The silent stream's data: zeros for every request, never ending.
DWORD SilenceProc(HSTREAM, void* buffer, DWORD length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

QString AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

// ---- picture ------------------------------------------------------------------

TV2VideoDecoder::~TV2VideoDecoder() {
    {
        // Set under the lock so that Run cannot miss it between its check and its wait. The join
        // must precede Close, as the thread uses the FFmpeg contexts without locking.
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    Close();
}

void TV2VideoDecoder::Close() {
    if (FSws) sws_freeContext(FSws);
    // The two FFmpeg free calls below null their pointers themselves; this one does not. Close can
    // therefore run after a failed Open and again in the destructor.
    FSws = nullptr;
    if (FCodec) avcodec_free_context(&FCodec);
    if (FFmt) avformat_close_input(&FFmt);
}

bool TV2VideoDecoder::Open(const QString& fileName, QString* why) {
    auto fail = [&](const QString& text) {
        if (why) *why = text;
        Close();
        return false;
    };
    static std::once_flag quiet;
    // The log level holds for the whole process, so it is set once.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); }); // errors come back as codes
    const QByteArray name = fileName.toUtf8();
    int rc = avformat_open_input(&FFmt, name.constData(), nullptr, nullptr);
    if (rc < 0) return fail(AvError(rc));
    rc = avformat_find_stream_info(FFmt, nullptr);
    if (rc < 0) return fail(AvError(rc));
    const AVCodec* codec = nullptr;
    FStream = av_find_best_stream(FFmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (FStream < 0 || !codec) return fail(QStringLiteral("no picture"));
    FHasAudio = av_find_best_stream(FFmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    AVStream* st = FFmt->streams[FStream];
    FCodec = avcodec_alloc_context3(codec);
    if (!FCodec) return fail(QStringLiteral("out of memory"));
    avcodec_parameters_to_context(FCodec, st->codecpar);
    FCodec->thread_count = 0; // as many as the decoder likes
    rc = avcodec_open2(FCodec, codec, nullptr);
    if (rc < 0) return fail(AvError(rc));
    if (FCodec->width <= 0 || FCodec->height <= 0) return fail(QStringLiteral("no picture size"));
    FTimeBase = av_q2d(st->time_base);
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // Frame length rounded to whole milliseconds: 30000/1001 frames per second gives 33. Without a
    // usable rate the default of 40 stays.
    if (rate.num > 0 && rate.den > 0)
        FFrameMs = std::max<int64_t>(1, int64_t(1000.0 * rate.den / rate.num + 0.5));
    const AVRational sar = av_guess_sample_aspect_ratio(FFmt, st, nullptr);
    int w = FCodec->width;
    // Non-square pixels are applied to the width: 720 with an aspect of 16:15 becomes 768. The
    // product is taken in 64 bits to avoid overflow.
    if (sar.num > 0 && sar.den > 0) w = int(int64_t(w) * sar.num / sar.den);
    FDisplaySize = QSize(w, FCodec->height);
    // The container's duration is in microseconds, the stream's in time base ticks. If neither is
    // known FDurationMs stays -1.
    if (FFmt->duration != AV_NOPTS_VALUE && FFmt->duration > 0)
        FDurationMs = FFmt->duration / 1000;
    else if (st->duration != AV_NOPTS_VALUE)
        FDurationMs = int64_t(st->duration * FTimeBase * 1000.0);
    return true;
}

void TV2VideoDecoder::Start() {
    // Needs a successful Open; a second call leaves the running thread alone.
    if (FThread.joinable() || !FCodec) return;
    FThread = std::thread([this] { Run(); });
}

void TV2VideoDecoder::Seek(int64_t ms) {
    {
        std::lock_guard lock(FLock);
        FSeekTo = std::max<int64_t>(0, ms);
        FQueue.clear();
        // A late mark from before a backward seek would make the decoder skip the very frames now
        // wanted.
        FLatePos = -1;
    }
    FWake.notify_all();
}

int TV2VideoDecoder::TakeFrames(int64_t posMs, TV2Frame* newest, bool dropLate) {
    int n = 0;
    {
        std::lock_guard lock(FLock);
        // While a seek is pending posMs may still be the old position, so it is not recorded as
        // the late mark.
        if (dropLate && FSeekTo < 0) FLatePos = posMs;
        // With frames starting at 0, 40, 80 and 120 and posMs 100, three are taken and newest
        // receives the one at 80. If none is due, newest is left untouched.
        while (!FQueue.empty() && FQueue.front().PtsMs <= posMs) {
            if (newest) *newest = std::move(FQueue.front());
            FQueue.pop_front();
            ++n;
        }
    }
    if (n) FWake.notify_all();
    return n;
}

bool TV2VideoDecoder::Drained() {
    std::lock_guard lock(FLock);
    // A pending seek counts as not drained, because FEof still describes the old position.
    return FEof && FQueue.empty() && FSeekTo < 0;
}

void TV2VideoDecoder::WaitForFrame(int timeoutMs) {
    std::unique_lock lock(FLock);
    FFrameCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return !FQueue.empty() || FEof; });
}

void TV2VideoDecoder::Run() {
    std::unique_lock lock(FLock);
    while (!FStop) {
        if (FSeekTo >= 0) {
            const int64_t ms = FSeekTo;
            // Cleared before unlocking, so a newer seek that arrives meanwhile is kept and handled
            // on the next pass.
            FSeekTo = -1;
            FSkipTo = ms;
            FEof = false;
            lock.unlock();
            const int64_t start = FFmt->start_time != AV_NOPTS_VALUE ? FFmt->start_time / 1000 : 0;
            // Positions count from the file's start time. If that is 1,400 ms, a seek to 2,000
            // aims at 3,400 ms, about 306,000 ticks of 1/90,000 s.
            const int64_t ts = int64_t((ms + start) / 1000.0 / FTimeBase);
            // Lands on a key frame at or before the target; DecodeSome drops the frames in between
            // by means of FSkipTo.
            av_seek_frame(FFmt, FStream, ts, AVSEEK_FLAG_BACKWARD);
            // Discards frames held from the old position and lets a decoder drained at the end of
            // the file accept packets again.
            avcodec_flush_buffers(FCodec);
            lock.lock();
            continue;
        }
        if (FEof || FQueue.size() >= kQueueMax) {
            // Woken by a seek, by taken frames or by the destructor. A spurious wake-up merely
            // repeats the checks above.
            FWake.wait(lock);
            continue;
        }
        if (!DecodeSome(lock)) {
            FEof = true;
            FFrameCond.notify_all();
            // The end is announced through the same callback, unlocked so that it may call
            // TakeFrames or Drained.
            if (OnFrameReady) {
                lock.unlock();
                OnFrameReady();
                lock.lock();
            }
        }
    }
}

// The frame as an RGB image, converted on a few threads (a 1080p frame is
// too much for one); the image owns the converted frame's buffer.
QImage TV2VideoDecoder::ToImage(const AVFrame* frame) {
    // The scaler is rebuilt when the frame size or pixel format changes within the file.
    if (!FSws || FSwsW != frame->width || FSwsH != frame->height || FSwsFmt != frame->format) {
        if (FSws) sws_freeContext(FSws);
        FSws = sws_alloc_context();
        if (!FSws) return {};
        av_opt_set_int(FSws, "srcw", frame->width, 0);
        av_opt_set_int(FSws, "srch", frame->height, 0);
        av_opt_set_int(FSws, "src_format", frame->format, 0);
        av_opt_set_int(FSws, "dstw", frame->width, 0);
        av_opt_set_int(FSws, "dsth", frame->height, 0);
        av_opt_set_int(FSws, "dst_format", AV_PIX_FMT_RGB32, 0);
        av_opt_set_int(FSws, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(FSws, "threads", std::clamp(int(std::thread::hardware_concurrency()), 1, 4), 0);
        if (sws_init_context(FSws, nullptr, nullptr) < 0) {
            sws_freeContext(FSws);
            FSws = nullptr;
            return {};
        }
        FSwsW = frame->width;
        FSwsH = frame->height;
        FSwsFmt = frame->format;
    }
    // a recycled picture nobody holds any more saves the allocation and
    // the page faults of a fresh one
    // only the pool holds a detached picture: it is written in place (no
    // copy) and handed out shared
    QImage* slot = nullptr;
    for (QImage& p : FPool)
        if (p.isDetached() && p.width() == frame->width && p.height() == frame->height) {
            slot = &p;
            break;
        }
    QImage fresh;
    if (!slot) {
        fresh = QImage(frame->width, frame->height, QImage::Format_RGB32);
        if (fresh.isNull()) return {};
        if (FPool.size() < kQueueMax + 4) {
            FPool.push_back(fresh);
            // Drops the second reference, leaving the pool as sole holder while the picture is
            // written.
            fresh = QImage();
            slot = &FPool.back();
        } else {
            slot = &fresh;
        }
    }
    uint8_t* dst[4] = {const_cast<uchar*>(slot->constBits()), nullptr, nullptr, nullptr};
    int stride[4] = {int(slot->bytesPerLine()), 0, 0, 0};
    if (sws_scale(FSws, frame->data, frame->linesize, 0, frame->height, dst, stride) <= 0) return {};
    return *slot;
}

// Decodes one packet's worth (called and returning with the lock held; the
// work itself runs unlocked). False at the end of the file.
bool TV2VideoDecoder::DecodeSome(std::unique_lock<std::mutex>& lock) {
    // Copied while the lock is still held; the decoding below runs without it.
    const int64_t skipTo = FSkipTo;
    lock.unlock();
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<TV2Frame> out;
    bool more = true;
    const int rc = av_read_frame(FFmt, pkt);
    // Any read error is treated like the end of the file.
    if (rc < 0) {
        avcodec_send_packet(FCodec, nullptr); // drain what the decoder holds
        more = false;
    } else if (pkt->stream_index == FStream) {
        avcodec_send_packet(FCodec, pkt);
    }
    av_packet_unref(pkt);
    const int64_t startMs = FFmt->start_time != AV_NOPTS_VALUE ? FFmt->start_time / 1000 : 0;
    while (avcodec_receive_frame(FCodec, frame) == 0) {
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
        TV2Frame f;
        // With ticks of 1/90,000 s and a start time of 1,400 ms, pts 129,600 is 1,440 ms and so
        // becomes 40.
        f.PtsMs = std::max<int64_t>(0, int64_t(pts * FTimeBase * 1000.0 + 0.5) - startMs);
        f.EndMs = f.PtsMs + FFrameMs;
        const int64_t late = FLatePos.load();
        // After a seek to 1,000 a frame covering 960 to 1,000 is dropped and one covering 1,000 to
        // 1,040 is kept. The test comes before ToImage to save the conversion.
        const bool skip = (skipTo >= 0 && f.EndMs <= skipTo) || (late >= 0 && f.EndMs <= late);
        if (!skip && !(f.Image = ToImage(frame)).isNull()) out.push_back(std::move(f));
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    lock.lock();
    // True even if the file has just ended, so that Run goes on to the seek instead of marking the
    // end.
    if (FSeekTo >= 0 || FStop) return true; // a seek came meanwhile: these frames are stale
    for (auto& f : out)
        FQueue.push_back(std::move(f));
    if (!out.empty()) {
        FFrameCond.notify_all();
        if (OnFrameReady) {
            // The callback may call TakeFrames, which locks the same non-recursive mutex.
            lock.unlock();
            OnFrameReady();
            lock.lock();
        }
    }
    return more;
}

// ---- sound --------------------------------------------------------------------

TV2AudioPath::~TV2AudioPath() {
    Free();
}

bool TV2AudioPath::CreateMixer(DWORD chanFlags) {
    FChanFlags = chanFlags;
    if (FMixer) return true;
    // a decoding mixer is pulled by the engine's mixing graph on device 0; a
    // playing one belongs to the device the caller selected
    const DWORD prev = BASS_GetDevice();
    if (chanFlags & BASS_STREAM_DECODE) BASS_SetDevice(0);
    FMixer = BASS_Mixer_StreamCreate(48000, 2, chanFlags | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    // Restores the calling thread's device; -1 means none had been selected.
    if (prev != DWORD(-1)) BASS_SetDevice(prev);
    return FMixer != 0;
}

bool TV2AudioPath::AddFileSound(const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    FSource = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!FSource) return false;
    if (!BASS_Mixer_StreamAddChannel(FMixer, FSource, BASS_MIXER_CHAN_DOWNMIX)) {
        BASS_StreamFree(FSource);
        // A zero FSource is how Seek recognises that there is no file sound.
        FSource = 0;
        return false;
    }
    return true;
}

bool TV2AudioPath::CreateSilence() {
    if (FMixer) BASS_StreamFree(FMixer);
    FMixer = 0;
    // Takes the decode bit from the flags stored by CreateMixer, which therefore has to run first.
    FSilence = BASS_StreamCreate(44100, 2, (FChanFlags & BASS_STREAM_DECODE) | BASS_SAMPLE_FLOAT, SilenceProc,
                                 nullptr);
    return FSilence != 0;
}

bool TV2AudioPath::Seek(int64_t ms) {
    if (!FSource) return FSilence != 0; // silence sounds the same everywhere
    const QWORD bytes = BASS_ChannelSeconds2Bytes(FSource, double(std::max<int64_t>(0, ms)) / 1000.0);
    // The source is plugged into the mixer, so it is moved through the mixer's own call. The
    // result reports this step alone.
    const bool ok = BASS_Mixer_ChannelSetPosition(FSource, bytes, BASS_POS_BYTE | BASS_POS_MIXER_RESET);
    BASS_ChannelSetPosition(FMixer, 0, BASS_POS_BYTE); // what the mixer held is dropped
    return ok;
}

void TV2AudioPath::Free() {
    if (FSource) BASS_StreamFree(FSource);
    if (FMixer) BASS_StreamFree(FMixer);
    if (FSilence) BASS_StreamFree(FSilence);
    // Zeroed so that the destructor can call Free again after an explicit call.
    FSource = FMixer = FSilence = 0;
}

} // namespace kx
