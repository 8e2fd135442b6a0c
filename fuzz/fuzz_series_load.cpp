// Record files from anywhere: loading must either succeed and round-trip at the size the
// format predicts, or fail with a LoadError and leave the series unchanged.
#include <cstdlib>
#include <span>

#include "records/errors.h"
#include "records/log_data.h"

using korvex::records::CLogData;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    CLogData log;
    log.m_startTime = 0;
    log.m_channelCount = 1;  // so the comparison covers a channel header and its references
    const std::vector<std::byte> pristine = log.ToBytes();
    try {
        log.LoadFromBytes(bytes, "fuzz.lvlog");
    } catch (const korvex::records::LoadError&) {
        if (log.ToBytes() != pristine) {
            std::abort();
        }
        return 0;
    }
    const std::vector<std::byte> saved = log.ToBytes();
    if (static_cast<std::int64_t>(saved.size()) != log.StoredSize()) {
        std::abort();
    }
    CLogData again;
    again.LoadFromBytes(saved, "again.lvlog");
    if (again.ToBytes() != saved) {
        std::abort();
    }
    return 0;
}
