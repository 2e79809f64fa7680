#pragma once
// APEv2 tags: at the end of a file (before a trailing ID3v1 block) or as the
// whole content of a stream beside the file ("<file>:orvalisinfo", kept in an
// extended attribute). One object serves one file at a time; callers
// serialise access to a file.

#include "library/kx_tagfile.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace kx {

// Limits a tag must keep to be read: fewer items than kApeMaxItems, values up
// to kApeMaxValue bytes, keys up to kApeMaxKey bytes.
constexpr uint32_t kApeMaxItems = 500;
constexpr int64_t kApeMaxValue = 20971520;
constexpr int kApeMaxKey = 512;

// The suffix that names a stream beside a file (":orvalisinfo" once the
// track-information layer is initialised).
void SetApeStreamSuffix(const QString& suffix);
QString ApeStreamSuffix();

class TAPETag {
public:
    struct TField {
        QByteArray Name;  // UTF-8
        QByteArray Value; // UTF-8 text or binary
    };

    // False only on a read error; Exists() tells whether a tag was found.
    bool ReadFromFile(const QString& FN);
    // Parses a whole file image (a stream's content, fuzzing).
    void ReadFromSource(const TByteSource& source);
    bool WriteToFile(const QString& FN);
    bool RemoveTagFromFile(const QString& sFile);

    void DeleteField(const QString& name);
    void EditField(const QString& name, const QString& value);
    void EditField(const QString& name, const QByteArray& value); // binary
    void EditField(const QString& name, int32_t value);
    void EditField(const QString& name, double value);
    QString SeekField(const QString& field) const;
    QByteArray SeekFieldBytes(const QString& field) const;
    double SeekFieldD(const QString& field) const;

    bool Exists() const { return FExists; }
    const std::vector<TField>& Fields() const { return FFields; }
    QString LastError() const { return FLastError; }

    // The tag bytes (header, items, footer) for the current items.
    QByteArray Build() const;

private:
    struct TLayout {
        int64_t Size = 0;
        int Shift = 0;        // 128 when a trailing ID3v1 block is present
        bool HasTag = false;  // a valid footer whose size fits the file
        int64_t TagStart = 0; // where the tag (with its header) starts
        int64_t ItemsStart = 0;
        uint32_t ItemCount = 0;
    };
    static bool Locate(const TByteSource& src, TLayout& layout);
    void ReadItems(const TByteSource& src, const TLayout& layout);
    bool Rewrite(const QString& FN, bool withTag);
    int Find(const QByteArray& key) const;

    std::vector<TField> FFields;
    bool FExists = false;
    QString FLastError;
};

} // namespace kx
