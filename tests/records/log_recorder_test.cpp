// Recording through spools: the assembled file against a save of the same series, numbering,
// recovery after a killed recorder, a live recorder left alone, a full disk; and the record
// file read in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "records/csv.h"
#include "records/errors.h"
#include "records/log_data.h"
#include "records/log_file_view.h"
#include "records/log_numbering.h"
#include "records/log_recorder.h"
#include "records/output_file.h"
#include "records/spool_recovery.h"
#include "test_util.h"

namespace korvex::records {
namespace {

namespace fs = std::filesystem;
using Event = LogRecorder::Event;

class LogSpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("log_recorder_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Value k of row r of channel c: distinct everywhere, and not exact in single precision.
double Value(int c, int r, int k) {
    return c * 1000.0 + r * 0.37 + k / 3.0;
}

struct ChannelSpec {
    int points;
    const char* serial;
    int kind;
};

// A series with its headers begun as the session begins one.
CLogData MakeSeries(const std::vector<ChannelSpec>& channels) {
    CLogData log;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        CMeasureData m;
        m.m_count = channels[c].points;
        for (int k = 0; k < kMaxPoints; ++k) {
            m.m_white[static_cast<std::size_t>(k)] = 4000.0 - k;
            m.m_dark[static_cast<std::size_t>(k)] = 3.0 + k / 7.0;
        }
        log.BeginChannel(static_cast<int>(c), static_cast<int>(channels.size()), m, 100000,
                         channels[c].kind, channels[c].serial, 1700000000 + 60, 5000);
        log.m_firstWavelength[c] = 340 + static_cast<int>(c) * 300;
    }
    return log;
}

// Feeds rows r0..r1-1 to both the series (in memory) and the recorder; elapsed time r * 100.
void AddRows(CLogData& log, LogRecorder* recorder, int r0, int r1, bool inMemory) {
    std::array<std::array<double, kMaxPoints>, kLogChannels> values{};
    std::array<std::span<const double>, kLogChannels> spans;
    const int channels = log.m_channelCount;
    for (int r = r0; r < r1; ++r) {
        for (int c = 0; c < channels; ++c) {
            auto& v = values[static_cast<std::size_t>(c)];
            for (int k = 0; k < kMaxPoints; ++k) {
                v[static_cast<std::size_t>(k)] = Value(c, r, k);
            }
            spans[static_cast<std::size_t>(c)] = v;
        }
        const std::uint32_t tick = 5000u + static_cast<std::uint32_t>(r) * 100u;
        if (recorder != nullptr) {
            while (
                !recorder->AppendRow(static_cast<std::int32_t>(tick - 5000u),
                                     std::span(spans).first(static_cast<std::size_t>(channels)))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (inMemory) {
            for (int c = 0; c < channels; ++c) {
                ASSERT_TRUE(log.AddSpectrum(c, values[static_cast<std::size_t>(c)], tick));
            }
        } else {
            ASSERT_TRUE(log.AddSpooledRow(tick));
        }
    }
}

std::vector<Event> Drain(LogRecorder& r) {
    std::vector<Event> out;
    Event e;
    while (r.TakeEvent(e)) {
        out.push_back(e);
    }
    return out;
}

std::vector<char> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool HasSpool(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        if (ParseSpoolName(e.path().filename().string(), nullptr, nullptr)) {
            return true;
        }
    }
    return false;
}

// The file assembled from spools is the file a save of the same series writes.
TEST_F(LogSpoolTest, AssembledFileIsTheSavedFile) {
    struct Case {
        const char* name;
        std::vector<ChannelSpec> channels;
        int rows;
    };
    const std::vector<Case> cases = {
        {"one channel", {{511, "14J00004", 4}}, 25},
        {"two channels of different widths", {{511, "14J00004", 4}, {441, "13L00020", 1}}, 40},
        {"empty series", {{511, "", 4}}, 0},
        {"full series", {{511, "14J00004", 4}}, kLogRows},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogData log = MakeSeries(c.channels);
        LogRecorder recorder;
        ASSERT_TRUE(recorder.Begin(log, dir, 1));
        AddRows(log, &recorder, 0, c.rows, true);
        ASSERT_TRUE(recorder.Complete(log, log.m_rowCount));
        recorder.Wait();
        const auto events = Drain(recorder);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, Event::Kind::Reserved);
        ASSERT_EQ(events[1].kind, Event::Kind::Written) << events[1].reason;
        EXPECT_EQ(events[1].path, LogFileName(dir, number));
        EXPECT_EQ(events[1].rows, c.rows);

        const fs::path saved = dir / "saved.bin";
        log.Save(saved);
        EXPECT_TRUE(Bytes(events[1].path) == Bytes(saved));
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(events[1].path)), log.StoredSize());
        EXPECT_FALSE(HasSpool(dir));
        fs::remove(saved);
        ++number;
    }
}

// Numbers held by a record file or by any spool are skipped, by recorders and savers alike.
TEST_F(LogSpoolTest, NumberingSkipsFilesAndSpools) {
    std::ofstream(LogFileName(dir, 1)) << "keep";
    std::ofstream(dir / SpoolName(2, 3)) << "";  // a stray channel spool still holds its number
    CLogData log = MakeSeries({{511, "A", 4}});
    LogRecorder recorder;
    ASSERT_TRUE(recorder.Begin(log, dir, 1));
    recorder.Wait();
    auto events = Drain(recorder);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 3);
    // A saver that does not spool passes the number the live series reserved.
    EXPECT_EQ(SaveLogNumbered(log, dir, 1).number, 4);
    ASSERT_TRUE(recorder.Complete(log, 0));
    recorder.Wait();
    events = Drain(recorder);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].path, LogFileName(dir, 3));
    EXPECT_EQ(Bytes(LogFileName(dir, 1)).size(), 4u);
}

// A spool whose recorder still runs is never touched; once it is gone its rows become a file.
TEST_F(LogSpoolTest, LiveSpoolIsLeftAloneAndAnEndedOneRecovered) {
    CLogData log = MakeSeries({{511, "A", 4}, {100, "B", 1}});
    {
        LogRecorder recorder;
        ASSERT_TRUE(recorder.Begin(log, dir, 1));
        AddRows(log, &recorder, 0, 7, false);
        recorder.Wait();
        const RecoveryReport live = RecoverSpools(dir);
        EXPECT_EQ(live.live, 1);
        EXPECT_TRUE(live.recovered.empty());
        EXPECT_TRUE(live.failures.empty());
        EXPECT_TRUE(fs::exists(dir / SpoolName(1, -1)));
        EXPECT_FALSE(fs::exists(LogFileName(dir, 1)));
    }  // ends without Complete, as a killed program would
    // The clean-up of stale temporaries of saves leaves spools alone.
    RemoveStaleTemporaries(dir);
    // Two spools whatever the channels: the header and the rows of all of them.
    EXPECT_TRUE(fs::exists(dir / SpoolName(1, kRowSpool)));
    EXPECT_FALSE(fs::exists(dir / SpoolName(1, 0)));
    EXPECT_FALSE(fs::exists(dir / SpoolName(1, 1)));
    const RecoveryReport ended = RecoverSpools(dir);
    ASSERT_EQ(ended.recovered.size(), 1u);
    EXPECT_EQ(ended.recovered[0].path, LogFileName(dir, 1));
    EXPECT_EQ(ended.recovered[0].rows, 7);
    EXPECT_FALSE(HasSpool(dir));
    log.m_rowCount = 0;  // the reference: the same rows kept in memory
    AddRows(log, nullptr, 0, 7, true);
    const auto expected = log.ToBytes();
    const auto got = Bytes(LogFileName(dir, 1));
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0);
}

// A recorder killed (SIGKILL) in the middle of a series: every row it had made durable is in
// the recovered file, and a row cut short is not.
// Runs `record` in a child, which reports through its argument how many rows are safe so far
// (in the sense the test checks); kills the child once it reported at least `atLeast` and returns
// the last count reported, or -1 when the child did not end by the kill.
std::int32_t KillWhenReported(
    std::int32_t atLeast,
    const std::function<void(const std::function<void(std::int32_t)>&)>& record) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        record([&](std::int32_t rows) {
            if (::write(pipeFds[1], &rows, 4) != 4) {
                ::_exit(1);
            }
        });
        ::_exit(1);
    }
    ::close(pipeFds[1]);
    std::int32_t reported = 0;
    while (reported < atLeast && ::read(pipeFds[0], &reported, 4) == 4) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    return WIFSIGNALED(status) ? reported : -1;
}

TEST_F(LogSpoolTest, KilledRecorderLosesNoDurableRowAndKeepsNoPartialOne) {
    const std::int32_t durable = KillWhenReported(400, [&](const auto& report) {
        CLogData log = MakeSeries({{511, "A", 4}, {300, "B", 1}});
        LogRecorder recorder;
        recorder.Begin(log, dir, 1);
        for (int r = 0;; r += 50) {
            AddRows(log, &recorder, r, r + 50, false);
            recorder.Wait();  // syncs: these rows are durable now
            report(r + 50);
        }
    });
    ASSERT_GT(durable, 0);
    // A torn write: a block of channel 0 announcing a whole row of which half came.
    const fs::path rowSpool = dir / SpoolName(1, kRowSpool);
    {
        std::ofstream torn(rowSpool, std::ios::binary | std::ios::app);
        const unsigned char header[12] = {'L', 'V', 'L', 'B', 0, 0, 0, 0, 0, 8, 0, 0};
        torn.write(reinterpret_cast<const char*>(header), sizeof header);
        torn << std::string(1000, '\x7f');
    }
    const RecoveryReport report = RecoverSpools(dir);
    ASSERT_EQ(report.recovered.size(), 1u) << (report.failures.empty() ? "" : report.failures[0]);
    LogFileView view(report.recovered[0].path);
    ASSERT_GE(view.RowCount(), durable);
    EXPECT_FALSE(fs::exists(rowSpool));
    std::array<float, kMaxPoints> row{};
    for (int r : {0, durable - 1, view.RowCount() - 1}) {
        EXPECT_EQ(view.ElapsedMs(r), r * 100);
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(view.Spectrum(c, r, row), c == 0 ? 511u : 300u);
            EXPECT_EQ(row[299], static_cast<float>(Value(c, r, 299))) << "row " << r;
        }
    }
}

// A crash of an earlier version left a spool per channel: its rows still become the record
// file, as many as every channel holds whole.
TEST_F(LogSpoolTest, SpoolsOfAChannelEachAreRecoveredToo) {
    CLogData log = MakeSeries({{511, "A", 4}, {300, "B", 1}});
    AddRows(log, nullptr, 0, 9, true);
    const fs::path whole = dir / "whole.bin";
    log.Save(whole);
    const std::vector<char> bytes = Bytes(whole);
    const int in = ::open(whole.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    const LogHeaders h = ReadLogHeaders(in, bytes.size(), whole);
    ::close(in);
    fs::remove(whole);

    // The header spool: the series with no rows; each channel's spool: its rows, the second
    // one row short and with half a row more.
    {
        std::ofstream header(dir / SpoolName(4, kHeaderSpool), std::ios::binary);
        std::vector<char> series(bytes.begin(), bytes.begin() + kLogHeaderBytes);
        std::memset(series.data(), 0, 4);
        header.write(series.data(), static_cast<std::streamsize>(series.size()));
        for (int c = 0; c < 2; ++c) {
            header.write(bytes.data() + h.blockOffset[static_cast<std::size_t>(c)],
                         static_cast<std::streamsize>(h.rowsOffset[static_cast<std::size_t>(c)] -
                                                      h.blockOffset[static_cast<std::size_t>(c)]));
        }
    }
    for (int c = 0; c < 2; ++c) {
        std::ofstream spool(dir / SpoolName(4, c), std::ios::binary);
        const int rows = c == 0 ? 9 : 8;
        spool.write(bytes.data() + h.RowOffset(c, 0),
                    static_cast<std::streamsize>(static_cast<std::size_t>(rows) * h.RowBytes(c)));
        if (c == 1) {
            spool.write(bytes.data() + h.RowOffset(c, 8),
                        static_cast<std::streamsize>(h.RowBytes(c) / 2));
        }
    }
    const RecoveryReport report = RecoverSpools(dir);
    ASSERT_EQ(report.recovered.size(), 1u) << (report.failures.empty() ? "" : report.failures[0]);
    EXPECT_EQ(report.recovered[0].path, LogFileName(dir, 4));
    EXPECT_EQ(report.recovered[0].rows, 8);
    EXPECT_FALSE(HasSpool(dir));

    CLogData expected = MakeSeries({{511, "A", 4}, {300, "B", 1}});
    AddRows(expected, nullptr, 0, 8, true);
    const auto want = expected.ToBytes();
    const auto got = Bytes(LogFileName(dir, 4));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
}

// Rows reach the system at the flush interval, whatever the (longer) interval of flushes to the
// disk: a killed program loses no row older than one flush interval.
TEST_F(LogSpoolTest, KilledRecorderKeepsRowsFlushedLongBeforeTheDiskSync) {
    const std::int32_t flushed = KillWhenReported(30, [&](const auto& report) {
        CLogData log = MakeSeries({{288, "A", 4}});
        LogRecorder::Options options;
        options.flushInterval = std::chrono::milliseconds(20);
        options.syncInterval = std::chrono::hours(1);
        LogRecorder recorder(options);
        recorder.Begin(log, dir, 1);
        for (int r = 0;; r += 10) {
            AddRows(log, &recorder, r, r + 10, false);
            // Well past the flush interval, never waiting on the recorder: only its own flush
            // can have put these rows into the spool.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            report(r + 10);
        }
    });
    ASSERT_GT(flushed, 0);
    const RecoveryReport report = RecoverSpools(dir);
    ASSERT_EQ(report.recovered.size(), 1u) << (report.failures.empty() ? "" : report.failures[0]);
    EXPECT_GE(report.recovered[0].rows, flushed);
}

// The full-disk scenario, in a child (never returns).
[[noreturn]] void FullDiskScenario(const fs::path& small) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0) {
        std::fprintf(stderr, "no tmpfs\n");
        std::_Exit(0);
    }
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        filler << std::string(300000, 'x');
    }
    CLogData log = MakeSeries({{511, "A", 4}});
    LogRecorder recorder;
    recorder.Begin(log, small, 1);
    std::vector<Event> events;
    int rows = 0;
    while (rows < 2000) {
        AddRows(log, &recorder, rows, rows + 10, false);
        rows += 10;
        recorder.Wait();
        for (auto& e : Drain(recorder)) {
            events.push_back(e);
        }
        if (!events.empty() && events.back().kind == Event::Kind::Failed) {
            break;
        }
    }
    if (events.empty() || events.back().kind != Event::Kind::Failed ||
        events.back().reason.find(std::strerror(ENOSPC)) == std::string::npos ||
        events.back().path != small / SpoolName(1, kRowSpool)) {
        std::fprintf(stderr, "no full-disk failure reported\n");
        std::_Exit(1);
    }
    fs::remove(small / "filler");
    const RecoveryReport report = RecoverSpools(small);
    if (report.recovered.size() != 1 || report.recovered[0].rows < 10) {
        std::fprintf(stderr, "spooled rows not recovered\n");
        std::_Exit(1);
    }
    LogFileView view(report.recovered[0].path);
    std::array<float, kMaxPoints> row{};
    view.Spectrum(0, view.RowCount() - 1, row);
    std::_Exit(row[5] == static_cast<float>(Value(0, view.RowCount() - 1, 5)) ? 0 : 1);
}

// A full disk while spooling: reported with the spool and the reason, the series ends, and the
// rows spooled before it become a file once there is room.
TEST_F(LogSpoolTest, FullDiskEndsTheSeriesAndKeepsItsRows) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const fs::path small = dir / "small";
    fs::create_directories(small);
    // In a child with a mount namespace of its own, so the mount never outlives the test.
    EXPECT_EXIT(FullDiskScenario(small), ::testing::ExitedWithCode(0), "");
}

// ---- Reading in place -----------------------------------------------------------------------

TEST_F(LogSpoolTest, ViewReadsWhatALoadReads) {
    CLogData log = MakeSeries({{511, "14J00004", 4}, {441, "13L00020", 1}});
    AddRows(log, nullptr, 0, 12, true);
    const fs::path path = dir / "log00001.lvlog";
    log.Save(path);
    LogFileView view(path);
    CLogData loaded;
    loaded.Load(path);
    CLogData fromView;
    view.CopyHeadersTo(fromView);
    EXPECT_EQ(fromView.m_rowCount, 12);
    EXPECT_EQ(fromView.m_channelCount, 2);
    EXPECT_EQ(fromView.m_startTime, loaded.m_startTime);
    EXPECT_EQ(fromView.m_headSerial, loaded.m_headSerial);
    EXPECT_EQ(fromView.m_pointCount, loaded.m_pointCount);
    EXPECT_EQ(fromView.m_firstWavelength, loaded.m_firstWavelength);
    EXPECT_EQ(fromView.m_whiteRef, loaded.m_whiteRef);
    EXPECT_EQ(fromView.m_darkRef, loaded.m_darkRef);
    std::array<float, kMaxPoints> row{};
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 12; ++r) {
            const std::size_t n = view.Spectrum(c, r, row);
            ASSERT_EQ(n,
                      static_cast<std::size_t>(loaded.m_pointCount[static_cast<std::size_t>(c)]));
            EXPECT_EQ(std::memcmp(row.data(), loaded.Spectrum(c, r), n * 4), 0);
            EXPECT_EQ(view.ElapsedMs(r), loaded.ElapsedMs(r));
        }
    }
}

// A two-channel file of 37 rows whose first channel stores elapsed times of its own (5000 + r);
// a load keeps the last channel's.
fs::path FileWithOwnElapsedTimes(const fs::path& dir, CLogData& log) {
    log = MakeSeries({{511, "14J00004", 4}, {300, "13L00020", 1}});
    AddRows(log, nullptr, 0, 37, true);
    const fs::path path = dir / "log00001.lvlog";
    log.Save(path);
    const std::uint64_t rows0 = LogFileView(path).Headers().rowsOffset[0];
    const int fd = ::open(path.c_str(), O_WRONLY);
    for (int r = 0; fd >= 0 && r < 37; ++r) {
        const std::int32_t own = 5000 + r;
        if (::pwrite(fd, &own, 4,
                     static_cast<off_t>(rows0 + static_cast<std::uint64_t>(r) * 2048)) != 4) {
            ADD_FAILURE() << "cannot write row " << r;
        }
    }
    ::close(fd);
    return path;
}

// The cursor steps through each channel as the file holds it, whatever the window: one row, a
// window that splits the series unevenly, and the default one.
TEST_F(LogSpoolTest, CursorStepsThroughEveryRowOfAChannel) {
    CLogData log;
    const LogFileView view(FileWithOwnElapsedTimes(dir, log));
    for (const std::size_t window :
         {std::size_t{1}, std::size_t{5 * 2048 + 7}, LogRowCursor::kDefaultWindowBytes}) {
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("window " + std::to_string(window) + ", channel " + std::to_string(c));
            LogRowCursor rows(view, c, window);
            int seen = 0;
            while (rows.Next()) {
                const int r = rows.Row();
                ASSERT_EQ(r, seen);
                ASSERT_EQ(rows.Values().size(), c == 0 ? 511u : 300u);
                ASSERT_EQ(std::memcmp(rows.Values().data(), log.Spectrum(c, r),
                                      rows.Values().size_bytes()),
                          0);
                EXPECT_EQ(rows.ElapsedMs(), c == 0 ? 5000 + r : log.ElapsedMs(r));
                ++seen;
            }
            EXPECT_EQ(seen, 37);
            EXPECT_FALSE(rows.Next());
        }
    }
}

// An export streamed from the file is the export of the file loaded, elapsed times included
// (every channel's lines carry the ones a load keeps).
TEST_F(LogSpoolTest, ExportFromTheFileIsTheExportOfTheLoad) {
    CLogData log;
    const fs::path path = FileWithOwnElapsedTimes(dir, log);
    CLogData loaded;
    loaded.Load(path);
    const SeriesCsvResult streamed =
        WriteSeriesCsv(dir / "file.csv", LogFileView(path), {true, true}, {});
    const SeriesCsvResult fromLoad = WriteSeriesCsv(dir / "load.csv", loaded, {true, true}, {});
    ASSERT_EQ(streamed.written.size(), 2u);
    ASSERT_EQ(fromLoad.written.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(Bytes(streamed.written[c]), Bytes(fromLoad.written[c])) << c;
    }
    // The first row of channel 0 carries the last channel's 0, not its own 5000.
    const std::vector<char> bytes = Bytes(streamed.written[0]);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t line = 0;
    for (int k = 0; k < 4; ++k) {
        line = text.find("\r\n", line) + 2;
    }
    EXPECT_EQ(text.substr(line, 2), "0,") << text.substr(line, 40);
}

// A file cut short after it was opened gives read errors naming it, never a crash.
TEST_F(LogSpoolTest, FileCutShortAfterOpeningIsAReadError) {
    CLogData log = MakeSeries({{511, "14J00004", 4}});
    AddRows(log, nullptr, 0, 40, true);
    const fs::path path = dir / "log00001.lvlog";
    log.Save(path);
    const LogFileView view(path);
    fs::resize_file(path, view.Headers().rowsOffset[0] + 10 * 2048 + 100);
    std::array<float, kMaxPoints> row{};
    EXPECT_EQ(view.Spectrum(0, 9, row), 511u);
    EXPECT_THROW(view.Spectrum(0, 10, row), LoadError);
    EXPECT_THROW(view.ElapsedMs(39), LoadError);
    LogRowCursor rows(view, 0, 4 * 2048);
    int seen = 0;
    try {
        while (rows.Next()) {
            ++seen;
        }
        ADD_FAILURE() << "read past the end";
    } catch (const LoadError& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_NE(e.reason().find("shorter"), std::string::npos) << e.reason();
    }
    EXPECT_EQ(seen, 10);  // every whole row left, though the last window is read short
    const SeriesCsvResult result = WriteSeriesCsv(dir / "out.csv", view, {true, false}, {});
    EXPECT_TRUE(result.written.empty());
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "out_14J00004.csv"));
}

// Counts beyond capacity, or a file too short for its counts, are refused at opening, before
// any row is read.
TEST_F(LogSpoolTest, ViewRefusesBadCounts) {
    using test::Builder;
    auto header = [](std::int32_t rows, std::int32_t channels) {
        Builder b;
        b.i32(rows).u32(kStartTimeMarker).i64(1700000000).i32(channels);
        return b;
    };
    auto channel = [](Builder& b, std::int32_t points) {
        b.f64(100000).i32(points).i32(340).i32(4).str("S");
    };
    struct Case {
        const char* name;
        Builder bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"rows above 32000", header(32001, 1), "row count 32001"});
    cases.push_back({"negative rows", header(-1, 1), "row count -1"});
    cases.push_back({"eleven channels", header(1, 11), "channel count 11"});
    {
        Builder b = header(1, 1);
        channel(b, 512);
        cases.push_back({"512 points", b, "point count 512"});
    }
    {
        Builder b = header(32000, 1);
        channel(b, 511);  // claims 65 MB of rows, holds none
        cases.push_back({"rows the file does not hold", b, "needs"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "bad.lvlog";
        test::WriteAll(path, c.bytes.b);
        try {
            LogFileView view(path);
            ADD_FAILURE() << "accepted";
        } catch (const LoadError& e) {
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
        }
    }
}

}  // namespace
}  // namespace korvex::records
