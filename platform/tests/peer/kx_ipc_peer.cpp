// A second program for the message-layer tests: opens its main endpoint,
// prints its id, and answers:
//   0x9001 (wParam = caller): sends 0x9002 back to the caller while the
//          caller still waits, and answers that result + 1
//   0x9010 (wParam = caller, lParam = n): answers 1, then sends 0x9011 n
//          times to the caller and prints "storm done <sum of results>"
//   0x9020: answers wParam + lParam
//   0x9030: answers 1 and quits
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kx::ipc::UseToolkitMainThread();
    std::unique_ptr<kx::ipc::TIpcEndpoint> ep;
    ep = kx::ipc::TIpcEndpoint::Open(0, [&](const kx::ipc::TIpcMessage& m) -> int32_t {
        switch (m.Msg) {
        case 0x9001: {
            int32_t r = 0;
            if (!ep->Send(m.WParam, 0x9002, 0, 0, 5000, &r)) return -1;
            return r + 1;
        }
        case 0x9010: {
            const int32_t caller = m.WParam, n = m.LParam;
            QTimer::singleShot(0, [&ep, caller, n] {
                int64_t sum = 0;
                for (int i = 0; i < n; ++i) {
                    int32_t r = 0;
                    if (ep->Send(caller, 0x9011, i, 0, 5000, &r)) sum += r;
                }
                std::printf("storm done %lld\n", static_cast<long long>(sum));
                std::fflush(stdout);
            });
            return 1;
        }
        case 0x9020:
            return m.WParam + m.LParam;
        case 0x9030:
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            return 1;
        default:
            return 0;
        }
    });
    if (!ep) return 2;
    std::printf("%d\n", ep->Id());
    std::fflush(stdout);
    const int rc = app.exec();
    ep.reset();
    return rc;
}
