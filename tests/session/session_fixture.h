// Each test drives a fresh session over a fresh set of virtual instruments, with a manual clock
// and a protocol trace, so the frames a step sends can be checked in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KorvexUsbIf.h"
#include "core.h"
#include "records/document.h"
#include "session/clock.h"
#include "session/measurement_session.h"
#include "transport.h"

namespace korvex::sessiontest {

namespace fs = std::filesystem;

// One traced transfer.
struct Transfer {
    char direction = 0;  // 'W' or 'R'
    int index = 0;
    std::vector<int> bytes;
    char letter() const { return bytes.empty() ? '\0' : static_cast<char>(bytes[0]); }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("session_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        tracePath = dir / "trace.txt";
    }

    void TearDown() override {
        session.reset();
        unsetenv("KORVEX_USB_TRACE");
        usbif::resetForTesting(nullptr);
        fs::remove_all(dir);
    }

    // Selects the virtual instruments (KORVEX_SIM syntax) and makes a new session over them.
    void use(const std::string& description, bool traced = true) {
        if (traced) {
            setenv("KORVEX_USB_TRACE", tracePath.c_str(), 1);
        } else {
            unsetenv("KORVEX_USB_TRACE");
        }
        usbif::resetForTesting(transport::makeVirtualBackend(description));
        doc = std::make_unique<records::CDocumentData>();
        session = std::make_unique<session::MeasurementSession>(*doc, clock);
        session->m_logPath = dir / "records";
        fs::create_directories(session->m_logPath);
    }

    void useAndDetect(const std::string& description, bool traced = true) {
        use(description, traced);
        session->OnDetect();
        clearTrace();
    }

    std::vector<Transfer> trace() const {
        std::vector<Transfer> out;
        std::ifstream in(tracePath);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            Transfer t;
            int count = 0;
            s >> t.direction >> t.index >> count;
            std::string hex;
            while (s >> hex) {
                t.bytes.push_back(std::stoi(hex, nullptr, 16));
            }
            out.push_back(std::move(t));
        }
        return out;
    }

    // Written frames only, in order.
    std::vector<Transfer> writes() const {
        std::vector<Transfer> out;
        for (auto& t : trace()) {
            if (t.direction == 'W') {
                out.push_back(t);
            }
        }
        return out;
    }

    int countWrites(int index, char letter) const {
        int n = 0;
        for (const auto& t : writes()) {
            n += t.index == index && t.letter() == letter ? 1 : 0;
        }
        return n;
    }

    void clearTrace() { std::ofstream(tracePath, std::ios::trunc); }

    std::optional<session::TimerRequest> start(const std::string& exposure = "100000",
                                               const std::string& average = "1",
                                               bool record = false) {
        return session->OnStartStop(exposure, average, record);
    }
    std::optional<session::TimerRequest> stop(bool record = false) {
        return session->OnStartStop({}, {}, record);
    }
    std::optional<session::TimerRequest> tick(session::TickInputs inputs = {}) {
        return session->OnAcquisitionTimer(inputs);
    }

    const records::CMeasureData& measure(int device) const {
        return doc->m_measure[static_cast<std::size_t>(device)];
    }

    fs::path dir;
    fs::path tracePath;
    session::ManualClock clock;
    std::unique_ptr<records::CDocumentData> doc;
    std::unique_ptr<session::MeasurementSession> session;
};

}  // namespace korvex::sessiontest
