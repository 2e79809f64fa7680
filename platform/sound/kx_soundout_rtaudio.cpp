#include "platform/sound/kx_soundcore.h"
namespace kx::sound {
void InstallDeviceBackends(TGraph&) {}
}
