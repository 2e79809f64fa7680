#pragma once
// A file's playing length without a stream: for library scans, which ask
// it of thousands of files.

#include <string>

namespace kx::sound {

// The length in seconds that a decoding stream opened on the file reports
// (its length in bytes over its bytes per second). Read from the
// container's header where that is complete (PCM, FLAC, MPEG audio, Vorbis
// and Opus with a known duration), else from a stream opened for it. False
// when the file cannot be opened or has no length.
bool FileLengthSeconds(const std::string& path, double& seconds);

} // namespace kx::sound

namespace kx::sound {

// Whether the file is whole audio of the format its name's extension says:
// not empty, its content that format (an unknown extension answers false),
// its first audio frame decodes, and for MPEG audio every frame up to the
// trailing tags is complete (a cut download ends in half a frame). Library
// programs ask it before writing anything into a file they only add, so that
// a damaged or misnamed file is left as it is.
bool FileIsWholeAudio(const std::string& path);

} // namespace kx::sound
