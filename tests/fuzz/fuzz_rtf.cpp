// The RTF reader of the notes: any bytes as a stored note. What we write
// from what was read is always RTF that reads to the end.
#include "toolkit/kx_rtf.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_rtf";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv); // fonts for the document
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QTextDocument doc;
    kx::ReadRtf(bytes, doc, "windows-1252");
    const QByteArray rtf = kx::WriteRtf(doc, "windows-1252");
    QTextDocument again;
    if (!kx::ReadRtf(rtf, again, "windows-1252")) __builtin_trap();
    if (again.blockCount() != doc.blockCount()) __builtin_trap();
    return 0;
}
