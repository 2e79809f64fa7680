#pragma once
// A stop meant to be heard at once. An output renders ahead of what is
// heard (its buffer: on PulseAudio most of it waits in the server, where it
// plays on through a stall of the whole machine), so what was rendered
// before a stop is still heard for that long after it.

namespace kx::sound {

// Call right after stopping, pausing or freeing a channel that was being
// heard, for a stop that is to be heard now (a stop or pause without a fade;
// not a fade-out's end nor an item's own end, whose sound is heard whole):
// each PulseAudio output whose next rendered block is silence drops what it
// holds ahead. An output that still has sound to play (another item, the
// microphone) keeps all of it. Any thread.
void CutHeldSound();

// Call right after starting a channel meant to be heard now (an item, a
// jingle): each PulseAudio output that has rendered nothing but silence for
// longer than it holds ahead drops that silence, so the start is heard at
// once. An output with sound in what it holds keeps all of it. Any thread.
void StartHeardAtOnce();

} // namespace kx::sound
