// Writes the seed corpus of the session target: each seed is a run of steps over the virtual
// instruments with every reply recorded, so the fuzzer starts from real-shaped exchanges (heads
// of each kind, an LED source, the on-board tables) and mutates from there.
// Usage: make_session_seeds DIR
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core.h"
#include "fuzz_transport.h"
#include "session_steps.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"

namespace {

// One seed to write: `name` becomes the file name inside DIR, `instruments` is a KORVEX_SIM
// description, and `steps` mixes Step values with their argument bytes. Nothing marks which is
// which, so an argument left out makes the step before it swallow the next step's byte.
struct Scenario {
    const char* name;
    const char* instruments;
    std::vector<std::uint8_t> steps;
};

}  // namespace

// Runs each scenario once over a recording backend and writes one file per scenario. The first
// file that cannot be written ends the program with 1, leaving the seeds already written in place;
// a wrong argument count gives 2.
int main(int argc, char** argv) {
    using enum korvex::fuzz::Step;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_session_seeds DIR\n");
        return 2;
    }
    std::vector<std::uint8_t> darkCapture = {kDetect, kStart, 100, 1, kRegisterDark};
    // Each round adds a tick and then the dark capture timer, so the twelve rounds come to 24 step
    // bytes between the dark registration and the stop.
    for (int t = 0; t < 12; ++t) {
        darkCapture.insert(darkCapture.end(), {kTick, kDarkCaptureTimer});
    }
    darkCapture.insert(darkCapture.end(), {kStop, kRegisterCalibration, kTakeErrors});
    // Every family at its own index, each export on each, then the motor's.
    std::vector<std::uint8_t> everyExport = {kDetect};
    // Ten rounds match the ten entries of the "every-family" instruments below, so indices 0 to 9
    // each name a device. The argument runs 0, 7, 14 up to 63; the cast is needed because 7 *
    // index is an int and a braced list of bytes refuses narrowing.
    for (std::uint8_t index = 0; index < 10; ++index) {
        everyExport.insert(everyExport.end(),
                           {kEveryExport, index, static_cast<std::uint8_t>(7 * index)});
    }
    everyExport.insert(everyExport.end(), {kMotorExports, 3, kTakeErrors});
    const Scenario scenarios[] = {
        {"head-288",
         "4:noise=0",
         {kDetect,
          kInitialUpdate,
          kStart,
          100,
          2,
          kTick,
          kTick,
          kRegisterWhite,
          kChecks,
          1,
          kTick,
          kStop,
          kSubtractDark,
          0,
          kStart,
          50,
          1,
          kRegisterDark,
          kTick,
          kStop,
          kTakeErrors}},
        {"source-and-heads",
         "29,4:noise=0,1:noise=0",
         {kDetect,
          kLedLevels,
          10,
          20,
          30,
          40,
          50,
          60,
          70,
          80,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          kLedMask,
          0xFF,
          0,
          kLedNames,
          3,
          kReadLedNames,
          kBoardTemperature,
          kReadLedBlock,
          kStart,
          100,
          1,
          kTick,
          kRequestLed,
          2,
          kLedSwitch,
          1,
          kTick,
          kSelectHead,
          0,
          kTick,
          kStop,
          kTakeErrors}},
        {"onboard-tables", "33:noise=0", darkCapture},
        {"every-family", "15,9,12,24,13,22,23,17,18,20", everyExport},
        {"thermometer-heads",
         "28:version=1.1,30:version=1.1,2,3:erased",
         {kDetect, kStart, 100, 1, kTick, kSelectHead, 1, kTick, kSelectHead, 3, kTick, kStop,
          kRegisterCalibration, kDetect, kDetect, kTakeErrors}},
    };
    for (const Scenario& s : scenarios) {
        // Shared with the recording backend, which appends to it during the run; this reference
        // keeps the bytes alive for the seed once the backend has been replaced.
        auto replies = std::make_shared<std::vector<std::uint8_t>>();
        auto inner = korvex::sim::MakeVirtualBackend(s.instruments);
        // Counted before `inner` is moved into the recording backend, since it is null afterwards.
        const auto devices = inner->ListDevices().size();
        korvex::usbif::ResetForTesting(
            korvex::fuzz::makeRecordingBackend(std::move(inner), replies));
        korvex::fuzz::RunSessionSteps(s.steps);
        korvex::usbif::ResetForTesting(nullptr);

        // A seed is laid out as the device count minus one, the number of step bytes, the steps,
        // then the recorded replies. For "source-and-heads" the first two bytes are 2 and 40. The
        // step length has a single byte, so a scenario must stay within 255 step bytes.
        std::vector<std::uint8_t> seed = {static_cast<std::uint8_t>(devices - 1),
                                          static_cast<std::uint8_t>(s.steps.size())};
        seed.insert(seed.end(), s.steps.begin(), s.steps.end());
        seed.insert(seed.end(), replies->begin(), replies->end());
        const std::string path = std::string(argv[1]) + "/" + s.name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // The result of fclose counts as well, because buffered data may reach the disk only then
        // and a full disk would otherwise go unnoticed.
        if (f == nullptr || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), seed.size());
    }
    return 0;
}
