/*
 * Synthesises dial tones while the stream is being read. CreateDtmfStream puts the symbols into a
 * heap state that the stream carries; DtmfProc then walks each symbol through rise, hold, fall and
 * gap, keeping its place in that state between calls. The state lives until the stream's free sync
 * deletes it. DtmfItemLength cuts the text the same way, so length and sound cover the same
 * symbols.
 */
#include "audio/audio_dtmfgen.h"

#include "platform/system/kx_codepage.h"
#include "toolkit/kx_tokens.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace kx {

namespace {

constexpr int kRate = 44100;

enum TPhase : int { phRise = 0, phFall = 1, phHold = 2, phGap = 3 };

struct TDtmfState {
    int Low = 0, High = 0;
    double Phase1 = 0, Phase2 = 0;
    int Index = 0;
    int64_t Counter = 0;
    int Kind = phRise;
    // The extra zero byte is what the last slot reads: it matches no key, so that slot is silent.
    char Symbols[kDtmfMaxSymbols + 1] = {};
    int Length = 0;
    int Unit = 0; // bytes of 0.08 s
};

QByteArray Symbols(const QString& item) {
    QByteArray s = sys::UnicodeToAnsi(GetDtmfDigits(item));
    if (s.size() > kDtmfMaxSymbols) s.truncate(kDtmfMaxSymbols);
    return s;
}

DWORD DtmfProc(HSTREAM, void* buffer, DWORD length, void* user) {
    auto& st = *static_cast<TDtmfState*>(user);
    auto* out = static_cast<int16_t*>(buffer);
    const DWORD count = length / 2;
    const double twoPi = 2 * std::numbers::pi;
    for (DWORD i = 0; i < count; ++i) {
        st.Phase1 = std::fmod(st.Phase1 + twoPi * st.Low / kRate, twoPi);
        st.Phase2 = std::fmod(st.Phase2 + twoPi * st.High / kRate, twoPi);
        // a silent slot (frequency 0) gives 0, not the sine of a frozen phase
        const int16_t sample = int16_t((st.Low ? std::lround(std::sin(st.Phase1) * 12000) : 0) +
                                       (st.High ? std::lround(std::sin(st.Phase2) * 12000) : 0));
        // Counted in bytes, two per sample, like Unit. At 44100 Hz Unit is 7056, so a quarter is
        // 1764 bytes or 882 samples, 20 ms.
        st.Counter += 2;
        double env = 0;
        const int quarter = st.Unit / 4;
        switch (st.Kind) {
        case phRise:
            // Index equal to Length is still played as the closing silent slot; only the one after
            // it ends the stream, returning the bytes written so far.
            if (st.Index > st.Length) return (i * 2) | BASS_STREAMPROC_END;
            DtmfFrequencies(st.Symbols[st.Index], st.Low, st.High);
            env = double(st.Counter) / quarter;
            if (st.Counter > quarter) {
                st.Counter = 0;
                st.Kind = phHold;
            }
            break;
        case phHold:
            env = 1;
            if (st.Counter > st.Unit) {
                st.Counter = 0;
                st.Kind = phFall;
            }
            break;
        case phFall:
            env = 1 - double(st.Counter) / quarter;
            if (st.Counter > quarter) {
                st.Counter = 0;
                st.Kind = phGap;
                ++st.Index;
                st.Phase1 = st.Phase2 = 0;
            }
            break;
        default:
            env = 0;
            if (st.Counter > st.Unit / 2) {
                st.Counter = 0;
                st.Kind = phRise;
            }
            break;
        }
        out[i] = int16_t(std::lround(sample * env));
    }
    return length;
}

void FreeState(HSYNC, DWORD, DWORD, void* user) {
    delete static_cast<TDtmfState*>(user);
}

} // namespace

void DtmfFrequencies(char symbol, int& low, int& high) {
    static const char keys[4][5] = {"123A", "456B", "789C", "*0#D"};
    static const int rows[4] = {697, 770, 852, 941}, cols[4] = {1209, 1336, 1477, 1633};
    low = high = 0;
    // '5' is found in row 1, column 1: 770 and 1336 Hz. Zero must be kept out, because strchr
    // would match the string's terminator and point past the four columns.
    for (int r = 0; r < 4; ++r)
        if (const char* p = symbol ? std::strchr(keys[r], symbol) : nullptr) {
            low = rows[r];
            high = cols[p - keys[r]];
            return;
        }
}

int64_t DtmfItemLength(const QString& item) {
    // Three symbols give 680 ms.
    return 160 * int64_t(Symbols(item).size()) + 200;
}

HSTREAM CreateDtmfStream(const QString& item, DWORD flags) {
    auto* st = new TDtmfState; // freed by the stream's free sync
    const QByteArray s = Symbols(item);
    std::memcpy(st->Symbols, s.constData(), size_t(s.size()));
    st->Length = int(s.size());
    // DtmfProc writes 16-bit samples, so a float flag from the caller has to be dropped.
    const HSTREAM h = BASS_StreamCreate(kRate, 1, flags & ~BASS_SAMPLE_FLOAT, DtmfProc, st);
    if (!h) {
        // The free sync is not set yet, so the state is still ours to delete.
        delete st;
        return 0;
    }
    // Needs the stream's handle, and must be set before any data is pulled: the envelope divides
    // by a quarter of it.
    st->Unit = int(BASS_ChannelSeconds2Bytes(h, 0.08));
    BASS_ChannelSetSync(h, BASS_SYNC_FREE | BASS_SYNC_MIXTIME, 0, FreeState, st);
    return h;
}

} // namespace kx
