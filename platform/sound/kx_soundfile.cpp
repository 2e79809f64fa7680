// File streams on FFmpeg: every format it decodes, with an index of every
// packet so that a seek lands on the exact sample, and read-ahead into a ring
// by the I/O thread so that whoever renders never touches the disk.
//
// Exact seeking: the index holds each packet's raw sample range (from packet
// durations) and the samples the container says to drop (encoder delay and
// padding). A seek decodes from a few packets before the target (the
// codec's pre-roll: MP3 bit reservoir, MDCT overlap, Opus state), maps each
// decoded frame to its packet's range and drops what lies before the target,
// so the result equals a decode from the start.
#include "platform/sound/kx_soundcore.h"
#include "platform/sound/kx_soundlength.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace kx::sound {

namespace {

// ---- the file window FFmpeg reads through ----------------------------------
struct TIo {
    int fd = -1;
    const uint8_t* mem = nullptr;
    int64_t base = 0, size = 0, pos = 0;
    ~TIo() {
        if (fd >= 0) ::close(fd);
    }
};

int IoRead(void* opaque, uint8_t* buf, int n) {
    TIo* io = static_cast<TIo*>(opaque);
    const int64_t left = io->size - io->pos;
    if (left <= 0) return AVERROR_EOF;
    n = int(std::min<int64_t>(n, left));
    if (io->mem) {
        std::memcpy(buf, io->mem + io->base + io->pos, size_t(n));
    } else {
        ssize_t r;
        do
            r = ::pread(io->fd, buf, size_t(n), io->base + io->pos);
        while (r < 0 && errno == EINTR);
        if (r < 0) return AVERROR(EIO);
        if (r == 0) return AVERROR_EOF;
        n = int(r);
    }
    io->pos += n;
    return n;
}

int64_t IoSeek(void* opaque, int64_t offset, int whence) {
    TIo* io = static_cast<TIo*>(opaque);
    if (whence == AVSEEK_SIZE) return io->size;
    whence &= ~AVSEEK_FORCE;
    int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? io->pos + offset : io->size + offset;
    if (target < 0) return -1;
    io->pos = target;
    return target;
}

struct TPacketInfo {
    int64_t pos, pts, rawStart;
    int32_t dur;
};

// ---- knowing a file without FFmpeg's probe -----------------------------------------
// FFmpeg's probe runs every demuxer it has over the head of the file, and
// reads more until one is sure: most of the cost of opening a short file.
// A file whose extension and signature agree is opened by its demuxer
// directly: RIFF WAVE, Ogg and FLAC by their signatures, MPEG audio by two
// consecutive frame headers; an ID3v2 tag may come first.

int PeekIo(const TIo& io, int64_t pos, uint8_t* buf, int n) {
    if (pos < 0 || pos >= io.size) return 0;
    n = int(std::min<int64_t>(n, io.size - pos));
    if (io.mem) {
        std::memcpy(buf, io.mem + io.base + pos, size_t(n));
        return n;
    }
    ssize_t r;
    do
        r = ::pread(io.fd, buf, size_t(n), io.base + pos);
    while (r < 0 && errno == EINTR);
    return r < 0 ? 0 : int(r);
}

// Bytes of an MPEG audio frame whose header h is; 0 when h is none (or a
// free-format frame, whose size the header does not say).
int MpegFrameBytes(const uint8_t* h) {
    const uint32_t v = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    if ((v & 0xFFE00000u) != 0xFFE00000u) return 0;
    const int version = int(v >> 19) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = int(v >> 17) & 3;   // 3: I, 2: II, 1: III
    const int index = int(v >> 12) & 15, rateIndex = int(v >> 10) & 3, padding = int(v >> 9) & 1;
    if (version == 1 || layer == 0 || index == 0 || index == 15 || rateIndex == 3) return 0;
    static const int kKbps[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 layer I
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 layers II, III
    };
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int table = mpeg1 ? 3 - layer : layer == 3 ? 3 : 4;
    const int bps = kKbps[table][index - 1] * 1000;
    if (layer == 3) return (12 * bps / rate + padding) * 4;
    return (layer == 1 && !mpeg1 ? 72 : 144) * bps / rate + padding;
}

const AVInputFormat* Demuxer(const char* name) {
    static const AVInputFormat* const wav = av_find_input_format("wav");
    static const AVInputFormat* const ogg = av_find_input_format("ogg");
    static const AVInputFormat* const flac = av_find_input_format("flac");
    static const AVInputFormat* const mp3 = av_find_input_format("mp3");
    switch (name[0]) {
    case 'w':
        return wav;
    case 'o':
        return ogg;
    case 'f':
        return flac;
    default:
        return mp3;
    }
}

const AVInputFormat* SniffFormat(const TIo& io, const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot || std::strchr(dot, '/')) return nullptr;
    std::string ext(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    uint8_t head[16];
    if (PeekIo(io, 0, head, sizeof head) != int(sizeof head)) return nullptr;
    if (ext == "wav" || ext == "wave")
        return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0
                   ? Demuxer("wav")
                   : nullptr;
    if (ext == "ogg" || ext == "oga" || ext == "opus" || ext == "spx")
        return std::memcmp(head, "OggS", 4) == 0 ? Demuxer("ogg") : nullptr;
    const bool flac = ext == "flac", mpeg = ext == "mp3" || ext == "mp2" || ext == "mp1" || ext == "mpga";
    if (!flac && !mpeg) return nullptr;
    int64_t at = 0;
    if (std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF && head[4] != 0xFF &&
        ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0) {
        at = 10 + (int64_t(head[6]) << 21 | int64_t(head[7]) << 14 | int64_t(head[8]) << 7 | head[9]);
        if (head[5] & 0x10) at += 10; // a footer
        if (PeekIo(io, at, head, 4) != 4) return nullptr;
    }
    if (flac) return std::memcmp(head, "fLaC", 4) == 0 ? Demuxer("flac") : nullptr;
    const int bytes = MpegFrameBytes(head);
    uint8_t next[4];
    if (bytes <= 0 || PeekIo(io, at + bytes, next, 4) != 4 || MpegFrameBytes(next) <= 0) return nullptr;
    // the same version, layer and rate
    const uint32_t a = uint32_t(head[1]) << 8 | head[2], b = uint32_t(next[1]) << 8 | next[2];
    return (a & 0x1E0C) == (b & 0x1E0C) ? Demuxer("mp3") : nullptr;
}

// ---- the decoder ------------------------------------------------------------------
class TDecoder {
public:
    ~TDecoder() {
        av_frame_free(&FFrame);
        av_packet_free(&FPacket);
        av_packet_free(&FHeld);
        avcodec_free_context(&FDec);
        avformat_close_input(&FFmt); // leaves our I/O context alone (custom I/O)
        if (FPb) {
            av_freep(&FPb->buffer);
            avio_context_free(&FPb);
        }
    }

    // The container: probed and its header read.
    // ioBuffer: bytes read at a time (small when only the header is wanted).
    int OpenFormat(std::unique_ptr<TIo> io, const char* name, int ioBuffer = 65536) {
        FIoBuffer = ioBuffer;
        FIo = std::move(io);
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); }); // errors come back as codes
        if (FIo->size <= 0) return BASS_ERROR_FILEFORM;
        // A file that plainly is what its name says opens without FFmpeg's
        // probe; should that fail, the probe decides after all.
        if (const AVInputFormat* known = SniffFormat(*FIo, name)) {
            if (OpenInput(name, known)) return 0;
        }
        return OpenInput(name, nullptr) ? 0 : BASS_ERROR_FILEFORM;
    }

    // The demuxer's name list ("mov,mp4,m4a,..."); empty before a container opened.
    const char* FormatName() const { return FFmt ? FFmt->iformat->name : ""; }

    // The length in seconds a stream opened on the file reports (its
    // LengthFrames over its decoder's rate), from the container's header
    // alone: for a single audio stream (pictures beside it allowed) whose
    // codec decodes at the header's rate and whose duration the header
    // gives. False otherwise.
    bool HeaderSeconds(double& seconds) const {
        const AVStream* audio = nullptr;
        for (unsigned i = 0; i < FFmt->nb_streams; ++i) {
            const AVStream* st = FFmt->streams[i];
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            if (audio || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return false;
            audio = st;
        }
        if (!audio || audio->duration <= 0 || audio->duration == AV_NOPTS_VALUE) return false;
        const AVCodecParameters* par = audio->codecpar;
        const bool pcm = par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
        bool rateLater = false; // the header leaves the rate and channels to the first frame
        switch (par->codec_id) {
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3:
            rateLater = true;
            break;
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_OPUS:
            break;
        default:
            if (!pcm) return false;
        }
        if (par->ch_layout.nb_channels <= 0 && !rateLater) return false;
        int rate = par->sample_rate;
        if (rate <= 0 && par->codec_id == AV_CODEC_ID_FLAC) rate = FlacRate(par);
        if (rate > 0) {
            const int64_t frames = av_rescale_q(audio->duration, audio->time_base, AVRational{1, rate});
            seconds = double(frames) / double(rate);
            return true;
        }
        // MPEG audio counts its duration in a time base that every rate it
        // can have divides (1/14112000): the stream's whole frames over its
        // rate are this same fraction.
        if (!rateLater || par->codec_id == AV_CODEC_ID_FLAC || audio->time_base.num != 1 ||
            audio->time_base.den % 14112000 != 0)
            return false;
        seconds = double(audio->duration) / double(audio->time_base.den);
        return true;
    }

    // The sample rate in FLAC's stream information block (20 bits after
    // the block and frame sizes); 0 when there is none.
    static int FlacRate(const AVCodecParameters* par) {
        const uint8_t* info = par->extradata;
        int size = par->extradata_size;
        if (size >= 42 && std::memcmp(info, "fLaC", 4) == 0) {
            info += 8;
            size -= 8;
        }
        if (!info || size < 34) return 0;
        return (info[10] << 12) | (info[11] << 4) | (info[12] >> 4);
    }

    // The container on our I/O from the file's start, by the given demuxer
    // or (null) FFmpeg's probe.
    bool OpenInput(const char* name, const AVInputFormat* format) {
        if (FPb) {
            av_freep(&FPb->buffer);
            avio_context_free(&FPb);
        }
        FIo->pos = 0;
        FFmt = avformat_alloc_context();
        uint8_t* buf = static_cast<uint8_t*>(av_malloc(size_t(FIoBuffer)));
        FPb = avio_alloc_context(buf, FIoBuffer, 0, FIo.get(), IoRead, nullptr, IoSeek);
        FFmt->pb = FPb;
        FFmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        // avformat frees the context on failure, not our I/O context
        return avformat_open_input(&FFmt, name, format, nullptr) == 0;
    }

    int Open(std::unique_ptr<TIo> io, const char* name, bool mono) {
        if (const int error = OpenFormat(std::move(io), name)) return error;
        if (avformat_find_stream_info(FFmt, nullptr) < 0) return BASS_ERROR_FILEFORM;
        const AVCodec* codec = nullptr;
        FStream = av_find_best_stream(FFmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (FStream == AVERROR_DECODER_NOT_FOUND) return BASS_ERROR_CODEC;
        if (FStream < 0 || !codec) return BASS_ERROR_FILEFORM;
        for (unsigned i = 0; i < FFmt->nb_streams; ++i)
            if (int(i) != FStream) FFmt->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = FFmt->streams[FStream];
        FDec = avcodec_alloc_context3(codec);
        if (!FDec || avcodec_parameters_to_context(FDec, st->codecpar) < 0) return BASS_ERROR_CODEC;
        FDec->thread_count = 1; // one frame out per packet in: the index mapping relies on it
        FDec->pkt_timebase = st->time_base;
        if (avcodec_open2(FDec, codec, nullptr) < 0) return BASS_ERROR_CODEC;
        Rate = FDec->sample_rate;
        SrcChans = FDec->ch_layout.nb_channels;
        if (Rate <= 0 || SrcChans <= 0) return BASS_ERROR_FORMAT;
        Chans = mono ? 1 : std::min(SrcChans, kMaxChans);
        FFrame = av_frame_alloc();
        FPacket = av_packet_alloc();
        FHeld = av_packet_alloc();
        const char* fname = FFmt->iformat->name;
        FByteSeek = std::strcmp(fname, "mp3") == 0 || std::strcmp(fname, "aac") == 0 ||
                    std::strcmp(fname, "ac3") == 0 || std::strcmp(fname, "eac3") == 0 ||
                    std::strcmp(fname, "ogg") == 0;
        switch (FDec->codec_id) {
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3:
            FPreroll = 12 * 1152;
            break;
        case AV_CODEC_ID_AAC:
            FPreroll = 3 * 1024;
            break;
        case AV_CODEC_ID_VORBIS:
            FPreroll = 4096;
            break;
        case AV_CODEC_ID_OPUS:
            FPreroll = 48000;
            break;
        case AV_CODEC_ID_FLAC:
            FPreroll = 0;
            break;
        default:
            FPreroll =
                (FDec->codec_id >= AV_CODEC_ID_FIRST_AUDIO && FDec->codec_id < AV_CODEC_ID_ADPCM_IMA_QT)
                    ? 0
                    : 8192;
        }
        CType = MakeCType(fname);
        switch (FDec->codec_id) {
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3:
            FFixedFrame = st->codecpar->frame_size > 0 ? st->codecpar->frame_size : FDec->frame_size;
            break;
        default:
            break;
        }
        for (AVDictionary* d : {FFmt->metadata, st->metadata}) {
            const AVDictionaryEntry* e = nullptr;
            while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
                Tags += e->key;
                Tags += '=';
                Tags += e->value;
                Tags += '\0';
            }
        }
        Tags += '\0';
        FNext = 0;
        return 0;
    }

    // Reads every packet once: the index is complete and the length exact.
    bool Prescan() {
        while (!FIndexComplete) {
            int64_t seq;
            if (!ReadPacket(seq)) break;
            av_packet_unref(FPacket);
        }
        FIndexComplete = true;
        return SeekDemuxer(0);
    }

    int64_t LengthFrames() const {
        if (FIndexComplete) return OutOfRaw(FRawTotal);
        const AVStream* st = FFmt->streams[FStream];
        int64_t n = -1;
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
            n = av_rescale_q(st->duration, st->time_base, AVRational{1, Rate});
        else if (FFmt->duration > 0)
            n = av_rescale(FFmt->duration, Rate, AV_TIME_BASE);
        return n;
    }

    // Decodes up to frames frames; 0 at the end. The received frame is kept
    // and converted slice by slice straight into out.
    int Decode(float* out, int frames) {
        int produced = 0;
        while (produced < frames) {
            if (FPendLeft > 0) {
                const int n = std::min(FPendLeft, frames - produced);
                Convert(FFrame, FPendOff, n, out + size_t(produced) * Chans);
                FPendOff += n;
                FPendLeft -= n;
                produced += n;
                FOutPos += n;
                continue;
            }
            if (FEof) break;
            av_frame_unref(FFrame);
            const int r = avcodec_receive_frame(FDec, FFrame);
            if (r == 0) {
                TakeFrame();
                continue;
            }
            if (r == AVERROR(EAGAIN)) {
                int64_t seq;
                if (ReadPacket(seq)) {
                    FCurPacket = seq;
                    if (avcodec_send_packet(FDec, FPacket) < 0) {
                        // A damaged packet: its samples are lost, the rest plays.
                    }
                    av_packet_unref(FPacket);
                } else if (!FDraining) {
                    FDraining = true;
                    avcodec_send_packet(FDec, nullptr);
                } else {
                    FEof = true;
                }
                continue;
            }
            FEof = true; // decoder drained or failed
        }
        return produced;
    }

    bool SeekTo(int64_t target) {
        if (target == FOutPos && FPendLeft >= 0 && !FEof) return true;
        const int64_t raw = RawOfOut(target);
        while (!FIndexComplete && (FIndex.empty() || FIndex.back().rawStart + FIndex.back().dur <= raw))
            if (!ExtendIndex()) break;
        if (target > OutOfRaw(FRawTotal) && FIndexComplete) return false;
        if (FIndex.empty()) return target == 0;
        // the packet holding raw, then back by the pre-roll
        size_t q = size_t(std::upper_bound(FIndex.begin(), FIndex.end(), raw,
                                           [](int64_t v, const TPacketInfo& p) { return v < p.rawStart; }) -
                          FIndex.begin());
        q = q > 0 ? q - 1 : 0;
        size_t s = q;
        while (s > 0 && FIndex[q].rawStart - FIndex[s].rawStart < FPreroll)
            --s;
        if (FPreroll > 0 && s > 0) --s; // one more: the first frame after a flush may be incomplete
        if (!SeekDemuxer(int64_t(s))) return false;
        avcodec_flush_buffers(FDec);
        FPendLeft = 0;
        FSkipUntil = target;
        FOutPos = target;
        FEof = false;
        FDraining = false;
        FCurPacket = -1;
        return true;
    }

    int Rate = 0, Chans = 0, SrcChans = 0;
    DWORD CType = BASS_CTYPE_STREAM_OTHER;
    std::string Tags;
    int64_t FilePos() const { return FIo->pos; }
    int64_t FileSize() const { return FIo->size; }

private:
    DWORD MakeCType(const char* fname) const {
        switch (FDec->codec_id) {
        case AV_CODEC_ID_MP3:
            return BASS_CTYPE_STREAM_MP3;
        case AV_CODEC_ID_MP2:
            return BASS_CTYPE_STREAM_MP2;
        case AV_CODEC_ID_MP1:
            return BASS_CTYPE_STREAM_MP1;
        case AV_CODEC_ID_VORBIS:
            return BASS_CTYPE_STREAM_OGG;
        case AV_CODEC_ID_OPUS:
            return BASS_CTYPE_STREAM_OPUS;
        case AV_CODEC_ID_FLAC:
            return BASS_CTYPE_STREAM_FLAC;
        case AV_CODEC_ID_AAC:
            return std::strstr(fname, "mp4") ? BASS_CTYPE_STREAM_MP4 : BASS_CTYPE_STREAM_AAC;
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
            return BASS_CTYPE_STREAM_WMA;
        default:
            break;
        }
        if (std::strcmp(fname, "wav") == 0)
            return FDec->codec_id == AV_CODEC_ID_PCM_F32LE || FDec->codec_id == AV_CODEC_ID_PCM_F64LE
                       ? BASS_CTYPE_STREAM_WAV_FLOAT
                       : BASS_CTYPE_STREAM_WAV_PCM;
        if (std::strcmp(fname, "aiff") == 0) return BASS_CTYPE_STREAM_AIFF;
        return BASS_CTYPE_STREAM_OTHER;
    }

    // Output index of a raw sample: raw minus the dropped samples before it.
    int64_t OutOfRaw(int64_t raw) const {
        int64_t out = raw;
        for (auto [a, b] : FDropped)
            out -= std::max<int64_t>(0, std::min(raw, b) - a);
        return out;
    }
    int64_t RawOfOut(int64_t out) const {
        int64_t raw = out;
        for (auto [a, b] : FDropped) // intervals are in raw order
            if (a <= raw) raw += b - a;
        return raw;
    }

    // Next packet of our stream into FPacket; seq = its index number (-1
    // while unknown after a seek). Packets met for the first time join the index.
    bool ReadPacket(int64_t& seq) {
        if (FHeldValid) {
            av_packet_move_ref(FPacket, FHeld);
            FHeldValid = false;
            seq = FHeldSeq;
            FNext = seq + 1;
            return true;
        }
        for (;;) {
            const int r = av_read_frame(FFmt, FPacket);
            if (r < 0) {
                if (FNext >= 0 && FNext == int64_t(FIndex.size())) FIndexComplete = true;
                return false;
            }
            if (FPacket->stream_index != FStream) {
                av_packet_unref(FPacket);
                continue;
            }
            seq = FNext;
            if (seq >= 0) {
                if (seq == int64_t(FIndex.size()) && !FIndexComplete) Append();
                FNext = seq + 1;
            }
            return true;
        }
    }

    // The raw samples the decoder gives for a packet and the ones it drops.
    // Fixed-frame codecs give a whole frame for every packet (the container's
    // duration of the last one notwithstanding); for the others the
    // container's duration excludes the padding at the end. Samples before
    // the stream's start (negative time) are dropped like the encoder delay.
    void Append() {
        const AVStream* st = FFmt->streams[FStream];
        const AVRational perSample{1, Rate};
        const int64_t ts = FPacket->pts != AV_NOPTS_VALUE ? FPacket->pts : FPacket->dts;
        int64_t dur = FPacket->duration > 0 ? av_rescale_q(FPacket->duration, st->time_base, perSample) : 0;
        size_t size = 0;
        const uint8_t* sd = av_packet_get_side_data(FPacket, AV_PKT_DATA_SKIP_SAMPLES, &size);
        int64_t skipStart = 0, skipEnd = 0;
        if (sd && size >= 8) {
            skipStart = AV_RL32(sd);
            skipEnd = AV_RL32(sd + 4);
        }
        if (FFixedFrame > 0)
            dur = FFixedFrame;
        else
            dur += skipEnd;
        if (dur == 0 && FDec->frame_size > 0) dur = FDec->frame_size;
        if (ts != AV_NOPTS_VALUE && ts < 0 && FIndex.size() < 4)
            skipStart = std::max(skipStart, std::min(dur, -av_rescale_q(ts, st->time_base, perSample)));
        TPacketInfo p{FPacket->pos, ts, FRawTotal, int32_t(dur)};
        if (skipStart > 0) AddDropped(p.rawStart, p.rawStart + skipStart);
        if (skipEnd > 0) AddDropped(p.rawStart + dur - std::min(skipEnd, dur), p.rawStart + dur);
        if (p.pos >= 0) FByPos.emplace(p.pos, int64_t(FIndex.size()));
        if (p.pts != AV_NOPTS_VALUE) FByPts.emplace(p.pts, int64_t(FIndex.size()));
        FIndex.push_back(p);
        FRawTotal += dur;
    }

    void AddDropped(int64_t a, int64_t b) {
        if (b <= a) return;
        if (!FDropped.empty() && a <= FDropped.back().second) {
            FDropped.back().second = std::max(FDropped.back().second, b);
            return;
        }
        FDropped.emplace_back(a, b);
    }

    // Index number of a packet read after a time seek; -1 when unknown.
    int64_t IdentifyByTime() const {
        const int64_t ts = FPacket->pts != AV_NOPTS_VALUE ? FPacket->pts : FPacket->dts;
        if (ts == AV_NOPTS_VALUE) return -1;
        auto it = FByPts.find(ts);
        if (it == FByPts.end()) return -1;
        const int64_t pos = FIndex[size_t(it->second)].pos;
        if (pos >= 0 && FPacket->pos >= 0 && pos != FPacket->pos) return -1;
        return it->second;
    }

    // Positions the demuxer so that the next packet read is index k.
    bool SeekDemuxer(int64_t k) {
        av_packet_unref(FHeld);
        FHeldValid = false;
        if (FNext >= 0 && k >= FNext && k - FNext < 32) return SkipTo(k);
        return FByteSeek ? SeekByBytes(k) : SeekByTime(k);
    }

    bool Hold(int64_t j, int64_t k) {
        av_packet_unref(FHeld);
        av_packet_move_ref(FHeld, FPacket);
        FHeldValid = true;
        FHeldSeq = j;
        FNext = j;
        return SkipTo(k);
    }

    bool SeekByTime(int64_t k) {
        for (int64_t back : {int64_t(0), int64_t(4), int64_t(32), int64_t(256), int64_t(1) << 40}) {
            const int64_t from = std::max<int64_t>(0, k - back);
            const TPacketInfo& p = FIndex[size_t(from)];
            int r = p.pts == AV_NOPTS_VALUE ? -1 : av_seek_frame(FFmt, FStream, p.pts, AVSEEK_FLAG_BACKWARD);
            if (r < 0 && from == 0) r = avformat_seek_file(FFmt, FStream, INT64_MIN, INT64_MIN, p.pts, 0);
            if (r < 0) continue;
            FNext = -1;
            // Read until a packet we know; those before it cannot be placed.
            for (int tries = 0; tries < 4096; ++tries) {
                if (av_read_frame(FFmt, FPacket) < 0) break;
                if (FPacket->stream_index != FStream) {
                    av_packet_unref(FPacket);
                    continue;
                }
                const int64_t j = IdentifyByTime();
                if (j < 0 || j > k) {
                    av_packet_unref(FPacket);
                    if (j > k) break; // landed too late: go back further
                    continue;
                }
                return Hold(j, k);
            }
            if (from == 0) break;
        }
        return false;
    }

    // Byte seeks land on a frame (MP3) or a page (Ogg: many packets share its
    // position). A packet is known by its position where a new position
    // begins after one already seen, so seeks go a page or more back.
    bool SeekByBytes(int64_t k) {
        auto firstOfPage = [&](int64_t i) { return FByPos.at(FIndex[size_t(i)].pos); };
        for (int pages : {1, 2, 8, 64, 1 << 30}) {
            int64_t e = firstOfPage(k);
            for (int n = 0; n < pages && e > 0; ++n)
                e = firstOfPage(e - 1);
            if (av_seek_frame(FFmt, FStream, FIndex[size_t(e)].pos, AVSEEK_FLAG_BYTE) < 0) continue;
            FNext = -1;
            int64_t lastPos = -2;
            for (int tries = 0; tries < 65536; ++tries) {
                if (av_read_frame(FFmt, FPacket) < 0) break;
                if (FPacket->stream_index != FStream) {
                    av_packet_unref(FPacket);
                    continue;
                }
                const int64_t pos = FPacket->pos;
                auto it = pos >= 0 && pos != lastPos ? FByPos.find(pos) : FByPos.end();
                const bool first = lastPos == -2;
                lastPos = pos;
                if (it != FByPos.end()) {
                    const int64_t j = it->second;
                    const bool unique = size_t(j + 1) >= FIndex.size() || FIndex[size_t(j + 1)].pos != pos;
                    if (!first || unique || (e == 0 && j == 0)) {
                        if (j > k) {
                            av_packet_unref(FPacket);
                            break;
                        }
                        return Hold(j, k);
                    }
                }
                av_packet_unref(FPacket);
            }
            if (e == 0) break;
        }
        return false;
    }

    // Reads and drops packets until the next one is index k.
    bool SkipTo(int64_t k) {
        while (FNext < k) {
            int64_t seq;
            if (!ReadPacket(seq)) return false;
            av_packet_unref(FPacket);
        }
        return true;
    }

    // Reads on past the end of the index (after a seek: from its last packet).
    bool ExtendIndex() {
        const int64_t have = int64_t(FIndex.size());
        if (have > 0 && !SeekDemuxer(have - 1)) return false;
        int64_t seq;
        for (int i = 0; i < 4096; ++i) {
            if (!ReadPacket(seq)) return int64_t(FIndex.size()) > have;
            av_packet_unref(FPacket);
        }
        return true;
    }

    // Places the received frame: its samples end where its packet's output
    // ends (a frame after a flush may lack its head). The frame stays held
    // until Decode has converted what is kept of it.
    void TakeFrame() {
        FPendLeft = 0;
        if (FCurPacket < 0 || size_t(FCurPacket) >= FIndex.size()) return;
        const int n = FFrame->nb_samples;
        if (n <= 0) return;
        const TPacketInfo& p = FIndex[size_t(FCurPacket)];
        const int64_t outEnd = OutOfRaw(p.rawStart + p.dur);
        const int64_t outStart = outEnd - n;
        int64_t skip = std::max<int64_t>(0, FSkipUntil - outStart);
        if (skip >= n) return;
        FPendOff = int(skip);
        FPendLeft = n - int(skip);
        FSkipUntil = 0;
        FOutPos = outStart + skip;
    }

    // Frames [off, off + n) of f as interleaved float, Chans channels (the
    // average of all when mixed down to mono, else the first Chans).
    void Convert(const AVFrame* f, int off, int n, float* out) const {
        switch (av_get_packed_sample_fmt(AVSampleFormat(f->format))) {
        case AV_SAMPLE_FMT_U8:
            return ConvertAs<uint8_t>(f, off, n, out, [](uint8_t v) { return float(int(v) - 0x80) * (1.0f / 128); });
        case AV_SAMPLE_FMT_S16:
            return ConvertAs<int16_t>(f, off, n, out, [](int16_t v) { return float(v) * (1.0f / 32768); });
        case AV_SAMPLE_FMT_S32:
            return ConvertAs<int32_t>(f, off, n, out,
                                      [](int32_t v) { return float(v) * (1.0f / 2147483648.0f); });
        case AV_SAMPLE_FMT_FLT:
            return ConvertAs<float>(f, off, n, out, [](float v) { return v; });
        case AV_SAMPLE_FMT_DBL:
            return ConvertAs<double>(f, off, n, out, [](double v) { return float(v); });
        case AV_SAMPLE_FMT_S64:
            return ConvertAs<int64_t>(f, off, n, out,
                                      [](int64_t v) { return float(v) * (1.0f / 9223372036854775808.0f); });
        default:
            std::memset(out, 0, size_t(n) * Chans * sizeof(float));
        }
    }

    // One loop per layout, so that the common ones (planar or interleaved
    // stereo) run without a branch per sample.
    template <class T, class F> void ConvertAs(const AVFrame* f, int off, int n, float* out, F toFloat) const {
        const int sc = SrcChans, chans = Chans;
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
        auto plane = [&](int c) { return reinterpret_cast<const T*>(f->extended_data[c]) + off; };
        const T* packed = planar ? nullptr : reinterpret_cast<const T*>(f->extended_data[0]) + size_t(off) * sc;
        if (chans == 1 && sc > 1) {
            for (int i = 0; i < n; ++i) {
                float v = 0;
                for (int c = 0; c < sc; ++c)
                    v += toFloat(planar ? plane(c)[i] : packed[size_t(i) * sc + c]);
                out[i] = v / float(sc);
            }
            return;
        }
        if (!planar) {
            if (chans == sc) {
                const size_t total = size_t(n) * sc;
                for (size_t k = 0; k < total; ++k)
                    out[k] = toFloat(packed[k]);
            } else {
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < chans; ++c)
                        out[size_t(i) * chans + c] = toFloat(packed[size_t(i) * sc + c]);
            }
            return;
        }
        if (chans == 2) {
            const T* l = plane(0);
            const T* r = plane(1);
            for (int i = 0; i < n; ++i) {
                out[2 * size_t(i)] = toFloat(l[i]);
                out[2 * size_t(i) + 1] = toFloat(r[i]);
            }
            return;
        }
        for (int c = 0; c < chans; ++c) {
            const T* p = plane(c);
            for (int i = 0; i < n; ++i)
                out[size_t(i) * chans + c] = toFloat(p[i]);
        }
    }

    std::unique_ptr<TIo> FIo;
    int FIoBuffer = 65536;
    AVFormatContext* FFmt = nullptr;
    AVIOContext* FPb = nullptr; // ours: avformat does not free custom I/O
    AVCodecContext* FDec = nullptr;
    AVFrame* FFrame = nullptr;
    AVPacket* FPacket = nullptr;
    AVPacket* FHeld = nullptr;
    bool FHeldValid = false;
    int64_t FHeldSeq = -1;
    int FStream = -1;
    bool FByteSeek = false;
    int64_t FPreroll = 0;
    int64_t FFixedFrame = 0;
    std::vector<TPacketInfo> FIndex;
    std::unordered_map<int64_t, int64_t> FByPos, FByPts;
    std::vector<std::pair<int64_t, int64_t>> FDropped;
    int64_t FRawTotal = 0;
    bool FIndexComplete = false;
    int64_t FNext = 0;       // index number of the next packet read; -1 unknown
    int64_t FCurPacket = -1; // packet last sent to the decoder
    int FPendOff = 0, FPendLeft = 0; // the part of FFrame not yet given out
    int64_t FSkipUntil = 0, FOutPos = 0;
    bool FEof = false, FDraining = false;
};

} // namespace

// ---- the channel --------------------------------------------------------------------
class TFileStream : public TChannel {
public:
    TFileStream(std::unique_ptr<TDecoder> dec, DWORD flags)
        : TChannel(TKind::File, DWORD(dec->Rate), dec->Chans, flags), FDec(std::move(dec)) {
        FCap = std::max<int64_t>(int64_t(FFreq) * 2, 4 * kMaxBlock);
        // Not zeroed: only what was decoded into it is ever read, and pages
        // of a stream opened for its length alone are never touched.
        FRing.reset(new float[size_t(FCap) * FChans]);
        FLength = FDec->LengthFrames();
        FAsync = flags & BASS_ASYNCFILE;
    }

    int64_t LengthFrames() const override { return FLength.load(); }
    DWORD CType() const override { return FDec->CType; }
    const char* Tags(DWORD kind) const override {
        return kind == BASS_TAG_OGG && FDec->Tags.size() > 1 ? FDec->Tags.data() : nullptr;
    }

    // Producer side: decodes into the ring (decoder lock held by the caller).
    int64_t Produce(int64_t minFrames) {
        int64_t made = 0;
        while (made < minFrames || minFrames <= 0) {
            if (FEofAt.load() >= 0) break;
            const int64_t free = FCap - (FW.load() - FR.load());
            if (free <= 0) break;
            // Decoded straight into the ring, up to its wrap.
            const int64_t w = FW.load(), at = w % FCap;
            const int want = int(std::min<int64_t>({free, kMaxBlock, FCap - at}));
            const int got = FDec->Decode(FRing.get() + size_t(at) * FChans, want);
            if (got > 0) {
                FW.store(w + got);
                made += got;
            }
            if (got < want) {
                std::lock_guard mark(FMarkLock);
                if (FLoop.load() && FDec->SeekTo(0) && FW.load() > FLastLoopAt) {
                    FLoopAt = FW.load(); // the position restarts here
                    FLastLoopAt = FLoopAt;
                    continue;
                }
                FEofAt.store(FW.load());
                FLength.store(FDec->LengthFrames()); // exact once the decoder has read to the end
                break;
            }
            if (minFrames <= 0 && made >= kMaxBlock) break;
        }
        return made;
    }

    bool NeedsFill() const { return FEofAt.load() < 0 && FW.load() - FR.load() < FCap * 3 / 4; }

    bool Seek(int64_t frame) override {
        {
            std::lock_guard dec(FDecLock);
            if (frame < 0 || !FDec->SeekTo(frame)) return Fail(BASS_ERROR_POSITION, false);
            {
                std::lock_guard mark(FMarkLock);
                FFlushAt = FW.load();
                FFlushPos = frame;
                FEofAt.store(-1);
                FLoopAt = -1;
                FLastLoopAt = -1;
                FFlushPending.store(true);
            }
            Produce(std::min<int64_t>(FCap / 2, 8192)); // so playback resumes at once
            FLength.store(FDec->LengthFrames());
        }
        std::lock_guard lock(Graph().Lock);
        ApplyFlush();
        if (FInMixer)
            if (TMixerSource* s = FInMixer->Find(this)) {
                s->ended = false;
                ResetSourceResampler(*s);
            }
        return true;
    }

    void Prefill(int64_t frames) {
        std::lock_guard dec(FDecLock);
        const int64_t have = FW.load() - FR.load();
        if (have < frames) Produce(std::min(frames - have, FCap - have));
    }

    void OnFree() override { FAsync = false; }

    std::mutex FDecLock; // the decoder; taken after the graph lock, never before it
    std::unique_ptr<TDecoder> FDec;
    std::atomic<bool> FAsync{false}, FLoop{false};

protected:
    int ReadRaw(float* out, int frames, bool canWait) override {
        FLoop.store(FFlags & BASS_SAMPLE_LOOP);
        int n = 0;
        while (n < frames) {
            const int64_t w = FW.load();
            if (FFlushPending.load()) {
                ApplyFlush();
                if (n > 0) break; // what came before the seek ends this read
                continue;
            }
            int64_t avail = w - FR.load();
            int64_t loopAt;
            {
                std::lock_guard mark(FMarkLock);
                loopAt = FLoopAt;
            }
            if (loopAt >= 0 && loopAt - FR.load() <= avail) {
                avail = loopAt - FR.load();
                if (avail == 0) {
                    {
                        std::lock_guard mark(FMarkLock);
                        if (FLoopAt == loopAt) FLoopAt = -1;
                    }
                    FLooped = true;
                    break;
                }
            }
            if (avail > 0) {
                const int k = int(std::min<int64_t>(avail, frames - n));
                const int64_t r = FR.load();
                RingRead(FRing.get(), FCap, FChans, r, out + size_t(n) * FChans, k);
                FR.store(r + k);
                n += k;
                continue;
            }
            const int64_t eof = FEofAt.load();
            if (eof >= 0 && FR.load() >= eof) {
                FEnded = true;
                break;
            }
            if (!canWait) break; // stalled: the I/O thread has not caught up
            std::lock_guard dec(FDecLock);
            if (FFlushPending.load()) continue;
            if (Produce(frames - n) == 0 && FEofAt.load() < 0) break;
        }
        if (FAsync && NeedsFill()) WakeIo();
        return n;
    }

private:
    // Consumer side of a seek: drops what was decoded before it. Graph lock held.
    void ApplyFlush() {
        std::lock_guard mark(FMarkLock);
        if (!FFlushPending.load()) return;
        FR.store(std::max(FR.load(), FFlushAt));
        ResetPosition(FFlushPos);
        FFlushPending.store(false);
    }
    static void WakeIo();

    std::unique_ptr<float[]> FRing;
    int64_t FCap;
    std::atomic<int64_t> FW{0}, FR{0}, FEofAt{-1};
    std::mutex FMarkLock; // the markers below: O(1) copies only
    int64_t FLoopAt = -1, FLastLoopAt = -1, FFlushAt = 0, FFlushPos = 0;
    std::atomic<bool> FFlushPending{false};
    std::atomic<int64_t> FLength;

    friend class TFileIo;
};

// ---- the I/O thread ------------------------------------------------------------------
class TFileIo {
public:
    static TFileIo& Instance() {
        static TFileIo* io = new TFileIo; // lives to process exit
        return *io;
    }
    void Add(const std::shared_ptr<TFileStream>& s) {
        {
            std::lock_guard lock(FMutex);
            FStreams.push_back(s);
            if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
        }
        Wake();
    }
    void Wake() {
        FWake.store(true);
        FCv.notify_one(); // does not block; the render thread may call it
    }

private:
    void Run() {
        for (;;) {
            std::vector<std::shared_ptr<TFileStream>> work;
            {
                std::unique_lock lock(FMutex);
                FCv.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(20),
                               [&] { return FWake.load(); });
                FWake.store(false);
                std::erase_if(FStreams, [](const std::weak_ptr<TFileStream>& w) {
                    auto s = w.lock();
                    return !s || !s->FAsync.load();
                });
                for (auto& w : FStreams)
                    if (auto s = w.lock()) work.push_back(std::move(s));
            }
            for (auto& s : work) {
                if (!s->NeedsFill()) continue;
                std::unique_lock dec(s->FDecLock, std::try_to_lock); // a seek in progress fills it itself
                if (!dec.owns_lock()) continue;
                while (s->NeedsFill() && s->Produce(0) > 0) {
                }
            }
        }
    }
    std::mutex FMutex;
    std::condition_variable FCv;
    std::atomic<bool> FWake{false};
    std::vector<std::weak_ptr<TFileStream>> FStreams;
    std::thread FThread;
};

void TFileStream::WakeIo() {
    TFileIo::Instance().Wake();
}

// ---- entry points ------------------------------------------------------------------------
TChannelPtr CreateFileStream(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                             int& error) {
    auto io = std::make_unique<TIo>();
    std::string name;
    if (mem) {
        io->mem = static_cast<const uint8_t*>(file);
        io->base = int64_t(offset);
        io->size = int64_t(length);
    } else {
        name = static_cast<const char*>(file);
        io->fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (io->fd < 0 || ::fstat(io->fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            error = BASS_ERROR_FILEOPEN;
            return nullptr;
        }
        io->base = int64_t(offset);
        io->size = std::max<int64_t>(0, int64_t(st.st_size) - int64_t(offset));
        if (length > 0) io->size = std::min<int64_t>(io->size, int64_t(length));
    }
    auto dec = std::make_unique<TDecoder>();
    error = dec->Open(std::move(io), name.empty() ? "" : name.c_str(), flags & BASS_SAMPLE_MONO);
    if (error) return nullptr;
    if ((flags & BASS_STREAM_PRESCAN) && !dec->Prescan()) {
        error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    auto s = std::make_shared<TFileStream>(std::move(dec), flags);
    s->FFileName = name;
    s->FLoop = flags & BASS_SAMPLE_LOOP;
    if (s->FAsync) TFileIo::Instance().Add(s);
    error = 0;
    return s;
}

bool FileLengthSeconds(const std::string& path, double& seconds) {
    auto io = std::make_unique<TIo>();
    io->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (io->fd < 0 || ::fstat(io->fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    io->size = int64_t(st.st_size);
    TDecoder header;
    if (header.OpenFormat(std::move(io), path.c_str(), 16384) == 0 && header.HeaderSeconds(seconds)) return true;
    int error = 0;
    const TChannelPtr c = CreateFileStream(false, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, error);
    if (!c) return false;
    const int64_t length = c->LengthFrames();
    if (length < 0) return false;
    seconds = double(length) / double(c->FFreq);
    return true;
}

void EnableReadAhead(TChannel& c) {
    if (c.Kind() != TKind::File) return;
    auto s = std::static_pointer_cast<TFileStream>(c.shared_from_this());
    if (!s->FAsync.exchange(true)) TFileIo::Instance().Add(s);
}

void Prefill(TChannel& c, int64_t frames) {
    if (c.Kind() == TKind::File) static_cast<TFileStream&>(c).Prefill(frames);
}

QWORD FileStreamPosition(TChannel& c, DWORD mode) {
    auto& s = static_cast<TFileStream&>(c);
    std::lock_guard dec(s.FDecLock);
    switch (mode) {
    case BASS_FILEPOS_CURRENT:
        return Ok(QWORD(s.FDec->FilePos()));
    case BASS_FILEPOS_DOWNLOAD:
    case BASS_FILEPOS_END:
        return Ok(QWORD(s.FDec->FileSize()));
    case BASS_FILEPOS_START:
        return Ok(QWORD(0));
    case BASS_FILEPOS_CONNECTED:
        return Ok(QWORD(1));
    case BASS_FILEPOS_BUFFER:
        return Ok(QWORD(0));
    default:
        return Fail(BASS_ERROR_ILLTYPE, QWORD(-1));
    }
}

namespace {

// The demuxer names a file of each known extension may open with.
const char* ExpectedDemuxer(const std::string& ext) {
    static const struct {
        const char* exts;
        const char* demuxer;
    } kTable[] = {
        {" mp3 mp2 mp1 mpga mpa ", "mp3"},
        {" wav wave ", "wav"},
        {" flac ", "flac"},
        {" ogg oga opus spx ", "ogg"},
        {" m4a m4b m4p mp4 ", "mp4"},
        {" aac ", "aac"},
        {" ape ", "ape"},
        {" mpc mp+ mpp ", "mpc"},
        {" wma asf ", "asf"},
        {" tta ", "tta"},
        {" wv ", "wv"},
        {" aif aiff aifc ", "aiff"},
        {" ac3 ", "ac3"},
    };
    const std::string key = ' ' + ext + ' ';
    for (const auto& row : kTable)
        if (std::strstr(row.exts, key.c_str())) return row.demuxer;
    return nullptr;
}

// True when one of the comma-separated names starts with want ("mpc" takes "mpc8").
bool DemuxerIs(const char* names, const char* want) {
    const size_t n = std::strlen(want);
    for (const char* p = names; *p;) {
        if (std::strncmp(p, want, n) == 0) return true;
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

// The end of the MPEG frames: the file's size less an ID3v1 tag, an APE
// tag and Lyrics3 block that follow them.
int64_t MpegAudioEnd(const TIo& io) {
    int64_t end = io.size;
    uint8_t buf[32];
    for (bool found = true; found;) {
        found = false;
        if (end >= 128 && PeekIo(io, end - 128, buf, 3) == 3 && std::memcmp(buf, "TAG", 3) == 0) {
            end -= 128;
            found = true;
        }
        if (end >= 32 && PeekIo(io, end - 32, buf, 32) == 32 && std::memcmp(buf, "APETAGEX", 8) == 0) {
            const int64_t size =
                int64_t(buf[12]) | int64_t(buf[13]) << 8 | int64_t(buf[14]) << 16 | int64_t(buf[15]) << 24;
            const bool header = (buf[23] & 0x80) != 0;
            const int64_t whole = size + (header ? 32 : 0);
            if (whole < 32 || whole > end) return -1;
            end -= whole;
            found = true;
        }
        if (end >= 15 && PeekIo(io, end - 9, buf, 9) == 9 && std::memcmp(buf, "LYRICS200", 9) == 0 &&
            PeekIo(io, end - 15, buf, 6) == 6) {
            const int64_t size =
                std::strtoll(std::string(reinterpret_cast<char*>(buf), 6).c_str(), nullptr, 10);
            if (size <= 0 || size + 15 > end) return -1;
            end -= size + 15;
            found = true;
        }
    }
    return end;
}

// Every MPEG audio frame from the first (after an ID3v2 tag) to the
// trailing tags is whole, and there is at least one.
bool MpegFramesWhole(const TIo& io) {
    uint8_t h[10];
    int64_t at = 0;
    if (PeekIo(io, 0, h, 10) == 10 && std::memcmp(h, "ID3", 3) == 0) {
        if (((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) return false;
        at = 10 + (int64_t(h[6]) << 21 | int64_t(h[7]) << 14 | int64_t(h[8]) << 7 | h[9]);
        if (h[5] & 0x10) at += 10;
    }
    const int64_t end = MpegAudioEnd(io);
    if (end <= at) return false;
    // Frames are read through a window rather than one read per header.
    std::vector<uint8_t> window(size_t(1) << 16);
    int64_t base = -1, have = 0;
    int frames = 0;
    while (at < end) {
        if (at + 4 > end) return false;
        if (base < 0 || at < base || at + 4 > base + have) {
            base = at;
            have = PeekIo(io, at, window.data(), int(window.size()));
            if (have < 4) return false;
        }
        const int bytes = MpegFrameBytes(window.data() + (at - base));
        if (bytes <= 0 || at + bytes > end) return false;
        at += bytes;
        ++frames;
    }
    return frames > 0;
}

} // namespace

bool FileIsWholeAudio(const std::string& path) {
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const char* expected = ExpectedDemuxer(ext);
    if (!expected) return false;
    auto io = std::make_unique<TIo>();
    io->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (io->fd < 0 || ::fstat(io->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    io->size = int64_t(st.st_size);
    if (std::strcmp(expected, "mp3") == 0 && !MpegFramesWhole(*io)) return false;
    TDecoder d;
    if (d.Open(std::move(io), path.c_str(), false) != 0 || !DemuxerIs(d.FormatName(), expected)) return false;
    float out[256 * kMaxChans];
    return d.Decode(out, 256) > 0;
}

} // namespace kx::sound
