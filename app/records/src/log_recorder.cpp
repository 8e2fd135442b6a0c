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
    : options_(options),
      ring_(std::make_unique<MessageRing>(options.ringBytes)),
      spools_(std::make_unique<SpoolWriter>(options.syncInterval,
                                            [this](Event e) { Post(std::move(e)); })) {
    scratch_.reserve(std::size_t{256} << 10);
    payload_.reserve(options_.ringBytes);
    writer_ = std::thread([this] { Run(); });
}

LogRecorder::~LogRecorder() {
    {
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

long long LogRecorder::RowsDiscarded() const {
    return spools_->RowsDiscarded();
}

bool LogRecorder::Push(Type type, std::span<const std::byte> payload) {
    if (!ring_->Push(static_cast<std::uint32_t>(type), payload)) {
        return false;
    }
    {
        // Held only while the writer decides to sleep, never while it writes.
        std::lock_guard lock(wakeMutex_);
    }
    wake_.notify_one();
    return true;
}

void LogRecorder::PushWaiting(Type type, std::span<const std::byte> payload) {
    if (MessageRing::kFrameBytes + payload.size() > ring_->Capacity()) {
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
        messages::EncodeBegin(log, folder, firstNumber, series_count_ + 1, scratch_);
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (!Push(Type::Begin, scratch_)) {
        return false;
    }
    ++series_count_;
    open_ = true;
    channels_ = channels;
    for (std::size_t c = 0; c < kLogChannels; ++c) {
        points_[c] = std::clamp(log.m_pointCount[c], 0, kMaxPoints);
    }
    return true;
}

bool LogRecorder::AppendRow(std::int32_t elapsedMs,
                            std::span<const std::span<const double>> values) {
    if (!open_) {
        return false;
    }
    messages::EncodeRow(elapsedMs, values,
                        std::span(points_).first(static_cast<std::size_t>(channels_)), scratch_);
    return Push(Type::Row, scratch_);
}

bool LogRecorder::Complete(const CLogData& log, std::int32_t rows, long long note) {
    if (!open_) {
        return false;
    }
    open_ = false;
    try {
        messages::EncodeComplete(log, rows, note, scratch_);
    } catch (const std::invalid_argument&) {
        return false;
    }
    PushWaiting(Type::Complete, scratch_);
    return true;
}

void LogRecorder::Wait() {
    const std::uint64_t ticket = ++barrierIssued_;
    PushWaiting(Type::Barrier, std::as_bytes(std::span(&ticket, 1)));
    std::unique_lock lock(wakeMutex_);
    drained_.wait(lock, [&] { return barrierDone_ >= ticket; });
}

bool LogRecorder::TakeEvent(Event& out) {
    std::lock_guard lock(eventMutex_);
    if (events_.empty()) {
        return false;
    }
    out = std::move(events_.front());
    events_.pop_front();
    return true;
}

void LogRecorder::Post(Event e) {
    std::lock_guard lock(eventMutex_);
    events_.push_back(std::move(e));
}

// ---- Writer thread ----------------------------------------------------------------------------

void LogRecorder::Run() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        std::uint32_t type = 0;
        if (ring_->Pop(type, payload_)) {
            Handle(static_cast<Type>(type), payload_);
            spools_->SyncIfDue();
            continue;
        }
        spools_->SyncIfDue();
        std::unique_lock lock(wakeMutex_);
        if (ring_->Pending()) {
            continue;
        }
        if (stop_) {
            break;
        }
        wake_.wait_until(lock, spools_->NextSync(Clock::now() + std::chrono::seconds(1)));
    }
    // Left open by the producer: what it spooled stays, durable, for recovery.
    spools_->Leave();
}

void LogRecorder::Handle(Type type, std::span<const std::byte> payload) {
    switch (type) {
        case Type::Begin:
            spools_->Begin(messages::DecodeBegin(payload));
            break;
        case Type::Row:
            spools_->Row(payload);
            break;
        case Type::Complete:
            spools_->Complete(messages::DecodeComplete(payload));
            break;
        case Type::Barrier: {
            spools_->SyncIfDirty();
            std::uint64_t ticket = 0;
            std::memcpy(&ticket, payload.data(), sizeof ticket);
            {
                std::lock_guard lock(wakeMutex_);
                barrierDone_ = ticket;
            }
            drained_.notify_all();
            break;
        }
    }
}

}  // namespace korvex::records
