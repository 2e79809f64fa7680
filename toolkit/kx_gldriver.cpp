/*
 * In AddressSanitizer builds, loads the GL libraries with RTLD_NODELETE so that they stay mapped.
 */
#include "toolkit/kx_gldriver.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <string>
#endif

namespace kx {

void KeepGlDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    void* glapi = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NODELETE);
    if (!glapi) return;
    Dl_info info{};
    void* symbol = dlsym(glapi, "_glapi_get_dispatch");
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname) return;
    std::string driver = info.dli_fname;
    // The driver is looked for under the folder holding the dispatch library: "/x/libglapi.so.0"
    // gives "/x/dri/swrast_dri.so".
    driver = driver.substr(0, driver.rfind('/') + 1) + "dri/swrast_dri.so";
    dlopen(driver.c_str(), RTLD_NOW | RTLD_NODELETE);
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
#endif
}

} // namespace kx
