// A program folder of the calling test alone. Test programs run with an
// empty program folder, so the language file and "setup.ini" are read from
// the working folder, which every test process of that program shares: a
// test that writes one must move to a folder of its own first.
#pragma once

#include "foundation/ov_hostsettings.h"

#include <QtCore/QTemporaryDir>

#include <memory>

namespace kx::test {

class TPrivateProgramFolder {
public:
    TPrivateProgramFolder() : Before(HostSettings()) {
        THostSettings host = *Before;
        host.ProgramFolder = Dir.path() + QLatin1Char('/');
        SetHostSettings(host);
    }
    ~TPrivateProgramFolder() { SetHostSettings(*Before); }
    TPrivateProgramFolder(const TPrivateProgramFolder&) = delete;
    TPrivateProgramFolder& operator=(const TPrivateProgramFolder&) = delete;
    bool Valid() const { return Dir.isValid(); }

private:
    QTemporaryDir Dir;
    std::shared_ptr<const THostSettings> Before;
};

} // namespace kx::test
