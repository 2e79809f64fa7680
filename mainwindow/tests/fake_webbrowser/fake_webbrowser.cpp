// A stand-in for the web page program in the web-tab tests, for what the
// real program cannot show: a program that dies at once. It ends at once
// with the exit code in FAKE_WEB_EXIT (1 when unset), without a window and
// without a message.
#include <QtCore/QtGlobal>

int main() {
    bool ok = false;
    const int code = qEnvironmentVariableIntValue("FAKE_WEB_EXIT", &ok);
    return ok ? code : 1;
}
