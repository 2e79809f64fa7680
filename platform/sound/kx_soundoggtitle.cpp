#include "platform/sound/kx_soundoggtitle.h"

#include "platform/system/kx_codepage.h"

#include <ogg/ogg.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstring>
#include <optional>
#include <vector>

namespace kx::sound {

namespace {

// Header pages held back while a link's headers arrive: a stream whose
// headers go on beyond this is passed through untouched.
constexpr size_t kMaxHeldHeaders = 1u << 20;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char(uint8_t(v >> (8 * i)));
}

// A comment list (vendor, count, length-prefixed "KEY=value" entries) read
// from data; false when it is cut short.
bool ParseComments(const uint8_t* p, size_t n, std::string& vendor, std::vector<std::string>& comments) {
    size_t at = 0;
    auto take = [&](std::string& s) {
        if (n - at < 4) return false;
        const uint32_t len = Le32(p + at);
        at += 4;
        if (n - at < len) return false;
        s.assign(reinterpret_cast<const char*>(p + at), len);
        at += len;
        return true;
    };
    if (!take(vendor) || n - at < 4) return false;
    const uint32_t count = Le32(p + at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
        std::string c;
        if (!take(c)) return false;
        comments.push_back(std::move(c));
    }
    return true;
}

// The comment list with every TITLE of the original replaced by ours.
std::string TitledComments(const uint8_t* p, size_t n, const std::string& title) {
    std::string vendor;
    std::vector<std::string> comments;
    if (!ParseComments(p, n, vendor, comments)) {
        vendor.clear();
        comments.clear();
    }
    std::string out;
    PutLe32(out, uint32_t(vendor.size()));
    out += vendor;
    std::vector<std::string> kept;
    for (std::string& c : comments)
        if (QByteArray::fromStdString(c.substr(0, 6)).toUpper() != "TITLE=") kept.push_back(std::move(c));
    kept.push_back("TITLE=" + title);
    PutLe32(out, uint32_t(kept.size()));
    for (const std::string& c : kept) {
        PutLe32(out, uint32_t(c.size()));
        out += c;
    }
    return out;
}

// The Vorbis comment header rebuilt with the title: "\3vorbis", the list,
// the framing bit.
std::string TitledCommentPacket(const std::string& packet, const std::string& title) {
    const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
    return packet.substr(0, 7) + TitledComments(p + 7, packet.size() - 7, title) + '\1';
}

} // namespace

struct TOggTitleStream::TImpl {
    enum class TMode { Headers, Audio, PassThrough };
    TMode Mode = TMode::Headers;
    ogg_sync_state Sync;
    ogg_stream_state In; // the encoder's link whose headers are read
    bool InUsed = false; // In holds a link (its serial is InSerial)
    int InSerial = 0;
    std::vector<std::string> Headers; // identification, comment, setup
    std::string Held;                 // this link's header pages as they came
    long HeldNextPage = 0;
    bool SentAny = false;                        // a link has gone out
    int OutSerial = 0;                           // of the link going out
    long OutPage = 0;                            // the next page number of that link
    std::optional<std::string> Pending, Current; // the title to set, the title of the link going out

    TImpl() {
        ogg_sync_init(&Sync);
        ogg_stream_init(&In, 0);
    }
    ~TImpl() {
        ogg_stream_clear(&In);
        ogg_sync_clear(&Sync);
    }

    static void Append(std::string& out, const ogg_page& pg) {
        out.append(reinterpret_cast<const char*>(pg.header), size_t(pg.header_len));
        out.append(reinterpret_cast<const char*>(pg.body), size_t(pg.body_len));
    }

    void PassThrough(std::string& out) {
        Mode = TMode::PassThrough;
        out += Held;
        std::string().swap(Held);
        Headers.clear();
    }

    // A new link of the encoder begins with this page.
    void BeginLink(const ogg_page& pg) {
        InSerial = ogg_page_serialno(&pg);
        ogg_stream_reset_serialno(&In, InSerial);
        InUsed = true;
        Mode = TMode::Headers;
        Headers.clear();
        Held.clear();
    }

    static bool IsVorbis(const std::string& first) {
        return first.size() >= 30 && first[0] == 1 && first.compare(1, 6, "vorbis") == 0;
    }

    // A header page of the link; false when the stream cannot take titles.
    bool TakeHeaderPage(ogg_page& pg) {
        Held.append(reinterpret_cast<const char*>(pg.header), size_t(pg.header_len));
        Held.append(reinterpret_cast<const char*>(pg.body), size_t(pg.body_len));
        HeldNextPage = ogg_page_pageno(&pg) + 1;
        if (Held.size() > kMaxHeldHeaders || ogg_stream_pagein(&In, &pg) != 0) return false;
        ogg_packet op;
        while (ogg_stream_packetout(&In, &op) == 1) {
            Headers.emplace_back(reinterpret_cast<const char*>(op.packet), size_t(op.bytes));
            if (Headers.size() == 1 && !IsVorbis(Headers[0])) return false;
        }
        // Audio on a header page breaks the rule that audio begins on a page of its own.
        return Headers.size() <= 3;
    }

    // The link's headers are complete: they go out as they came, or rebuilt
    // with the title (under a serial of their own after the first link).
    void SendHeaders(std::string& out) {
        const std::optional<std::string> title = Pending ? Pending : Current;
        if (!title && (!SentAny || InSerial != OutSerial)) {
            out += Held;
            OutSerial = InSerial;
            OutPage = HeldNextPage;
        } else {
            OutSerial = SentAny ? NextSerial() : InSerial;
            SendRebuiltHeaders(title ? &*title : nullptr, out);
        }
        Current = title;
        Pending.reset();
        SentAny = true;
        Held.clear();
        Mode = TMode::Audio;
    }

    // Differs from the link before and from the encoder's own.
    int NextSerial() const {
        uint32_t s = uint32_t(OutSerial) + 1;
        if (s == uint32_t(InSerial)) ++s;
        return int(s);
    }

    // The link's headers under OutSerial; the comment header with the title when one is given.
    void SendRebuiltHeaders(const std::string* title, std::string& out) {
        ogg_stream_state os;
        ogg_stream_init(&os, OutSerial);
        ogg_page pg;
        for (size_t i = 0; i < Headers.size(); ++i) {
            const std::string packet = title && i == 1 ? TitledCommentPacket(Headers[i], *title) : Headers[i];
            ogg_packet op{};
            op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packet.data()));
            op.bytes = long(packet.size());
            op.b_o_s = i == 0;
            op.granulepos = 0;
            op.packetno = ogg_int64_t(i);
            ogg_stream_packetin(&os, &op);
            if (i == 0) // the first header alone on the first page
                while (ogg_stream_flush(&os, &pg) > 0)
                    Append(out, pg);
        }
        while (ogg_stream_flush(&os, &pg) > 0) // audio begins on a page of its own
            Append(out, pg);
        OutPage = long(os.pageno);
        ogg_stream_clear(&os);
    }

    // An audio page under the serial and page number of the link going out.
    // With a title pending, a page whose last packet ends on it ends the
    // link (its end-of-stream flag set) and the new link's headers follow at
    // once; the next page begins a packet. So a link always carries audio:
    // Icecast 2.4 loses a mount whose headers change before its first audio
    // page (a link of headers alone, or a title update through its metadata
    // page at that moment).
    void SendAudioPage(ogg_page& pg, std::string& out) {
        const int segments = pg.header[26];
        const bool last = Pending && segments > 0 && pg.header[27 + segments - 1] < 255;
        if (ogg_page_serialno(&pg) != OutSerial || ogg_page_pageno(&pg) != OutPage || last) {
            for (int i = 0; i < 4; ++i) {
                pg.header[14 + i] = uint8_t(uint32_t(OutSerial) >> (8 * i));
                pg.header[18 + i] = uint8_t(uint32_t(OutPage) >> (8 * i));
            }
            if (last) pg.header[5] |= 0x04;
            ogg_page_checksum_set(&pg);
        }
        ++OutPage;
        Append(out, pg);
        if (last) {
            OutSerial = NextSerial();
            SendRebuiltHeaders(&*Pending, out);
            Current = std::move(Pending);
            Pending.reset();
        }
    }

    void Put(const uint8_t* data, size_t bytes, std::string& out) {
        if (Mode == TMode::PassThrough) {
            out.append(reinterpret_cast<const char*>(data), bytes);
            return;
        }
        char* buf = ogg_sync_buffer(&Sync, long(bytes));
        if (!buf) {
            PassThrough(out);
            out.append(reinterpret_cast<const char*>(data), bytes);
            return;
        }
        std::memcpy(buf, data, bytes);
        ogg_sync_wrote(&Sync, long(bytes));
        if (!InUsed && Sync.fill >= 4 && std::memcmp(Sync.data, "OggS", 4) != 0) Mode = TMode::PassThrough;
        ogg_page pg;
        for (int r; Mode != TMode::PassThrough && (r = ogg_sync_pageout(&Sync, &pg)) != 0;) {
            if (r < 0) continue; // bytes that are no page are skipped, as a reader would
            const bool bos = ogg_page_bos(&pg) != 0;
            if (bos && Mode == TMode::Headers && InUsed && !Held.empty()) { // multiplexed streams
                PassThrough(out);
                Append(out, pg);
                break;
            }
            if (bos) BeginLink(pg);
            if (!InUsed || ogg_page_serialno(&pg) != InSerial) { // not the stream we follow
                PassThrough(out);
                Append(out, pg);
                break;
            }
            if (Mode == TMode::Headers) {
                if (!TakeHeaderPage(pg)) {
                    PassThrough(out);
                    break;
                }
                if (Headers.size() == 3) SendHeaders(out);
            } else {
                SendAudioPage(pg, out);
            }
        }
        if (Mode == TMode::PassThrough) { // what the sync layer still holds goes out as it is
            out.append(reinterpret_cast<const char*>(Sync.data + Sync.returned),
                       size_t(Sync.fill - Sync.returned));
            ogg_sync_reset(&Sync);
        }
    }
};

TOggTitleStream::TOggTitleStream() : F(std::make_unique<TImpl>()) {}
TOggTitleStream::~TOggTitleStream() = default;

void TOggTitleStream::Put(const uint8_t* data, size_t bytes, std::string& out) {
    F->Put(data, bytes, out);
}

bool TOggTitleStream::SetTitle(const std::string& title) {
    if (F->Mode == TImpl::TMode::PassThrough) return false;
    F->Pending = title;
    return true;
}

bool TOggTitleStream::TakesTitles() const {
    return F->Mode != TImpl::TMode::PassThrough;
}

std::string TitleAsUtf8(const std::string& bytes) {
    const QByteArray b = QByteArray::fromStdString(bytes);
    if (QString::fromUtf8(b).toUtf8() == b) return bytes;
    return sys::AnsiToUnicode(b).toStdString();
}

} // namespace kx::sound
