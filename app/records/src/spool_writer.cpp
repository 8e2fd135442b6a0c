#include "spool_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "records/errors.h"
#include "records/log_numbering.h"
#include "records/spool_recovery.h"
#include "spool_blocks.h"
#include "spool_io.h"

namespace korvex::records {

namespace fs = std::filesystem;
using spool_io::ErrnoText;

namespace {
// Rows gather here per channel before a write; a full 511-point row is 2,048 bytes.
constexpr std::size_t kChannelBuffer = std::size_t{64} << 10;
static_assert(kChannelBuffer <= spool_blocks::kMaxBlockBytes);
}  // namespace

struct SpoolWriter::Series {
    fs::path folder;
    int number = 0;
    int channels = 0;
    std::uint64_t id = 0;
    int header = -1;  // locked while the series lives
    int rowSpool = -1;
    std::uint64_t spoolBytes = 0;          // written to the row spool
    spool_blocks::ChannelExtents extents;  // of each channel's rows in it
    std::array<std::size_t, kLogChannels> rowBytes{};
    std::array<std::unique_ptr<std::byte[]>, kLogChannels> buffer;
    std::array<std::size_t, kLogChannels> used{};
    std::array<std::uint64_t, kLogChannels> written{};  // bytes in the spool and the buffer
    bool buffered = false;  // rows in the buffers, not yet written to the spool
    bool unsynced = false;  // rows written to the spool, not yet flushed to the disk

    ~Series() {
        spool_io::Close(rowSpool);
        spool_io::Close(header);
    }
    fs::path SpoolPath(int spool) const { return folder / SpoolName(number, spool); }
};

SpoolWriter::SpoolWriter(std::chrono::milliseconds flushInterval,
                         std::chrono::milliseconds syncInterval, std::function<void(Event)> post)
    : m_flushInterval(flushInterval),
      m_syncInterval(std::max(syncInterval, flushInterval)),
      m_post(std::move(post)),
      m_lastFlush(std::chrono::steady_clock::now()),
      m_lastSync(m_lastFlush) {}

SpoolWriter::~SpoolWriter() = default;

bool SpoolWriter::Dirty() const {
    return m_series && (m_series->buffered || m_series->unsynced);
}

void SpoolWriter::SyncIfDue() {
    if (!m_series) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_series->unsynced && now - m_lastSync >= m_syncInterval) {
        Flush(true);
    } else if (now - m_lastFlush >= m_flushInterval) {
        if (m_series->buffered) {
            // A sync that would fall due before the next flush goes with this one: the writer
            // wakes once a flush interval, and the disk is never more than a sync interval
            // behind.
            Flush(now + m_flushInterval - m_lastSync >= m_syncInterval);
        } else {
            // Nothing came in this interval; the next look is an interval from now.
            m_lastFlush = now;
        }
    }
}

void SpoolWriter::SyncIfDirty() {
    if (Dirty()) {
        Sync();
    }
}

std::chrono::steady_clock::time_point SpoolWriter::NextSync(
    std::chrono::steady_clock::time_point idle) const {
    if (!m_series) {
        return idle;
    }
    // While a series is open, rows may be waiting in the ring unannounced: the writer looks at
    // every flush interval whatever it holds.
    const auto flush = m_lastFlush + m_flushInterval;
    return m_series->unsynced ? std::min(m_lastSync + m_syncInterval, flush) : flush;
}

void SpoolWriter::Leave() {
    if (m_series) {
        Sync();
        m_series.reset();
    }
}

void SpoolWriter::FailSeries(const fs::path& path, const std::string& reason) {
    Event e;
    e.kind = Event::Kind::Failed;
    e.path = path;
    e.reason = reason;
    if (m_series) {
        e.number = m_series->number;
        e.series = m_series->id;
    }
    // The spools stay as they are; closing them frees their lock for recovery.
    m_series.reset();
    Post(std::move(e));
}

void SpoolWriter::RecoverFolder(const fs::path& folder) {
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

void SpoolWriter::Begin(const messages::Begin& m) {
    const fs::path& folder = m.folder;
    const int channels = m.channels;
    auto s = std::make_unique<Series>();
    s->id = m.series;
    s->folder = folder;
    s->channels = channels;
    s->rowBytes = m.rowBytes;

    if (m_series) {
        // Begun over without completing: the old series stays recoverable.
        Leave();
    }
    if (folder != m_recoveredFolder) {
        m_recoveredFolder = folder;
        RecoverFolder(folder);
    }

    int number = folder == m_lastFolder ? std::max(m.firstNumber, m_nextNumber) : m.firstNumber;
    for (;; ++number) {
        if (number == INT_MAX) {
            m_series = std::move(s);
            FailSeries(LogFileName(folder, number), "no record file number is free");
            return;
        }
        s->number = number;
        if (NumberHeld(folder, number)) {
            continue;
        }
        const fs::path headerPath = s->SpoolPath(kHeaderSpool);
        int err = 0;
        s->header = spool_io::CreateNew(headerPath, err);
        if (s->header < 0) {
            if (err == EEXIST) {
                continue;
            }
            m_series = std::move(s);
            FailSeries(headerPath, "cannot create the spool: " + ErrnoText(err));
            return;
        }
        // A recovery that took the lock between our create and this call sees an empty spool
        // and leaves it; this waits for it to let go.
        spool_io::WaitLock(s->header);
        bool taken = spool_io::Exists(LogFileName(folder, number));  // a saver that does not spool
        if (!taken) {
            s->rowSpool = spool_io::CreateNew(s->SpoolPath(kRowSpool), err);
            taken = s->rowSpool < 0 && err == EEXIST;
            err = taken ? 0 : err;
        }
        if (taken || err != 0) {
            if (s->rowSpool >= 0) {
                spool_io::Close(s->rowSpool);
                spool_io::Remove(s->SpoolPath(kRowSpool));
            }
            spool_io::Remove(headerPath);
            spool_io::Close(s->header);
            if (taken) {
                continue;
            }
            m_series = std::move(s);
            FailSeries(headerPath, "cannot create the spool: " + ErrnoText(err));
            return;
        }
        break;
    }
    // The header spool is the series as a record file with no rows.
    int err = 0;
    bool ok = spool_io::WriteAll(s->header, m.parts.series.data(), m.parts.series.size(), err);
    for (int c = 0; c < channels && ok; ++c) {
        const auto& p = m.parts.prefix[static_cast<std::size_t>(c)];
        ok = spool_io::WriteAll(s->header, p.data(), p.size(), err);
    }
    ok = ok && spool_io::SyncData(s->header, err);
    for (int c = 0; c < channels; ++c) {
        s->buffer[static_cast<std::size_t>(c)].reset(new std::byte[kChannelBuffer]);
    }
    const fs::path headerPath = s->SpoolPath(kHeaderSpool);
    m_series = std::move(s);
    if (!ok) {
        FailSeries(headerPath, "cannot write the spool: " + ErrnoText(err));
        return;
    }
    spool_io::SyncFolder(folder);
    m_lastFolder = folder;
    m_nextNumber = m_series->number < INT_MAX ? m_series->number + 1 : m_series->number;
    m_lastSync = std::chrono::steady_clock::now();
    Event e;
    e.kind = Event::Kind::Reserved;
    e.series = m_series->id;
    e.path = LogFileName(folder, m_series->number);
    e.number = m_series->number;
    Post(std::move(e));
}

void SpoolWriter::Row(std::span<const std::byte> payload) {
    if (!m_series) {
        m_discarded.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Series& s = *m_series;
    std::int32_t elapsed = 0;
    std::memcpy(&elapsed, payload.data(), 4);
    std::size_t at = 4;
    for (int c = 0; c < s.channels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        const std::size_t values = s.rowBytes[ci] - 4;
        if (s.used[ci] + s.rowBytes[ci] > kChannelBuffer && !WriteBlocks(c)) {
            m_discarded.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::byte* dst = s.buffer[ci].get() + s.used[ci];
        std::memcpy(dst, &elapsed, 4);
        std::memcpy(dst + 4, payload.data() + at, values);
        at += values;
        s.used[ci] += s.rowBytes[ci];
        s.written[ci] += s.rowBytes[ci];
    }
    s.buffered = true;
}

bool SpoolWriter::WriteBlocks(int only) {
    Series& s = *m_series;
    const int first = only < 0 ? 0 : only;
    const int end = only < 0 ? s.channels : only + 1;
    // Each channel's block goes out from its own buffer, behind its header: the rows are not
    // copied once more to be joined.
    std::array<std::array<std::byte, spool_blocks::kHeaderBytes>, kLogChannels> headers;
    std::array<sys::WritePiece, 2 * kLogChannels> pieces;
    std::size_t count = 0;
    for (int c = first; c < end; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        if (s.used[ci] == 0) {
            continue;
        }
        spool_blocks::PutHeader(headers[ci].data(), c, static_cast<std::uint32_t>(s.used[ci]));
        pieces[count++] = {headers[ci].data(), headers[ci].size()};
        pieces[count++] = {s.buffer[ci].get(), s.used[ci]};
    }
    if (count == 0) {
        return true;
    }
    if (int err = 0; !spool_io::WriteAllGathered(s.rowSpool, std::span(pieces).first(count), err)) {
        FailSeries(s.SpoolPath(kRowSpool), "writing the spool failed: " + ErrnoText(err));
        return false;
    }
    std::uint64_t at = s.spoolBytes;
    for (int c = first; c < end; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        if (s.used[ci] == 0) {
            continue;
        }
        at += spool_blocks::kHeaderBytes;
        s.extents[ci].push_back(spool_blocks::Extent{at, s.used[ci]});
        at += s.used[ci];
        s.used[ci] = 0;
    }
    s.spoolBytes = at;
    s.unsynced = true;
    return true;
}

void SpoolWriter::Sync() {
    Flush(true);
}

void SpoolWriter::Flush(bool toDisk) {
    const auto now = std::chrono::steady_clock::now();
    m_lastFlush = now;
    if (toDisk) {
        m_lastSync = now;
    }
    if (!m_series) {
        return;
    }
    if (!WriteBlocks(-1)) {
        return;
    }
    Series& s = *m_series;
    if (int err = 0; toDisk && !spool_io::SyncData(s.rowSpool, err)) {
        FailSeries(s.SpoolPath(kRowSpool),
                   "flushing the spool to the disk failed: " + ErrnoText(err));
        return;
    }
    spool_io::Status st;
    if (!spool_io::Stat(s.header, st) || !st.linked) {
        // The folder (or the spool) was removed under the recording: rows written from now on
        // would go to files nobody can reach.
        FailSeries(s.SpoolPath(kHeaderSpool), "the spool was removed (is the record folder gone?)");
        return;
    }
    s.buffered = false;
    s.unsynced = !toDisk;
}

void SpoolWriter::Complete(const messages::Complete& m) {
    if (!m_series) {
        return;  // the series failed earlier; its Failed event says so
    }
    Sync();
    if (!m_series) {
        return;
    }
    Series& s = *m_series;
    const int channels = m.channels;
    if (channels != s.channels) {
        FailSeries(s.SpoolPath(kHeaderSpool),
                   "the series changed its channel count while it was recorded");
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        if (s.written[ci] < static_cast<std::uint64_t>(m.rows) * s.rowBytes[ci]) {
            FailSeries(s.SpoolPath(kRowSpool), "the spool holds fewer rows than the series");
            return;
        }
    }
    const auto n = static_cast<std::size_t>(channels);
    const auto extents = spool_blocks::InSpool(s.rowSpool, s.extents, n);
    NumberedFile made;
    try {
        made = AssembleFromSpools(s.folder, s.number, m.parts.series,
                                  std::span(m.parts.prefix).first(n), std::span(extents).first(n),
                                  std::span(s.rowBytes).first(n), m.rows);
    } catch (const SaveError& e) {
        FailSeries(e.path(), e.reason());
        return;
    }
    spool_io::Close(s.rowSpool);
    spool_io::Remove(s.SpoolPath(kRowSpool));
    spool_io::Remove(s.SpoolPath(kHeaderSpool));
    const std::uint64_t id = s.id;
    m_series.reset();
    Event e;
    e.kind = Event::Kind::Written;
    e.path = std::move(made.path);
    e.number = made.number;
    e.rows = m.rows;
    e.note = m.note;
    e.series = id;
    Post(std::move(e));
}

}  // namespace korvex::records
