#pragma once
// Key codes of pressed keys, as the hot keys store them.

namespace kx {

// The virtual-key code of a pressed key: the numeric keypad's digits and
// operators have codes of their own (96 … 111), apart from the main
// keyboard's "-", "." and "/" (189, 190, 191). Other keys as
// QtKeyToVirtualKey gives them.
int KeyEventToVirtualKey(int qtKey, bool keypad);

} // namespace kx
