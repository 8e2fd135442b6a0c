#pragma once

#include <thread>

namespace korvex::shell {

// Loads the system's font configuration on a thread of its own while the toolkit connects to the
// display, so that the first text measured on the main thread finds it read: on a desktop with
// fontconfig that is several milliseconds of start-up the window no longer waits for. Loading
// is safe from any thread and happens once per process; if the toolkit asks first it simply
// loads its own, as it would have anyway. Where the process has no fontconfig (Windows, a
// toolkit built without it) nothing is started.
class FontConfigurationWarmup {
public:
    FontConfigurationWarmup();
    ~FontConfigurationWarmup();
    FontConfigurationWarmup(const FontConfigurationWarmup&) = delete;
    FontConfigurationWarmup& operator=(const FontConfigurationWarmup&) = delete;

    // Whether a thread was started to load it.
    bool started() const { return m_thread.joinable(); }

private:
    void* m_library = nullptr;
    std::thread m_thread;
};

}  // namespace korvex::shell
