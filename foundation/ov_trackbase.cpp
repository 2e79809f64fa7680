#include "foundation/ov_trackbase.h"

#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QXmlStreamReader>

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

// Decimal attribute; 0 when empty, not a number or out of range.
int64_t ReadInt64(QStringView text) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    return ok ? v : 0;
}

int32_t ReadInt32(QStringView text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

void ReadTrack(const QXmlStreamAttributes& attrs, TPlaylistEntry& e) {
    for (const QXmlStreamAttribute& a : attrs) {
        const QStringView n = a.name();
        const QStringView v = a.value();
        if (n == u"title")
            e.title = v.toString();
        else if (n == u"artist")
            e.artist = v.toString();
        else if (n == u"album")
            e.album = v.toString();
        else if (n == u"year")
            e.year = v.toString();
        else if (n == u"comment")
            e.comment = v.toString();
        else if (n == u"genre")
            e.genre = v.toString();
        else if (n == u"filename")
            e.filename = v.toString();
        else if (n == u"duration")
            e.time = ReadInt64(v);
        else if (n == u"filesize")
            e.size = ReadInt64(v);
        else if (n == u"bitrate")
            e.bitrate = ReadInt32(v);
        else if (n == u"DateAdded")
            e.DateAdded = v.toString();
        else if (n == u"BPM")
            e.BPM = v.toString();
        else if (n == u"Rating")
            e.Rating = ReadInt32(v);
        else if (n == u"Language")
            e.Language = v.toString();
        else if (n == u"Gender")
            e.Gender = ReadInt32(v);
        else if (n == u"PlayCount")
            e.PlayCount = ReadInt32(v);
        else if (n == u"DateLastPlayed")
            e.DateLastPlayed = v.toString();
        else if (n == u"Identifier")
            e.Identifier = v.toString();
        else if (n == u"StartDate")
            e.StartDate = v.toString();
        else if (n == u"EndDate")
            e.EndDate = v.toString();
        else if (n.size() == 8 && n.startsWith(u"OVField") && n[7] >= u'1' && n[7] <= u'5')
            e.OVField[size_t(n[7].unicode() - u'1')] = v.toString();
    }
}

} // namespace

void TTrackBase::LoadBase(const QString& fileName, TPlaylistEntryArr& list, QString& errorText, bool clear,
                          TThread* thread) {
    errorText.clear();
    if (clear)
        list.clear();
    if (!fileName.toLower().endsWith(QLatin1String(".xml")))
        return;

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
    read.reserve(size_t(bytes.count("<Track ")));
    QXmlStreamReader xml(bytes);
    bool stopped = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Track")
            continue;
        TPlaylistEntry e;
        ReadTrack(xml.attributes(), e);
        read.push_back(std::move(e));
        if (thread) {
            if (thread->Terminated()) {
                stopped = true;
                break;
            }
            if ((list.size() + read.size()) % 1000 == 0)
                QThread::yieldCurrentThread();
        }
    }
    if (!stopped && xml.hasError()) {
        errorText = QStringLiteral("%1 (line %2, column %3)")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber());
        return;
    }
    list.reserve(list.size() + read.size());
    std::move(read.begin(), read.end(), std::back_inserter(list));
}

QByteArray TTrackBase::FormatBase(const TPlaylistEntryArr& list) {
    QByteArray out;
    out.reserve(int(list.size()) * 400 + 128);
    out += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList>\r\n<Version version=\"1\"/>\r\n";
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
