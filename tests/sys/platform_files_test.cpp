// The platform primitives the records are built on keep the same promises on POSIX and on
// Windows; this program runs on both.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "korvex/sys/file_io.h"
#include "korvex/sys/names.h"
#include "korvex/sys/process.h"

namespace korvex::sys {
namespace {

namespace fs = std::filesystem;

// Runs the file calls on real files, each fixture test in a folder of its own, and mostly checks
// the outcome through standard streams, so a fault in the calls under test cannot hide itself.
// Failures arrive in different ways: the renames return 0 or an error number, Open returns -1 and
// sets errno, and the reads and writes fill `err`. Descriptors are closed before a file's final
// content is read back and before TearDown removes the folder. The pipe and process tests need no
// folder and do without the fixture.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep runs side by side out of each other's files.
        dir = fs::temp_directory_path() /
              ("sys_test_" + std::to_string(CurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, and a killed run leaves its folder behind; an old "spool"
        // would make the exclusive creates fail.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // With `ec` given, a failed removal does not throw, so leftovers cannot fail a test that
        // has passed.
        fs::remove_all(dir, ec);
    }

    static void write(const fs::path& p, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the next call. Binary mode keeps line ends as given.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        // file_size throws when the file is missing, so a lost file fails the test instead of
        // reading as empty.
        std::string bytes(fs::file_size(p), '\0');
        std::ifstream(p, std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    fs::path dir;
};

TEST_F(PlatformFiles, NoReplaceRenameTakesOnlyAFreeName) {
    const fs::path a = dir / "a.tmp";
    const fs::path taken = dir / "taken";
    write(a, "new");
    write(taken, "old");
    // A refused rename must leave both files whole, so each one's content is checked after it.
    EXPECT_EQ(RenameNoReplace(a, taken), EEXIST);
    EXPECT_EQ(read(taken), "old");
    EXPECT_EQ(read(a), "new");
    EXPECT_EQ(RenameNoReplace(a, dir / "free"), 0);
    EXPECT_EQ(read(dir / "free"), "new");
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(PlatformFiles, ReplaceNamePutsTheNewFileInPlace) {
    write(dir / "doc", "old");
    write(dir / "doc.tmp", "new");
    EXPECT_EQ(ReplaceName(dir / "doc.tmp", dir / "doc"), 0);
    EXPECT_EQ(read(dir / "doc"), "new");
    EXPECT_FALSE(fs::exists(dir / "doc.tmp"));
    // Nothing to move: the target stays as it was.
    EXPECT_NE(ReplaceName(dir / "doc.tmp", dir / "doc"), 0);
    EXPECT_EQ(read(dir / "doc"), "new");
}

#if !defined(_WIN32)
// Windows refuses to replace a file another handle holds (Wine even with delete sharing); the
// save then fails and the old file stays.
TEST_F(PlatformFiles, ReaderOfTheOldFileKeepsReadingItAfterTheReplacement) {
    write(dir / "doc", "old");
    write(dir / "doc.tmp", "new");
    const int reader = Open(dir / "doc", O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ReplaceName(dir / "doc.tmp", dir / "doc"), 0);
    char bytes[4] = {};
    int err = 0;
    // The descriptor was opened before the replacement and stays with the old file, although the
    // name "doc" now leads to "new".
    EXPECT_EQ(ReadAt(reader, bytes, 3, 0, err), 3u);
    EXPECT_EQ(std::string(bytes, 3), "old");
    Close(reader);
}
#endif

TEST_F(PlatformFiles, ExclusiveCreateRefusesAnExistingName) {
    const fs::path p = dir / "spool";
    const int fd = Open(p, O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    // Cleared so that the EEXIST checked below can only come from the second Open.
    errno = 0;
    EXPECT_EQ(Open(p, O_RDWR | O_CREAT | O_EXCL, 0666), -1);
    EXPECT_EQ(errno, EEXIST);
    Close(fd);
}

TEST_F(PlatformFiles, LockExcludesLockersButNotReadersOrWriters) {
    const fs::path p = dir / "header";
    write(p, "0123456789");
    const int holder = Open(p, O_RDWR);
    // Opened a second time on purpose: the lock must hold between two descriptors of the same
    // process.
    const int other = Open(p, O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(LockExclusive(holder, false));
    // This must return false rather than wait: the holder is closed further down on this same
    // thread, so a waiting call would never come back.
    EXPECT_FALSE(LockExclusive(other, false));
    char bytes[10] = {};
    int err = 0;
    EXPECT_EQ(ReadAt(other, bytes, 10, 0, err), 10u);
    EXPECT_TRUE(WriteAll(other, "ab", 2, err));
    Close(holder);  // closing lets the lock go
    EXPECT_TRUE(LockExclusive(other, false));
    Close(other);
}

TEST_F(PlatformFiles, PositionedReadLeavesTheWritePositionAlone) {
    const fs::path p = dir / "spool";
    const int fd = Open(p, O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    int err = 0;
    ASSERT_TRUE(WriteAll(fd, "abcdef", 6, err));
    char bytes[8] = {};
    EXPECT_EQ(ReadAt(fd, bytes, 2, 1, err), 2u);
    EXPECT_EQ(std::string(bytes, 2), "bc");
    // Past the end: a short read and no error.
    EXPECT_EQ(ReadAt(fd, bytes, 8, 4, err), 2u);
    EXPECT_EQ(err, 0);
    ASSERT_TRUE(WriteAll(fd, "gh", 2, err));
    EXPECT_TRUE(SyncData(fd));
    Close(fd);
    EXPECT_EQ(read(p), "abcdefgh");
}

// Pieces of every size, empty ones among them, and more than one call of the system takes.
std::vector<std::string> GatherPieces() {
    // 156 pieces and 70457 bytes in all. The loop gives lengths 0 to 6 with changing letters: k =
    // 7 is empty, k = 8 is one 'I'.
    std::vector<std::string> pieces{"", "a", "", std::string(12, 'h'), std::string(70000, 'r')};
    for (int k = 0; k < 150; ++k) {
        pieces.push_back(
            std::string(static_cast<std::size_t>(k % 7), static_cast<char>('A' + k % 26)));
    }
    pieces.push_back("");
    return pieces;
}

// Adds to `joined` without clearing it, so a caller can start it with text already written. The
// pieces are made from pointers into `pieces`, which must outlive their use and stay unchanged.
std::vector<WritePiece> AsPieces(const std::vector<std::string>& pieces, std::string& joined) {
    std::vector<WritePiece> out;
    for (const std::string& p : pieces) {
        out.push_back({p.data(), p.size()});
        joined += p;
    }
    return out;
}

TEST_F(PlatformFiles, GatheredWriteAppendsThePiecesInOrder) {
    const fs::path p = dir / "spool";
    const int fd = Open(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    int err = 0;
    // Puts the file position at 4, so the gathered write has to go on from there and not from the
    // start.
    ASSERT_TRUE(WriteAll(fd, "head", 4, err));
    const std::vector<std::string> pieces = GatherPieces();
    std::string joined = "head";
    ASSERT_TRUE(WriteAllGathered(fd, AsPieces(pieces, joined), err));
    // An empty list counts as success and, as the comparison below shows, adds nothing.
    EXPECT_TRUE(WriteAllGathered(fd, {}, err));
    Close(fd);
    EXPECT_EQ(read(p), joined);
}

#if !defined(_WIN32)
// A pipe left non-blocking takes a few kilobytes per call: every short write ends somewhere
// inside a piece, and what is left of it goes first in the next call.
TEST(GatheredWrite, GoesOnAfterShortWritesIntoAFullPipe) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const std::vector<std::string> pieces = GatherPieces();
    std::string joined;
    const std::vector<WritePiece> list = AsPieces(pieces, joined);
    std::string received;
    // Has to drain the pipe while the write runs: a pipe by default holds less than the 70457
    // bytes sent. The short sleep keeps the reader slower than the writer, so the pipe fills up.
    std::thread reader([&] {
        char chunk[1000];
        for (ssize_t n = 0; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
            received.append(chunk, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    int err = 0;
    const bool written = WriteAllGathered(ends[1], list, err);
    ::close(ends[1]);
    // The reader's loop ends only when read reports end of file, so the write end has to be closed
    // before this join, or it would wait for ever.
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(written) << err;
    EXPECT_EQ(received.size(), joined.size());
    // Compared as a bool so that a mismatch does not print both long texts; the size check above
    // gives the readable hint.
    EXPECT_TRUE(received == joined);
}
#endif

TEST_F(PlatformFiles, FactsTellFilesApartAndSeeARemovedName) {
    const fs::path p = dir / "spool";
    write(p, "12345");
    write(dir / "other", "x");
    const int fd = Open(p, O_RDONLY);
    ASSERT_GE(fd, 0);
    FileFacts held;
    FileFacts named;
    FileFacts other;
    ASSERT_TRUE(Facts(fd, held));
    ASSERT_TRUE(Facts(p, named));
    ASSERT_TRUE(Facts(dir / "other", other));
    EXPECT_TRUE(held.regular);
    EXPECT_EQ(held.size, 5u);
    // One set of facts came from the descriptor, the other from the path; both must identify the
    // same file.
    EXPECT_TRUE(SameFile(held, named));
    EXPECT_FALSE(SameFile(held, other));
    FileFacts folder;
    ASSERT_TRUE(Facts(dir, folder));
    EXPECT_TRUE(folder.directory);
    EXPECT_FALSE(folder.regular);
    // The name can go while the file is open.
    EXPECT_TRUE(Remove(p));
#if !defined(_WIN32)
    // The open file learns that it has none left. (Windows keeps a removed name until the
    // last handle closes; its folder cannot go meanwhile.)
    ASSERT_TRUE(Facts(fd, held));
    EXPECT_EQ(held.links, 0u);
#endif
    Close(fd);
    EXPECT_FALSE(fs::exists(p));
}

TEST_F(PlatformFiles, JapaneseNamesWork) {
    const fs::path folder = dir / PathFromUtf8("記録フォルダ");
    fs::create_directories(folder);
    const fs::path doc = folder / PathFromUtf8("測定データ.lvtdata");
    const int fd = Open(doc, O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    int err = 0;
    ASSERT_TRUE(WriteAll(fd, "data", 4, err));
    Close(fd);
    EXPECT_EQ(RenameNoReplace(doc, folder / PathFromUtf8("名前.lvtdata")), 0);
    bool found = false;
    // Lists the folder instead of asking for the path, so the name as stored is what gets
    // compared.
    for (const auto& entry : fs::directory_iterator(folder)) {
        found = found || PathToUtf8(entry.path().filename()) == "名前.lvtdata";
    }
    EXPECT_TRUE(found);
    // The forward slash has to survive the round trip on Windows too, where the native separator
    // is a backslash.
    EXPECT_EQ(PathToUtf8(PathFromUtf8("記録/a.csv")), "記録/a.csv");
}

TEST(Processes, OwnProcessIsNeverGone) {
    EXPECT_FALSE(ProcessGone(CurrentProcessId()));
    // Id 0 must not be reported as gone either.
    EXPECT_FALSE(ProcessGone(0));
}

}  // namespace
}  // namespace korvex::sys
