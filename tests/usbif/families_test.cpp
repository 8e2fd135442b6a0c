/*
 * Runs the library's exported device calls against fake devices from the fixture and checks the
 * bytes written, the capacity of each read, the return value and the converted outputs. Two tables
 * drive the parameterised tests: one of calls that must reach the device and one of calls that its
 * kind must block. A test attaches a device, which takes the next index from 0, then queues
 * replies in the order the call will read them, and only then makes the call. The table calls
 * write into shared global buffers, while the conversion tests at the end mostly use local ones
 * with hand-worked bytes.
 */
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>

#include "library_fixture.h"

namespace korvex::testing {
namespace {

// Joins a frame's header and payload, keeping the order of the parts, so an expected frame can be
// written as the two pieces it is made of. Empty parts add nothing.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Fills n bytes with consecutive values, so a byte that is dropped, repeated or moved shows up in
// a comparison. The start is cast to one byte and the count wraps after 255; counting(96, 100)
// runs from 100 to 195 and so never repeats a value. A negative n would turn into a huge size.
Bytes counting(int n, int first = 0) {
    Bytes b(static_cast<std::size_t>(n));
    std::iota(b.begin(), b.end(), static_cast<std::uint8_t>(first));
    return b;
}

// One export call on a device of `kind`: the frames it must send, the capacity of each read,
// the replies the device gives, and the result.
struct ExchangeCase {
    const char* name;
    int kind;
    // The lambdas in the tables capture nothing, so whatever they write to must be a global. The
    // index is 0 because the test attaches a single device.
    std::function<int()> call;  // always on index 0
    // Compared as a whole list, so an extra, absent or reordered write fails the case.
    std::vector<Bytes> frames;
    // The size asked for in each read, which may exceed the reply: the name read asks for 50 bytes
    // and gets 2.
    std::vector<int> capacities;
    std::vector<Bytes> replies;
    // Mostly a byte count, but not always the total. Three bank writes answered by 2 bytes each
    // return 6, while a head frame read in blocks returns just the 64 of its last block.
    int result;
};

// Sized for the largest read that lands here, the three banks of 32 levels.
std::array<std::uint8_t, 96> g_out{};
// Room for 288 words, or 576 bytes: nine blocks of 64, or the single 576-byte transfer of kind 33.
std::array<unsigned short, 288> g_frame{};
// 288 floats of 4 bytes take the whole 1152-byte real data reply.
std::array<float, 288> g_real{};
const Bytes kLevels16 = counting(16);
// Starts at 100 so that the three banks carry different bytes: 100 to 131, 132 to 163 and 164 to
// 195. A bank sent twice or out of order would not match.
const Bytes kLevels96 = counting(96, 100);
const Bytes kRecord48 = counting(48, 1);
const Bytes kNames48 = counting(48, 'A');
const Bytes kParams40 = counting(40, 7);
int g_int = 0;
double g_double = 0;
short g_short = 0;
unsigned short g_v = 0;
unsigned short g_c = 0;
// A full 64-byte G-data reply holds 32 words, each giving one float.
std::array<float, 32> g_floats{};
// Must hold the largest reply written here, the 3024 bytes of drone data.
char g_text[3100] = {};

// Builds the two-byte frame of a letter and a parameter, which is also the header of many longer
// frames. The parameter keeps just its low byte.
Bytes block(char letter, int parameter) {
    return Bytes{static_cast<std::uint8_t>(letter), static_cast<std::uint8_t>(parameter)};
}

// The frames a head gets for one block-wise readout: the two setup frames first, then one request
// per block, numbered from 0. Eight blocks give 10 frames and nine give 11, so a case needs as
// many replies.
std::vector<Bytes> headFrames(int blocks) {
    std::vector<Bytes> frames{block('s', 0), block('S', 0)};
    for (int b = 0; b < blocks; ++b) {
        frames.push_back(block('D', b));
    }
    return frames;
}

// Goes with headFrames and must be given the same block count: two reads of 32 bytes for the setup
// frames, then 64 for each block. A block is 32 words, so 8 blocks cover 256 pixels and 9 cover
// 288.
std::vector<int> headCapacities(int blocks) {
    std::vector<int> caps{32, 32};
    caps.insert(caps.end(), static_cast<std::size_t>(blocks), 64);
    return caps;
}

// Repeats one reply n times, for calls that make several reads answered alike.
std::vector<Bytes> replies(int n, Bytes each) {
    return std::vector<Bytes>(static_cast<std::size_t>(n), each);
}

// Each row pins the wire format of one call on one kind. The same call often has rows for several
// kinds because the kind decides the block size, the number of transfers or the read capacity:
// reading levels is one transfer of 16 bytes on kind 13, one of 32 on kind 22 and three of 32 on
// kind 23. When adding a row, give one reply for each read the call makes.
const std::vector<ExchangeCase>& exchangeCases() {
    // Multi-byte fields go low byte first. Exposure 99999.9 is cut to 99999, which is 0x0001869F,
    // and is sent as 9F 86 01 00; EEPROM address 300 is 0x012C and is sent as 2C 01. I/O channel
    // 258 is 0x102, of which the frame keeps 2. Mind the brackets in the rows: Bytes(4, 3) is four
    // bytes of value 3, while Bytes{4, 3} is the two bytes 4 and 3.
    static const std::vector<ExchangeCase> cases = {
        {"name",
         4,
         [] { return GetDeviceName(0, g_text, 50); },
         {block('N', 0)},
         {50},
         {Bytes{'H', 'D'}},
         2},
        {"version",
         1,
         [] { return GetDeviceVersion(0, g_text, 8); },
         {block('V', 0)},
         {8},
         {Bytes{'1', '.', '1'}},
         3},
        {"exposure read",
         30,
         [] { return GetDeviceExposure(0, &g_double); },
         {block('E', 0)},
         {4},
         {Bytes{1, 2, 3, 4}},
         4},
        {"exposure write truncates",
         4,
         [] { return SetDeviceExposure(0, 99999.9); },
         {Bytes{'e', 0, 0x9F, 0x86, 0x01, 0x00}},
         {4},
         {Bytes{1}},
         1},
        {"kind-1 frame", 1, [] { return GetDeviceData(0, g_frame.data()); }, headFrames(8),
         headCapacities(8), replies(10, Bytes(64, 1)), 64},
        {"kind-30 frame", 30, [] { return GetDeviceData(0, g_frame.data()); }, headFrames(8),
         headCapacities(8), replies(10, Bytes(64, 1)), 64},
        {"kind-28 frame", 28, [] { return GetDeviceData(0, g_frame.data()); }, headFrames(9),
         headCapacities(9), replies(11, Bytes(64, 1)), 64},
        {"kind-33 frame in one transfer",
         33,
         [] { return GetDeviceData(0, g_frame.data()); },
         {block('s', 0), block('S', 0), block('d', 0)},
         {32, 32, 576},
         {Bytes{0}, Bytes{0}, Bytes(576, 2)},
         576},
        {"kind-9 data",
         9,
         [] { return GetDeviceData(0, g_frame.data()); },
         {block('D', 12)},
         {12},
         {Bytes(12, 3)},
         12},
        {"kind-12 data",
         12,
         [] { return GetDeviceData(0, g_frame.data()); },
         {block('D', 12)},
         {4},
         {Bytes(4, 3)},
         4},
        {"real data",
         33,
         [] { return GetDeviceRealData(0, g_real.data()); },
         {block('s', 0), block('S', 0), block('R', 0)},
         {32, 32, 1152},
         {Bytes{0}, Bytes{0}, Bytes(1152, 0)},
         1152},
        {"eeprom read at 16",
         0,
         [] { return GetDeviceEeprom(0, 16, g_out.data(), 48); },
         {Bytes{0x50, 0x30, 0x10, 0x00}},
         {48},
         {Bytes(48, 9)},
         48},
        {"eeprom read at 300",
         77,
         [] { return GetDeviceEeprom(0, 300, g_out.data(), 4); },
         {Bytes{0x50, 0x04, 0x2C, 0x01}},
         {4},
         {Bytes(4, 9)},
         4},
        {"eeprom write",
         0,
         [] { return SetDeviceEeprom(0, 0x1234, kRecord48.data(), 3); },
         {Bytes{'p', 3, 0x34, 0x12, 1, 2, 3}},
         {64},
         {Bytes{0, 0}},
         2},
        {"eeprom write of 60 bytes",
         0,
         [] { return SetDeviceEeprom(0, 0, counting(60).data(), 60); },
         {concat({Bytes{'p', 60, 0, 0}, counting(60)})},
         {64},
         {Bytes{0}},
         1},
        {"serial read",
         4,
         [] { return GetDeviceSerialNo(0, g_out.data(), 16); },
         {Bytes{'P', 16, 0, 0}},
         {16},
         {Bytes{'1', '4', 'J', 0}},
         4},
        {"serial write",
         2,
         [] { return SetDeviceSerialNo(0, reinterpret_cast<const unsigned char*>("AB"), 3); },
         {Bytes{'p', 3, 0, 0, 'A', 'B', 0}},
         {64},
         {Bytes{0}},
         1},
        {"calibration read",
         3,
         [] { return GetDeviceComp(0, g_out.data()); },
         {Bytes{0x50, 0x30, 0x10, 0x00}},
         {48},
         {Bytes(48, 0xFF)},
         48},
        {"calibration write",
         28,
         [] { return SetDeviceComp(0, kRecord48.data()); },
         {concat({Bytes{0x70, 0x30, 0x10, 0x00}, kRecord48})},
         {64},
         {Bytes{0, 0}},
         2},
        {"offset read",
         9,
         [] { return GetDeviceOffset(0, &g_int); },
         {block('O', 4)},
         {4},
         {Bytes{0xFE, 0xFF, 0xFF, 0xFF}},
         4},
        {"offset write",
         9,
         [] { return SetDeviceOffset(0, -2); },
         {Bytes{'o', 0, 0xFE, 0xFF, 0xFF, 0xFF}},
         {4},
         {Bytes{0}},
         1},
        {"head temperature",
         30,
         [] { return GetDeviceTemp(0, &g_short); },
         {block('T', 2)},
         {2},
         {Bytes{0xE7, 0x00}},
         2},
        {"source temperature",
         29,
         [] { return GetDeviceTemp(0, &g_short); },
         {block('T', 2)},
         {2},
         {Bytes{1, 0}},
         2},
        {"LED temperature of a head",
         28,
         [] { return GetDeviceLEDTemp(0, &g_short); },
         {block('T', 2)},
         {2},
         {Bytes{1, 0}},
         2},

        {"levels write, 16 LEDs",
         29,
         [] { return SetDeviceLED(0, kLevels16.data()); },
         {concat({Bytes{0x64, 0x10}, kLevels16})},
         {2},
         {Bytes{0, 0}},
         2},
        {"levels write, three banks",
         23,
         [] { return SetDeviceLED(0, kLevels96.data()); },
         {concat({block('d', 32), Bytes(kLevels96.begin(), kLevels96.begin() + 32)}),
          concat({block('e', 32), Bytes(kLevels96.begin() + 32, kLevels96.begin() + 64)}),
          concat({block('f', 32), Bytes(kLevels96.begin() + 64, kLevels96.end())})},
         {2, 2, 2},
         replies(3, Bytes{0, 0}),
         6},
        {"levels write, 32 LEDs",
         22,
         [] { return SetDeviceLED(0, kLevels96.data()); },
         {concat({block('d', 32), Bytes(kLevels96.begin(), kLevels96.begin() + 32)})},
         {2},
         {Bytes{0, 0}},
         2},
        {"levels read, three banks",
         23,
         [] { return GetDeviceLED(0, g_out.data()); },
         {block('D', 32), block('E', 32), block('F', 32)},
         {32, 32, 32},
         replies(3, Bytes(32, 5)),
         96},
        {"levels read, 32 LEDs",
         22,
         [] { return GetDeviceLED(0, g_out.data()); },
         {block('D', 32)},
         {32},
         {Bytes(32, 5)},
         32},
        {"levels read, 16 LEDs",
         13,
         [] { return GetDeviceLED(0, g_out.data()); },
         {block('D', 16)},
         {16},
         {Bytes(16, 5)},
         16},
        {"switches write, 16 LEDs",
         13,
         [] {
             // The temporary lives until the end of the full expression, so its pointer stays
             // valid throughout the call. Two bytes are enough for 16 switches at one bit each.
             return SetDeviceLEDSW(0, Bytes{0x05, 0x00}.data());
         },
         {Bytes{0x73, 0x02, 0x05, 0x00}},
         {2},
         {Bytes{0, 0}},
         2},
        {"switches write, 96 LEDs",
         23,
         [] { return SetDeviceLEDSW(0, counting(12).data()); },
         {concat({block('s', 12), counting(12)})},
         {2},
         {Bytes{0, 0}},
         2},
        {"switches read, 32 LEDs",
         22,
         [] { return GetDeviceLEDSW(0, g_out.data()); },
         {block('S', 4)},
         {4},
         {Bytes(4, 1)},
         4},
        {"switches read, 96 LEDs",
         23,
         [] { return GetDeviceLEDSW(0, g_out.data()); },
         {block('S', 12)},
         {12},
         {Bytes(12, 1)},
         12},
        {"names read",
         29,
         [] { return GetDeviceLEDName(0, reinterpret_cast<char*>(g_out.data())); },
         {Bytes{0x57, 0x30}},
         {48},
         {kNames48},
         48},
        {"names write",
         29,
         [] { return SetDeviceLEDName(0, reinterpret_cast<const char*>(kNames48.data())); },
         {concat({Bytes{'w', 48}, kNames48})},
         {2},
         {Bytes{0, 0}},
         2},
        {"V and C",
         23,
         [] { return GetDeviceLEDVC(0, &g_v, &g_c); },
         {block('C', 4)},
         {4},
         {Bytes{1, 2, 3, 4}},
         4},

        {"PWM write",
         29,
         [] { return SetDevicePWM(0, 3, 200); },
         {Bytes{0x79, 0x02, 0x03, 0xC8}},
         {4},
         {Bytes{0}},
         1},
        {"PWM read",
         13,
         [] { return GetDevicePWM(0, 1, &g_int); },
         {Bytes{'Y', 2, 1, 0}},
         {4},
         {Bytes{7}},
         1},
        {"I/O read",
         9,
         [] { return GetDeviceIO(0, 5, &g_int); },
         {Bytes{'X', 2, 5, 0}},
         {4},
         {Bytes{1, 0, 0, 0}},
         4},
        {"I/O write keeps the low channel byte",
         22,
         [] { return SetDeviceIO(0, 258, 1); },
         {Bytes{'x', 2, 2, 1}},
         {4},
         {Bytes{0}},
         1},
        {"load read",
         12,
         [] { return GetDeviceLoad(0, 1, g_out.data()); },
         {Bytes{'L', 2, 1, 0, 0, 0}},
         {4},
         {Bytes{1, 2, 3, 4}},
         4},
        {"load setting",
         12,
         [] { return SetDeviceLoad(0, 1, -2); },
         {Bytes{0x6C, 0x02, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
         {4},
         {Bytes{0}},
         1},
        {"load data, 4 bytes",
         12,
         [] { return GetDeviceLoadData(0, g_out.data()); },
         {block('D', 2)},
         {4},
         {Bytes(4, 1)},
         4},
        {"load data, 64 bytes",
         24,
         [] { return GetDeviceLoadData(0, g_out.data()); },
         {block('D', 2)},
         {64},
         {Bytes(64, 1)},
         64},
        {"tare",
         12,
         [] { return SetDeviceLoadTare(0); },
         {concat({block('t', 0), Bytes(8, 0)})},
         {4},
         {Bytes{0}},
         1},
        {"calibrate",
         12,
         [] { return SetDeviceLoadCalib(0, 1000); },
         {Bytes{0x63, 0x02, 0xE8, 0x03, 0x00, 0x00}},
         {4},
         {Bytes{0}},
         1},
        {"fix",
         12,
         [] { return SetDeviceLoadFix(0); },
         {concat({block('s', 0), Bytes(8, 0)})},
         {4},
         {Bytes{0}},
         1},

        {"BLDC write",
         17,
         [] { return SetBLDC_PWM(0, 300); },
         {Bytes{'d', 4, 0x2C, 0x01, 0, 0}},
         {4},
         {Bytes{0}},
         1},
        {"BLDC read",
         17,
         [] { return GetBLDC_PWM(0, &g_int); },
         {block('D', 0)},
         {4},
         {Bytes{1, 0, 0, 0}},
         4},
        {"BLDC rounds",
         17,
         [] { return GetBLDC_RND(0, &g_int); },
         {block('F', 0)},
         {4},
         {Bytes{1, 0, 0, 0}},
         4},
        {"RS text cut to 62",
         18,
         [] { return SetRS(0, std::string(70, 'r').c_str()); },
         {concat({block('d', 62), Bytes(62, 'r')})},
         {4},
         {Bytes{0}},
         1},
        {"RS text",
         18,
         [] { return SetRS(0, "hi"); },
         {Bytes{'d', 2, 'h', 'i'}},
         {4},
         {Bytes{0}},
         1},
        {"RS read", 18, [] { return GetRS(0, g_text); }, {block('D', 0)}, {64}, {Bytes{'a'}}, 1},
        {"G-data",
         20,
         [] { return GetGData(0, g_floats.data()); },
         {block('D', 0)},
         {64},
         {Bytes(4, 0)},
         4},
        {"S-parameters read",
         25,
         [] { return GetSParameter(0, g_out.data()); },
         {block('P', 0)},
         {40},
         {kParams40},
         40},
        {"S-parameters write",
         25,
         [] { return SetSParameter(0, kParams40.data()); },
         {concat({block('p', 0), kParams40})},
         {64},
         {Bytes{0}},
         1},
        {"S-data",
         25,
         [] { return GetSData(0, g_floats.data()); },
         {block('D', 0)},
         {6},
         {Bytes(6, 0)},
         6},
        {"drone data",
         26,
         [] { return GetDroneData(0, g_text); },
         {block('D', 0)},
         {3024},
         {Bytes(3024, 1)},
         3024},
    };
    return cases;
}

// Found by gtest through the argument's namespace, so it has to stay beside the struct. Without it
// a failing case would be printed as raw bytes instead of its name.
void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ExchangeTest : public LibraryTest, public ::testing::WithParamInterface<ExchangeCase> {};

// The frame and capacity logs are empty once attach returns, so they hold just the traffic of the
// call under test.
TEST_P(ExchangeTest, SendsTheFramesAndReadsWithTheCapacityGiven) {
    const ExchangeCase& c = GetParam();
    auto d = attach(c.kind);
    // All replies are queued before the call, since it does its writes and reads in one go and the
    // test cannot step in between them.
    for (const Bytes& r : c.replies) {
        d->queue(r);
    }
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(d->written, c.frames);
    EXPECT_EQ(d->readCapacities, c.capacities);
}

// Test names from the cases' own descriptions, reduced to what gtest accepts.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // Every character that is not a letter or digit becomes an underscore, so "levels write, 16
    // LEDs" turns into levels_write__16_LEDs. Names must stay distinct after this step: two that
    // differ only in punctuation would collide, and gtest rejects duplicate names within a suite.
    std::string n = info.param.name;
    for (char& ch : n) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold.
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
}

// Test names take the form Families/ExchangeTest.SendsTheFramesAndReadsWithTheCapacityGiven/name,
// so one row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Families, ExchangeTest, ::testing::ValuesIn(exchangeCases()),
                         caseName<ExchangeCase>);

// An export whose gate refuses the kind sends nothing and leaves its outputs alone.
struct RefusalCase {
    const char* name;
    int kind;
    std::function<int()> call;
};

// Many rows use a near neighbour of an accepted kind, to pin where each gate ends. Names work on
// kind 29 but not on 13, though both have 16 LEDs, and a tare works on load cell 12 but not on 24.
// Calibration is refused for the unknown kind 77, while the plain EEPROM read in the exchange
// table accepts it.
const std::vector<RefusalCase>& refusalCases() {
    static const std::vector<RefusalCase> cases = {
        {"frame from an LED source", 13, [] { return GetDeviceData(0, g_frame.data()); }},
        {"exposure from an LED source", 29, [] { return GetDeviceExposure(0, &g_double); }},
        {"exposure to a load cell", 12, [] { return SetDeviceExposure(0, 1000); }},
        {"temperature of kind 1", 1, [] { return GetDeviceTemp(0, &g_short); }},
        {"LED temperature of kind 4", 4, [] { return GetDeviceLEDTemp(0, &g_short); }},
        {"real data of kind 28", 28, [] { return GetDeviceRealData(0, g_real.data()); }},
        {"serial of an LED source", 29, [] { return GetDeviceSerialNo(0, g_out.data(), 9); }},
        {"calibration of an I/O board", 9, [] { return GetDeviceComp(0, g_out.data()); }},
        {"calibration write to unknown kind", 77,
         [] { return SetDeviceComp(0, kRecord48.data()); }},
        {"offset of a head", 4, [] { return GetDeviceOffset(0, &g_int); }},
        {"levels of a head", 4, [] { return GetDeviceLED(0, g_out.data()); }},
        {"levels to kind 0", 0, [] { return SetDeviceLED(0, kLevels16.data()); }},
        {"switches of kind 24", 24, [] { return GetDeviceLEDSW(0, g_out.data()); }},
        {"names of kind 13", 13,
         [] { return GetDeviceLEDName(0, reinterpret_cast<char*>(g_out.data())); }},
        {"V and C of kind 29", 29, [] { return GetDeviceLEDVC(0, &g_v, &g_c); }},
        {"I/O of a head", 33, [] { return GetDeviceIO(0, 1, &g_int); }},
        {"PWM of a load cell", 12, [] { return SetDevicePWM(0, 1, 1); }},
        {"load of kind 24", 24, [] { return GetDeviceLoad(0, 1, g_out.data()); }},
        {"load data of kind 9", 9, [] { return GetDeviceLoadData(0, g_out.data()); }},
        {"tare of kind 24", 24, [] { return SetDeviceLoadTare(0); }},
        {"BLDC of an RS device", 18, [] { return GetBLDC_PWM(0, &g_int); }},
        {"RS of a BLDC", 17, [] { return GetRS(0, g_text); }},
        {"G-data of kind 25", 25, [] { return GetGData(0, g_floats.data()); }},
        {"S-data of kind 20", 20, [] { return GetSData(0, g_floats.data()); }},
        {"drone data of kind 25", 25, [] { return GetDroneData(0, g_text); }},
    };
    return cases;
}

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTest : public LibraryTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusedKindSendsNothingAndTouchesNothing) {
    auto d = attach(GetParam().kind);
    // The outputs are globals that earlier cases may have written, so they get recognisable values
    // before each call. Zero would be a poor choice, because a call that cleared its output before
    // refusing would go unnoticed.
    g_out.fill(0xAB);
    g_frame.fill(0xABAB);
    g_int = 12345;
    g_double = 6.5;
    g_short = 77;
    g_v = g_c = 99;
    g_floats.fill(4.25f);
    g_text[0] = 'z';
    // A refusal returns 0 rather than an error code.
    EXPECT_EQ(GetParam().call(), 0);
    EXPECT_TRUE(d->written.empty());
    // Checked apart from the writes, since a read with no request before it would also be traffic.
    EXPECT_TRUE(d->readCapacities.empty());
    EXPECT_EQ(g_out[0], 0xAB);
    EXPECT_EQ(g_frame[0], 0xABAB);
    EXPECT_EQ(g_int, 12345);
    EXPECT_EQ(g_double, 6.5);
    EXPECT_EQ(g_short, 77);
    EXPECT_EQ(g_v, 99);
    EXPECT_EQ(g_floats[0], 4.25f);
    EXPECT_EQ(g_text[0], 'z');
}

INSTANTIATE_TEST_SUITE_P(Families, RefusalTest, ::testing::ValuesIn(refusalCases()),
                         caseName<RefusalCase>);

using ConversionTest = LibraryTest;

// The kind is asked from the device on each call, not taken from the cache: the device is attached
// as 4, yet the answers follow the responder. The byte is unsigned, so 0xFE gives 254 and not -2,
// and extra reply bytes are ignored.
TEST_F(ConversionTest, KindIsTheFirstReplyByteOrZeroWhenSilent) {
    auto d = attach(4);
    d->responder = [](const Bytes&) { return Bytes{33, 9, 9, 9}; };
    EXPECT_EQ(GetDeviceKind(0), 33);
    d->responder = [](const Bytes&) { return Bytes{0xFE}; };
    EXPECT_EQ(GetDeviceKind(0), 254);
    d->responder = [](const Bytes&) { return std::nullopt; };
    EXPECT_EQ(GetDeviceKind(0), 0);
}

// A device that gives no answer is still counted by detection, but under kind 0, which the
// exposure gate then refuses.
TEST_F(ConversionTest, SilentDeviceIsCachedAsKindZero) {
    // Added straight to the backend instead of through attach, so that the silent responder is in
    // place before detection asks for the kind.
    auto d = backend->add(4);
    d->responder = [](const Bytes&) { return std::nullopt; };
    ASSERT_EQ(DetectDevice(0), 1);
    EXPECT_EQ(usbif::CachedKind(0), 0);
    double exposure = 1;
    EXPECT_EQ(GetDeviceExposure(0, &exposure), 0);
}

TEST_F(ConversionTest, NumbersAreSignedLittleEndian) {
    auto d = attach(4);
    d->queue({0xFF, 0xFF, 0xFF, 0xFF});
    double exposure = 0;
    EXPECT_EQ(GetDeviceExposure(0, &exposure), 4);
    EXPECT_EQ(exposure, -1.0);

    // The second device attached takes index 1, and the LED source below takes index 2.
    auto io = attach(9);
    io->queue({0x00, 0x00, 0x00, 0x80});
    int offset = 0;
    GetDeviceOffset(1, &offset);
    // The bytes 00 00 00 80 are 0x80000000, the lowest int. It is written as a subtraction because
    // 2147483648 does not fit an int literal.
    EXPECT_EQ(offset, -2147483647 - 1);
    io->queue({0x01, 0x00, 0x00, 0x00});
    int value = -1;
    EXPECT_EQ(GetDeviceIO(1, 0, &value), 4);
    EXPECT_EQ(value, 1);
    // A one-byte reply to a four-byte read is accepted, and 0xC8 counts as 200, not as the signed
    // -56.
    io->queue({0xC8});
    EXPECT_EQ(GetDevicePWM(1, 0, &value), 1);
    EXPECT_EQ(value, 200);

    auto led = attach(23);
    // V comes from the first two bytes and C from the last two. 34 12 gives 0x1234, and FF FF
    // stays 65535 because both outputs are unsigned.
    led->queue({0x34, 0x12, 0xFF, 0xFF});
    unsigned short v = 0;
    unsigned short c = 0;
    EXPECT_EQ(GetDeviceLEDVC(2, &v, &c), 4);
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(c, 0xFFFF);
}

// Converting a double that is out of range, or not a number, to an integer is undefined in C++, so
// the library has to limit the value first. 1e12 becomes the largest int, sent as FF FF FF 7F;
// -1e12 becomes the smallest, sent as 00 00 00 80; NaN becomes 0.
TEST_F(ConversionTest, ExposureBeyondInt32IsClampedNotUndefined) {
    auto d = attach(4);
    SetDeviceExposure(0, 1e12);
    SetDeviceExposure(0, -1e12);
    SetDeviceExposure(0, std::nan(""));
    SetDeviceExposure(0, -0.9);
    // Stops the test here if a frame is absent, because the checks below index the list directly.
    ASSERT_EQ(d->written.size(), 4u);
    EXPECT_EQ(d->written[0], (Bytes{'e', 0, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(d->written[1], (Bytes{'e', 0, 0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(d->written[2], (Bytes{'e', 0, 0, 0, 0, 0}));
    EXPECT_EQ(d->written[3], (Bytes{'e', 0, 0, 0, 0, 0})) << "truncation toward zero";
}

TEST_F(ConversionTest, FramesLandAtTheirBlockAndShortHeadsLeaveTheTailAlone) {
    auto d = attach(1);
    // These two replies answer the setup frames. Without them the first two pixel blocks would be
    // used up before the block reads begin.
    d->queue({'s', 0});
    d->queue({'S', 1});
    for (int b = 0; b < 8; ++b) {
        Bytes words;
        for (int w = 0; w < 32; ++w) {
            // Each word holds its own pixel number, so block 7, word 31 carries 255, and a block
            // stored at the wrong offset shows at once.
            const int value = b * 32 + w;
            words.push_back(static_cast<std::uint8_t>(value & 0xFF));
            words.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        d->queue(words);
    }
    std::array<unsigned short, 288> frame;
    // The caller's array has room for 288 pixels but kind 1 delivers 256. The fill value shows
    // whether the last 32 entries were written.
    frame.fill(0xAAAA);
    EXPECT_EQ(GetDeviceData(0, frame.data()), 64);
    for (int p = 0; p < 256; ++p) {
        ASSERT_EQ(frame[static_cast<std::size_t>(p)], p);
    }
    for (int p = 256; p < 288; ++p) {
        ASSERT_EQ(frame[static_cast<std::size_t>(p)], 0xAAAA);
    }
}

// Kind 4 reads nine blocks: the first returns 10 bytes, the next seven 64 each and the last 6. The
// result is 6, so a caller cannot take it as the size of the frame or as proof that the earlier
// blocks were complete.
TEST_F(ConversionTest, OnlyTheLastBlockCountIsReported) {
    auto d = attach(4);
    d->queue({'s', 0});
    d->queue({'S', 1});
    d->queue(Bytes(10, 1));  // a short first block goes unnoticed
    for (int b = 1; b < 8; ++b) {
        d->queue(Bytes(64, 1));
    }
    d->queue(Bytes(6, 1));
    std::array<unsigned short, 288> frame{};
    EXPECT_EQ(GetDeviceData(0, frame.data()), 6);
}

// A write frame has 4 header bytes and at most 64 in all, which leaves 60 for data; 61 is the
// first length refused. The same limit holds for the serial number, and a negative length is
// refused before anything is sent.
TEST_F(ConversionTest, EepromWritesBeyondTheFrameAreRefused) {
    auto d = attach(4);
    // Longer than any length passed below, so the pointer would cover the data even if a call did
    // read it.
    const Bytes data(80, 1);
    EXPECT_EQ(SetDeviceEeprom(0, 0, data.data(), 61), 0);
    EXPECT_EQ(SetDeviceEeprom(0, 0, data.data(), -1), 0);
    EXPECT_EQ(SetDeviceSerialNo(0, data.data(), 64), 0);
    EXPECT_TRUE(d->written.empty());
}

// The low byte is address % 256 and the high byte address / 256, both rounding toward zero. For -1
// that gives -1 and 0, sent as FF 00, whereas a shift would give FF FF. For 65535 both are 255.
// Replacing the division by a shift would change the bytes sent for negative addresses.
TEST_F(ConversionTest, EepromAddressBytesAreSignedRemainderAndQuotient) {
    auto d = attach(4);
    std::uint8_t out[4];
    GetDeviceEeprom(0, -1, out, 4);
    GetDeviceEeprom(0, 65535, out, 4);
    EXPECT_EQ(d->written[0], (Bytes{'P', 4, 0xFF, 0x00}));
    EXPECT_EQ(d->written[1], (Bytes{'P', 4, 0xFF, 0xFF}));
}

TEST_F(ConversionTest, RsTextIsTerminatedAfterTheBytesReceived) {
    auto d = attach(18);
    d->queue({'h', 'e', 'l', 'l', 'o'});
    // GetRS takes no buffer size, so the caller must provide 65 bytes: up to 64 received and the
    // terminator.
    char text[65];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetRS(0, text), 5);
    EXPECT_STREQ(text, "hello");
    // A full read puts the terminator at index 64, just past the last byte received.
    d->queue(Bytes(64, 'y'));
    EXPECT_EQ(GetRS(0, text), 64);
    EXPECT_EQ(text[64], '\0');
}

// The scale depends on a word's position. 16384 at index 0 gives 1.0 and 0xC000, which is -16384,
// gives -1.0 at index 1, but 6500 at index 3 gives 50, where the first scale would give about 0.4.
// At index 8, 32768 * 4.096 / 65536 is 2.048; read as signed it would be negative.
TEST_F(ConversionTest, GDataWordsConvertByPosition) {
    auto d = attach(20);
    const std::array<std::uint16_t, 10> words = {16384, 0xC000, 0, 6500,  8192,
                                                 0,     0,      0, 32768, 65535};
    Bytes reply;
    for (std::uint16_t w : words) {
        reply.push_back(static_cast<std::uint8_t>(w & 0xFF));
        reply.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    d->queue(reply);
    std::array<float, 32> values;
    // Ten words arrive but the array holds 32, so the fill value shows where conversion stops.
    values.fill(-7.0f);
    EXPECT_EQ(GetGData(0, values.data()), 20);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], -1.0f);
    EXPECT_FLOAT_EQ(values[3], 50.0f);
    EXPECT_FLOAT_EQ(values[4], 0.5f);
    EXPECT_FLOAT_EQ(values[8], 2.048f);
    EXPECT_FLOAT_EQ(values[9], 65535.0f * 4.096f / 65536.0f) << "words from 8 on are unsigned";
    EXPECT_EQ(values[10], -7.0f) << "only received words are converted";
}

TEST_F(ConversionTest, SDataWordsAreThousandths) {
    auto d = attach(25);
    // The middle word is 0xFF06. Read as unsigned it would be 65286 and give 65.286, so this value
    // also proves that the words are signed.
    d->queue({0xDC, 0x05, 0x06, 0xFF, 0x00, 0x00});  // 1500, -250, 0
    std::array<float, 3> values{};
    EXPECT_EQ(GetSData(0, values.data()), 6);
    EXPECT_FLOAT_EQ(values[0], 1.5f);
    EXPECT_FLOAT_EQ(values[1], -0.25f);
    EXPECT_FLOAT_EQ(values[2], 0.0f);
}

}  // namespace
}  // namespace korvex::testing
