// The engine over virtual instruments, detected and recording into a folder of its own, as the
// session benchmarks drive it: commands posted and waited for, timers fired by the bench.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "core.h"
#include "device/device_access.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"

namespace korvex::bench {

inline constexpr const char* kTenHeads =
    "4:noise=0,4:noise=0,4:noise=0,4:noise=0,4:noise=0,"
    "4:noise=0,4:noise=0,4:noise=0,4:noise=0,4:noise=0";

struct EngineBench {
    device::LibraryDeviceAccess dev;
    session::ManualClock clock;
    std::unique_ptr<session::Engine> engine;
    std::filesystem::path folder;

    EngineBench(const char* instruments, const std::string& folderName, bool ownTimers = false)
        : folder(std::filesystem::temp_directory_path() / folderName) {
        std::filesystem::remove_all(folder);
        usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
        engine = std::make_unique<session::Engine>(
            dev, clock, session::Engine::Options{.ownTimers = ownTimers});
        std::filesystem::create_directories(folder);
        run(session::cmd::Detect{});
        run(session::cmd::SetRecordFolder{folder, 1});
    }
    ~EngineBench() {
        engine.reset();
        usbif::ResetForTesting(nullptr);
        std::filesystem::remove_all(folder);
    }
    EngineBench(const EngineBench&) = delete;
    EngineBench& operator=(const EngineBench&) = delete;

    // Errors raised by the commands run so far, ticks fired included.
    std::atomic<long long> errors{0};

    session::SnapshotRef run(session::Command c) {
        const auto id = engine->Post(std::move(c), [this](const session::Outcome& o) {
            errors.fetch_add(static_cast<long long>(o.errors.size()));
        });
        return *engine->WaitFor(id);
    }
};

}  // namespace korvex::bench
