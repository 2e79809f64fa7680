#include "audio/audio_announce.h"

#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "platform/system/kx_process.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTime>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kx {

// ---- speech and time announcements ------------------------------------------------------
void RenderSpeechToFile(const QString& text, int rate, QString& fileName) {
    fileName.clear();
    const QString folder = DataFolder() + "/Temp/";
    if (!QDir().mkpath(folder)) return;
    QString target = folder + "~tts~temp.wav";
    if (QFileInfo::exists(target) && !QFile::remove(target)) target = folder + "~tts~temp2.wav";
    QFile::remove(target);
    // rate -10…10 spans a third to three times espeak-ng's 175 words a minute
    const int wpm =
        std::clamp(int(std::lround(175 * std::pow(3.0, std::clamp(rate, -10, 10) / 10.0))), 80, 500);
    // The text goes on standard input: it is never taken as an option.
    const sys::TRunResult r =
        sys::RunProcess({"espeak-ng", "-w", target, "-s", QString::number(wpm), "--stdin"}, text.toUtf8(), 60000);
    if (r.exitCode != 0 || !QFileInfo::exists(target)) return;
    fileName = target;
}

double GetPeakLevelDB(const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    const HSTREAM s =
        BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!s) return 0;
    std::vector<float> buf(128000);
    const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
    BASS_StreamFree(s);
    float peak = 0;
    for (DWORD i = 0; got != DWORD(-1) && i < got / 4; ++i)
        peak = std::max(peak, std::fabs(buf[i]));
    return peak > 0 ? 20.0 * std::log10(peak) : 0.0;
}

namespace {
// The words and numbers of a name: "h_14o" -> h, 14, o.
QStringList NameTokens(const QString& name) {
    QStringList out;
    QString cur;
    int kind = 0; // 1 letter, 2 digit
    for (const QChar c : name) {
        const int k = c.isDigit() ? 2 : c.isLetter() ? 1 : 0;
        if (k != kind && !cur.isEmpty()) {
            out << cur;
            cur.clear();
        }
        kind = k;
        if (k) cur += c;
    }
    if (!cur.isEmpty()) out << cur;
    return out;
}
bool TokenHolds(const QStringList& tokens, const QString& part) {
    if (part.isEmpty()) return true;
    bool num = false;
    const int v = part.toInt(&num);
    for (const QString& t : tokens) {
        bool tnum = false;
        const int tv = t.toInt(&tnum);
        if (num ? (tnum && tv == v) : t == part) return true;
    }
    return false;
}
} // namespace

QString FindFileWithParts(const QString& folder, const QStringList& parts) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return {};
    QString best;
    qsizetype bestExtra = -1;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
        const QStringList tokens = NameTokens(GetDisplayFileName(fi.fileName()).toLower());
        if (!std::all_of(parts.begin(), parts.end(),
                         [&](const QString& p) { return TokenHolds(tokens, p.toLower()); }))
            continue;
        const qsizetype extra = tokens.size() - parts.size();
        if (bestExtra < 0 || extra < bestExtra) {
            best = fi.filePath();
            bestExtra = extra;
        }
    }
    return best;
}

HSTREAM CreateTimeAnnouncementStream(const QString& item, int& errCode) {
    errCode = 0;
    const QString folder = item.mid(8).trimmed();
    const QTime t = TimeOf(NowWithTimeZone());
    const QString hour = QString::asprintf("%.2d", t.hour()), minute = QString::asprintf("%.2d", t.minute());
    QString hourFile, minuteFile = QStringLiteral("-");
    if (t.minute() != 0) {
        hourFile = FindFileWithParts(folder, {"h", hour});
        minuteFile = FindFileWithParts(folder, {"m", minute});
    } else {
        hourFile = FindFileWithParts(folder, {"h", hour, "o"});
    }
    if (hourFile.isEmpty()) errCode = 3002;
    if (minuteFile.isEmpty()) errCode = 3003;
    if (errCode) return 0;

    const DWORD prev = BASS_GetDevice();
    BASS_SetDevice(0);
    const DWORD dec = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    HSTREAM push = BASS_StreamCreate(44100, 2, dec, STREAMPROC_PUSH, nullptr);
    const HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, dec);
    bool ok = push && mix;
    std::vector<char> block(65536);
    for (const QString& f : {hourFile, minuteFile}) {
        if (!ok || f == QLatin1String("-")) continue;
        const QByteArray name = f.toUtf8();
        const HSTREAM part = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, dec);
        if (!part ||
            !BASS_Mixer_StreamAddChannel(mix, part, BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_DOWNMIX)) {
            errCode = BASS_ErrorGetCode();
            if (part) BASS_StreamFree(part);
            ok = false;
            break;
        }
        for (;;) {
            const DWORD got = BASS_ChannelGetData(mix, block.data(), DWORD(block.size()));
            if (got == 0 || got == DWORD(-1)) break;
            BASS_StreamPutData(push, block.data(), got);
        }
    }
    if (ok) BASS_StreamPutData(push, nullptr, BASS_STREAMPROC_END);
    if (mix) BASS_StreamFree(mix);
    if (!ok && push) {
        if (!errCode) errCode = BASS_ErrorGetCode();
        BASS_StreamFree(push);
        push = 0;
    }
    BASS_SetDevice(prev);
    return push;
}

} // namespace kx
