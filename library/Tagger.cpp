/*
 * Reads and writes audio file tags, cover pictures and technical data through TagLib or through a
 * loader supplied from outside. InitTagLoader picks and configures one loader for the process; the
 * taggers and TagReadAudioProperties then fetch it with GetTagLoader, which throws until that has
 * happened. A loader is a set of callbacks that may be empty, so callers test a callback before
 * using it. Calls into the loader run under one tag lock, while separate locks guard the choice of
 * loader and the code page. Text passes between TagLib and Qt as UTF-8, except for old tag
 * formats, whose bytes are converted with the configured code page.
 */
#include "library/Tagger.h"

#include "library/kx_tagfile.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFile>

#include <mutex>
#include <stdexcept>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace kx {

namespace {

// Not recursive: a loader callback runs with it held and must not call back into ReadFromFile,
// SaveToFile or TagReadAudioProperties, or the thread deadlocks.
std::mutex gTagLock;    // the tag lock: held around every entry call
std::mutex gLoaderLock; // guards gLoader and gExternalFactory
std::shared_ptr<TTagLibLoaderBase> gLoader;
std::function<std::unique_ptr<TTagLibLoaderBase>()> gExternalFactory;

std::mutex gCodePageLock; // guards gCodePage
QByteArray gCodePage;     // empty: the configured system ANSI code page

// Returns a copy, so the conversion itself runs without the lock.
QByteArray CurrentCodePage() {
    std::lock_guard lock(gCodePageLock);
    return gCodePage;
}

QString FromAnsi(const TagLib::ByteVector& v) {
    const QByteArray bytes(v.data(), qsizetype(v.size()));
    const QByteArray cp = CurrentCodePage();
    return cp.isEmpty() ? sys::AnsiToUnicode(bytes) : sys::DecodeCodePage(bytes, cp);
}

// The C string belongs to the TagLib string; fromUtf8 copies it, so the result may outlive s.
QString Q(const TagLib::String& s) {
    return QString::fromUtf8(s.toCString(true));
}

TagLib::String T(const QString& s) {
    return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8);
}

// ID3v1 text and Latin-1 ID3v2 frames are in the station's code page.
class TID3v1Handler : public TagLib::ID3v1::StringHandler {
public:
    // ID3v1 fields have a fixed width and are padded with zeros or spaces. Cutting at the first
    // zero also drops leftovers behind it: "Abba", a zero, then "xy" gives "Abba". Trimming
    // removes the space padding.
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        TagLib::ByteVector d = data;
        const int zero = d.find('\0');
        if (zero >= 0) d.resize(uint(zero));
        return T(FromAnsi(d).trimmed());
    }
    // Returns the bare encoded bytes without padding; TagLib fits them to the field width.
    TagLib::ByteVector render(const TagLib::String& s) const override {
        const QString text = Q(s);
        const QByteArray cp = CurrentCodePage();
        const QByteArray b = cp.isEmpty() ? sys::UnicodeToAnsi(text) : sys::EncodeCodePage(text, cp);
        return TagLib::ByteVector(b.constData(), uint(b.size()));
    }
};

// Unlike the ID3v1 handler it keeps surrounding spaces and does not cut at a zero, since these
// frames carry their own length.
class TLatin1Handler : public TagLib::ID3v2::Latin1StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override { return T(FromAnsi(data)); }
};

// TagLib keeps only the raw pointers, so the handlers are statics that outlive the loaders. They
// look up the code page on each call, so a later SetCodePage takes effect without installing them
// again.
void InstallStringHandlers() {
    static TID3v1Handler id3v1;
    static TLatin1Handler latin1;
    static std::once_flag once;
    std::call_once(once, [] {
        TagLib::ID3v1::Tag::setStringHandler(&id3v1);
        TagLib::ID3v2::Tag::setLatin1StringHandler(&latin1);
        // New text frames in UTF-8 (ID3v2.4) or UTF-16 (ID3v2.3, chosen by the writer).
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF8);
    });
}

// A property can hold several values; only the first is used, and a missing one gives an empty
// string.
QString FirstProperty(const TagLib::PropertyMap& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && !it->second.isEmpty() ? Q(it->second.front()) : QString();
}

QByteArray Bytes(const TagLib::ByteVector& v) {
    return QByteArray(v.data(), qsizetype(v.size()));
}

// A front cover wins wherever it stands; otherwise the first picture with data is used. With a
// back cover followed by a front cover, the front cover is returned.
QByteArray Id3v2Picture(TagLib::ID3v2::Tag* tag) {
    if (!tag) return {};
    const auto& frames = tag->frameListMap()["APIC"];
    QByteArray first;
    for (auto* f : frames) {
        auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
        if (!pic) continue;
        if (pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return Bytes(pic->picture());
        if (first.isEmpty()) first = Bytes(pic->picture());
    }
    return first;
}

// Returns Base64 text of a FLAC picture block, not image bytes; TOggVorbis::ReadFromFile unpacks
// it.
QByteArray XiphPicture(TagLib::Ogg::XiphComment* xc) {
    if (!xc) return {};
    const auto& fields = xc->fieldListMap();
    auto it = fields.find("METADATA_BLOCK_PICTURE");
    if (it != fields.end() && !it->second.isEmpty()) return QByteArray(it->second.front().toCString(false));
    // Pictures the library parsed out of the comment (it removes the field).
    const auto pictures = xc->pictureList();
    // Rendered and encoded again so that both branches hand over the same form.
    if (!pictures.isEmpty()) return Bytes(pictures.front()->render().toBase64());
    return {};
}

// Picks the reader by the concrete TagLib file type. Ogg files yield Base64 text, the others raw
// image bytes; a type not listed yields nothing.
QByteArray ReadPicture(TagLib::File* file) {
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) return Id3v2Picture(f->ID3v2Tag());
    if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return Id3v2Picture(f->ID3v2Tag());
    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        const auto list = f->pictureList();
        for (auto* p : list)
            if (p->type() == TagLib::FLAC::Picture::FrontCover) return Bytes(p->data());
        return list.isEmpty() ? QByteArray() : Bytes(list.front()->data());
    }
    if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (!f->tag()) return {};
        const auto item = f->tag()->item("covr");
        const auto covers = item.toCoverArtList();
        return covers.isEmpty() ? QByteArray() : Bytes(covers.front().data());
    }
    if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) return XiphPicture(f->tag());
    if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) return XiphPicture(f->tag());
    if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
        if (!f->APETag()) return {};
        const auto items = f->APETag()->itemListMap();
        // TagLib keys APE items in upper case, so the lookup must be in upper case too.
        auto it = items.find("COVER ART (FRONT)");
        if (it == items.end()) return {};
        const QByteArray v = Bytes(it->second.binaryData());
        // The value is a file name, a zero byte, then the image. For "cover.jpg" the zero is at 9
        // and the image starts at 10; without a zero there is no image to return.
        const qsizetype zero = v.indexOf('\0');
        return zero >= 0 ? v.mid(zero + 1) : QByteArray();
    }
    return {};
}

// Walks all items instead of looking up the key, because programs differ in the letter case they
// write.
QString Mp4Freeform(TagLib::File* file, const char* name) {
    auto* f = dynamic_cast<TagLib::MP4::File*>(file);
    if (!f || !f->tag()) return {};
    for (const auto& [key, item] : f->tag()->itemMap()) {
        if (QString::fromUtf8(key.toCString(true))
                .compare(QLatin1String("----:com.apple.iTunes:") + QLatin1String(name),
                         Qt::CaseInsensitive) == 0) {
            const auto list = item.toStringList();
            return list.isEmpty() ? QString() : Q(list.front());
        }
    }
    return {};
}

// Returns 0 on success and -1 when TagLib cannot open the file; out is cleared first, so a failure
// leaves it empty. Audio properties are not parsed here, which saves time.
int TagLibReadTag(const QString& fileName, bool needPicture, TTagData& out) {
    out = TTagData{};
    TagLib::FileRef ref(QFile::encodeName(fileName).constData(), false);
    if (ref.isNull() || !ref.tag()) return -1;
    TagLib::Tag* tag = ref.tag();
    out.Title = Q(tag->title());
    out.Artist = Q(tag->artist());
    out.Album = Q(tag->album());
    out.Genre = Q(tag->genre());
    out.Comment = Q(tag->comment());
    const TagLib::PropertyMap props = ref.file()->properties();
    // The DATE text comes first because it can hold a full date: "2004-05-17" stays whole, where
    // tag->year() would give only 2004. A year of 0 means none.
    out.Year = FirstProperty(props, "DATE");
    if (out.Year.isEmpty() && tag->year() != 0) out.Year = QString::number(tag->year());
    out.ReplayGain_T = FirstProperty(props, "REPLAYGAIN_TRACK_GAIN");
    out.ReplayGain_A = FirstProperty(props, "REPLAYGAIN_ALBUM_GAIN");
    // MP4 files may keep these gains in freeform items; for other formats this fallback returns an
    // empty string.
    if (out.ReplayGain_T.isEmpty()) out.ReplayGain_T = Mp4Freeform(ref.file(), "replaygain_track_gain");
    if (out.ReplayGain_A.isEmpty()) out.ReplayGain_A = Mp4Freeform(ref.file(), "replaygain_album_gain");
    if (needPicture) out.Picture = ReadPicture(ref.file());
    return 0;
}

// Picture and ReplayGain values in d are not written.
int TagLibWriteTag(const QString& fileName, const TTagData& d) {
    if (IsReadOnlyFile(fileName)) return -1; // read-only files stay as they are
    TagLib::FileRef ref(QFile::encodeName(fileName).constData(), false);
    if (ref.isNull() || !ref.tag() || ref.file()->readOnly()) return -1;
    TagLib::Tag* tag = ref.tag();
    tag->setTitle(T(d.Title));
    tag->setArtist(T(d.Artist));
    tag->setAlbum(T(d.Album));
    tag->setGenre(T(d.Genre));
    tag->setComment(T(d.Comment));
    bool isNumber = false;
    const uint year = d.Year.trimmed().toUInt(&isNumber);
    // Empty text clears the year by setting 0, "1999" sets 1999, and "2004-05-17" is no number and
    // goes to the other branch.
    if (d.Year.trimmed().isEmpty() || isNumber) {
        tag->setYear(isNumber ? year : 0);
    } else {
        // A full date is kept as text where the format allows it.
        TagLib::PropertyMap props = ref.file()->properties();
        // setProperties replaces the whole set, so it starts from the current properties, which
        // already include the fields set above.
        props.replace("DATE", TagLib::StringList(T(d.Year.trimmed())));
        ref.file()->setProperties(props);
    }
    bool ok;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
        // Keep the file's ID3v2 version; update ID3v1 and APE only where present.
        const bool v3 = mpeg->hasID3v2Tag() && mpeg->ID3v2Tag()->header()->majorVersion() == 3;
        int tags = TagLib::MPEG::File::ID3v2;
        if (mpeg->hasID3v1Tag()) tags |= TagLib::MPEG::File::ID3v1;
        if (mpeg->hasAPETag()) tags |= TagLib::MPEG::File::APE;
        // StripNone leaves tags outside the mask in the file, and DoNotDuplicate stops TagLib from
        // filling ID3v1 and ID3v2 from each other.
        ok = mpeg->save(tags, TagLib::File::StripNone, v3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4,
                        TagLib::File::DoNotDuplicate);
    } else {
        ok = ref.save();
    }
    return ok ? 0 : -1;
}

// first receives the length in milliseconds. On failure all four values are 0 and the result is
// -1.
int TagLibReadAudioProperties(const QString& fileName, int32_t& first, int32_t& bitRate, int32_t& channels,
                              int32_t& sampleRate) {
    first = bitRate = channels = sampleRate = 0;
    TagLib::FileRef ref(QFile::encodeName(fileName).constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.audioProperties()) return -1;
    const auto* p = ref.audioProperties();
    first = p->lengthInMilliseconds();
    bitRate = p->bitrate();
    channels = p->channels();
    sampleRate = p->sampleRate();
    return 0;
}

} // namespace

TTagLibLoader::TTagLibLoader() {
    InstallStringHandlers();
    ReadTag = TagLibReadTag;
    WriteTag = TagLibWriteTag;
    ReadAudioProperties = TagLibReadAudioProperties;
    // Code page 0 stores an empty name, which makes the conversions use the system code page.
    SetCodePage = [](uint32_t codePage) {
        std::lock_guard lock(gCodePageLock);
        gCodePage = codePage == 0 ? QByteArray() : sys::CodePageName(codePage);
    };
}

// Takes effect at the next InitTagLoader; a loader already in use stays.
void SetExternalTagLoaderFactory(std::function<std::unique_ptr<TTagLibLoaderBase>()> factory) {
    std::lock_guard lock(gLoaderLock);
    gExternalFactory = std::move(factory);
}

// The loader is fully set up before it is published, so other threads see either the old one or
// the finished new one. A missing factory, or one that returns null, falls back to TagLib.
void InitTagLoader(const TTagLoaderOptions& options) {
    std::shared_ptr<TTagLibLoaderBase> loader;
    {
        std::lock_guard lock(gLoaderLock);
        // The factory runs under gLoaderLock and must not call GetTagLoader or
        // SetExternalTagLoaderFactory.
        if (options.UseHelper && gExternalFactory) loader = gExternalFactory();
    }
    if (!loader) loader = std::make_shared<TTagLibLoader>();
    if (loader->SetCodePage) loader->SetCodePage(options.AnsiCodePage);
    // Only reading is replaced; writing tags and reading audio properties still work on the file.
    if (options.DisableTags) loader->ReadTag = ReadTagFromFileName;
    std::lock_guard lock(gLoaderLock);
    gLoader = std::move(loader);
}

// The shared pointer keeps the loader alive for a caller even if InitTagLoader replaces it during
// the call.
std::shared_ptr<TTagLibLoaderBase> GetTagLoader() {
    std::lock_guard lock(gLoaderLock);
    if (!gLoader) throw std::runtime_error("Tag loader not initialized.");
    return gLoader;
}

// Returns -5, with the outputs untouched, when the loader has no such callback.
int TagReadAudioProperties(const QString& fileName, int32_t& first, int32_t& bitRate, int32_t& channels,
                           int32_t& sampleRate) {
    auto loader = GetTagLoader();
    if (!loader->ReadAudioProperties) return -5;
    std::lock_guard lock(gTagLock);
    return loader->ReadAudioProperties(fileName, first, bitRate, channels, sampleRate);
}

QString ChannelsText(int channels) {
    if (channels == 1) return QStringLiteral("Mono");
    if (channels == 2) return QStringLiteral("Stereo");
    return QStringLiteral("%1 ch").arg(channels);
}

// Two channels at 320 and 44100 give "Stereo 320kbps 44100Hz". The result code is not checked, so
// the zeros set here show when nothing was read.
void GetTagLibTechLine(const QString& fileName, QString& text) {
    int32_t first = 0, bitRate = 0, channels = 0, sampleRate = 0;
    TagReadAudioProperties(fileName, first, bitRate, channels, sampleRate);
    text = QStringLiteral("%1 %2kbps %3Hz").arg(ChannelsText(channels)).arg(bitRate).arg(sampleRate);
}

// Has the signature of ReadTag so that it can stand in for it. It does not open the file and
// always reports success.
int ReadTagFromFileName(const QString& fileName, bool, TTagData& out) {
    out = TTagData{};
    const TArtistTitle at = SplitArtistTitle(fileName);
    out.Artist = at.artist;
    out.Title = at.title;
    return 0;
}

// On failure the fields keep their earlier values, as they are assigned only after a successful
// read.
bool TTagLibTagger::ReadFromFile(const QString& FN) {
    auto loader = GetTagLoader();
    if (!loader->ReadTag) return false;
    TTagData d;
    int rc;
    {
        std::lock_guard lock(gTagLock);
        rc = loader->ReadTag(FN, FNeedPicture, d);
    }
    if (rc != 0) return false;
    FExists = true;
    FArtist = d.Artist;
    FAlbum = d.Album;
    FTitle = d.Title;
    FGenre = d.Genre;
    FComment = d.Comment;
    FYear = d.Year == QLatin1String("0") ? QString() : d.Year;
    FReplayGain_T = d.ReplayGain_T;
    FReplayGain_A = d.ReplayGain_A;
    if (FNeedPicture) {
        FPicture = d.Picture;
        // Says that a picture was asked for and the read succeeded; FPicture may still be empty.
        FHasPicture = true;
        QByteArray decoded;
        // Base64 text (Ogg picture blocks), padded or not; raw pictures never
        // consist of Base64 characters only.
        if (DecodeBase64Picture(d.Picture, decoded)) FBase64Picture = d.Picture;
    }
    return true;
}

bool TTagLibTagger::SaveToFile(const QString& FileName) {
    auto loader = GetTagLoader();
    if (!loader->WriteTag) return false;
    TTagData d;
    d.Artist = FArtist;
    d.Album = FAlbum;
    d.Title = FTitle;
    d.Genre = FGenre;
    d.Comment = FComment;
    d.Year = FYear;
    std::lock_guard lock(gTagLock);
    return loader->WriteTag(FileName, d) == 0;
}

// The base class leaves the Base64 text in FPicture; here it is decoded to the picture block and
// replaced by the image inside. The result reports the tag read alone, whatever becomes of the
// picture.
bool TOggVorbis::ReadFromFile(const QString& FN) {
    const bool result = TTagLibTagger::ReadFromFile(FN);
    if (FNeedPicture && FHasPicture && !FBase64Picture.isEmpty()) {
        QByteArray block;
        if (DecodeBase64Picture(FBase64Picture, block) && !block.isEmpty())
            FPicture = DecodeFlacPictureBlock(block);
    }
    return result;
}

} // namespace kx
