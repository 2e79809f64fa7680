#include "foundation/ov_trackbase.h"

#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QFile>
#include <QtCore/QThread>

#include <cstring>
#include <string_view>
#include <vector>

namespace kx {

namespace {

void AddAttr(QByteArray& out, const char* name, const QString& value) {
    out += name;
    out += "=\"";
    out += EscapeXml(value).toUtf8();
    out += "\" ";
}

void AddAttr(QByteArray& out, const char* name, int64_t value) {
    out += name;
    out += "=\"";
    out += QByteArray::number(qlonglong(value));
    out += "\" ";
}

// One attribute of a Track element into the entry.
void SetField(TPlaylistEntry& e, std::string_view n, const QString& v) {
    auto num64 = [&] {
        bool ok = false;
        const qlonglong x = v.toLongLong(&ok);
        return ok ? int64_t(x) : int64_t(0);
    };
    auto num32 = [&] {
        bool ok = false;
        const int x = v.toInt(&ok);
        return ok ? int32_t(x) : int32_t(0);
    };
    if (n == "title")
        e.title = v;
    else if (n == "artist")
        e.artist = v;
    else if (n == "album")
        e.album = v;
    else if (n == "year")
        e.year = v;
    else if (n == "comment")
        e.comment = v;
    else if (n == "genre")
        e.genre = v;
    else if (n == "filename")
        e.filename = v;
    else if (n == "duration")
        e.time = num64();
    else if (n == "filesize")
        e.size = num64();
    else if (n == "bitrate")
        e.bitrate = num32();
    else if (n == "DateAdded")
        e.DateAdded = v;
    else if (n == "BPM")
        e.BPM = v;
    else if (n == "Rating")
        e.Rating = num32();
    else if (n == "Language")
        e.Language = v;
    else if (n == "Gender")
        e.Gender = num32();
    else if (n == "PlayCount")
        e.PlayCount = num32();
    else if (n == "DateLastPlayed")
        e.DateLastPlayed = v;
    else if (n == "Identifier")
        e.Identifier = v;
    else if (n == "StartDate")
        e.StartDate = v;
    else if (n == "EndDate")
        e.EndDate = v;
    else if (n.size() == 8 && n.substr(0, 7) == "OVField" && n[7] >= '1' && n[7] <= '5')
        e.OVField[size_t(n[7] - '1')] = v;
}

// A small XML reader for library files: elements, attributes, comments,
// processing instructions and text, with the attribute-value normalisation
// of XML 1.0 (entities and character references decoded, literal tab, CR
// and LF read as blanks). Document type declarations are refused, so no
// entity can expand. Much faster than a general stream reader on the large
// libraries that worker threads load.
class TLibraryReader {
public:
    TLibraryReader(const QByteArray& bytes, TPlaylistEntryArr& out, TThread* thread, size_t countBefore)
        : p(bytes.constData()), end(bytes.constData() + bytes.size()), FOut(out), FThread(thread),
          FBefore(countBefore) {}

    // Empty on success (or when the thread stopped the scan), else the error.
    QString Run() {
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        bool root = false;
        while (p < end) {
            if (*p != '<') {
                if (!IsBlank(*p) && (FStack.empty()))
                    return Error("Content is not allowed outside the root element");
                if (*p == '\n') ++FLine;
                ++p;
                continue;
            }
            if (Starts("<?")) {
                if (!SkipPast("?>")) return Error("Unterminated processing instruction");
            } else if (Starts("<!--")) {
                if (!SkipPast("-->")) return Error("Unterminated comment");
            } else if (Starts("<![CDATA[")) {
                if (FStack.empty() || !SkipPast("]]>"))
                    return Error("Misplaced or unterminated CDATA section");
            } else if (Starts("<!")) {
                return Error("Document type declarations are not accepted");
            } else if (Starts("</")) {
                p += 2;
                const std::string_view name = Name();
                SkipBlanks();
                if (p >= end || *p != '>') return Error("Expected '>'");
                ++p;
                if (FStack.empty() || FStack.back() != name) return Error("Opening and ending tag mismatch");
                FStack.pop_back();
            } else {
                if (root && FStack.empty()) return Error("Extra content at the end of the document");
                ++p;
                const std::string_view name = Name();
                if (name.empty()) return Error("Expected an element name");
                const bool track = name == "Track";
                TPlaylistEntry e;
                bool closed = false;
                for (;;) {
                    const bool blank = SkipBlanks();
                    if (p >= end) return Error("Unterminated start tag");
                    if (*p == '/') {
                        if (end - p < 2 || p[1] != '>') return Error("Expected '>'");
                        p += 2;
                        closed = true;
                        break;
                    }
                    if (*p == '>') {
                        ++p;
                        break;
                    }
                    if (!blank) return Error("Expected a blank between attributes");
                    const std::string_view attr = Name();
                    if (attr.empty()) return Error("Expected an attribute name");
                    SkipBlanks();
                    if (p >= end || *p != '=') return Error("Expected '='");
                    ++p;
                    SkipBlanks();
                    QString value;
                    if (!Value(value)) return Error(FValueError);
                    if (track) SetField(e, attr, value);
                }
                root = true;
                if (!closed) FStack.push_back(name);
                if (track) {
                    FOut.push_back(std::move(e));
                    if (FThread) {
                        if (FThread->Terminated()) return {}; // stopped: what was read stays
                        if ((FBefore + FOut.size()) % 1000 == 0) QThread::yieldCurrentThread();
                    }
                }
            }
        }
        if (!root) return Error("Document is empty");
        if (!FStack.empty()) return Error("Premature end of data");
        return {};
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == ':' || c == '-' || c == '.' || (unsigned char)c >= 0x80;
    }
    bool Starts(const char* s) const {
        const size_t n = std::strlen(s);
        return size_t(end - p) >= n && std::memcmp(p, s, n) == 0;
    }
    bool SkipPast(const char* s) {
        const size_t n = std::strlen(s);
        for (; p + n <= end; ++p) {
            if (*p == '\n') ++FLine;
            if (std::memcmp(p, s, n) == 0) {
                p += n;
                return true;
            }
        }
        p = end;
        return false;
    }
    bool SkipBlanks() {
        const char* from = p;
        for (; p < end && IsBlank(*p); ++p)
            if (*p == '\n') ++FLine;
        return p != from;
    }
    std::string_view Name() {
        const char* from = p;
        while (p < end && IsNameChar(*p))
            ++p;
        return {from, size_t(p - from)};
    }
    bool Value(QString& value) {
        if (p >= end || (*p != '"' && *p != '\'')) {
            FValueError = QStringLiteral("Expected a quoted attribute value");
            return false;
        }
        const char quote = *p++;
        FBuf.truncate(0); // keeps the capacity
        while (p < end && *p != quote) {
            const char c = *p;
            if (c == '<') {
                FValueError = QStringLiteral("Unescaped '<' not allowed in attribute values");
                return false;
            }
            if (c == '&') {
                if (!Reference()) return false;
                continue;
            }
            if (IsBlank(c)) {
                if (c == '\n') ++FLine;
                FBuf += ' ';
                ++p;
                continue;
            }
            // A run of plain characters is copied at once.
            const char* run = p;
            while (p < end && *p != quote && *p != '<' && *p != '&' && !IsBlank(*p))
                ++p;
            FBuf.append(run, p - run);
        }
        if (p >= end) {
            FValueError = QStringLiteral("Unterminated attribute value");
            return false;
        }
        ++p;
        value = QString::fromUtf8(FBuf);
        return true;
    }
    bool Reference() {
        const char* semi =
            static_cast<const char*>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(end - p, 12))));
        if (!semi) {
            FValueError = QStringLiteral("Malformed entity reference");
            return false;
        }
        const std::string_view ref(p + 1, size_t(semi - p - 1));
        p = semi + 1;
        if (ref == "amp")
            FBuf += '&';
        else if (ref == "lt")
            FBuf += '<';
        else if (ref == "gt")
            FBuf += '>';
        else if (ref == "quot")
            FBuf += '"';
        else if (ref == "apos")
            FBuf += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            bool ok = false;
            const QByteArray digits(ref.data() + 1, qsizetype(ref.size() - 1));
            const uint code = digits.startsWith('x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
            const bool valid =
                ok && (code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                       (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF));
            if (!valid) {
                FValueError = QStringLiteral("Invalid character reference");
                return false;
            }
            const char32_t c = code;
            FBuf += QString::fromUcs4(&c, 1).toUtf8();
        } else {
            FValueError = QStringLiteral("Undefined entity");
            return false;
        }
        return true;
    }
    QString Error(const QString& what) const { return QStringLiteral("%1 (line %2)").arg(what).arg(FLine); }

    const char* p;
    const char* const end;
    TPlaylistEntryArr& FOut;
    TThread* const FThread;
    const size_t FBefore;
    std::vector<std::string_view> FStack;
    QByteArray FBuf;
    QString FValueError;
    int FLine = 1;
};

} // namespace

QString TTrackBase::ParseBase(const QByteArray& bytes, TPlaylistEntryArr& list, TThread* thread,
                              size_t firstIndex) {
    // Library files hold one track per line: reserve by the line count, so
    // the entries are not moved while the list grows.
    qsizetype lines = 1;
    for (const char *q = bytes.constData(), *e = q + bytes.size();
         (q = static_cast<const char*>(std::memchr(q, '\n', size_t(e - q)))) != nullptr; ++q)
        ++lines;
    list.reserve(list.size() + size_t(lines));
    return TLibraryReader(bytes, list, thread, firstIndex).Run();
}

void TTrackBase::LoadBase(const QString& fileName, TPlaylistEntryArr& list, QString& errorText, bool clear,
                          TThread* thread) {
    errorText.clear();
    if (clear) list.clear();
    if (!fileName.toLower().endsWith(QLatin1String(".xml"))) return;

    QByteArray bytes;
    try {
        bytes = ReadWholeFile(fileName);
    } catch (const EFileStreamError& e) {
        errorText = e.Message();
        return;
    }

    // The whole document is checked before anything is handed over, so a
    // damaged file adds nothing; a thread asked to stop keeps what was read.
    TPlaylistEntryArr read;
    const QString error = ParseBase(bytes, read, thread, list.size());
    if (!error.isEmpty()) {
        errorText = error;
        return;
    }
    if (list.empty()) {
        list.swap(read);
        return;
    }
    list.reserve(list.size() + read.size());
    std::move(read.begin(), read.end(), std::back_inserter(list));
}

QByteArray TTrackBase::FormatBase(const TPlaylistEntryArr& list) {
    QByteArray out;
    out.reserve(int(list.size()) * 400 + 128);
    out += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList>\r\n<Version "
           "version=\"1\"/>\r\n";
    for (const TPlaylistEntry& e : list) {
        out += "<Track ";
        AddAttr(out, "title", e.title);
        AddAttr(out, "artist", e.artist);
        AddAttr(out, "album", e.album);
        AddAttr(out, "year", e.year);
        AddAttr(out, "comment", e.comment);
        AddAttr(out, "genre", e.genre);
        AddAttr(out, "filename", e.filename);
        AddAttr(out, "duration", e.time);
        AddAttr(out, "filesize", e.size);
        AddAttr(out, "bitrate", e.bitrate);
        // Every text is escaped: a language name or a hand-edited date with
        // a markup character would otherwise make the file unreadable.
        AddAttr(out, "DateAdded", e.DateAdded);
        AddAttr(out, "BPM", e.BPM);
        AddAttr(out, "Rating", e.Rating);
        AddAttr(out, "Language", e.Language);
        AddAttr(out, "Gender", e.Gender);
        AddAttr(out, "PlayCount", e.PlayCount);
        AddAttr(out, "DateLastPlayed", e.DateLastPlayed);
        AddAttr(out, "Identifier", e.Identifier);
        AddAttr(out, "StartDate", e.StartDate);
        AddAttr(out, "EndDate", e.EndDate);
        static const char* const kFields[5] = {"OVField1", "OVField2", "OVField3", "OVField4", "OVField5"};
        for (size_t i = 0; i < 5; ++i)
            AddAttr(out, kFields[i], e.OVField[i]);
        out += "/>\r\n";
    }
    out += "</TracksList>\r\n";
    return out;
}

void TTrackBase::SaveBase(const QString& fileName, const TPlaylistEntryArr& list) {
    WriteFileAtomic(fileName, FormatBase(list));
}

} // namespace kx
