/*
 * Holds a recorded series in memory, with up to kLogRows rows for each channel, and stores and
 * loads it as an archive. Row storage is one large block per channel, taken from a shared pool and
 * handed back when the series lets go of it. Recording begins the channels first, then adds rows,
 * and the last channel's spectrum moves the row count on. Saving writes a header, then each
 * channel's prefix and rows. Loading reads the same order into a second object and swaps it in
 * only once everything has been read.
 */
#include "records/log_data.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

#include "records/archive.h"
#include "records/errors.h"
#include "records/output_file.h"

namespace korvex::records {

namespace {

// A row holds one scratch word, then the values. The word lines rows up with the file's row
// layout (elapsed time, then 511 values), so a full channel is read from a file in one piece.
constexpr std::size_t kRowStride = kMaxPoints + 1;
// 512 floats of 4 bytes make 2048 bytes a row.
constexpr std::size_t kRowBytes = kRowStride * sizeof(float);
constexpr std::size_t kChannelBytes = std::size_t{kLogRows} * kRowBytes;

// What a channel with no storage reads as.
constexpr std::array<float, kMaxPoints> kZeroRow{};

// Both systems report failure as null here; mmap itself returns MAP_FAILED, which is not null.
void* MapZeroedPages(std::size_t bytes) {
#if defined(_WIN32)
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

// MEM_RELEASE frees the whole reservation and demands a size of 0, so only munmap uses the byte
// count.
void UnmapPages(void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(_WIN32)
    ::VirtualFree(p, 0, MEM_RELEASE);
#else
    ::munmap(p, bytes);
#endif
}

// Pairs with the calloc in ReserveElapsed, so the array must not be freed with delete.
void ReleaseElapsed(std::int32_t* p) {
    std::free(p);
}

}  // namespace

namespace detail {

// dirtyRows may be too high, which only costs extra clearing. Too low, and values of an earlier
// series would show up in the next one.
struct SpectraBlock {
    float* data = nullptr;
    int dirtyRows = 0;  // rows at and above this are all zero
};

}  // namespace detail

namespace {

using detail::SpectraBlock;

// Blocks given up by one series serve the next. Never destroyed, so that series with static
// storage can still give blocks back at exit.
class BlockPool {
public:
    static BlockPool& Instance() {
        static auto* pool = new BlockPool;
        return *pool;
    }

    // A pooled block comes back with its old values and its dirtyRows. The caller must clear it
    // with ClearBeyond, before use as ReserveChannel does or after reading as LoadFrom does.
    SpectraBlock* Take() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                SpectraBlock* b = m_free.back();
                m_free.pop_back();
                return b;
            }
        }
        // Anonymous pages come zeroed and cost nothing until touched. (Huge pages were tried:
        // a first full load took twice as long, the kernel assembling them.)
        void* p = MapZeroedPages(kChannelBytes);
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        auto* b = new SpectraBlock;
        b->data = static_cast<float*>(p);
        return b;
    }

    // Keeps at most kKeep idle blocks and unmaps the rest outside the lock. The values are not
    // cleared here; that is left to the next user.
    void Give(SpectraBlock* b) noexcept {
        {
            std::lock_guard lock(m_mutex);
            if (m_free.size() < kKeep) {
                m_free.push_back(b);
                return;
            }
        }
        UnmapPages(b->data, kChannelBytes);
        delete b;
    }

private:
    // Reserving up front means push_back in Give never allocates, which its noexcept depends on.
    BlockPool() { m_free.reserve(kKeep); }
    static constexpr std::size_t kKeep = 2;
    std::mutex m_mutex;
    std::vector<SpectraBlock*> m_free;
};

// Zeroes whatever a block holds beyond `rows` rows of `points` values.
void ClearBeyond(SpectraBlock& b, int rows, int points) {
    const auto n = static_cast<std::size_t>(points);
    // With dirtyRows 100, rows 10 and points 200, rows 0 to 9 lose values 200 to 510 here, and
    // rows 10 to 99 are wiped whole below. Rows from 100 up are already zero and stay untouched.
    for (int r = 0; r < std::min(rows, b.dirtyRows); ++r) {
        float* row = b.data + static_cast<std::size_t>(r) * kRowStride + 1;
        std::fill(row + n, row + kMaxPoints, 0.0f);
    }
    if (b.dirtyRows > rows) {
        std::memset(b.data + static_cast<std::size_t>(rows) * kRowStride, 0,
                    static_cast<std::size_t>(b.dirtyRows - rows) * kRowBytes);
    }
    b.dirtyRows = rows;
}

std::size_t Index(int v) {
    return static_cast<std::size_t>(v);
}

int ClampPoints(int n) {
    return std::clamp(n, 0, kMaxPoints);
}

// The elapsed times are shared by the channels in memory but written again with each channel. The
// header goes first because its range check also guards the loops.
void StoreLog(const CLogData& log, ArchiveWriter& out) {
    StoreLogHeader(log, log.m_rowCount, out);
    for (int c = 0; c < log.m_channelCount; ++c) {
        StoreChannelPrefix(log, c, out);
        const std::size_t n = Index(log.m_pointCount[Index(c)]);
        for (int r = 0; r < log.m_rowCount; ++r) {
            out.PutI32(log.ElapsedMs(r));
            out.PutF32Array(log.Spectrum(c, r), n);
        }
    }
}

}  // namespace

// The row count is passed separately so that a caller can write one other than m_rowCount. Both
// counts are checked before the first byte goes out.
void StoreLogHeader(const CLogData& log, std::int32_t rows, ArchiveWriter& out) {
    const int channels = log.m_channelCount;
    if (rows < 0 || rows > kLogRows || channels < 0 || channels > kLogChannels) {
        throw std::invalid_argument("series counts out of range (rows " + std::to_string(rows) +
                                    ", channels " + std::to_string(channels) + ")");
    }
    out.PutI32(rows);
    out.PutU32(kStartTimeMarker);
    out.PutI64(log.m_startTime);
    out.PutI32(channels);
}

// Writes what precedes a channel's rows. Only the first n values of each reference are stored, and
// n is checked before it is used as a length.
void StoreChannelPrefix(const CLogData& log, int channel, ArchiveWriter& out) {
    const std::size_t ci = Index(channel);
    const int n = log.m_pointCount[ci];
    if (n < 0 || n > kMaxPoints) {
        throw std::invalid_argument("channel " + std::to_string(channel) + " point count " +
                                    std::to_string(n) + " is outside 0 to 511");
    }
    out.PutF64(log.m_exposureTime[ci]);
    out.PutI32(n);
    out.PutI32(log.m_firstWavelength[ci]);
    out.PutI32(log.m_kindCode[ci]);
    out.PutString(log.m_headSerial[ci]);
    out.PutF32Array(log.m_whiteRef[ci].data(), Index(n));
    out.PutF32Array(log.m_darkRef[ci].data(), Index(n));
}

void detail::SpectraBlockRelease::operator()(SpectraBlock* block) const noexcept {
    BlockPool::Instance().Give(block);
}

// Takes no row or time storage; that waits for the first reservation. Until then the spectra and
// elapsed times read as zero.
CLogData::CLogData() : m_elapsed(nullptr, ReleaseElapsed) {
    m_exposureTime.fill(100000.0);
    m_firstWavelength.fill(340);
    m_pointCount.fill(kMaxPoints);
    m_kindCode.fill(0);
    for (auto& w : m_whiteRef) {
        w.fill(4095.0f);
    }
    for (auto& d : m_darkRef) {
        d.fill(0.0f);
    }
}

CLogData::~CLogData() = default;

// Starts from the defaults, so the moved-from series is left as an empty default one rather than
// half valid.
CLogData::CLogData(CLogData&& other) noexcept : CLogData() {
    swap(other);
}

// The old contents, storage included, move into other and live until it is destroyed or reused.
CLogData& CLogData::operator=(CLogData&& other) noexcept {
    swap(other);
    return *this;
}

// Moves and LoadFrom both end here, so a field left out of this list would silently stay behind.
void CLogData::swap(CLogData& o) noexcept {
    using std::swap;
    swap(m_exposureTime, o.m_exposureTime);
    swap(m_firstWavelength, o.m_firstWavelength);
    swap(m_pointCount, o.m_pointCount);
    swap(m_kindCode, o.m_kindCode);
    swap(m_headSerial, o.m_headSerial);
    swap(m_rowCount, o.m_rowCount);
    swap(m_channelCount, o.m_channelCount);
    swap(m_whiteRef, o.m_whiteRef);
    swap(m_darkRef, o.m_darkRef);
    swap(m_baseTick, o.m_baseTick);
    swap(m_startTime, o.m_startTime);
    swap(m_spectra, o.m_spectra);
    swap(m_elapsed, o.m_elapsed);
}

bool CLogData::IsReserved(int channel) const {
    return channel >= 0 && channel < kLogChannels && m_spectra[Index(channel)] != nullptr;
}

// calloc zeroes the array, so a row without a time reads 0, just as ElapsedMs answers when there
// is no array.
void CLogData::ReserveElapsed() {
    if (!m_elapsed) {
        auto* e = static_cast<std::int32_t*>(std::calloc(kLogRows, sizeof(std::int32_t)));
        if (e == nullptr) {
            throw std::bad_alloc();
        }
        m_elapsed.reset(e);
    }
}

// A channel that already has a block keeps it with its contents; only a newly taken one is
// cleared.
void CLogData::ReserveChannel(int channel) {
    if (channel < 0 || channel >= kLogChannels) {
        throw std::out_of_range("channel " + std::to_string(channel) + " is outside 0 to 9");
    }
    ReserveElapsed();
    if (!m_spectra[Index(channel)]) {
        SpectraBlock* b = BlockPool::Instance().Take();
        ClearBeyond(*b, 0, 0);
        m_spectra[Index(channel)].reset(b);
    }
}

void CLogData::ReserveBlockForLoad(int channel) {
    ReserveElapsed();
    if (!m_spectra[Index(channel)]) {
        // Not cleared here: the load overwrites what it reads and clears the rest after.
        m_spectra[Index(channel)].reset(BlockPool::Instance().Take());
    }
}

void CLogData::NoteWritten(int channel, int row) {
    SpectraBlock& b = *m_spectra[Index(channel)];
    b.dirtyRows = std::max(b.dirtyRows, row + 1);
}

// Without storage the result is the shared zero row, so readers need no null check. The caller
// keeps channel and row in range.
const float* CLogData::Spectrum(int channel, int row) const {
    const auto& s = m_spectra[Index(channel)];
    return s ? s->data + Index(row) * kRowStride + 1 : kZeroRow.data();
}

// The row is marked as written before the pointer goes out, since later writes through it cannot
// be seen here.
float* CLogData::MutableSpectrum(int channel, int row) {
    ReserveChannel(channel);
    NoteWritten(channel, row);
    return m_spectra[Index(channel)]->data + Index(row) * kRowStride + 1;
}

std::int32_t CLogData::ElapsedMs(int row) const {
    return m_elapsed ? m_elapsed[Index(row)] : 0;
}

void CLogData::SetElapsedMs(int row, std::int32_t ms) {
    ReserveElapsed();
    m_elapsed[Index(row)] = ms;
}

// The start time belongs to the whole series, so the last call sets it for all channels.
void CLogData::SetChannelHeader(int channel, int pointCount, std::int64_t startTime, int exposure,
                                int kindCode, std::string_view serial) {
    if (channel < 0 || channel >= kLogChannels) {
        return;
    }
    const std::size_t c = Index(channel);
    m_pointCount[c] = ClampPoints(pointCount);
    m_firstWavelength[c] = 340;
    m_startTime = startTime;
    m_exposureTime[c] = static_cast<double>(exposure);
    m_kindCode[c] = kindCode;
    m_headSerial[c].assign(serial);
}

// Call this for the channels in use before adding spectra, because each call sets the row count
// back to 0. Storage is reserved first, so a failed allocation throws before any count or header
// field changes.
void CLogData::BeginChannel(int channel, int channelCount, const CMeasureData& m, int exposure,
                            int kindCode, std::string_view serial, std::int64_t startTime,
                            std::uint32_t tickMs) {
    if (channel < 0 || channel >= kLogChannels) {
        return;
    }
    ReserveChannel(channel);
    m_rowCount = 0;
    m_baseTick = tickMs;
    m_channelCount = std::clamp(channelCount, 0, kLogChannels);
    SetChannelHeader(channel, m.m_count, startTime, exposure, kindCode, serial);
    const std::size_t c = Index(channel);
    for (std::size_t k = 0; k < Index(m_pointCount[c]); ++k) {
        m_darkRef[c][k] = static_cast<float>(m.m_dark[k]);
        m_whiteRef[c][k] = static_cast<float>(m.m_white[k]);
    }
}

// Channels share the current row, so the last channel must come last in each round. Returns false
// for a bad channel, a full series or failed storage.
bool CLogData::AddSpectrum(int channel, std::span<const double> values, std::uint32_t tickMs) {
    if (channel < 0 || channel >= kLogChannels || m_rowCount < 0 || m_rowCount >= kLogRows) {
        return false;
    }
    const std::size_t c = Index(channel);
    if (!m_spectra[c]) {
        // A channel that was never begun (recording switched on before any series existed):
        // its storage is taken once here, then never again.
        try {
            ReserveChannel(channel);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The shorter of the channel's point count and the input decides, so neither the row nor
    // values is overrun.
    const std::size_t n = std::min(Index(ClampPoints(m_pointCount[c])), values.size());
    NoteWritten(channel, m_rowCount);
    float* row = m_spectra[c]->data + Index(m_rowCount) * kRowStride + 1;
    for (std::size_t k = 0; k < n; ++k) {
        row[k] = static_cast<float>(values[k]);
    }
    // Unsigned subtraction survives a tick counter that wraps: a base of 0xFFFFFFF0 and a tick of
    // 0x10 give 32 ms.
    m_elapsed[Index(m_rowCount)] = static_cast<std::int32_t>(tickMs - m_baseTick);
    // With three channels, 0 and 1 write into the row and leave the count alone; channel 2
    // completes it.
    if (channel == m_channelCount - 1) {
        ++m_rowCount;
    }
    return true;
}

// Counts a row and records its time without storing any values, so the spectra in memory are left
// as they are.
bool CLogData::AddSpooledRow(std::uint32_t tickMs) {
    if (m_rowCount < 0 || m_rowCount >= kLogRows) {
        return false;
    }
    try {
        ReserveElapsed();
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_elapsed[Index(m_rowCount)] = static_cast<std::int32_t>(tickMs - m_baseTick);
    ++m_rowCount;
    return true;
}

// Must match what StoreLog writes. The 20 is row count 4, marker 4, start time 8 and channel count
// 4. One channel with 511 points, an empty serial and 10 rows gives 20 + 20 + 1 + 4088 + 20480 =
// 24609.
std::int64_t CLogData::StoredSize() const {
    std::int64_t size = 20;
    const std::int64_t rows = m_rowCount;
    for (int c = 0; c < m_channelCount; ++c) {
        const std::size_t ci = Index(c);
        const std::int64_t n = m_pointCount[ci];
        const std::int64_t len = static_cast<std::int64_t>(m_headSerial[ci].size());
        // The length prefix of a string grows with it: 1 byte up to 254 characters, 3 up to 65533,
        // then 7.
        const std::int64_t prefix = len < 0xFF ? 1 : len < 0xFFFE ? 3 : 7;
        size += 20 + prefix + len + 8 * n + rows * (4 + 4 * n);
    }
    return size;
}

// Reads into fresh, so an exception on the way leaves this series unchanged. Heap storage keeps
// the large reference arrays off the stack.
void CLogData::LoadFrom(ArchiveReader& in) {
    auto fresh = std::make_unique<CLogData>();
    // Whatever the file does not hold (channels at or above its count, rows at or above its
    // row count) keeps the values it had.
    fresh->m_exposureTime = m_exposureTime;
    fresh->m_firstWavelength = m_firstWavelength;
    fresh->m_pointCount = m_pointCount;
    fresh->m_kindCode = m_kindCode;
    fresh->m_headSerial = m_headSerial;
    fresh->m_whiteRef = m_whiteRef;
    fresh->m_darkRef = m_darkRef;
    fresh->m_baseTick = m_baseTick;

    const int rows = in.GetCount("row count", 0, kLogRows);
    fresh->m_rowCount = rows;
    const std::uint32_t marker = in.GetU32("start time");
    // The marker announces a 64-bit time after it. Any other word is itself the start time, taken
    // as signed 32-bit.
    fresh->m_startTime =
        marker == kStartTimeMarker ? in.GetI64("start time") : static_cast<std::int32_t>(marker);
    const int channels = in.GetCount("channel count", 0, kLogChannels);
    fresh->m_channelCount = channels;

    for (int c = 0; c < channels; ++c) {
        const std::size_t ci = Index(c);
        const std::uint64_t blockStart = in.Offset();
        fresh->m_exposureTime[ci] = in.GetF64("channel exposure");
        const int n = in.GetCount("channel point count", 0, kMaxPoints);
        fresh->m_pointCount[ci] = n;
        fresh->m_firstWavelength[ci] = in.GetI32("channel first wavelength");
        fresh->m_kindCode[ci] = in.GetI32("channel kind code");
        fresh->m_headSerial[ci] = in.GetString("channel serial");
        // Two references of 4n bytes, then rows of one time and n values: 511 points and 10 rows
        // need 4088 + 20480 = 24568 bytes. Checking this first makes a short file fail before a
        // block is taken.
        const std::uint64_t need = 8ull * Index(n) + Index(rows) * (4ull + 4ull * Index(n));
        if (need > in.Remaining()) {
            in.Fail("channel " + std::to_string(c) + " needs " + std::to_string(need) +
                        " bytes of references and rows, the file has " +
                        std::to_string(in.Remaining()) + " left",
                    blockStart);
        }
        in.GetF32Array(fresh->m_whiteRef[ci].data(), Index(n), "channel white reference");
        in.GetF32Array(fresh->m_darkRef[ci].data(), Index(n), "channel dark reference");
        fresh->ReserveBlockForLoad(c);
        SpectraBlock& block = *fresh->m_spectra[ci];
        // Counted as written before the read: a read that fails half-way returns the block to
        // the pool, whose next user must clear what this one left.
        block.dirtyRows = std::max(block.dirtyRows, rows);
        if (n == kMaxPoints) {
            // Rows in the file are laid out as in memory: elapsed time in the scratch word.
            in.GetBytes(block.data, Index(rows) * kRowBytes, "rows");
            for (int r = 0; r < rows; ++r) {
                // The scratch word is typed float but holds integer bits, so it is copied as
                // bytes. Each channel carries the times again, and the last one read wins.
                std::memcpy(&fresh->m_elapsed[Index(r)], block.data + Index(r) * kRowStride, 4);
            }
        } else {
            for (int r = 0; r < rows; ++r) {
                fresh->m_elapsed[Index(r)] = in.GetI32("row elapsed time");
                in.GetF32Array(block.data + Index(r) * kRowStride + 1, Index(n), "row values");
            }
        }
        // The pooled block may still hold an earlier series past point n or past the last row
        // read.
        ClearBeyond(block, rows, n);
    }

    // Success: nothing below can fail.
    if (!fresh->m_elapsed) {
        // With no channels in the file no array was reserved, so the old one is taken over whole.
        fresh->m_elapsed = std::move(m_elapsed);
    } else if (m_elapsed) {
        std::memcpy(fresh->m_elapsed.get() + rows, m_elapsed.get() + rows,
                    (kLogRows - Index(rows)) * sizeof(std::int32_t));
    }
    // Blocks of channels the file did replace stay behind and return to the pool when fresh is
    // destroyed after the swap.
    for (int c = channels; c < kLogChannels; ++c) {
        fresh->m_spectra[Index(c)] = std::move(m_spectra[Index(c)]);
    }
    swap(*fresh);
}

void CLogData::Load(const std::filesystem::path& path) {
    ArchiveReader in(path);
    LoadFrom(in);
}

void CLogData::LoadFromBytes(std::span<const std::byte> bytes, const std::filesystem::path& name) {
    ArchiveReader in(bytes, name);
    LoadFrom(in);
}

void CLogData::Save(const std::filesystem::path& path) const {
    SaveArchive(path, [this](ArchiveWriter& out) { StoreLog(*this, out); });
}

std::vector<std::byte> CLogData::ToBytes() const {
    std::vector<std::byte> bytes;
    // Reserving the exact size spares repeated regrowth and copying of a large buffer.
    bytes.reserve(static_cast<std::size_t>(StoredSize()));
    ArchiveWriter out(bytes);
    StoreLog(*this, out);
    return bytes;
}

NumberedFile SaveLogNumbered(const CLogData& log, const std::filesystem::path& folder,
                             int firstNumber) {
    // A negative firstNumber counts as 0 for the first name. The whole series is handed to
    // StoreArchive before CommitNumbered is called.
    OutputFile file(LogFileName(folder, std::max(firstNumber, 0)), OutputFile::Durability::Synced,
                    OutputFile::Placement::NewName);
    StoreArchive(file, [&log](ArchiveWriter& out) { StoreLog(log, out); });
    return CommitNumbered(file, folder, firstNumber);
}

}  // namespace korvex::records
