/*
 * Checks how a document is turned into bytes, read back and kept on disk. A document is a record
 * count, that many measurement records, then the LED switches, levels and names, and the tests
 * work out sizes and offsets from that order. Loading writes over an existing document, so what it
 * replaces, what it leaves and that a refused file changes nothing are each tested. Saving must
 * leave the old file whole when it fails; two such failures need process-wide changes and
 * therefore run in child processes, while the parent inspects the folder afterwards.
 */
#include "records/document.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "records/errors.h"
#include "test_util.h"

namespace korvex::records {
namespace {

using test::AsString;
using test::Builder;
using test::Bytes;
using test::ScratchDir;

// Builds the bytes that follow the records. The default names all have five characters, so each
// takes a length byte and 5 more: 18 + 16 * 6 = 114, which with the 4-byte count makes the 118 of
// an empty document.
std::string DefaultLedTail() {
    std::string tail(18, '\0');  // switch word and sixteen levels
    for (const char* name :
         {"365nm", "375nm", "395nm", "400nm", "428nm", "White", "475nm", "740nm", "770nm", "810nm",
          "850nm", "890nm", "950nm", "---nm", "---nm", "---nm"}) {
        tail += '\x05';
        tail += name;
    }
    return tail;
}

TEST(Document, DefaultDocumentIs118Bytes) {
    const Bytes b = CDocumentData().ToBytes();
    ASSERT_EQ(b.size(), 118u);
    EXPECT_EQ(AsString(b), std::string(4, '\0') + DefaultLedTail());
}

TEST(Document, OneSlotDocumentIs16482BytesAndRoundTrips) {
    CDocumentData d;
    d.m_deviceCount = 1;
    CMeasureData& m = d.m_measure[0];
    m.m_exposure = 25000.0;
    // Each array gets its own formula, so two arrays swapped in the file would not compare equal.
    // Most thirds have no exact binary form, which checks that doubles keep their full bits.
    for (int i = 0; i < kMaxPoints; ++i) {
        m.m_data[static_cast<std::size_t>(i)] = i * 1.5;
        m.m_dark[static_cast<std::size_t>(i)] = -i;
        m.m_normal[static_cast<std::size_t>(i)] = i / 3.0;
    }
    const Bytes b = d.ToBytes();
    // 4 for the count, 12 for exposure and point count, 4 arrays of 511 doubles (16352) and 114
    // for the LED part.
    ASSERT_EQ(b.size(), 16482u);
    // Exposure, count, then data starts: value 1 of m_data is 1.5.
    EXPECT_EQ(AsString(b).substr(0, 16),
              std::string("\x01\0\0\0\0\0\0\0\0\x6a\xd8\x40\xff\x01\0\0", 16));
    EXPECT_EQ(AsString(b).substr(16 + 8, 8), std::string("\0\0\0\0\0\0\xf8\x3f", 8));
    EXPECT_EQ(AsString(b).substr(b.size() - 114), DefaultLedTail());

    CDocumentData loaded;
    loaded.m_deviceKind[0] = 29;
    loaded.LoadFromBytes(b, "one.lvtdata");
    EXPECT_EQ(loaded.m_deviceCount, 1);
    EXPECT_EQ(loaded.m_deviceKind[0], 29);  // not part of the file
    EXPECT_EQ(loaded.m_measure[0].m_data, m.m_data);
    EXPECT_EQ(loaded.m_measure[0].m_white, m.m_white);
    EXPECT_EQ(loaded.m_measure[0].m_dark, m.m_dark);
    EXPECT_EQ(loaded.m_measure[0].m_normal, m.m_normal);
    // Saving again also covers the exposure, which is not compared on its own.
    EXPECT_EQ(loaded.ToBytes(), b);
}

TEST(Document, LoadingKeepsRecordsAboveTheStoredCount) {
    CDocumentData current;
    // Loading lowers this to 1 without clearing the second record, as the 77.0 shows.
    current.m_deviceCount = 2;
    current.m_measure[1].m_data[0] = 77.0;
    current.m_measure[0].m_data[0] = 11.0;
    current.m_measure[0].m_data[5] = 55.0;
    current.m_measure[0].m_white[5] = 66.0;
    current.m_measure[0].m_normal[510] = 88.0;
    CDocumentData file;
    file.m_deviceCount = 1;
    // With three points stored, a load replaces places 0 to 2 of each array and leaves 5 and 510
    // alone.
    file.m_measure[0].m_count = 3;
    file.m_measure[0].m_data[0] = 5.0;
    file.m_measure[0].m_data[3] = 999.0;  // beyond the count: not stored
    current.LoadFromBytes(file.ToBytes(), "f");
    EXPECT_EQ(current.m_deviceCount, 1);
    EXPECT_EQ(current.m_measure[0].m_count, 3);
    EXPECT_EQ(current.m_measure[0].m_data[0], 5.0);
    EXPECT_EQ(current.m_measure[1].m_data[0], 77.0);
    // Values above a record's stored count are not in the file: they keep theirs.
    EXPECT_EQ(current.m_measure[0].m_data[5], 55.0);
    EXPECT_EQ(current.m_measure[0].m_white[5], 66.0);
    EXPECT_EQ(current.m_measure[0].m_normal[510], 88.0);
}

TEST(Document, LongNamesUseTheFFPrefixAndComeBack) {
    CDocumentData d;
    d.m_ledName[3] = std::string(255, 'N');
    d.m_ledName[4] = "\x83\x7a\x83\x8f\x83\x43\x83\x67";  // CP932 bytes stay as they are
    const Bytes b = d.ToBytes();
    // 255 letters replace 5 and their prefix grows from 1 byte to 3; 8 bytes replace 5 under a
    // prefix of the same size: 118 + 250 + 2 + 3 = 373.
    EXPECT_EQ(b.size(), 118u + 255 - 5 + 2 + 8 - 5);
    const std::string s = AsString(b);
    const std::size_t at = 4 + 18 + 3 * 6;
    EXPECT_EQ(s.substr(at, 3), std::string("\xFF\xFF\x00", 3));
    EXPECT_EQ(s.substr(at + 3, 255), std::string(255, 'N'));
    CDocumentData loaded;
    loaded.LoadFromBytes(b, "f");
    EXPECT_EQ(loaded.m_ledName, d.m_ledName);
}

TEST(Document, WideFormNamesLoadAsCp932) {
    Builder b;
    // Bits 0 and 15 are set, so swapping or losing a byte of the mask would show.
    b.i32(0).u16(0x8001);
    for (int i = 0; i < 16; ++i) {
        b.u8(static_cast<unsigned>(i * 10));
    }
    for (int i = 0; i < 16; ++i) {
        b.u8(0xFF).u16(0xFFFE).u8(2).u16(0x6CE2).u16(static_cast<unsigned>('0' + i % 10));
    }
    CDocumentData d;
    d.LoadFromBytes(b.b, "wide.lvtdata");
    EXPECT_EQ(d.m_ledSwitch, 0x8001);
    EXPECT_EQ(d.m_ledLevel[15], 150);
    EXPECT_EQ(d.m_ledName[0],
              "\x94\x67"
              "0");  // 波0
    EXPECT_EQ(d.m_ledName[15],
              "\x94\x67"
              "5");
    // Saved again, the names take the stored form.
    EXPECT_EQ(d.ToBytes().size(), 4u + 18 + 16 * 4);
}

// A valid two-record document with short records, and the offsets where each part starts.
Bytes TwoRecordFile() {
    CDocumentData d;
    d.m_deviceCount = 2;
    d.m_measure[0].m_count = 2;
    d.m_measure[1].m_count = 1;
    return d.ToBytes();
}

// The offset is the start of the field that could not be taken, not the place where the bytes end.
// In a file cut at 50, the first record's values begin at 16 with 16 bytes for each array, so dark
// begins at 48 and 48 is reported.
struct Malformed {
    const char* name;
    Bytes bytes;
    std::int64_t offset;
    const char* message;
};

void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.name;
}

class DocumentRejection : public testing::TestWithParam<Malformed> {};

TEST_P(DocumentRejection, FailsWithPlaceAndChangesNothing) {
    const auto& c = GetParam();
    CDocumentData d;
    // The count, name and mask differ from those in the malformed files, so a load that assigned
    // fields as it read them would show in the comparison at the end, even for a fault in the last
    // name.
    d.m_deviceCount = 3;
    d.m_measure[0].m_data[0] = 42.0;
    d.m_ledName[0] = "keep";
    d.m_ledSwitch = 0x55;
    const Bytes before = d.ToBytes();
    try {
        d.LoadFromBytes(c.bytes, "bad.lvtdata");
        FAIL() << "accepted";
    } catch (const LoadError& e) {
        EXPECT_EQ(e.offset(), c.offset) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bad.lvtdata"), std::string::npos);
    }
    EXPECT_EQ(d.ToBytes(), before);
}

Bytes Truncated(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

Bytes WithI32(Bytes b, std::size_t at, std::int32_t v) {
    // Shifting is done on the unsigned form, so -1 is laid down as four FF bytes. The four bytes
    // being replaced must already exist, as nothing is appended.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::byte>((u >> (8 * i)) & 0xFF);
    }
    return b;
}

// Record 0 at 4 (12 + 64 bytes), record 1 at 80 (12 + 32), LED part at 124.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentRejection,
    testing::Values(
        Malformed{"Empty", {}, 0, "ends inside device count"},
        Malformed{"CountAboveTen", WithI32(TwoRecordFile(), 0, 11), 0, "device count 11"},
        Malformed{"NegativeCount", WithI32(TwoRecordFile(), 0, -1), 0, "device count -1"},
        Malformed{"PointsAbove511", WithI32(TwoRecordFile(), 12, 512), 12,
                  "record point count 512"},
        Malformed{"NegativePoints", WithI32(TwoRecordFile(), 88, -5), 88, "record point count -5"},
        Malformed{"CutInRecord", Truncated(TwoRecordFile(), 50), 48, "record dark values"},
        Malformed{"CutBeforeLeds", Truncated(TwoRecordFile(), 124), 124, "LED switch mask"},
        Malformed{"CutInLevels", Truncated(TwoRecordFile(), 130), 130, "LED level"},
        Malformed{"CutInLastName", Truncated(TwoRecordFile(), TwoRecordFile().size() - 1),
                  static_cast<std::int64_t>(TwoRecordFile().size() - 6), "LED name"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Document, EveryTruncationIsRejected) {
    const Bytes full = TwoRecordFile();
    // The last name ends on the last byte, so even a file one byte short has a field cut off.
    for (std::size_t n = 0; n < full.size(); ++n) {
        CDocumentData d;
        EXPECT_THROW(d.LoadFromBytes(Truncated(full, n), "f"), LoadError) << n;
    }
}

TEST(Document, SavesAndLoadsThroughFiles) {
    ScratchDir dir;
    CDocumentData d;
    d.m_deviceCount = 1;
    d.m_measure[0].m_count = 10;
    d.m_ledName[2] = "x";
    d.Save(dir / "a.lvtdata");
    EXPECT_EQ(test::ReadAll(dir / "a.lvtdata"), d.ToBytes());
    // An otherwise empty folder means that no temporary file was left.
    EXPECT_TRUE(dir.Others("a.lvtdata").empty());
    CDocumentData e;
    e.Load(dir / "a.lvtdata");
    EXPECT_EQ(e.ToBytes(), d.ToBytes());
    const auto records = LoadMeasureRecords(dir / "a.lvtdata");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_count, 10);
    EXPECT_THROW(e.Load(dir / "missing.lvtdata"), LoadError);
    EXPECT_THROW(e.Load(dir.path()), LoadError);
}

TEST(Document, AFailedSaveLeavesTheOldFile) {
    ScratchDir dir;
    const auto target = dir / "doc.lvtdata";
    CDocumentData old;
    old.Save(target);
    const Bytes oldBytes = test::ReadAll(target);

    CDocumentData bad;
    bad.m_deviceCount = 1;
    bad.m_measure[0].m_count = 600;  // cannot be stored
    EXPECT_THROW(bad.Save(target), SaveError);
    EXPECT_EQ(test::ReadAll(target), oldBytes);
    EXPECT_TRUE(dir.Others("doc.lvtdata").empty());

    // The target is a folder: refused before anything is written.
    std::filesystem::create_directory(dir / "folder.lvtdata");
    try {
        old.Save(dir / "folder.lvtdata");
        FAIL();
    } catch (const SaveError& e) {
        EXPECT_NE(std::string(e.what()).find("folder.lvtdata"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.lvtdata"));
    EXPECT_EQ(dir.Others("doc.lvtdata"), std::vector<std::string>{"folder.lvtdata"});

    EXPECT_THROW(old.Save(dir / "no-such-folder" / "x.lvtdata"), SaveError);
}

// Child-process bodies: exit 3 with the message when the save fails, 0 when it succeeds.
[[noreturn]] void SaveAndExit(const CDocumentData& d, const std::filesystem::path& target) {
    // std::_Exit runs no destructors or exit handlers, so the child does not tear down objects
    // copied from the parent test. The message still arrives, since stderr is unbuffered.
    try {
        d.Save(target);
    } catch (const SaveError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(3);
    }
    std::_Exit(0);
}

// Must run in a child: the limit holds for the rest of the process, and an ordinary user cannot
// raise a lowered hard limit again.
[[noreturn]] void SaveWithFileSizeLimit(const CDocumentData& d,
                                        const std::filesystem::path& target) {
    // Passing the limit would otherwise end the process by signal; with the signal ignored,
    // write() returns an error that Save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    SaveAndExit(d, target);
}

[[noreturn]] void SaveAsUnprivilegedUser(const CDocumentData& d,
                                         const std::filesystem::path& target) {
    // The group goes first, since after setuid the process may no longer change it. Code 4 keeps a
    // failed drop of rights apart from a failed save, which exits with 3. Without root the current
    // user is kept.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::_Exit(4);
    }
    SaveAndExit(d, target);
}

// A write that fails half-way (as on a full disk): the file-size limit makes write() fail.
TEST(DocumentDeathTest, AFailingWriteLeavesTheOldFile) {
    ScratchDir dir;
    const auto target = dir / "doc.lvtdata";
    CDocumentData old;
    old.Save(target);
    CDocumentData big;
    // Ten full records make 4 + 10 * 16364 + 114 = 163758 bytes, far past the 4096 allowed.
    big.m_deviceCount = 10;
    EXPECT_EXIT(SaveWithFileSizeLimit(big, target), testing::ExitedWithCode(3), "write failed");
    EXPECT_EQ(test::ReadAll(target), old.ToBytes());
    EXPECT_TRUE(dir.Others("doc.lvtdata").empty());
}

// A folder the user may not write to (the check runs as an unprivileged user, since the
// superuser writes anywhere).
TEST(DocumentDeathTest, AReadOnlyFolderLeavesTheOldFile) {
    ScratchDir dir;
    const auto target = dir / "doc.lvtdata";
    CDocumentData old;
    old.Save(target);
    // The file itself may be written by anyone: the folder is what stands in the way.
    std::filesystem::permissions(target, static_cast<std::filesystem::perms>(0666));
    // The owner loses write access too, which matters when the tests do not run as root. Read and
    // execute stay, so the path can still be followed.
    std::filesystem::permissions(
        dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                        std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    CDocumentData other;
    // Makes the new content differ from the old, so an overwritten target would be noticed.
    other.m_ledSwitch = 1;
    EXPECT_EXIT(SaveAsUnprivilegedUser(other, target), testing::ExitedWithCode(3),
                "cannot create a temporary file");
    EXPECT_EQ(test::ReadAll(target), old.ToBytes());
}

}  // namespace
}  // namespace korvex::records
