#pragma once
// A colour as stored in settings files: 32 bits in blue-green-red order, with
// the high byte marking special values (system colours, clNone, clDefault).

#include <cstdint>

namespace kx {

using TColor = int32_t;

} // namespace kx
