/*
 * Keeps a running series on disk so that a crash costs only the rows not yet synced, and turns it
 * into a record file at the end. The producer's calls encode messages into a byte ring; the writer
 * thread takes them out in order, gathers rows into one spool per channel and syncs them at
 * intervals. On completion Assemble joins header parts and spools into the final file, and
 * recovery does the same for spools whose recorder is gone, which the lock on the header spool
 * reveals. Producer calls share scratch_ without a lock, so they belong to one thread.
 */
#include "records/log_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "records/archive.h"
#include "records/errors.h"
#include "records/input_file.h"
#include "records/log_file_view.h"
#include "records/output_file.h"

namespace korvex::records {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSpoolMark = ".lvlog.spool";
// Rows gather here per channel before a write; a full 511-point row is 2,048 bytes.
constexpr std::size_t kChannelBuffer = std::size_t{64} << 10;

std::string ErrnoText(int err) {
    return std::strerror(err);
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// write may take part of the bytes or be interrupted by a signal, so the loop goes on until all
// are out. A return of 0 becomes ENOSPC: retrying could spin forever, and errno would say nothing.
bool WriteAll(int fd, const std::byte* p, std::size_t n, int& err) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            return false;
        }
        if (w == 0) {
            err = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Makes names newly created in the folder durable, which syncing the files alone does not promise.
// It is best effort: the results are not checked.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// lstat, not stat, so a dangling symbolic link also counts as holding the name.
bool Exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// A little-endian cursor over a message the producer encoded.
class Cursor {
public:
    explicit Cursor(std::span<const std::byte> bytes) : bytes_(bytes) {}
    template <typename T>
    T Get() {
        T v{};
        Need(sizeof v);
        std::memcpy(&v, bytes_.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    // The span points into the message, so it lasts no longer than the payload behind it.
    std::span<const std::byte> Take(std::size_t n) {
        Need(n);
        auto s = bytes_.subspan(at_, n);
        at_ += n;
        return s;
    }

private:
    void Need(std::size_t n) const {
        // Subtracting keeps a huge n from wrapping around, as at_ + n could; at_ does not exceed
        // the size, since it moves only after this check.
        if (n > bytes_.size() - at_) {
            throw std::logic_error("recorder message shorter than its fields");
        }
    }
    std::span<const std::byte> bytes_;
    std::size_t at_ = 0;
};

// The header part of a message: the 20-byte series header, then each channel's prefix with
// its length.
struct HeaderParts {
    std::span<const std::byte> series;
    std::array<std::span<const std::byte>, kLogChannels> prefix{};
};

// Undoes EncodeHeader: each prefix comes behind its own 32-bit length, which Get has to consume
// before Take cuts the bytes.
HeaderParts ReadHeaderParts(Cursor& in, int channels) {
    HeaderParts h;
    h.series = in.Take(kLogHeaderBytes);
    for (int c = 0; c < channels; ++c) {
        h.prefix[static_cast<std::size_t>(c)] = in.Take(in.Get<std::uint32_t>());
    }
    return h;
}

// Writes a record file from its header parts and the first `rows` rows of each channel's
// spool, aside, and gives it the first name from `number` on that no file holds and no other
// series has reserved. The bytes are those CLogData::Save writes for the same series.
NumberedFile Assemble(const fs::path& folder, int number, std::span<const std::byte> series,
                      std::span<const std::span<const std::byte>> prefixes,
                      std::span<const int> spools, std::span<const std::size_t> rowBytes,
                      std::int32_t rows) {
    OutputFile file(LogFileName(folder, number), OutputFile::Durability::Synced,
                    OutputFile::Placement::NewName);
    file.Write(series.data(), series.size());
    for (std::size_t c = 0; c < prefixes.size(); ++c) {
        file.Write(prefixes[c].data(), prefixes[c].size());
        // Rows beyond `rows` in a spool are left out, so channels whose spools differ in length
        // still end on the same row. With no rows the spool is not touched, and its descriptor may
        // be -1.
        const std::uint64_t bytes = static_cast<std::uint64_t>(rows) * rowBytes[c];
        if (bytes > 0) {
            file.CopyFrom(spools[c], 0, bytes);
        }
    }
    // The number is not part of the contents, so the one finished file is offered to each name in
    // turn.
    for (int n = number;; ++n) {
        fs::path path = LogFileName(folder, n);
        // The series' own number is held by its own spool; any other must be free of spools.
        if ((n == number || !SpoolHoldsNumber(folder, n)) && file.CommitAsNew(path)) {
            return {std::move(path), n};
        }
        if (n == INT_MAX) {
            throw SaveError(path, "no record file number is free after this one");
        }
    }
}

// The row count is not compared: a header spool is written with 0 rows, while the finished file
// has the real count.
bool SameSeries(const LogHeaders& a, const LogHeaders& b) {
    if (a.m_channelCount != b.m_channelCount || a.m_startTime != b.m_startTime) {
        return false;
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(a.m_channelCount); ++c) {
        if (a.m_pointCount[c] != b.m_pointCount[c] || a.m_kindCode[c] != b.m_kindCode[c] ||
            a.m_headSerial[c] != b.m_headSerial[c]) {
            return false;
        }
    }
    return true;
}

// The record file at `path`, when it is the complete file of the series `spooled` with at
// least `rows` rows: its recorder wrote it and ended before removing the spools.
bool AlreadyWritten(const fs::path& path, const LogHeaders& spooled, std::int32_t rows) {
    try {
        InputFile file(path);
        const LogHeaders written = ReadLogHeaders(file.Descriptor(), file.Size(), path);
        return SameSeries(written, spooled) && written.m_rowCount >= rows;
    } catch (const LoadError&) {
        return false;
    }
}

// Rebuilds one abandoned series: lock the header spool, make sure the name still refers to the
// locked file, count the rows that all channels have, assemble, then remove the spools. A reported
// failure returns before the removal, so the spools remain for a later attempt.
void RecoverOne(const fs::path& folder, int number, RecoveryReport& report) {
    const fs::path headerPath = folder / SpoolName(number, -1);
    int fd = ::open(headerPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;  // taken by another recovery meanwhile
    }
    std::array<int, kLogChannels> spools;
    // -1 marks a slot as not open; closeAll may run before any spool has been opened.
    spools.fill(-1);
    auto closeAll = [&] {
        for (int& s : spools) {
            CloseFd(s);
        }
        CloseFd(fd);
    };
    // A recorder holds this lock for as long as its series lives, so a refusal is counted as a
    // live series. LOCK_NB keeps recovery from waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ++report.live;
        closeAll();
        return;
    }
    struct stat held {};
    struct stat named {};
    // Another recovery may have finished this spool between our open and our lock.
    if (::fstat(fd, &held) != 0 || ::stat(headerPath.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev || held.st_nlink == 0 ||
        !S_ISREG(held.st_mode) || held.st_size == 0) {
        // (An empty header spool belongs to a recorder between its create and its lock, or to
        // one that ended there: it holds no rows either way.)
        closeAll();
        return;
    }
    LogHeaders h;
    try {
        // The header spool is laid out as a record file with 0 rows, so the ordinary header reader
        // takes it, and its neededSize is the length of the header parts.
        h = ReadLogHeaders(fd, static_cast<std::uint64_t>(held.st_size), headerPath);
    } catch (const LoadError& e) {
        report.failures.push_back(e.what());
        closeAll();
        return;
    }
    std::array<std::size_t, kLogChannels> rowBytes{};
    // Starts at the most a file may hold and drops to the shortest channel: spools with 10 rows
    // and 9 rows give 9. Without channels nothing would lower it, hence 0.
    std::int64_t rows = h.m_channelCount == 0 ? 0 : kLogRows;
    for (int c = 0; c < h.m_channelCount; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        rowBytes[ci] = h.RowBytes(c);
        const fs::path p = folder / SpoolName(number, c);
        spools[ci] = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (spools[ci] < 0 || ::fstat(spools[ci], &st) != 0) {
            // min can only lower the count, so this 0 stays, and Assemble then copies from no
            // spool.
            rows = 0;
            continue;
        }
        // A row cut short by the crash is not a row.
        rows = std::min<std::int64_t>(
            rows, static_cast<std::int64_t>(static_cast<std::uint64_t>(st.st_size) / rowBytes[ci]));
    }
    const auto complete = static_cast<std::int32_t>(rows);

    const fs::path own = LogFileName(folder, number);
    if (Exists(own) && AlreadyWritten(own, h, complete)) {
        // Nothing to make: only the spools are left to remove.
    } else {
        // The header parts as the header spool holds them, with the row count found.
        std::vector<std::byte> bytes(static_cast<std::size_t>(h.neededSize));
        if (int err = 0; ReadAt(fd, bytes.data(), bytes.size(), 0, err) != bytes.size()) {
            report.failures.push_back(headerPath.string() + ": cannot read the spool");
            closeAll();
            return;
        }
        // The row count is the first field of the series header, where ReadLogHeaders expects it.
        std::memcpy(bytes.data(), &complete, 4);
        std::array<std::span<const std::byte>, kLogChannels> prefixes{};
        const std::span<const std::byte> all(bytes);
        for (std::size_t c = 0; c < static_cast<std::size_t>(h.m_channelCount); ++c) {
            prefixes[c] = all.subspan(h.blockOffset[c], h.rowsOffset[c] - h.blockOffset[c]);
        }
        const auto n = static_cast<std::size_t>(h.m_channelCount);
        try {
            NumberedFile made =
                Assemble(folder, number, all.first(kLogHeaderBytes), std::span(prefixes).first(n),
                         std::span(spools).first(n), std::span(rowBytes).first(n), complete);
            // made.number differs from the spool's number when another file already had that name.
            report.recovered.push_back({std::move(made.path), headerPath, made.number, complete});
        } catch (const SaveError& e) {
            report.failures.push_back(e.what());
            closeAll();
            return;
        }
    }
    // Channel spools go first and the header spool last: RecoverSpools finds a series by its
    // header spool, so a crash in between leaves one to find. The lock is let go after the names
    // are gone.
    for (int c = 0; c < h.m_channelCount; ++c) {
        ::unlink((folder / SpoolName(number, c)).c_str());
    }
    ::unlink(headerPath.c_str());
    closeAll();
}

}  // namespace

// A negative channel names the header spool: number 7 gives .log00007.lvlog.spool, and its channel
// 2 .log00007.lvlog.spool2.
std::string SpoolName(int number, int channel) {
    char name[48];
    if (channel < 0) {
        std::snprintf(name, sizeof name, ".log%05d.lvlog.spool", number);
    } else {
        std::snprintf(name, sizeof name, ".log%05d.lvlog.spool%d", number, channel);
    }
    return name;
}

// Reads back what SpoolName makes for channels of one digit, with -1 for the header spool. The
// outputs are written only on success, and either pointer may be null.
bool ParseSpoolName(std::string_view name, int* number, int* channel) {
    if (name.rfind(".log", 0) != 0) {
        return false;
    }
    const std::size_t mark = name.find(kSpoolMark);
    if (mark == std::string_view::npos || mark < 4 + 5) {
        return false;
    }
    long n = 0;
    for (std::size_t i = 4; i < mark; ++i) {
        if (name[i] < '0' || name[i] > '9' || n > INT_MAX / 10) {
            return false;
        }
        n = n * 10 + (name[i] - '0');
    }
    // 214748364 passes the test in the loop, and a further 9 makes 2147483649, past INT_MAX.
    if (n > INT_MAX) {
        return false;
    }
    const std::string_view rest = name.substr(mark + kSpoolMark.size());
    int c = -1;
    if (!rest.empty()) {
        if (rest.size() != 1 || rest[0] < '0' || rest[0] > '9') {
            return false;
        }
        c = rest[0] - '0';
    }
    if (number != nullptr) {
        *number = static_cast<int>(n);
    }
    if (channel != nullptr) {
        *channel = c;
    }
    return true;
}

// Channel spools are asked for as well, since one left on its own would still block the exclusive
// create in HandleBegin.
bool SpoolHoldsNumber(const fs::path& folder, int number) {
    if (Exists(folder / SpoolName(number, -1))) {
        return true;
    }
    for (int c = 0; c < kLogChannels; ++c) {
        if (Exists(folder / SpoolName(number, c))) {
            return true;
        }
    }
    return false;
}

// The names are gathered before any recovery, because RecoverOne adds and removes files in the
// folder being listed. A folder that cannot be opened gives an empty report.
RecoveryReport RecoverSpools(const fs::path& folder) {
    RecoveryReport report;
    std::vector<int> numbers;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            int number = 0;
            int channel = 0;
            // One entry per series: channel spools are reached through their header spool.
            if (ParseSpoolName(entry->d_name, &number, &channel) && channel < 0) {
                numbers.push_back(number);
            }
        }
        ::closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    for (int number : numbers) {
        RecoverOne(folder, number, report);
    }
    return report;
}

// ---- The recorder ---------------------------------------------------------------------------

struct LogRecorder::Series {
    fs::path folder;
    // The number the spools reserve; the finished file may end up with a later one.
    int number = 0;
    int channels = 0;
    // The producer's count of series, by which events can be matched to a Begin.
    std::uint64_t id = 0;
    int header = -1;  // locked while the series lives
    std::array<int, kLogChannels> spool{};
    std::array<std::size_t, kLogChannels> rowBytes{};
    std::array<std::unique_ptr<std::byte[]>, kLogChannels> buffer;
    // Bytes gathered in the buffer and not yet handed to write.
    std::array<std::size_t, kLogChannels> used{};
    std::array<std::uint64_t, kLogChannels> written{};  // bytes in the spool and its buffer
    // Set by a row, cleared when a sync has got through every channel.
    bool dirty = false;

    // The array starts at 0, which is a valid descriptor; -1 is what CloseFd skips.
    Series() { spool.fill(-1); }
    // Closes without writing out the buffers, so a Sync has to come first where the rows matter.
    // Closing the header drops its lock and lets a recovery take the spools.
    ~Series() {
        for (int& fd : spool) {
            CloseFd(fd);
        }
        CloseFd(header);
    }
    fs::path SpoolPath(int channel) const { return folder / SpoolName(number, channel); }
};

LogRecorder::LogRecorder() : LogRecorder(Options{}) {}

LogRecorder::LogRecorder(Options options)
    : options_(options), ring_(new std::byte[options.ringBytes]) {
    // Touched now, so that no row of a recording meets a fresh page.
    std::memset(ring_.get(), 0, options_.ringBytes);
    scratch_.reserve(std::size_t{256} << 10);
    // A message is smaller than the ring, so resizing the payload to its length does not allocate.
    payload_.reserve(options_.ringBytes);
    lastSync_ = std::chrono::steady_clock::now();
    writer_ = std::thread([this] { Run(); });
}

LogRecorder::~LogRecorder() {
    {
        // stop_ changes under the mutex, so it cannot slip in between Run's test of it and its
        // wait. Run handles what is in the ring before it stops.
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

// head_ and tail_ count bytes since the start and do not wrap at the ring's end: with a 1,000-byte
// ring, head 2,500 and tail 1,900 leave 400 free. The acquire pairs with Run's release of tail_,
// so bytes counted as free have been read out.
std::size_t LogRecorder::Free() const {
    return options_.ringBytes - static_cast<std::size_t>(head_.load(std::memory_order_relaxed) -
                                                         tail_.load(std::memory_order_acquire));
}

// Splits at the ring's end: in a 1,000-byte ring, 30 bytes at 2,990 put 10 at position 990 and 20
// at 0.
void LogRecorder::RingWrite(std::uint64_t at, const void* data, std::size_t n) {
    if (n == 0) {
        return;  // an empty part may come without any storage behind it
    }
    const auto pos = static_cast<std::size_t>(at % options_.ringBytes);
    const std::size_t first = std::min(n, options_.ringBytes - pos);
    std::memcpy(ring_.get() + pos, data, first);
    std::memcpy(ring_.get(), static_cast<const std::byte*>(data) + first, n - first);
}

void LogRecorder::RingRead(std::uint64_t at, void* data, std::size_t n) const {
    if (n == 0) {
        return;
    }
    const auto pos = static_cast<std::size_t>(at % options_.ringBytes);
    const std::size_t first = std::min(n, options_.ringBytes - pos);
    std::memcpy(data, ring_.get() + pos, first);
    std::memcpy(static_cast<std::byte*>(data) + first, ring_.get(), n - first);
}

// Frames a message as type, length and up to two parts. It does not wait: false means too little
// room. It works for a single producer, as head_ is read and stored without claiming the space
// between.
bool LogRecorder::Push(Type type, std::span<const std::byte> a, std::span<const std::byte> b) {
    const std::size_t len = a.size() + b.size();
    if (8 + len > Free()) {
        return false;
    }
    const std::uint64_t at = head_.load(std::memory_order_relaxed);
    const std::uint32_t head[2] = {static_cast<std::uint32_t>(type),
                                   static_cast<std::uint32_t>(len)};
    RingWrite(at, head, 8);
    RingWrite(at + 8, a.data(), a.size());
    RingWrite(at + 8 + a.size(), b.data(), b.size());
    // The release publishes the bytes written above; stored any earlier, Run could read a frame
    // that is not all there.
    head_.store(at + 8 + len, std::memory_order_release);
    {
        // Held only while the writer decides to sleep, never while it writes.
        std::lock_guard lock(wakeMutex_);
    }
    // The writer either tests head_ after this and sees the frame, or is already waiting, so the
    // wake-up is not lost.
    wake_.notify_one();
    return true;
}

void LogRecorder::PushWaiting(Type type, std::span<const std::byte> a,
                              std::span<const std::byte> b) {
    if (8 + a.size() + b.size() > options_.ringBytes) {
        throw std::length_error("recorder message larger than its ring");
    }
    while (!Push(type, a, b)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Appends to scratch_, so the caller clears it first and may put fields of its own ahead.
void LogRecorder::EncodeHeader(const CLogData& log, std::int32_t rows) {
    ArchiveWriter out(scratch_);
    StoreLogHeader(log, rows, out);
    for (int c = 0; c < log.m_channelCount; ++c) {
        const std::size_t at = scratch_.size();
        // Holds the place of the length, known once the prefix is stored. `at` is an index because
        // scratch_ may move as it grows.
        out.PutU32(0);
        StoreChannelPrefix(log, c, out);
        const auto len = static_cast<std::uint32_t>(scratch_.size() - at - 4);
        std::memcpy(scratch_.data() + at, &len, 4);
    }
}

bool LogRecorder::Begin(const CLogData& log, const fs::path& folder, int firstNumber) {
    const int channels = log.m_channelCount;
    if (channels < 0 || channels > kLogChannels) {
        return false;
    }
    scratch_.clear();
    try {
        ArchiveWriter out(scratch_);
        // HandleBegin reads these fields in this order; a change here needs the same change there.
        out.PutI32(firstNumber);
        // The count itself goes up after the push, so a refused Begin does not use up an id.
        out.PutI64(static_cast<std::int64_t>(series_count_ + 1));
        const std::string& name = folder.native();
        out.PutU32(static_cast<std::uint32_t>(name.size()));
        out.PutBytes(name.data(), name.size());
        out.PutI32(channels);
        for (int c = 0; c < channels; ++c) {
            out.PutI32(log.m_pointCount[static_cast<std::size_t>(c)]);
        }
        EncodeHeader(log, 0);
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
    std::size_t bytes = 4;
    for (int c = 0; c < channels_; ++c) {
        // One elapsed time is sent for the whole row: channels of 511 and 100 points make 4 +
        // 2,044 + 400 = 2,448 bytes.
        bytes += 4u * static_cast<std::size_t>(points_[static_cast<std::size_t>(c)]);
    }
    scratch_.resize(bytes);
    std::byte* p = scratch_.data();
    std::memcpy(p, &elapsedMs, 4);
    p += 4;
    for (int c = 0; c < channels_; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        const auto n = static_cast<std::size_t>(points_[ci]);
        const std::span<const double> v =
            ci < values.size() ? values[ci] : std::span<const double>{};
        for (std::size_t k = 0; k < n; ++k) {
            // Missing channels and values become 0.0 and surplus ones are ignored, so the message
            // length depends on the point counts alone.
            const float f = k < v.size() ? static_cast<float>(v[k]) : 0.0f;
            std::memcpy(p, &f, 4);
            p += 4;
        }
    }
    return Push(Type::Row, scratch_);
}

bool LogRecorder::Complete(const CLogData& log, std::int32_t rows, long long note) {
    if (!open_) {
        return false;
    }
    open_ = false;
    scratch_.clear();
    try {
        ArchiveWriter out(scratch_);
        out.PutI32(rows);
        out.PutI64(note);
        out.PutI32(log.m_channelCount);
        // The header is encoded afresh from `log`, so what changed since Begin reaches the
        // finished file; a crash before this leaves recovery with Begin's header.
        EncodeHeader(log, rows);
    } catch (const std::invalid_argument&) {
        return false;
    }
    // Waits for room, unlike a row: without this message the series would stay unfinished.
    PushWaiting(Type::Complete, scratch_);
    return true;
}

void LogRecorder::Wait() {
    const std::uint64_t ticket = ++barrierIssued_;
    PushWaiting(Type::Barrier, std::as_bytes(std::span(&ticket, 1)));
    std::unique_lock lock(wakeMutex_);
    // Tests >= because a later ticket may have been published by the time this thread wakes.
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
        // Relaxed is enough for tail_, which this thread alone stores; the acquire on head_ makes
        // the frame's bytes visible.
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail != head_.load(std::memory_order_acquire)) {
            std::uint32_t head[2];
            RingRead(tail, head, 8);
            payload_.resize(head[1]);
            RingRead(tail + 8, payload_.data(), head[1]);
            // The room goes back to the producer before Handle starts its disk work, which is why
            // the payload was copied out first.
            tail_.store(tail + 8 + head[1], std::memory_order_release);
            Handle(static_cast<Type>(head[0]), payload_);
            // Checked after each message too: under a steady flow of rows the ring may not be
            // found empty, and the sync below would not be reached.
            if (series_ && series_->dirty && Clock::now() - lastSync_ >= options_.syncInterval) {
                Sync();
            }
            continue;
        }
        if (series_ && series_->dirty && Clock::now() - lastSync_ >= options_.syncInterval) {
            Sync();
        }
        std::unique_lock lock(wakeMutex_);
        // A message may have arrived since the test at the top; sleeping now would leave it
        // waiting.
        if (head_.load(std::memory_order_acquire) != tail_.load(std::memory_order_relaxed)) {
            continue;
        }
        if (stop_) {
            break;
        }
        // Unsynced rows set the deadline, so they are synced even if the producer falls silent.
        const auto due = series_ && series_->dirty ? lastSync_ + options_.syncInterval
                                                   : Clock::now() + std::chrono::seconds(1);
        wake_.wait_until(lock, due);
    }
    if (series_) {
        // Left open by the producer: what it spooled stays, durable, for recovery.
        Sync();
        series_.reset();
    }
}

void LogRecorder::Handle(Type type, std::span<const std::byte> payload) {
    switch (type) {
        case Type::Begin:
            HandleBegin(payload);
            break;
        case Type::Row:
            HandleRow(payload);
            break;
        case Type::Complete:
            HandleComplete(payload);
            break;
        case Type::Barrier: {
            // Done before the ticket goes out, so a returning Wait finds the earlier rows synced
            // or their failure already posted.
            if (series_ && series_->dirty) {
                Sync();
            }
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

// Ends the series and reports it. A reference into the series is dead afterwards, so callers
// return at once.
void LogRecorder::FailSeries(const fs::path& path, const std::string& reason) {
    Event e;
    e.kind = Event::Kind::Failed;
    e.path = path;
    e.reason = reason;
    if (series_) {
        e.number = series_->number;
        e.series = series_->id;
    }
    // The spools stay as they are; closing them frees their lock for recovery.
    series_.reset();
    Post(std::move(e));
}

// Takes up a new series: close any earlier one, recover the folder if it is new, find a number,
// create and lock the spools, write the header, then report Reserved. The header spool is what
// reserves the number against other recorders.
void LogRecorder::HandleBegin(std::span<const std::byte> payload) {
    Cursor in(payload);
    const int first = std::max(in.Get<std::int32_t>(), 0);
    const auto id = static_cast<std::uint64_t>(in.Get<std::int64_t>());
    const auto name = in.Take(in.Get<std::uint32_t>());
    const fs::path folder(std::string(reinterpret_cast<const char*>(name.data()), name.size()));
    const int channels = in.Get<std::int32_t>();
    auto s = std::make_unique<Series>();
    s->id = id;
    s->folder = folder;
    s->channels = channels;
    for (int c = 0; c < channels; ++c) {
        s->rowBytes[static_cast<std::size_t>(c)] =
            4u + 4u * static_cast<std::size_t>(in.Get<std::int32_t>());
    }
    const HeaderParts parts = ReadHeaderParts(in, channels);

    if (series_) {
        // Begun over without completing: the old series stays recoverable.
        Sync();
        series_.reset();
    }
    // Only the last folder is remembered, so recovery runs when recording moves to another one. It
    // comes before the number is chosen, since recovered files and leftover spools take numbers.
    if (folder != recoveredFolder_) {
        recoveredFolder_ = folder;
        RecoveryReport report = RecoverSpools(folder);
        for (auto& r : report.recovered) {
            Event e;
            e.kind = Event::Kind::Recovered;
            e.path = std::move(r.path);
            e.number = r.number;
            e.rows = r.rows;
            Post(std::move(e));
        }
        for (auto& f : report.failures) {
            Event e;
            e.kind = Event::Kind::RecoveryFailed;
            e.reason = std::move(f);
            Post(std::move(e));
        }
    }

    // In the same folder the search resumes after the last number used: asked for 3 with 8 next,
    // it starts at 8. Another folder starts at the number asked for.
    int number = folder == lastFolder_ ? std::max(first, nextNumber_) : first;
    for (;; ++number) {
        // INT_MAX itself is not given out, so ++number cannot overflow. Handing s to series_ lets
        // FailSeries report its number and id.
        if (number == INT_MAX) {
            series_ = std::move(s);
            FailSeries(LogFileName(folder, number), "no record file number is free");
            return;
        }
        s->number = number;
        // Skips held numbers early; the O_EXCL create below decides, because a name can be taken
        // between this test and the create.
        if (Exists(LogFileName(folder, number)) || SpoolHoldsNumber(folder, number)) {
            continue;
        }
        const fs::path headerPath = s->SpoolPath(-1);
        s->header =
            ::open(headerPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (s->header < 0) {
            if (errno == EEXIST) {
                continue;
            }
            const int err = errno;
            series_ = std::move(s);
            FailSeries(headerPath, "cannot create the spool: " + ErrnoText(err));
            return;
        }
        // A recovery that took the lock between our create and this call sees an empty spool
        // and leaves it; this waits for it to let go.
        while (::flock(s->header, LOCK_EX) != 0 && errno == EINTR) {
        }
        bool taken = Exists(LogFileName(folder, number));  // a saver that does not spool
        int err = 0;
        for (int c = 0; c < channels && !taken && err == 0; ++c) {
            const auto ci = static_cast<std::size_t>(c);
            s->spool[ci] = ::open(s->SpoolPath(c).c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (s->spool[ci] < 0) {
                // An existing channel spool just means this number is in use; other errors end the
                // series.
                taken = errno == EEXIST;
                err = taken ? 0 : errno;
            } else {
                s->buffer[ci].reset(new std::byte[kChannelBuffer]);
            }
        }
        if (taken || err != 0) {
            // Undoes this attempt. A spool that another owns has no descriptor here and is left in
            // place; the closed slots are back at -1 for the next number.
            for (int c = 0; c < channels; ++c) {
                if (s->spool[static_cast<std::size_t>(c)] >= 0) {
                    CloseFd(s->spool[static_cast<std::size_t>(c)]);
                    ::unlink(s->SpoolPath(c).c_str());
                }
            }
            ::unlink(headerPath.c_str());
            CloseFd(s->header);
            if (taken) {
                continue;
            }
            series_ = std::move(s);
            FailSeries(headerPath, "cannot create the spool: " + ErrnoText(err));
            return;
        }
        break;
    }
    // The header spool is the series as a record file with no rows.
    int err = 0;
    // Filled before Reserved is posted, so a series that was announced has a header to recover
    // from.
    bool ok = WriteAll(s->header, parts.series.data(), parts.series.size(), err);
    for (int c = 0; c < channels && ok; ++c) {
        const auto& p = parts.prefix[static_cast<std::size_t>(c)];
        ok = WriteAll(s->header, p.data(), p.size(), err);
    }
    if (ok && ::fdatasync(s->header) != 0) {
        ok = false;
        err = errno;
    }
    const fs::path headerPath = s->SpoolPath(-1);
    series_ = std::move(s);
    if (!ok) {
        FailSeries(headerPath, "cannot write the spool: " + ErrnoText(err));
        return;
    }
    SyncFolder(folder);
    lastFolder_ = folder;
    nextNumber_ = series_->number < INT_MAX ? series_->number + 1 : series_->number;
    lastSync_ = std::chrono::steady_clock::now();
    Event e;
    e.kind = Event::Kind::Reserved;
    e.series = series_->id;
    // The intended name; Written later gives the one the file got.
    e.path = LogFileName(folder, series_->number);
    e.number = series_->number;
    Post(std::move(e));
}

void LogRecorder::HandleRow(std::span<const std::byte> payload) {
    // Reached when a series failed while the producer kept sending rows.
    if (!series_) {
        discarded_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Series& s = *series_;
    std::int32_t elapsed = 0;
    std::memcpy(&elapsed, payload.data(), 4);
    std::size_t at = 4;
    for (int c = 0; c < s.channels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        const std::size_t values = s.rowBytes[ci] - 4;
        // Room is made before the copy: 64 KiB holds 32 rows of 2,048 bytes, so the 33rd writes
        // the first 32 out. This is no sync; that is left to Sync.
        if (s.used[ci] + s.rowBytes[ci] > kChannelBuffer) {
            int err = 0;
            if (!WriteAll(s.spool[ci], s.buffer[ci].get(), s.used[ci], err)) {
                discarded_.fetch_add(1, std::memory_order_relaxed);
                FailSeries(s.SpoolPath(c), "writing the spool failed: " + ErrnoText(err));
                return;
            }
            s.used[ci] = 0;
        }
        std::byte* dst = s.buffer[ci].get() + s.used[ci];
        // Each spool row carries its own copy of the elapsed time, as the record file's rows do,
        // so Assemble can copy the spool unchanged.
        std::memcpy(dst, &elapsed, 4);
        std::memcpy(dst + 4, payload.data() + at, values);
        at += values;
        s.used[ci] += s.rowBytes[ci];
        s.written[ci] += s.rowBytes[ci];
    }
    s.dirty = true;
}

// Writes out the buffers and waits for the disk, channel by channel. It may end the series through
// FailSeries, so a caller that goes on has to test series_ again.
void LogRecorder::Sync() {
    lastSync_ = std::chrono::steady_clock::now();
    if (!series_) {
        return;
    }
    Series& s = *series_;
    for (int c = 0; c < s.channels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        int err = 0;
        if (s.used[ci] > 0 && !WriteAll(s.spool[ci], s.buffer[ci].get(), s.used[ci], err)) {
            FailSeries(s.SpoolPath(c), "writing the spool failed: " + ErrnoText(err));
            return;
        }
        s.used[ci] = 0;
        if (::fdatasync(s.spool[ci]) != 0) {
            FailSeries(s.SpoolPath(c),
                       "flushing the spool to the disk failed: " + ErrnoText(errno));
            return;
        }
    }
    struct stat st {};
    if (::fstat(s.header, &st) != 0 || st.st_nlink == 0) {
        // The folder (or the spool) was removed under the recording: rows written from now on
        // would go to files nobody can reach.
        FailSeries(s.SpoolPath(-1), "the spool was removed (is the record folder gone?)");
        return;
    }
    s.dirty = false;
}

void LogRecorder::HandleComplete(std::span<const std::byte> payload) {
    if (!series_) {
        return;  // the series failed earlier; its Failed event says so
    }
    Cursor in(payload);
    const std::int32_t rows = in.Get<std::int32_t>();
    const long long note = in.Get<std::int64_t>();
    const int channels = in.Get<std::int32_t>();
    const HeaderParts parts = ReadHeaderParts(in, channels);
    // Brings the buffered rows into the spools, which Assemble copies from.
    Sync();
    if (!series_) {
        return;
    }
    Series& s = *series_;
    // The new prefixes pair with the old spools by index, so the counts must agree.
    if (channels != s.channels) {
        FailSeries(s.SpoolPath(-1), "the series changed its channel count while it was recorded");
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        // 100 rows of 2,048 bytes need 204,800. More than that is accepted, as Assemble takes the
        // first `rows` of them.
        if (s.written[ci] < static_cast<std::uint64_t>(rows) * s.rowBytes[ci]) {
            FailSeries(s.SpoolPath(c), "the spool holds fewer rows than the series");
            return;
        }
    }
    const auto n = static_cast<std::size_t>(channels);
    NumberedFile made;
    try {
        made = Assemble(s.folder, s.number, parts.series, std::span(parts.prefix).first(n),
                        std::span(s.spool).first(n), std::span(s.rowBytes).first(n), rows);
    } catch (const SaveError& e) {
        FailSeries(e.path(), e.reason());
        return;
    }
    // Removed only now that the finished file has its name. The header spool goes last, so a crash
    // in between still leaves RecoverSpools a series to find.
    for (int c = 0; c < channels; ++c) {
        CloseFd(s.spool[static_cast<std::size_t>(c)]);
        ::unlink(s.SpoolPath(c).c_str());
    }
    ::unlink(s.SpoolPath(-1).c_str());
    // Copied out because s dies with series_.
    const std::uint64_t id = s.id;
    series_.reset();
    Event e;
    e.kind = Event::Kind::Written;
    e.path = std::move(made.path);
    e.number = made.number;
    e.rows = rows;
    e.note = note;
    e.series = id;
    Post(std::move(e));
}

}  // namespace korvex::records
