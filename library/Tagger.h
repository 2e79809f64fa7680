#pragma once
// Tag reading and writing through the tag library (TagLib, in process; the
// out-of-process helper plugs in through SetExternalTagLoaderFactory).
// Taggers are created per file operation; any thread. Every entry call runs
// under the process-wide tag lock, so the library is never entered twice.

#include "library/kx_tagpicture.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

// What a tag read gives. The year is text so that a full date ("2004-05-01")
// survives; numbers-only years read as their digits, 0 as empty.
struct TTagData {
    QString Artist, Album, Title, Genre, Comment, Year;
    QString ReplayGain_T, ReplayGain_A;
    QByteArray Picture; // as stored; for Ogg files the Base64 text of the picture block
};

// The four entry points of the tag-access object; an empty function is a
// missing entry. Results: 0 success, anything else failure.
class TTagLibLoaderBase {
public:
    virtual ~TTagLibLoaderBase() = default;
    std::function<int(const QString& fileName, bool needPicture, TTagData& out)> ReadTag;
    std::function<int(const QString& fileName, const TTagData& data)> WriteTag;
    // first = length in ms (not used by the callers here), bit rate kbit/s, channels, sample rate Hz
    std::function<int(const QString& fileName, int32_t& first, int32_t& bitRate, int32_t& channels,
                      int32_t& sampleRate)>
        ReadAudioProperties;
    std::function<void(uint32_t codePage)> SetCodePage;
};

// In process, on TagLib.
class TTagLibLoader : public TTagLibLoaderBase {
public:
    TTagLibLoader();
};

struct TTagLoaderOptions {
    bool UseHelper = false;   // out of process (needs the external factory)
    bool DisableTags = false; // read only artist and title from the file name
    uint32_t AnsiCodePage =
        0; // Windows code-page number for ID3v1 / Latin-1 ID3v2 text; 0 = the configured one
};

// Later: the tag-access program. Without a factory the helper choice falls
// back to the in-process loader and says so in the error report.
void SetExternalTagLoaderFactory(std::function<std::unique_ptr<TTagLibLoaderBase>()> factory);
void InitTagLoader(const TTagLoaderOptions& options = {});
// The current object; raises std::runtime_error "Tag loader not initialized.".
std::shared_ptr<TTagLibLoaderBase> GetTagLoader();

int TagReadAudioProperties(const QString& fileName, int32_t& first, int32_t& bitRate, int32_t& channels,
                           int32_t& sampleRate);
void GetTagLibTechLine(const QString& fileName, QString& text);
QString ChannelsText(int channels);
int ReadTagFromFileName(const QString& fileName, bool needPicture, TTagData& out);

class TTagger {
public:
    TTagger() = default;
    virtual ~TTagger() = default;
    virtual bool ReadFromFile(const QString& FN) = 0;
    virtual bool SaveToFile(const QString& FileName) = 0;

    int32_t FSize = 0;
    QByteArray FBase64Picture;
    QByteArray FPicture;
    bool FHasPicture = false;
    bool FNeedPicture = false;
    QString FReplayGain_T, FReplayGain_A, FYear, FGenre, FComment, FTrack, FComposer;
    bool FExists = false;
    QString FTitle, FArtist, FAlbum;
};

class TTagLibTagger : public TTagger {
public:
    bool ReadFromFile(const QString& FN) override;
    bool SaveToFile(const QString& FileName) override;
};

class TOggVorbis : public TTagLibTagger {
public:
    bool ReadFromFile(const QString& FN) override;
};

} // namespace kx
