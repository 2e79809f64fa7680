#pragma once
// What a Winamp DSP plug-in was told of the playing item (kx_soundvst.h),
// read back: a host's information window, and tests, show it.

#include <cstdint>

// The song title a plug-in was last given (nul-terminated into buffer, at
// most size bytes); FALSE with BASS_ERROR_HANDLE for an unknown plug-in.
int BASS_WADSP_GetSongTitle(uint32_t plugin, char* buffer, uint32_t size);
