#pragma once
// Speech rendered from text and the spoken station time.

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

// Renders text with espeak-ng into "<data folder>/Temp/~tts~temp.wav" (or
// "~tts~temp2.wav" when the first cannot be replaced); fileName is empty on
// failure. rate: -10 (slow) … 10 (fast). Main thread.
void RenderSpeechToFile(const QString& text, int rate, QString& fileName);
// 20·log10 of the largest sample of the first 128000 samples; 0 when the
// file does not open or is silent (a silent render is not amplified).
double GetPeakLevelDB(const QString& fileName);
// The first file of the folder (sorted) whose display name, split into
// words and numbers, holds every part (numbers compare by value; an empty
// part is always held); with several, the one with the fewest other tokens.
QString FindFileWithParts(const QString& folder, const QStringList& parts);
// The hour (and minute) recordings of a "saytime=<folder>" item for the
// station time, as one decoding push stream; errCode 3002 (no hour file),
// 3003 (no minute file) or a sound-layer error gives 0.
HSTREAM CreateTimeAnnouncementStream(const QString& item, int& errCode);

} // namespace kx
