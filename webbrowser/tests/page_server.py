# The web server of the web page program's tests: python3's http.server on
# a loopback port, writing one line per request to the log file:
#   "<path> <Cache-Control header or ->"
# /slow... holds its answer back (a chunk every 100 ms for 60 s) and logs
# "aborted <path>" when the browser stops loading it. Every page tells when
# it has loaded by fetching /loaded?<its path>, and each time it is shown
# (also when taken back from the browser's page cache) by fetching
# /shown?<its path>&<time>; answers are never cached.
import http.server, sys, time

port, log = int(sys.argv[1]), sys.argv[2]

def note(line):
    with open(log, 'a') as f:
        f.write(line + '\n')

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *a):
        pass
    def do_GET(self):
        note('%s %s' % (self.path, self.headers.get('Cache-Control', '-')))
        if self.path.startswith('/slow'):
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
            self.end_headers()
            try:
                self.wfile.write(b'<html><body style="background:#c33">slow')
                for _ in range(600):
                    self.wfile.write(b' ' * 512)
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                note('aborted ' + self.path)
            return
        if self.path.startswith(('/loaded', '/shown')):
            body = b''
        else:
            body = (b'<html><body style="margin:0;background:#2a7a3a" '
                    b'onload="fetch(\'/loaded?\' + location.pathname)" '
                    b'onpageshow="fetch(\'/shown?\' + location.pathname + \'&\' + Date.now())">'
                    b'<h1 style="color:white">Studio page</h1></body></html>')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Cache-Control', 'no-store')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
