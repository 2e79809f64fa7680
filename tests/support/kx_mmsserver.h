#pragma once
// A Windows Media server speaking MMS over HTTP on a free loopback port, as
// Windows Media Services answer a player: a request without "xPlayStrm=1"
// gets the ASF header chunk, one with it the whole framed stream ($H, $D…,
// $E). The stream is a tone that ffmpeg encodes as WMA in the framed form
// ("asf_stream"), with the title the test names. Other paths: "/page" is a
// web page (a server that is no Windows Media server), anything else 404.
// A second port accepts connections and never answers.
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_pyserver.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QTemporaryDir>

namespace kx::test {

class TMmsServer {
public:
    int Port = 0, SilentPort = 0;
    // seconds of a 1000 Hz tone, 44.1 kHz stereo WMA 2 at 64 kbit/s
    bool Start(const QString& title, int seconds = 4) {
        if (!HaveTool("python3") || !HaveTool("ffmpeg")) return false;
        const QString asf = FDir.filePath("live.asf");
        if (RunTool("ffmpeg",
                    {"-v", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=1000:duration=%1:sample_rate=44100").arg(seconds), "-ac",
                     "2", "-c:a", "wmav2", "-b:a", "64k", "-metadata", "title=" + title, "-f", "asf_stream",
                     asf})
                .exitCode != 0)
            return false;
        Port = FreePort();
        SilentPort = FreePort();
        const QString script = QStringLiteral(R"PY(
import http.server, socket, struct, sys, ctypes
ctypes.CDLL(None).prctl(1, 9)  # ends with the test process, however that ends
port, silent, data = int(sys.argv[1]), int(sys.argv[2]), open(sys.argv[3], 'rb').read()
header = data[:4 + struct.unpack_from('<H', data, 2)[0]]
quiet = socket.socket(); quiet.bind(('127.0.0.1', silent)); quiet.listen(16)
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def do_GET(self):
        if self.path == '/page':
            body = b'<html><body>Our station</body></html>'
            self.send_response(200); self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body); return
        if self.path != '/live' or 'NSPlayer' not in self.headers.get('User-Agent', ''):
            self.send_error(404); return
        play = any('xPlayStrm=1' in p for p in self.headers.get_all('Pragma', []))
        self.send_response(200)
        self.send_header('Content-Type', 'application/x-mms-framed' if play else 'application/vnd.ms.wms-hdr.asfv1')
        self.end_headers()
        try: self.wfile.write(data if play else header)
        except Exception: pass
    def log_message(self, *a): pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), H).serve_forever()
)PY");
        return FServer.Start(script, {QString::number(Port), QString::number(SilentPort), asf},
                             Url("/page", "http"));
    }
    QString Url(const QString& path, const QString& scheme = QStringLiteral("mms")) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(Port).arg(path);
    }

private:
    QTemporaryDir FDir;
    TPyServer FServer;
};

} // namespace kx::test
