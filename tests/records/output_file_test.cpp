// Where saves go and how inputs are opened: links, FIFOs, standard output, kept permissions,
// temporaries left by killed saves, long names, and record files numbered by racing savers.
#include "records/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/document.h"
#include "records/errors.h"
#include "records/input_file.h"
#include "records/log_data.h"
#include "test_util.h"

namespace korvex::records {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ScratchDir;

Bytes Content(std::string_view text) {
    Bytes b;
    for (char c : text) {
        b.push_back(static_cast<std::byte>(c));
    }
    return b;
}

// Whatever the constructor, Write or Commit throws reaches the caller, which the tests for refused
// targets rely on. Commit comes last because the content takes the target's name there: the killed
// save further down stops after Write, and its target never appears.
void Save(const fs::path& target, std::string_view text) {
    OutputFile out(target);
    out.Write(text.data(), text.size());
    out.Commit();
}

// Entries of a folder that are OutputFile temporaries.
std::vector<std::string> Temporaries(const fs::path& folder) {
    // Looks at one folder without descending, so a caller that expects temporaries in two places
    // has to ask twice. Directory order is unspecified, so callers compare lists of at most one
    // entry or check the entries one by one.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (IsTemporaryName(e.path().filename().string())) {
            out.push_back(e.path().filename().string());
        }
    }
    return out;
}

// What lies at the name before the save, and where the content must end up.
struct TargetCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of characters
    // googletest accepts there.
    const char* name;
    // Prepares `dir`; returns the path handed to the save and the file that must get the data.
    std::pair<fs::path, fs::path> (*prepare)(const fs::path& dir);
    // Whether the path handed to the save must still be a symbolic link afterwards. A save that
    // renamed its temporary over the link itself would turn this false.
    bool givenIsLink;
    fs::perms mode;  // of the file that gets the data, after the save
};

// The umask can be read only by setting it, so it is cleared and put straight back. With a mask of
// 022 the result is 0666 & ~022 = 0644. This has to stay above kTargets, which copies the value
// during static initialisation in order of definition.
const fs::perms kNewFileMode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<fs::perms>(0666 & ~mask);
}();

const TargetCase kTargets[] = {
    {"Nothing",
     [](const fs::path& d) {
         return std::pair{d / "new.csv", d / "new.csv"};
     },
     false, kNewFileMode},
    {"PrivateFile",
     [](const fs::path& d) {
         test::WriteAll(d / "p.csv", Content("old"));
         // Narrower than the mode a new file gets under a common umask such as 022, so a
         // replacement that did not take over the old file's mode shows up.
         fs::permissions(d / "p.csv", fs::perms::owner_read | fs::perms::owner_write);
         return std::pair{d / "p.csv", d / "p.csv"};
     },
     false, fs::perms::owner_read | fs::perms::owner_write},
    {"LinkToFileElsewhere",
     [](const fs::path& d) {
         fs::create_directory(d / "real");
         test::WriteAll(d / "real" / "f.csv", Content("old"));
         fs::permissions(d / "real" / "f.csv", static_cast<fs::perms>(0640));
         // A relative link target counts from the folder holding the link, here d, and not from
         // the working directory.
         fs::create_symlink("real/f.csv", d / "link.csv");
         return std::pair{d / "link.csv", d / "real" / "f.csv"};
     },
     true, static_cast<fs::perms>(0640)},
    {"ChainOfLinks",
     [](const fs::path& d) {
         fs::create_directory(d / "a");
         test::WriteAll(d / "a" / "f.csv", Content("old"));
         // The two links test both kinds of target. "first" holds a full path to "second", whose
         // "f.csv" must then be resolved against d / "a". Resolved against the folder of "first",
         // it would wrongly name d / "f.csv".
         fs::create_symlink("f.csv", d / "a" / "second");
         fs::create_symlink(d / "a" / "second", d / "first");
         return std::pair{d / "first", d / "a" / "f.csv"};
     },
     true, kNewFileMode},
    {"DanglingLink",
     [](const fs::path& d) {
         // The folder exists but the file does not, so the save has to create the file at the far
         // end of the link and leave the link in place.
         fs::create_directory(d / "b");
         fs::create_symlink("b/later.csv", d / "dangling");
         return std::pair{d / "dangling", d / "b" / "later.csv"};
     },
     true, kNewFileMode},
};

// googletest finds this by argument-dependent lookup and uses it to show the parameter. Without
// it, the struct would be printed as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(SaveTarget, ContentReachesTheFileTheNameLeadsTo) {
    const TargetCase& c = GetParam();
    ScratchDir dir;
    const auto [given, file] = c.prepare(dir.path());
    Save(given, "new content");
    EXPECT_EQ(test::ReadAll(file), Content("new content"));
    // is_symlink looks at the name itself, while status on the next line follows links and reports
    // the mode of the file behind them.
    EXPECT_EQ(fs::is_symlink(given), c.givenIsLink);
    EXPECT_EQ(fs::status(file).permissions(), c.mode);
    // The link and the file it leads to can lie in different folders, and a leftover could be in
    // either, so both are searched.
    EXPECT_TRUE(Temporaries(dir.path()).empty());
    EXPECT_TRUE(Temporaries(file.parent_path()).empty());
}

INSTANTIATE_TEST_SUITE_P(OutputFile, SaveTarget, testing::ValuesIn(kTargets),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(OutputFile, AFifoIsWrittenDirectlyAndStaysAFifo) {
    ScratchDir dir;
    const fs::path fifo = dir / "out.lvtdata";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CDocumentData doc;
    doc.m_deviceCount = 1;
    // Opening a FIFO for reading blocks until a writer opens it, and the other way round, so the
    // two ends need separate threads.
    auto reader = std::async(std::launch::async, [&] {
        // Opened after the writer side is likely waiting, read to the end.
        Bytes got;
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        std::byte buf[4096];
        // read returns 0 once the writing end is closed, which ends the loop. The reader therefore
        // finishes only after the save has let go of the FIFO.
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
            got.insert(got.end(), buf, buf + n);
        }
        ::close(fd);
        return got;
    });
    doc.Save(fifo);
    EXPECT_EQ(reader.get(), doc.ToBytes());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// Standard output redirected to a scratch file for the length of one save.
Bytes SavedThroughStandardOutput(const fs::path& scratch, const fs::path& given,
                                 const CDocumentData& doc) {
    // Text still buffered in stdout would otherwise be flushed after the switch and land in the
    // captured file.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    // The inode is noted before the save and compared after it. Replacing the file by a rename
    // would put a different inode under the same name.
    struct stat before {};
    ::stat(scratch.c_str(), &before);
    // Standard output has to be restored on the failing path too, or the messages of later tests
    // would go into the scratch file.
    try {
        doc.Save(given);
    } catch (...) {
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        throw;
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    struct stat after {};
    ::stat(scratch.c_str(), &after);
    // The file the shell opened is the one written, not a replacement of it.
    EXPECT_EQ(before.st_ino, after.st_ino);
    return test::ReadAll(scratch);
}

TEST(OutputFile, DashAndDevStdoutAreStandardOutput) {
    ScratchDir dir;
    CDocumentData doc;
    const fs::path cwd = fs::current_path();
    // Working inside the scratch folder means that a "-" mistaken for a file name would create a
    // file there, which the exists check below would find.
    fs::current_path(dir.path());
    EXPECT_EQ(SavedThroughStandardOutput(dir / "captured", "-", doc), doc.ToBytes());
    EXPECT_FALSE(fs::exists(dir / "-"));
    fs::current_path(cwd);
    EXPECT_EQ(SavedThroughStandardOutput(dir / "captured2", "/dev/stdout", doc), doc.ToBytes());
}

TEST(OutputFile, AFolderIsRefused) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    EXPECT_THROW(Save(dir / "sub", "x"), SaveError);
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

// A save killed half-way (as kill -9 would) leaves its temporary; the next save into that
// folder removes it, but not the temporaries of a process still running nor other files.
TEST(OutputFile, TemporariesOfKilledSavesGoAtTheNextSave) {
    ScratchDir dir;
    const pid_t child = ::fork();
    // SIGKILL cannot be caught, so no destructor runs and the temporary stays behind. The child
    // also never gets past raise into the rest of the test.
    if (child == 0) {
        OutputFile out(dir / "big.lvlog");
        out.Write("partial", 7);
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waiting also reaps the child. Until then it would linger as a zombie that still holds its
    // process id.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(Temporaries(dir.path()).size(), 1u);
    // Process 1 always runs.
    test::WriteAll(dir / ".other.lvtmp.1.0", Content("live"));
    // Contains the marker but has no leading dot and no numbers after it, so it does not count as
    // a temporary. Temporaries() will not list it, hence the separate exists check below.
    test::WriteAll(dir / "notes.lvtmp.txt", Content("mine"));

    // Saves under a different name on purpose: the clean-up covers the folder, not just leftovers
    // of the same target.
    Save(dir / "doc.lvtdata", "x");
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{".other.lvtmp.1.0"});
    EXPECT_TRUE(fs::exists(dir / "notes.lvtmp.txt"));
    EXPECT_FALSE(fs::exists(dir / "big.lvlog"));
}

TEST(OutputFile, TemporaryNamesAreShortSoLongNamesSave) {
    ScratchDir dir;
    // 251 letters plus ".csv" make 255 bytes, the usual limit for one file name on Linux. A
    // temporary that added its suffix to the whole name would be too long to create.
    const std::string longest(255 - 4, 'n');
    const fs::path target = dir / (longest + ".csv");
    OutputFile out(target);
    // Listed before any Write: the temporary exists as soon as the OutputFile is constructed.
    const auto temps = Temporaries(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_LE(temps[0].size(), 48u) << temps[0];
    out.Write("x", 1);
    out.Commit();
    EXPECT_EQ(test::ReadAll(target), Content("x"));
    // A name cut inside a multi-byte character would not be valid UTF-8.
    OutputFile utf8(dir / "測定データ測定データ.csv");
    for (const auto& t : Temporaries(dir.path())) {
        // Each of these characters takes 3 bytes in UTF-8, so the part kept is 5 characters or 15
        // bytes, cut between characters. rfind with position 0 matches only at the start, making
        // this a prefix test.
        EXPECT_EQ(t.rfind(".測定データ.lvtmp.", 0), 0u) << t;
    }
}

TEST(OutputFile, TheNameOfATemporaryCarriesItsProcess) {
    long pid = 0;
    EXPECT_TRUE(IsTemporaryName(".doc.lvtdata.lvtmp.4242.7", &pid));
    EXPECT_EQ(pid, 4242);
    // In turn: no leading dot, no last number, an empty process id, a last part that is not a
    // number, an id of 11 digits, which is beyond a 32-bit integer, and a different marker.
    for (const char* other : {"doc.lvtmp.1.0", ".doc.lvtmp.1", ".doc.lvtmp..0", ".doc.lvtmp.1.x",
                              ".doc.lvtmp.12345678901.0", ".doc.tmp-1-0"}) {
        EXPECT_FALSE(IsTemporaryName(other)) << other;
    }
}

// For forked children. _Exit skips destructors, exit handlers and the flushing of stdio, so the
// child neither tears down its copies of the parent's objects nor prints buffered test output a
// second time, and it does not go on to run further tests.
[[noreturn]] void ExitWith(bool ok) {
    std::_Exit(ok ? 0 : 1);
}

// Saving over someone else's private file keeps who it belongs to (only root may give a file
// away, so only root can check this).
TEST(OutputFile, AReplacementKeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to own files of another user";
    }
    ScratchDir dir;
    const fs::path target = dir / "private.lvtdata";
    test::WriteAll(target, Content("old"));
    ASSERT_EQ(::chown(target.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    Save(target, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    // The mask drops the file type bits that st_mode also carries and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(test::ReadAll(target), Content("new"));
}

// Without write permission on the file, a save must fail as writing in place would, even
// though the folder would allow the rename.
TEST(OutputFile, AFileWeMayNotWriteIsNotReplaced) {
    ScratchDir dir;
    const fs::path target = dir / "ro.csv";
    test::WriteAll(target, Content("old"));
    ::chmod(target.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    const pid_t child = ::fork();
    if (child == 0) {
        // Root is not held back by permission bits, so the child first becomes an unprivileged
        // user. The group must change before the user, since after setuid the process may no
        // longer change its group. Doing this in a child leaves the test process as root.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ExitWith(false);
        }
        try {
            Save(target, "new");
            ExitWith(false);
        } catch (const SaveError&) {
            ExitWith(true);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::ReadAll(target), Content("old"));
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// ---- inputs ---------------------------------------------------------------------------------

TEST(InputFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    // A FIFO with no writer is the hard case: an ordinary open for reading would wait there
    // indefinitely.
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "f.lvlog").c_str(), 0600), 0);
    fs::create_directory(dir / "d.lvlog");
    const auto started = std::chrono::steady_clock::now();
    for (const char* name : {"f.lvlog", "d.lvlog"}) {
        try {
            CLogData log;
            log.Load(dir / name);
            ADD_FAILURE() << name << " was read";
        } catch (const LoadError& e) {
            EXPECT_EQ(e.path(), dir / name);
        }
    }
    // A character device that never reaches an end of file, so it has to be refused by its type
    // and not by reading it.
    EXPECT_THROW(InputFile("/dev/zero"), LoadError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    test::WriteAll(dir / "r", Content("abc"));
    InputFile regular(dir / "r");
    EXPECT_EQ(regular.Size(), 3u);
    // Reads are plain again: the flag used for opening is cleared.
    EXPECT_EQ(::fcntl(regular.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(InputFile, SameFileSeesThroughLinks) {
    ScratchDir dir;
    test::WriteAll(dir / "in.lvtdata", Content("x"));
    // Has the same content as the input, so a comparison by content would wrongly call the two the
    // same file.
    test::WriteAll(dir / "other", Content("x"));
    fs::create_symlink(dir / "in.lvtdata", dir / "soft");
    fs::create_hard_link(dir / "in.lvtdata", dir / "hard");
    EXPECT_TRUE(IsSameFile(dir / "in.lvtdata", dir / "soft"));
    EXPECT_TRUE(IsSameFile(dir / "in.lvtdata", dir / "hard"));
    EXPECT_TRUE(IsSameFile(dir / "in.lvtdata", dir.path() / "." / "in.lvtdata"));
    EXPECT_FALSE(IsSameFile(dir / "in.lvtdata", dir / "other"));
    // A path that does not exist gives false rather than an exception.
    EXPECT_FALSE(IsSameFile(dir / "in.lvtdata", dir / "missing"));
}

// ---- numbered record files ------------------------------------------------------------------

CLogData SmallSeries(std::int64_t id) {
    // The id travels in m_startTime, so a test can load a file and tell which series ended up in
    // it.
    CLogData log;
    log.m_channelCount = 1;
    log.m_pointCount[0] = 3;
    log.m_startTime = id;
    return log;
}

TEST(NumberedSave, TakesTheFirstFreeNumberAndReplacesNothing) {
    ScratchDir dir;
    test::WriteAll(LogFileName(dir.path(), 3), Content("keep"));
    // A dangling link also occupies its number. fs::exists follows links and would report the name
    // as free. With 3 and 4 taken, the search that starts at 3 ends at 5.
    fs::create_symlink("nowhere", LogFileName(dir.path(), 4));
    const auto first = SaveLogNumbered(SmallSeries(1), dir.path(), 3);
    EXPECT_EQ(first.number, 5);
    EXPECT_EQ(first.path, LogFileName(dir.path(), 5));
    EXPECT_EQ(test::ReadAll(LogFileName(dir.path(), 3)), Content("keep"));
    EXPECT_TRUE(fs::is_symlink(LogFileName(dir.path(), 4)));
    // A negative start counts from 0, which is free here because only 3, 4 and 5 are in use.
    EXPECT_EQ(SaveLogNumbered(SmallSeries(2), dir.path(), -7).number, 0);
    CLogData back;
    back.Load(first.path);
    EXPECT_EQ(back.m_startTime, 1);
    EXPECT_TRUE(Temporaries(dir.path()).empty());
    // A missing folder is an error; it is not created.
    EXPECT_THROW(SaveLogNumbered(SmallSeries(3), dir / "missing", 1), SaveError);
}

// Savers racing for one folder: every series gets a file of its own, whatever the order.
TEST(NumberedSave, ProcessesAndThreadsRacingForOneFolderNeverShareAFile) {
    ScratchDir dir;
    constexpr int kProcesses = 3;
    constexpr int kThreads = 2;
    constexpr int kSaves = 12;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            bool ok = true;
            std::vector<std::thread> threads;
            // Guards ok, which both threads of this process may set.
            std::mutex m;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kSaves; ++i) {
                        // Unique across all savers because i stays below 1000: process 2, thread
                        // 1, save 11 gives (2 * 2 + 1) * 1000 + 11 = 5011.
                        const std::int64_t id = (p * kThreads + t) * 1000 + i;
                        try {
                            // All savers start from 1, so they keep competing for the same
                            // numbers.
                            SaveLogNumbered(SmallSeries(id), dir.path(), 1);
                        } catch (const SaveError&) {
                            std::lock_guard lock(m);
                            ok = false;
                        }
                    }
                });
            }
            for (auto& th : threads) {
                th.join();
            }
            ExitWith(ok);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A multiset keeps duplicates, so its size counts the files loaded. Comparing it with a plain
    // set further down reveals a series that was stored twice.
    std::multiset<std::int64_t> ids;
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        ++files;
        CLogData log;
        log.Load(e.path());
        ids.insert(log.m_startTime);
    }
    // 3 processes * 2 threads * 12 saves = 72 files. Fewer would mean that one saver overwrote
    // another's file.
    constexpr int kAll = kProcesses * kThreads * kSaves;
    EXPECT_EQ(files, kAll);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kAll));
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), ids.size());
    // The numbers must also run from 1 to 72 without a gap: losing a race must not use up a
    // number.
    for (int n = 1; n <= kAll; ++n) {
        EXPECT_TRUE(fs::exists(LogFileName(dir.path(), n))) << n;
    }
}

}  // namespace
}  // namespace korvex::records
