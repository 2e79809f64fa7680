#pragma once
// Tags read and written out of process, by the helper program: the four
// entry points of the tag-access object as requests over the helper link
// (foundation/ov_helperlink.h).
//
// A request is a copy-data record whose dwData is its kind:
//   1  read the tag without picture   data: the file name, UTF-16LE, zero-terminated
//   9  read the tag with its picture  data: as kind 1
//   4  read the audio properties      data: as kind 1
//   2  write the tag                  data: seven reply fields: file name,
//                                     artist, album, title, genre, comment, year
// The helper answers 0 (accepted) and writes its reply to the link's pipe: a
// sequence of fields, each a 32-bit little-endian byte count and that many
// bytes (texts UTF-16LE):
//   1, 9  artist, album, title, genre, comment, year, ReplayGain track gain,
//         ReplayGain album gain, picture (raw bytes, may be empty)
//   4     the four numbers of ReadAudioProperties as decimal texts
//   2     one field (any content)
// A request that fails in the helper gets an empty reply. The year field
// carries the tag's date text (a plain year is its decimal digits).
// Any thread; one request at a time (the request lock).

#include "foundation/ov_helperlink.h"
#include "library/Tagger.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace kx {

enum : uint32_t { tkReadTag = 1, tkReadTagWithPicture = 9, tkReadAudioProperties = 4, tkWriteTag = 2 };
constexpr int kTagRequestSendMs = 450;

// Reply fields: writing and counting/splitting.
QByteArray TextField(const QString& text);
void AppendField(QByteArray& out, const QByteArray& field);
// Splits a reply; false when it is empty, malformed, or not expected fields long.
bool SplitFields(const QByteArray& reply, int expected, QList<QByteArray>& fields);
QString FieldText(const QByteArray& field);
// The request data of kinds 1, 9 and 4.
QByteArray FileNameRequest(const QString& fileName);

class TTagLibExternal : public TTagLibLoaderBase {
public:
    // program: the helper to start (the one beside our executable by default).
    explicit TTagLibExternal(const QString& program = HelperProgramPath());
    ~TTagLibExternal() override;

    THelperProcess& Helper() { return *FHelper; }
    TPipeServer& Pipe() { return *PS; }
    // The helper's answer to a request; -1 when it could not be delivered.
    int SendRequest(uint32_t kind, const QByteArray& data);

private:
    // Check, arm, send, wait: the reply's fields, or false.
    bool Request(uint32_t kind, const QByteArray& data, int expected, QList<QByteArray>& fields);

    std::unique_ptr<THelperProcess> FHelper;
    std::unique_ptr<TPipeServer> PS;
};

// Registers TTagLibExternal as the loader used when tags are read out of
// process (the system setting TagReadHelper).
void RegisterExternalTagLoader();

} // namespace kx
