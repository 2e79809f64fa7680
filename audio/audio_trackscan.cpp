/*
 * Decodes a track to floats and finds where its sound begins and ends, judged against thresholds
 * after the replay gain is applied. Scan resets the result, opens the file or takes the caller's
 * channel, then runs the silence pass, the conversion of a given end and the mix pass in that
 * order. The passes share FChan, FLen and FScanData, and the mix pass starts from the end the
 * earlier steps settled. Negative seconds mean "still to be measured", while -1 in a byte field
 * marks a value the caller gave.
 */
#include "audio/audio_trackscan.h"

#include <QtCore/QFileInfo>

#include <cmath>
#include <vector>

namespace kx {

TTrackScanner::TTrackScanner(double silenceThresholdStart, double silenceThresholdEnd, double replayGain,
                             double mixThreshold, bool prescan)
    : FMixThreshold(mixThreshold), FSilenceThresholdStart(silenceThresholdStart),
      FSilenceThresholdEnd(silenceThresholdEnd), FPrescan(prescan) {
    // Decibels to a linear factor: 20 dB gives 10, -6 dB about 0.5. A gain outside -50 to 50
    // leaves the samples unscaled.
    FAmp = (replayGain >= -50 && replayGain <= 50) ? std::pow(10.0, replayGain / 20.0) : 1.0;
}

TTrackScanner::~TTrackScanner() {
    if (FChan && !FSkipDeinit) BASS_StreamFree(FChan);
}

void TTrackScanner::SetChannel(DWORD chan) {
    FChan = chan;
    FSkipDeinit = true;
}

bool TTrackScanner::Open() {
    if (!FSkipDeinit) {
        if (!QFileInfo(FFN).isFile()) return false;
        const QByteArray name = FFN.toUtf8();
        DWORD flags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
        if (FPrescan) flags |= BASS_STREAM_PRESCAN;
        FChan = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, flags);
        if (!FChan) return false;
    }
    if (!FChan) return false;
    const QWORD len = BASS_ChannelGetLength(FChan, BASS_POS_BYTE);
    // An unknown length counts as 0, which leaves the backward scans nothing to walk through.
    FLen = len == QWORD(-1) ? 0 : int64_t(len);
    FScanData.length_bytes = FLen;
    FScanData.length_sec = BASS_ChannelBytes2Seconds(FChan, QWORD(FLen));
    if (FPrescan) FScanData.PrescannedLength = FLen;
    return true;
}

DWORD TTrackScanner::ReadBlock(float* buf) {
    const DWORD got = BASS_ChannelGetData(FChan, buf, BlockBytes | BASS_DATA_FLOAT);
    // Callers that must tell a failed read from an empty one check FReadError, since both return
    // 0.
    if (got == DWORD(-1)) {
        FReadError = true;
        return 0;
    }
    FReadError = false;
    if (FAmp != 1.0)
        for (DWORD i = 0; i < got / 4; ++i)
            buf[i] = float(buf[i] * FAmp);
    return got;
}

// Reads backwards from `from` in whole blocks until a block holds a sample
// above the threshold; returns the byte position just after that sample,
// `limit` when nothing above it lies after `limit`, and FLen on errors.
int64_t TTrackScanner::FindLastSound(int64_t from, int64_t limit, double threshold, float* buf) {
    // With from at 1,000,000 and limit 0 the first block starts at 737,856; if its last loud
    // sample has index 99, i stops at 100 and the result is 737,856 + 400 = 738,256.
    int64_t p = from;
    while (limit < p) {
        p = std::max<int64_t>(0, p - BlockBytes);
        if (!BASS_ChannelSetPosition(FChan, QWORD(p), BASS_POS_BYTE)) return FLen;
        const DWORD got = ReadBlock(buf);
        if (FReadError) return FLen;
        int64_t i = got / 4;
        while (i > 0 && std::fabs(buf[i - 1]) <= threshold)
            --i;
        // A block that is quiet throughout sends the loop one block further back.
        if (i == 0 && got > 0) continue;
        if (got == 0) p += BlockBytes;
        return p + 4 * i;
    }
    return limit;
}

void TTrackScanner::ScanSilence() {
    std::vector<float> buf(BlockBytes / 4);
    int64_t e = 0;
    if (FScanData.start_sec < 0) {
        int64_t pos = 0;
        for (;;) {
            const DWORD got = ReadBlock(buf.data());
            if (got == 0) break; // end of data (or error)
            const int64_t n = got / 4;
            int64_t i = 0;
            while (i < n && std::fabs(buf[i]) <= FSilenceThresholdStart)
                ++i;
            pos += 4 * i;
            // The whole block was quiet; pos already counts it.
            if (i == n) continue;
            // step back to where the sound rises out of the noise floor
            while (i > 0 && std::fabs(buf[i]) > FSilenceThresholdStart / 4) {
                // Stops at the block's first sample, because the block before it is no longer in
                // the buffer.
                --i;
                pos -= 4;
            }
            break;
        }
        // Keeps 25 ms ahead of the sound so that its attack is not cut. When less than that
        // precedes it, half is kept: sound at byte 4,000 gives a start of 2,000.
        int64_t lead = int64_t(BASS_ChannelSeconds2Bytes(FChan, 0.025));
        if (pos < lead) lead = pos / 2;
        FScanData.start_bytes = pos - lead;
        FScanData.start_sec = BASS_ChannelBytes2Seconds(FChan, QWORD(FScanData.start_bytes));
        e = pos;
    }
    if (FScanData.end_sec < 0) {
        e = FindLastSound(FLen, e, FSilenceThresholdEnd, buf.data());
        // The forward pass may have decoded more than the reported length; FLen grows so that
        // end_bytes cannot become negative.
        if (e > FLen) FLen = e;
        FScanData.end_bytes = FLen - e;
        FScanData.end_sec = BASS_ChannelBytes2Seconds(FChan, QWORD(FScanData.end_bytes));
    }
}

void TTrackScanner::ScanMix() {
    std::vector<float> buf(BlockBytes / 4);
    FScanData.DetectedMixPoint = 0;
    int64_t p = FLen;
    if (FScanData.end_sec > 0) p -= int64_t(BASS_ChannelSeconds2Bytes(FChan, FScanData.end_sec));
    // Searches at most 60 s back from the end of the sound. For a 200 s track with end_sec 2 that
    // is 198 s down to 138 s; a last loud sample at 190 s gives 10,000 ms, as the distance is
    // taken from FLen.
    int64_t limit = std::max<int64_t>(0, p - int64_t(BASS_ChannelSeconds2Bytes(FChan, 60.0)));
    limit = FindLastSound(p, limit, FMixThreshold, buf.data());
    FScanData.DetectedMixPoint =
        int64_t(BASS_ChannelBytes2Seconds(FChan, QWORD(std::max<int64_t>(0, FLen - limit))) * 1000.0);
}

void TTrackScanner::ConvertGivenEnd() {
    // Turns a given end position into seconds to drop: 190 in a 200 s track becomes 10.
    if (FScanData.end_bytes == -1 && FScanData.end_sec >= 0)
        FScanData.end_sec = FScanData.length_sec - FScanData.end_sec;
}

TTrackScanData TTrackScanner::Scan(const QString& fileName, TTrackScanType scanType) {
    FFN = fileName;
    FScanData = TTrackScanData{};
    FScanData.PrescannedLength = -1;
    FScanData.start_sec = StartSec;
    if (StartSec >= 0) FScanData.start_bytes = -1;
    FScanData.end_sec = EndSec;
    if (EndSec >= 0) FScanData.end_bytes = -1;
    if (Open()) {
        if (scanType & stSilence) ScanSilence();
        // Must come before ScanMix, which subtracts end_sec as the length of the tail.
        ConvertGivenEnd();
        if (scanType & stMix) ScanMix();
        if (!FSkipDeinit) {
            BASS_StreamFree(FChan);
            // Cleared so that the destructor does not free the stream again.
            FChan = 0;
        }
    } else {
        ConvertGivenEnd();
    }
    // A side that was neither given nor measured still holds -1 and becomes "skip nothing".
    if (FScanData.start_sec == -1) FScanData.start_sec = 0;
    if (FScanData.end_sec == -1) FScanData.end_sec = 0;
    return FScanData;
}

} // namespace kx
