#pragma once
// DTMF tone items ("DTMF=…"): a 44100 Hz 16-bit mono stream that plays each
// symbol as a tone pair (20 ms rise, 80 ms hold, 20 ms fall, 40 ms gap), then
// one more silent 160 ms slot, then ends. Unknown symbols give a silent slot.

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <cstdint>

namespace kx {

// At most this many symbols of an item are kept and played.
constexpr int kDtmfMaxSymbols = 128;

// Opens the tones of the item text (symbols after "dtmf=", upper-cased).
// flags: the stream's creation flags (the playing source passes the decoding
// flag). 0 on failure, with the sound layer's error.
HSTREAM CreateDtmfStream(const QString& item, DWORD flags);
// Nominal length of the item in ms: 160 per symbol plus 200.
int64_t DtmfItemLength(const QString& item);
// Row and column frequency of one symbol; 0 and 0 for an unknown one.
void DtmfFrequencies(char symbol, int& low, int& high);

} // namespace kx
