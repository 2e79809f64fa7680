// The INI reader: any bytes as a settings file (ANSI, UTF-8 or UTF-16 by its
// mark). Every value reads; what is written back reads the same.
#include "toolkit/kx_ini.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    kx::TKxIniFile ini;
    ini.SetBytes(bytes);
    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections) {
        for (const QString& key : ini.ReadSection(section)) {
            (void)ini.ReadInteger(section, key);
            (void)ini.ReadInt64(section, key);
            (void)ini.ReadBool(section, key);
            (void)ini.ReadBinary(section, key);
        }
        (void)ini.ReadSectionValues(section);
    }
    kx::TKxIniFile again;
    again.SetBytes(ini.Bytes());
    if (again.ReadSections() != sections) __builtin_trap();
    for (const QString& section : sections)
        for (const QString& key : ini.ReadSection(section))
            if (again.ReadString(section, key) != ini.ReadString(section, key)) __builtin_trap();
    return 0;
}
