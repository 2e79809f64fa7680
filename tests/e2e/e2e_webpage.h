#pragma once
// The web page tests' page server.

#include "tests/e2e/e2e_support.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_pyserver.h"

namespace kx::e2e {

// The web page programs' test page server (webbrowser/tests/page_server.py)
// started on a free loopback port, logging its requests to the station's
// "server.log"; its address, empty when it did not answer.
inline QString StartPageServer(TStation& st, test::TPyServer& server) {
    const int port = test::FreePort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    if (!server.Start(QString::fromUtf8(
                          test::ReadAll(QStringLiteral(KX_SOURCE_DIR "/webbrowser/tests/page_server.py"))),
                      {QString::number(port), st.Root.filePath("server.log")}, url + "/probe"))
        return {};
    return url;
}

} // namespace kx::e2e
