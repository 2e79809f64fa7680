#pragma once
// The stream archive: records what the station sends (or a live input) into
// files through an outside encoder (lame, oggenc, ffmpeg's AAC, flac or
// opusenc) fed with 16-bit PCM. File names come from a template with date
// and time macros; recordings can be split into segments of a number of
// minutes; an encoder that dies is restarted up to twice.
//
// The source is staged: a reader thread moves what the station has rendered
// (a split of the main mix, or an input's channel) into the archive mixer,
// which resamples it to the archive's rate and drives the encoder. It reads
// only what has been rendered, so the files hold exactly the audio that was
// sent, and the last of it is read out when a file ends.
//
// Main thread only, except ReadStreamArchive (any thread) and the reader.

#include "toolkit/kx_threads.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kx {

// A recording format: 0 MP3, 1 OGG, 2 AAC+ (ffmpeg's AAC encoder writing
// ADTS), 3 FLAC, 4 OPUS.
struct TCodecParams {
    QString FriendlyName;
    int FormatIdx = 0;
    int Bitrate = 0; // kbps
    int Channels = 1;
};
QString ArchiveFormatName(int formatIdx);
QString ArchiveFormatExt(int formatIdx);
TCodecParams ParseEncoderCmdLine(const QString& commandLine);
QString MakeEncoderCmdLine(int formatIdx, int bitrate, int channels);
// The template with "%y", "%m", "%d", "%hh", "%nn", "%ss" and "%t"
// (hh-nn-ss) of the station time, plus "." and the extension when given.
QString ExpandArchiveFileName(const QString& tmpl, const QString& ext);
// The command line the encoder is started with: "::s" the file in double
// quotes, "%SRh" the rate in Hz, "%SR" the exact rate in kHz (22.05).
QString ExpandEncoderCmdLine(const QString& commandLine, const QString& fileName, int sampleRate);

// Switches recording on or off; resetFailures sets the failure count to 0.
void SetStreamArchiveState(bool on, bool resetFailures = false);
bool IsStreamArchiveActive();
int64_t GetStreamArchiveStartTick();
// The next start writes to this file instead of the template (once).
void SetStreamArchiveFileName(const QString& name);
void ResetStreamArchiveFailures();
// Called by the microphone when it goes on or off: with the microphone muted
// in the main mix, the archive then waits for the microphone's own audio.
void StreamArchiveMicHook(bool on);
// The file being written ("" when not recording).
QString StreamArchiveFileName();
// Moves what the sources hold now into the encoder (the reader thread does
// it by itself; a test on virtual time calls it after each rendered step).
// Any thread. Returns whether anything was read.
bool ReadStreamArchive();

// The reader: reads the archive mixer while data comes, else waits on its
// end event.
class TStreamReaderThread final : public TThread {
public:
    TStreamReaderThread();
    ~TStreamReaderThread() override;
    void SetEndEvent();

protected:
    void Execute() override;
    void TerminatedSet() override { SetEndEvent(); }

private:
    struct TEv;
    std::unique_ptr<TEv> Ev;
};

} // namespace kx
