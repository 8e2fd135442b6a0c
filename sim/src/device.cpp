/*
 * Turns the host's command frames into replies for an instrument whose family-specific part lives
 * in a derived class. receive() answers the identity letters 'K', 'N' and 'V' itself and passes
 * other letters to handle(), which uses the answer functions to fill the single reply buffer.
 * reply() then hands that buffer out once, or random bytes in its place when garbling is
 * configured. The exchange count kept by receive() decides when the device stalls or goes away. A
 * frame that arrives before the last reply was collected discards that reply, so the host has to
 * alternate the two calls.
 */
#include "device.h"

#include <algorithm>
#include <random>

namespace korvex::sim {
namespace {

constexpr std::string_view kDefaultVersion = "1.1";
// Vendor and product of the descriptor; nothing above the transport looks at them.
constexpr std::uint16_t kVendorId = 0x1209;
constexpr std::uint16_t kProductBase = 0x4B00;

// Without a configured seed, separate calls return unrelated values, because each one draws fresh
// entropy. With one they return the same value, which is why the constructor flips some bits for
// the garbler: otherwise it would replay the noise sequence.
std::uint64_t SeedOf(const DeviceConfig& config) {
    if (config.seed) {
        return *config.seed;
    }
    std::random_device entropy;
    return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
}

}  // namespace

Device::Device(const DeviceConfig& config, std::string_view defaultName)
    : m_config(config),
      m_kind(config.kind),
      m_name(config.name.value_or(std::string(defaultName))),
      m_version(config.version.value_or(std::string(kDefaultVersion))),
      m_noise(SeedOf(config)),
      m_garbler(SeedOf(config) ^ 0xA5A5'5A5A'C3C3'3C3CULL),
      m_created(Clock::now()),
      // Unplugged after no exchange at all: never there to be found.
      m_gone(config.unplugAfter == 0u) {}

void Device::DeviceDescriptor(std::uint8_t (&out)[18]) const {
    // The OR acts as an addition as long as the kind fits the low byte: kind 33 (0x21) gives
    // 0x4B21, sent as 0x21, 0x4B.
    const std::uint16_t product = static_cast<std::uint16_t>(kProductBase | m_kind);
    const std::uint8_t descriptor[18] = {
        18,
        1,  // length, type: device
        0x00,
        0x02,  // USB 2.0
        0xFF,
        0x00,
        0x00,  // vendor-specific class
        64,    // control endpoint packet size
        kVendorId & 0xFF,
        kVendorId >> 8,  //
        static_cast<std::uint8_t>(product & 0xFF),
        static_cast<std::uint8_t>(product >> 8),
        0x10,
        0x01,  // device release 1.10
        0,
        0,
        0,  // no string descriptors
        1,  // one configuration
    };
    std::memcpy(out, descriptor, sizeof descriptor);
}

// Returns the full length for any frame taken, even one that gets no answer, and 0 for an empty
// frame or an unplugged device.
int Device::receive(const std::uint8_t* frame, int length) {
    if (m_gone) {
        return 0;
    }
    // Tested before the count goes up: with unplugAfter at 3, three frames are served and the
    // fourth finds the device gone.
    if (m_config.unplugAfter && m_exchanges >= *m_config.unplugAfter) {
        // Set before the hook runs, so OnUnplug() and whatever it calls already see unplugged() as
        // true.
        m_gone = true;
        m_replyLength = -1;
        OnUnplug();
        return 0;
    }
    if (frame == nullptr || length <= 0) {
        return 0;
    }
    ++m_exchanges;
    // A new command drops whatever reply the host never collected.
    m_replyLength = -1;
    // Clears the time left by an earlier AnswerNotBefore(), which would otherwise hold back this
    // command's reply too.
    m_readyAt = Clock::time_point{};
    // Tested after the count went up, hence the strict comparison: with stallAfter at 2, frames 1
    // and 2 are answered and the third hangs the device for good.
    if (m_stalled || (m_config.stallAfter && m_exchanges > *m_config.stallAfter)) {
        m_stalled = true;  // the firmware hangs: frames are taken and never answered
        return length;
    }
    const FrameView view(frame, length);
    switch (view.letter()) {
        case 'K': {
            const auto code = static_cast<std::uint8_t>(m_kind);
            AnswerBytes(&code, 1);
            break;
        }
        case 'N':
            AnswerText(m_name);
            break;
        case 'V':
            AnswerText(m_version);
            break;
        default:
            handle(view);
            break;
    }
    return length;
}

// Returns -1 when nothing is pending, and 0 for an unplugged device or an empty reply. It does not
// wait for the time given to AnswerNotBefore(); that is reported by ReplyDelayUs() alone.
int Device::reply(std::uint8_t* buffer, int capacity) {
    if (m_gone) {
        return 0;
    }
    // A hung firmware sends nothing at all, garbled or not.
    if (!m_stalled && m_config.garble > 0.0 && m_garbler.uniform() < m_config.garble) {
        // Reached even when no reply was pending, so the host can get bytes where -1 was due.
        m_replyLength = -1;
        return GarbledReply(buffer, capacity);
    }
    if (m_replyLength < 0) {
        return -1;
    }
    // One reply is one transfer: what does not fit the host's buffer is lost with it.
    const int count = std::clamp(m_replyLength, 0, std::max(capacity, 0));
    // A null buffer still uses up the reply and returns its length.
    if (count > 0 && buffer != nullptr) {
        std::memcpy(buffer, m_reply.data(), static_cast<std::size_t>(count));
    }
    m_replyLength = -1;
    return count;
}

int Device::GarbledReply(std::uint8_t* buffer, int capacity) {
    const int room = std::max(capacity, 0);
    // The two lowest bits pick the case and the bits from 8 up the length. For a 64-byte buffer
    // the cases give 0 to 65, exactly 64, 32768 to 65535, and 0 to 3024.
    const std::uint64_t r = m_garbler.next();
    int length = 0;
    // Lengths around the host's buffer and far beyond it are where a bound is forgotten.
    switch (r % 4) {
        case 0:
            length = static_cast<int>((r >> 8) % static_cast<std::uint64_t>(room + 2));
            break;
        case 1:
            length = room;
            break;
        case 2:
            length = 0x8000 + static_cast<int>((r >> 8) % 0x8000);
            break;
        default:
            length = static_cast<int>((r >> 8) % (kMaxReply + 1));
            break;
    }
    const int written = std::min(length, room);
    for (int i = 0; buffer != nullptr && i < written; ++i) {
        buffer[i] = static_cast<std::uint8_t>(m_garbler.next() >> 56);
    }
    return length;
}

// A default time point stands for "ready at once", so it must not be taken as a time to compare
// with the clock.
long long Device::ReplyDelayUs() const {
    if (m_replyLength < 0 || m_readyAt == Clock::time_point{}) {
        return 0;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(m_readyAt - Clock::now());
    return std::max<long long>(left.count(), 0);
}

// Only the length is set; bytes of the previous reply stay in the buffer, so the caller has to
// write all it announced. A negative count becomes an empty reply, which differs from the -1 of no
// reply.
std::uint8_t* Device::answer(int count) {
    m_replyLength = std::clamp(count, 0, kMaxReply);
    return m_reply.data();
}

void Device::AnswerBytes(const void* bytes, int count) {
    std::uint8_t* out = answer(count);
    if (m_replyLength > 0) {
        std::memcpy(out, bytes, static_cast<std::size_t>(m_replyLength));
    }
}

void Device::AnswerText(std::string_view text) {
    // The size is bounded before the cast, so a huge text cannot turn into a negative count.
    AnswerBytes(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), kMaxReply)));
}

// Sends the low 16 bits, low byte first; a negative value goes out in two's complement, -2 as
// 0xFE, 0xFF.
void Device::AnswerLe16(int value) {
    std::uint8_t* out = answer(2);
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void Device::AnswerLe32(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    std::uint8_t* out = answer(4);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
    }
}

void Device::acknowledge(const FrameView& frame, int count) {
    std::uint8_t* out = answer(count);
    std::fill_n(out, m_replyLength, std::uint8_t{0});
    if (m_replyLength > 0) {
        out[0] = static_cast<std::uint8_t>(frame.letter());
    }
}

// True means the letter belongs here, not that a reply was made: a frame too short for its command
// returns true and stays unanswered.
bool Device::ServeByteChannels(const FrameView& f, ByteChannels& channels) {
    switch (f.letter()) {
        case 'X':
        case 'Y':
            if (f.has(3)) {
                std::uint8_t* out = answer(4);
                std::fill_n(out, m_replyLength, std::uint8_t{0});
                out[0] = (f.letter() == 'X' ? channels.io : channels.pwm)[f.u8(2)];
            }
            return true;
        case 'x':
        case 'y':
            if (f.has(4)) {
                (f.letter() == 'x' ? channels.io : channels.pwm)[f.u8(2)] = f.u8(3);
                acknowledge(f, 2);
            }
            return true;
        default:
            return false;
    }
}

double Device::UptimeSeconds() const {
    return std::chrono::duration<double>(Clock::now() - m_created).count();
}

}  // namespace korvex::sim
