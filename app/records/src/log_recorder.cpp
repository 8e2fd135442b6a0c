/*
 * Hands a series from the producer's thread to a writer thread through a message ring, so that
 * recording a row does not wait for the disk. Begin, AppendRow and Complete encode into m_scratch
 * without a lock and so must come from one thread at a time; a Begin has to succeed before rows
 * are taken. Run pops the messages in order and passes them to the SpoolWriter, whose events come
 * back through Post and TakeEvent.
 */
#include "records/log_recorder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "message_ring.h"
#include "recorder_messages.h"
#include "spool_writer.h"

namespace korvex::records {

namespace fs = std::filesystem;
using messages::Type;

LogRecorder::LogRecorder() : LogRecorder(Options{}) {}

LogRecorder::LogRecorder(Options options)
    : m_options(options),
      m_ring(std::make_unique<MessageRing>(options.ringBytes)),
      m_spools(std::make_unique<SpoolWriter>(options.flushInterval, options.syncInterval,
                                             [this](Event e) { Post(std::move(e)); })) {
    m_scratch.reserve(std::size_t{256} << 10);
    m_payload.reserve(m_options.ringBytes);
    // Started last, since Run uses the ring, the spools and the payload buffer at once.
    m_writer = std::thread([this] { Run(); });
}

LogRecorder::~LogRecorder() {
    {
        // Set under the mutex, so the writer cannot miss it between testing m_stop and going to
        // sleep. Run empties the ring before it heeds the flag, so queued messages are still
        // handled.
        std::lock_guard lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

long long LogRecorder::RowsDiscarded() const {
    return m_spools->RowsDiscarded();
}

bool LogRecorder::Push(Type type, std::span<const std::byte> payload) {
    if (!m_ring->Push(static_cast<std::uint32_t>(type), payload)) {
        return false;
    }
    // Rows wait in the ring for the writer's next flush, which takes them all at once: waking it
    // for each row cost both threads more than spooling the row itself. It is woken early only
    // when the ring fills, so that a fast producer never finds it full.
    if (type == Type::Row && m_ring->Queued() < m_ring->Capacity() / 4) {
        return true;
    }
    {
        // Held only while the writer decides to sleep, never while it writes.
        std::lock_guard lock(m_wakeMutex);
    }
    // Having held the mutex, this finds the writer either still to test the ring, where it sees
    // the message, or already waiting, where the notify reaches it.
    m_wake.notify_one();
    return true;
}

void LogRecorder::PushWaiting(Type type, std::span<const std::byte> payload) {
    // Such a message would never fit, and the loop below would not end.
    if (MessageRing::kFrameBytes + payload.size() > m_ring->Capacity()) {
        throw std::length_error("recorder message larger than its ring");
    }
    while (!Push(type, payload)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool LogRecorder::Begin(const CLogData& log, const fs::path& folder, int firstNumber) {
    const int channels = log.m_channelCount;
    if (channels < 0 || channels > kLogChannels) {
        return false;
    }
    try {
        messages::EncodeBegin(log, folder, firstNumber, series_count_ + 1, m_scratch);
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (!Push(Type::Begin, m_scratch)) {
        return false;
    }
    // State changes only once the message is in the ring, so a failed Begin leaves an earlier
    // series open as it was.
    ++series_count_;
    m_open = true;
    m_channels = channels;
    for (std::size_t c = 0; c < kLogChannels; ++c) {
        m_points[c] = std::clamp(log.m_pointCount[c], 0, kMaxPoints);
    }
    return true;
}

bool LogRecorder::AppendRow(std::int32_t elapsedMs,
                            std::span<const std::span<const double>> values) {
    if (!m_open) {
        return false;
    }
    messages::EncodeRow(elapsedMs, values,
                        std::span(m_points).first(static_cast<std::size_t>(m_channels)), m_scratch);
    // With the ring full this returns false and the row is not kept; the producer is not made to
    // wait.
    return Push(Type::Row, m_scratch);
}

bool LogRecorder::Complete(const CLogData& log, std::int32_t rows, long long note) {
    if (!m_open) {
        return false;
    }
    // Cleared before encoding: rows are refused from here on even when Complete returns false.
    m_open = false;
    try {
        messages::EncodeComplete(log, rows, note, m_scratch);
    } catch (const std::invalid_argument&) {
        return false;
    }
    PushWaiting(Type::Complete, m_scratch);
    return true;
}

// Messages are handled in ring order, so when this ticket is done everything pushed before it has
// been handled too.
void LogRecorder::Wait() {
    const std::uint64_t ticket = ++m_barrierIssued;
    PushWaiting(Type::Barrier, std::as_bytes(std::span(&ticket, 1)));
    std::unique_lock lock(m_wakeMutex);
    m_drained.wait(lock, [&] { return m_barrierDone >= ticket; });
}

bool LogRecorder::TakeEvent(Event& out) {
    std::lock_guard lock(m_eventMutex);
    if (m_events.empty()) {
        return false;
    }
    out = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

void LogRecorder::Post(Event e) {
    std::lock_guard lock(m_eventMutex);
    m_events.push_back(std::move(e));
}

// ---- Writer thread ----------------------------------------------------------------------------

void LogRecorder::Run() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Everything queued first, then the flush: rows taken after a flush in the same wake-up
        // would wait a whole interval more.
        std::uint32_t type = 0;
        while (m_ring->Pop(type, m_payload)) {
            Handle(static_cast<Type>(type), m_payload);
        }
        m_spools->SyncIfDue();
        std::unique_lock lock(m_wakeMutex);
        if (m_ring->Pending()) {
            continue;
        }
        if (m_stop) {
            break;
        }
        // The timed wake also collects rows that Push queued without a notify.
        m_wake.wait_until(lock, m_spools->NextSync(Clock::now() + std::chrono::seconds(1)));
    }
    // Left open by the producer: what it spooled stays, durable, for recovery.
    m_spools->Leave();
}

void LogRecorder::Handle(Type type, std::span<const std::byte> payload) {
    switch (type) {
        case Type::Begin:
            m_spools->Begin(messages::DecodeBegin(payload));
            break;
        case Type::Row:
            m_spools->Row(payload);
            break;
        case Type::Complete:
            m_spools->Complete(messages::DecodeComplete(payload));
            break;
        case Type::Barrier: {
            // The sync comes before the ticket, so Wait does not return ahead of it.
            m_spools->SyncIfDirty();
            std::uint64_t ticket = 0;
            std::memcpy(&ticket, payload.data(), sizeof ticket);
            {
                std::lock_guard lock(m_wakeMutex);
                m_barrierDone = ticket;
            }
            m_drained.notify_all();
            break;
        }
    }
}

}  // namespace korvex::records
