// The fault options: a device that goes away, one that stops answering, and real-time pacing.
#include <memory>
#include <vector>

#include "sim/instrument.h"
#include "sim_fixture.h"

namespace korvex::simtest {
namespace {

using FaultTest = SimTest;

TEST_F(FaultTest, UnpluggedDeviceCountsZeroAtOnce) {
    // Detection is one exchange ('K'); two more are allowed.
    use("4:unplug_after=3,1", 2);
    // The exposure and the name use up the two exchanges left after detection, so the next request
    // is the first to find the device gone.
    double e = 0;
    EXPECT_EQ(GetDeviceExposure(0, &e), 4);
    char name[34];
    EXPECT_GT(GetDeviceName(0, name, sizeof name), 0);
    const double ms = millisecondsOf([&] {
        double gone = 0;
        EXPECT_EQ(GetDeviceExposure(0, &gone), 0);
        Frame288 f{};
        EXPECT_EQ(GetDeviceData(0, f.data()), 0);
        const unsigned char k[2] = {'K', 0};
        EXPECT_EQ(WriteData(0, k, 2), 0);
        EXPECT_EQ(ReadData(0, name, 4), 0);
    });
    EXPECT_LT(ms, 500.0);  // gone is gone: no read waits for its time-out
    // Closed first, so that the detection has to look for the device anew.
    CloseDevice(0);
    EXPECT_EQ(DetectDevice(0), 0);
    // The other device keeps its index and keeps working.
    EXPECT_EQ(GetDeviceExposure(1, &e), 4);
    char path[32];
    // Eleven is the length of "sim:1:kind1": the index in the path is still 1 although device 0 is
    // gone.
    EXPECT_EQ(GetName(1, path, sizeof path), 11);
}

TEST_F(FaultTest, UnpluggedFromTheStartIsNeverDetected) {
    // The missing head still occupies index 0, so the LED source is found at 1 and not moved down.
    use("4:unplug_after=0,29", 0);
    EXPECT_EQ(DetectDevice(0), 0);
    EXPECT_EQ(DetectDevice(1), 1);
    EXPECT_EQ(GetDeviceKind(1), 29);
}

TEST_F(FaultTest, UnpluggedLedSourceGoesDark) {
    // Detection, then the level and switch writes: three exchanges.
    use("29:unplug_after=3,4:noise=0", 2);
    // The head's frame under the lamp alone. With noise off two frames under the same light are
    // identical, so plain comparison tells whether the LEDs contribute.
    const Frame288 lamp = frame(1);
    unsigned char levels[16];
    std::fill(std::begin(levels), std::end(levels), 127);
    unsigned char all[2] = {0xFF, 0xFF};
    SetDeviceLED(0, levels);
    SetDeviceLEDSW(0, all);
    EXPECT_NE(frame(1), lamp);
    unsigned char back[16];
    // The fourth exchange finds the source gone. Frames of the head in between do not count
    // against it, as each device counts its own exchanges.
    EXPECT_EQ(GetDeviceLED(0, back), 0);
    EXPECT_EQ(frame(1), lamp);
}

TEST_F(FaultTest, StalledReadReturnsWithinItsTimeout) {
    use("4:stall_after=2", 1, "50");
    double e = 0;
    EXPECT_EQ(GetDeviceExposure(0, &e), 4);
    const double ms = millisecondsOf([&] { EXPECT_EQ(GetDeviceExposure(0, &e), 0); });
    // The lower bound shows that the read did wait for the 50 ms; the few milliseconds of slack
    // allow for coarse timers.
    EXPECT_GE(ms, 45.0);
    EXPECT_LT(ms, 1000.0);
    // Frames still go out; nothing comes back.
    const unsigned char k[2] = {'K', 0};
    // A stalled device still accepts the write in full, while an unplugged one counts 0 for it.
    // Callers can tell the two apart by this.
    EXPECT_EQ(WriteData(0, k, 2), 2);
    unsigned char reply[4];
    EXPECT_EQ(ReadData(0, reply, 4), 0);
}

TEST_F(FaultTest, UnknownCommandGetsNoReply) {
    use("4,29", 2, "30");
    for (int i = 0; i < 2; ++i) {
        const unsigned char q[2] = {'Q', 0};
        EXPECT_EQ(WriteData(i, q, 2), 2);
        unsigned char reply[64];
        // The time-out ends the read, because the device stays silent instead of sending an error.
        EXPECT_EQ(ReadData(i, reply, 64), 0);
    }
    // The device is still there afterwards.
    EXPECT_EQ(GetDeviceKind(0), 4);
}

TEST_F(FaultTest, PacedHeadTakesItsExposureOnTheClock) {
    use("4:pace=real,4", 2);
    SetDeviceExposure(0, 40000);
    // The second head gets an exposure 25 times as long but no pacing. It must still answer in
    // under half a second, so without pace=real the exposure changes the data and not the time.
    SetDeviceExposure(1, 1'000'000);
    int count = 0;
    const double paced = millisecondsOf([&] { frame(0, &count); });
    EXPECT_EQ(count, 64);
    EXPECT_GE(paced, 39.0);
    const double fast = millisecondsOf([&] { frame(1, &count); });
    EXPECT_EQ(count, 64);
    EXPECT_LT(fast, 500.0);
}

TEST_F(FaultTest, PacedFrameLongerThanTheTimeoutIsNotWaitedFor) {
    use("4:pace=real", 1, "20");
    // The exposure is a hundred times the time-out. The upper limit of 1500 ms lies below the two
    // seconds of the exposure, so passing means that the read gave up early.
    SetDeviceExposure(0, 2'000'000);
    int count = -1;
    const double ms = millisecondsOf([&] { frame(0, &count); });
    EXPECT_EQ(count, 0);
    EXPECT_LT(ms, 1500.0);
}

// Records every frame the library hands to the virtual transport and what each write counted.
class RecordingBackend final : public transport::Backend {
public:
    // The count is what the write returned, so failed writes are in the list too. The parameter is
    // -1 for a frame of a single byte.
    struct Sent {
        char letter;
        int parameter;
        int count;
    };

    explicit RecordingBackend(std::unique_ptr<transport::Backend> inner)
        : m_inner(std::move(inner)) {}

    std::vector<std::string> ListDevices() override { return m_inner->ListDevices(); }
    std::unique_ptr<transport::Connection> open(const std::string& path) override {
        auto c = m_inner->open(path);
        // A failed open is passed on as null; wrapping it would make a missing device look
        // connected.
        return c ? std::make_unique<Connection>(std::move(c), sent) : nullptr;
    }

    // Shared between the backend, its connections and the test. The test takes its copy before the
    // backend is moved into the library, so the list stays readable afterwards.
    std::shared_ptr<std::vector<Sent>> sent = std::make_shared<std::vector<Sent>>();

private:
    class Connection final : public transport::Connection {
    public:
        Connection(std::unique_ptr<transport::Connection> inner,
                   std::shared_ptr<std::vector<Sent>> sent)
            : m_inner(std::move(inner)), m_sent(std::move(sent)) {}
        int ReadDeviceDescriptor(std::uint8_t* out) override {
            return m_inner->ReadDeviceDescriptor(out);
        }
        int BulkWrite(const std::uint8_t* data, int length, unsigned timeoutMs) override {
            // Forwarded first, because the record needs the result. The frame must have at least
            // one byte, since its letter is read without looking at the length.
            const int count = m_inner->BulkWrite(data, length, timeoutMs);
            m_sent->push_back({static_cast<char>(data[0]), length > 1 ? data[1] : -1, count});
            return count;
        }
        int BulkRead(std::uint8_t* buffer, int length, unsigned timeoutMs) override {
            // Reads are not recorded: the sequence of writes is enough to see at which exchange
            // the library stopped.
            return m_inner->BulkRead(buffer, length, timeoutMs);
        }

    private:
        std::unique_ptr<transport::Connection> m_inner;
        std::shared_ptr<std::vector<Sent>> m_sent;
    };

    std::unique_ptr<transport::Backend> m_inner;
};

struct FrameReadFault {
    const char* name;
    const char* device;  // the head and its fault; detection takes one exchange ('K')
    bool real;           // GetDeviceRealData instead of GetDeviceData
    // Ends with the exchange that failed, since its frame is written before the missing reply is
    // noticed.
    std::string sent;    // frame letters and parameters up to the failing exchange
    // True for a stalled device, which takes the frame and stays silent, and false for an
    // unplugged one, whose write already fails.
    bool lastWriteCounts;
};

void PrintTo(const FrameReadFault& c, std::ostream* os) {
    *os << c.name;
}

class FrameReadFaultTest : public SimTest, public ::testing::WithParamInterface<FrameReadFault> {};

TEST_P(FrameReadFaultTest, StopsAtTheFailingExchangeAndReportsNothing) {
    const FrameReadFault& c = GetParam();
    setenv("KORVEX_USB_TIMEOUT_MS", "40", 1);
    // The virtual backend is wrapped here, so this test sets the time-out and resets the library
    // itself instead of calling use().
    auto backend = std::make_unique<RecordingBackend>(sim::MakeVirtualBackend(c.device));
    const auto sent = backend->sent;
    usbif::ResetForTesting(std::move(backend));
    ASSERT_EQ(DetectDevice(0), 1);
    // Drops the 'K' of the detection, so the list starts with the first frame of the read under
    // test.
    sent->clear();

    int result = -1;
    const double ms = millisecondsOf([&] {
        if (c.real) {
            std::array<float, 288> values{};
            result = GetDeviceRealData(0, values.data());
        } else {
            Frame288 f{};
            result = GetDeviceData(0, f.data());
        }
    });
    EXPECT_EQ(result, 0);
    std::string letters;
    for (const auto& s : *sent) {
        letters += s.letter;
        // Block requests differ by their parameter alone, so the number is added for them and left
        // out for the other letters.
        if (s.letter == 'D') {
            letters += std::to_string(s.parameter);
        }
    }
    EXPECT_EQ(letters, c.sent);
    ASSERT_FALSE(sent->empty());
    EXPECT_EQ(sent->back().count > 0, c.lastWriteCounts);
    EXPECT_LT(ms, 40.0 * 2 + 200.0) << "at most one read waits for its time-out";
}

// The number in the option includes the detection. With stall_after=7 the answered exchanges are
// K, s, S, D0, D1, D2 and D3, so D4 is the first without a reply and the last one sent. With
// unplug_after=6 the answers end at D2 and the write of D3 fails. Kind 4 sends its frame in blocks
// D0 to D8 and kind 1 in D0 to D7, while kind 33 uses one request, d or R.
INSTANTIATE_TEST_SUITE_P(
    Heads, FrameReadFaultTest,
    ::testing::Values(
        FrameReadFault{"StalledBeforePrepare", "4:stall_after=1", false, "s", true},
        FrameReadFault{"StalledAtSecondPrepare", "4:stall_after=2", false, "sS", true},
        FrameReadFault{"StalledAtFirstBlock", "4:stall_after=3", false, "sSD0", true},
        FrameReadFault{"StalledMidFrame", "4:stall_after=7", false, "sSD0D1D2D3D4", true},
        FrameReadFault{"StalledAtLastBlock", "4:stall_after=11", false, "sSD0D1D2D3D4D5D6D7D8",
                       true},
        FrameReadFault{"StalledShortHeadAtLastBlock", "1:stall_after=10", false,
                       "sSD0D1D2D3D4D5D6D7", true},
        FrameReadFault{"StalledOneTransferFrame", "33:stall_after=3", false, "sSd", true},
        FrameReadFault{"StalledRealFrame", "33:stall_after=3", true, "sSR", true},
        FrameReadFault{"StalledRealFramePrepare", "33:stall_after=1", true, "s", true},
        FrameReadFault{"UnpluggedBeforePrepare", "4:unplug_after=1", false, "s", false},
        FrameReadFault{"UnpluggedMidFrame", "4:unplug_after=6", false, "sSD0D1D2D3", false},
        FrameReadFault{"UnpluggedRealFrame", "33:unplug_after=3", true, "sSR", false}),
    [](const ::testing::TestParamInfo<FrameReadFault>& p) { return p.param.name; });

TEST_F(FaultTest, GarbleIsDeterministicForASeedAndOffByDefault) {
    auto replies = [&](const std::string& description) {
        // Starts from a new set each time, so every run begins at the same point of the seed's
        // sequence. Detection is left to the loop, because the 'K' exchange may be garbled as
        // well.
        use(description, 0, "5");
        std::vector<std::vector<unsigned char>> out;
        for (int i = 0; i < 40; ++i) {
            DetectDevice(0);  // 'K', whatever it is answered
            unsigned char buffer[64];
            const int n = GetDeviceName(0, reinterpret_cast<char*>(buffer), sizeof buffer);
            // Only the reported bytes are kept, so leftovers in the buffer cannot make two runs
            // differ.
            out.emplace_back(buffer, buffer + n);
        }
        return out;
    };
    const auto plain = replies("4:name=plain:seed=3");
    for (const auto& r : plain) {
        EXPECT_EQ(std::string(r.begin(), r.end()), "plain");
    }
    const auto a = replies("4:name=plain:seed=3:garble=0.5");
    EXPECT_EQ(a, replies("4:name=plain:seed=3:garble=0.5")) << "the same seed garbles alike";
    EXPECT_NE(a, replies("4:name=plain:seed=4:garble=0.5"));
    int garbled = 0;
    for (const auto& r : a) {
        garbled += std::string(r.begin(), r.end()) != "plain" ? 1 : 0;
    }
    // At 0.5 about 20 of the 40 replies should be garbled. The wide limits show that some are and
    // some are not, without depending on the exact sequence.
    EXPECT_GT(garbled, 5);
    EXPECT_LT(garbled, 35);

    // A stalled device stays silent even when it garbles.
    use("4:garble=1:stall_after=0", 0, "5");
    const unsigned char k[2] = {'K', 0};
    EXPECT_EQ(WriteData(0, k, 2), 0) << "not detected yet";
    // Detection succeeds although the device never answers: finding and opening it is enough.
    EXPECT_EQ(DetectDevice(0), 1);
    unsigned char reply[8];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(WriteData(0, k, 2), 2);
        EXPECT_EQ(ReadData(0, reply, sizeof reply), 0);
    }
}

TEST_F(FaultTest, GarbledReplyMayClaimMoreThanTheBufferButTheLibraryBoundsIt) {
    // An instrument's own claim can reach 0x8000 and beyond; what the library reports never
    // exceeds the room it offered.
    std::string errors;
    // The instrument is driven directly, without the library, to see the length it claims before
    // anything limits it.
    auto devices = sim::MakeInstruments("4:garble=1:seed=11", errors);
    ASSERT_TRUE(errors.empty()) << errors;
    auto& head = *devices.front();
    bool claimedBeyond = false;
    for (int i = 0; i < 200 && !claimedBeyond; ++i) {
        const unsigned char k[2] = {'K', 0};
        head.receive(k, 2);
        // Allocated at exactly the size offered, so a memory checker would report a write past the
        // end even when the claimed length is far larger.
        auto room = std::make_unique<std::uint8_t[]>(4);
        claimedBeyond = head.reply(room.get(), 4) >= 0x8000;
    }
    EXPECT_TRUE(claimedBeyond);

    use("4:garble=1:seed=11", 0, "5");
    // With garble=1 the reply to 'K' can name another kind, so detection goes through the helper
    // that takes the kind wanted.
    ASSERT_TRUE(detectAs(0, 4));
    for (int i = 0; i < 200; ++i) {
        auto buffer = std::make_unique<char[]>(3);
        // Zero is as good a result as three here; the point is that the count never exceeds the
        // buffer, whatever the instrument claims.
        EXPECT_LE(GetDeviceName(0, buffer.get(), 3), 3);
    }
}

}  // namespace
}  // namespace korvex::simtest
