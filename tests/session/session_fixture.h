// Each test drives a fresh session over a fresh set of virtual instruments, with a manual clock
// and a protocol trace, so the frames a step sends can be checked in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KorvexUsbIf.h"
#include "core.h"
#include "device/device_access.h"
#include "records/document.h"
#include "session/clock.h"
#include "session/measurement_session.h"
#include "sim/virtual_backend.h"
#include "usb_trace.h"
#include "usbif/transport.h"
#include "view/form_text.h"

namespace korvex::sessiontest {

namespace fs = std::filesystem;

using korvex::testing::Transfer;

// A test calls use(), useAndDetect() or fresh() before anything else: after SetUp both session and
// doc are still null. The members are destroyed in reverse order, so session, which is built over
// dev and clock, has to stay declared below them.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run in parallel processes out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("session_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left behind by an earlier run that had the same process id would bring its
        // old trace and records along.
        fs::remove_all(dir);
        fs::create_directories(dir);
        tracePath = dir / "trace.txt";
    }

    void TearDown() override {
        // The session goes first, while the backend it was made over is still installed. The
        // directory goes last, because the session's record folder lies inside it.
        session.reset();
        unsetenv("KORVEX_USB_TRACE");
        usbif::ResetForTesting(nullptr);
        fs::remove_all(dir);
    }

    // Selects the virtual instruments (KORVEX_SIM syntax) and makes a new session over them.
    void use(const std::string& description, bool traced = true) {
        // The variable is set or cleared on every call, so an untraced use() after a traced one
        // does not inherit the trace path.
        if (traced) {
            setenv("KORVEX_USB_TRACE", tracePath.string().c_str(), 1);
        } else {
            unsetenv("KORVEX_USB_TRACE");
        }
        usbif::ResetForTesting(sim::MakeVirtualBackend(description));
        fresh();
    }

    // A new session over whatever the library serves now.
    void fresh() {
        // The new session is built before the assignment destroys the old one, so for a moment
        // both exist over the same dev and clock.
        session = std::make_unique<session::MeasurementSession>(dev, clock);
        // Fetched anew each time, since the old pointer led into the document of the session just
        // destroyed.
        doc = &session->Doc().MutableDocument();
        session->Recorder().SetRecordFolder(logPath(), 1);
        fs::create_directories(logPath());
    }

    fs::path logPath() const { return dir / "records"; }

    // The trace is emptied after detection, so the first frame a test reads comes from its own
    // first step.
    void useAndDetect(const std::string& description, bool traced = true) {
        use(description, traced);
        session->Detect();
        clearTrace();
    }

    std::vector<Transfer> trace() const { return korvex::testing::ReadTrace(tracePath); }

    // Written frames only, in order.
    std::vector<Transfer> writes() const { return korvex::testing::WrittenFrames(tracePath); }

    // Reads the trace file again on each call, so the count runs from the last clearTrace() up to
    // now. The conditional takes in the whole && expression: a frame adds 1 only if both index and
    // letter match.
    int countWrites(int index, char letter) const {
        int n = 0;
        for (const auto& t : writes()) {
            n += t.index == index && t.letter() == letter ? 1 : 0;
        }
        return n;
    }

    // The temporary stream closes at the end of the statement. Opening it with trunc empties the
    // file, or creates it if there is none.
    void clearTrace() { std::ofstream(tracePath, std::ios::trunc); }

    // The check boxes as they stand when each step runs.
    void checks(bool subtractDark, bool sensitivity, bool record) {
        session->Acquisition().SetChecks({subtractDark, sensitivity, record});
    }
    std::optional<session::TimerRequest> start(int exposure = 100000, int average = 1,
                                               bool record = false) {
        // Only the recording box changes here; the others stay as checks() or an earlier step left
        // them. The boxes are set before Start so that it runs with them.
        auto c = session->Acquisition().Checks();
        c.recording = record;
        session->Acquisition().SetChecks(c);
        return session->Start(exposure, average);
    }
    // Without an argument the recording box is cleared before Stop runs, even if start() had set
    // it. A test that needs the box still set at the stop passes true.
    void stop(bool record = false) {
        auto c = session->Acquisition().Checks();
        c.recording = record;
        session->Acquisition().SetChecks(c);
        session->Stop();
    }
    // Timer 1; the re-arming a tick that acquired asks for.
    std::optional<session::TimerRequest> tick(session::ProcessingChecks inputs = {}) {
        // Unlike start() and stop(), this replaces all the boxes. A plain tick() puts them back to
        // their defaults, so a test that records has to pass its boxes with every tick.
        session->Acquisition().SetChecks(inputs);
        if (session->AcquisitionTick() == session::TickOutcome::Acquired) {
            // The request is put together here from the session's constants; any outcome but
            // Acquired gives none.
            return session::TimerRequest{session::kAcquisitionTimer, session::kTickPeriodMs};
        }
        return std::nullopt;
    }
    bool initialUpdate(bool subtractDark) {
        auto c = session->Acquisition().Checks();
        c.subtractDark = subtractDark;
        session->Acquisition().SetChecks(c);
        return session->InitialUpdate();
    }
    std::string descriptionLine() const {
        return view::text::DescriptionText(session->Bench().DescriptionLine());
    }
    std::vector<std::string> errorTexts() {
        std::vector<std::string> out;
        for (const auto& e : session->TakeErrors()) {
            out.push_back(session::Describe(e));
        }
        return out;
    }
    std::vector<std::string> noticeTexts() {
        std::vector<std::string> out;
        for (const auto& n : session->TakeNotices()) {
            out.push_back(session::Describe(n));
        }
        return out;
    }

    const records::CMeasureData& measure(int device) const {
        return doc->m_measure[static_cast<std::size_t>(device)];
    }

    fs::path dir;
    fs::path tracePath;
    session::ManualClock clock;
    device::LibraryDeviceAccess dev;
    // Not owned: it points into the current session's document and is replaced by fresh().
    records::CDocumentData* doc = nullptr;
    std::unique_ptr<session::MeasurementSession> session;
};

}  // namespace korvex::sessiontest
