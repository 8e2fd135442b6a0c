#include "shell/font_warmup.h"

#if defined(__unix__) && !defined(__APPLE__)
#include <dlfcn.h>
#define LUMIVANE_HAS_FONTCONFIG_WARMUP 1
#endif

namespace korvex::shell {

FontConfigurationWarmup::FontConfigurationWarmup() {
#ifdef LUMIVANE_HAS_FONTCONFIG_WARMUP
    // Only the copy the toolkit already brought in: one loaded for this alone would be read by
    // nobody.
    m_library = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (m_library == nullptr) {
        return;
    }
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(::dlsym(m_library, "FcInit"));
    if (init != nullptr) {
        m_thread = std::thread([init] { init(); });
    }
#endif
}

FontConfigurationWarmup::~FontConfigurationWarmup() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
#ifdef LUMIVANE_HAS_FONTCONFIG_WARMUP
    if (m_library != nullptr) {
        ::dlclose(m_library);
    }
#endif
}

}  // namespace korvex::shell
