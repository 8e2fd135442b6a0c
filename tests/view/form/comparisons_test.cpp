/*
 * Checks the set of comparison overlays laid over the graph, both through AddFile with real files
 * in a temporary folder and through Add with records built in memory. Each overlay is one file
 * holding up to several records, addressed by layer from 1 and slot from 0, while selection and
 * removal take a list position from 0. The tests pin down how adding, selecting, removing and
 * clearing shift layers, the highlight and the version counter. Refused input has to leave the
 * names, records and count as they were.
 */
#include "view/comparisons.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/document.h"

namespace korvex::view::compare {
namespace {

// Appended rather than concatenated: GCC 12 misreads "x" + std::to_string(n) (-Wrestrict).
std::string Numbered(const char* prefix, int n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

namespace fs = std::filesystem;
using records::CMeasureData;

// The default count of 511 is accepted by the overlays; 512 is the first count the tests expect to
// be refused. The whole data array is filled whatever the count, so any index can be checked
// afterwards.
CMeasureData Flat(double value, int count = 511) {
    CMeasureData r;
    r.m_count = count;
    r.m_data.fill(value);
    return r;
}

class ComparisonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the path, so tests of this fixture do not share files.
        // Removing the folder before creating it clears what an aborted run may have left behind.
        dir = fs::temp_directory_path() /
              ("lv_compare_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A document whose records hold flat data lines at the given values.
    fs::path Document(const std::string& name, std::vector<double> values) {
        records::CDocumentData doc;
        // The device count has to match the number of records filled in below: two values give a
        // count of 2 and slots 0 and 1.
        doc.m_deviceCount = static_cast<std::int32_t>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            doc.m_measure[i] = Flat(values[i]);
        }
        const fs::path p = dir / name;
        doc.Save(p);
        return p;
    }

    fs::path Raw(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before its path is returned.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    fs::path dir;
    // GoogleTest builds a new fixture for each test, so every test starts with no overlays and no
    // highlight.
    Comparisons c;
};

std::vector<std::uint8_t> Le32(std::int32_t v) {
    // Going through unsigned keeps the shifts well defined for negative values. 511 becomes FF 01
    // 00 00 and -1 becomes four FF bytes.
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

// Before any overlay nothing is held, yet every layer and slot still reads as a default record.
TEST_F(ComparisonsTest, NoOverlayReadsAsDefaultRecords) {
    const CMeasureData def;
    EXPECT_TRUE(c.Records().empty());
    EXPECT_EQ(c.Record(1, 0).m_white, def.m_white);
    EXPECT_EQ(c.Record(9, 9).m_count, def.m_count);
    EXPECT_FALSE(c.Remove(0));
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
}

TEST_F(ComparisonsTest, VersionChangesWithEveryChange) {
    std::uint64_t seen = c.Version();
    // Each call also moves the reference point, so an expectation covers just the calls made since
    // the previous one.
    const auto changed = [&] {
        const bool moved = c.Version() != seen;
        seen = c.Version();
        return moved;
    };
    ASSERT_EQ(AddFile(c, Document("a.lvtdata", {1.0})).result, AddResult::Added);
    EXPECT_TRUE(changed());
    ASSERT_EQ(AddFile(c, Document("b.lvtdata", {2.0})).result, AddResult::Added);
    EXPECT_TRUE(changed());
    EXPECT_EQ(AddFile(c, dir / "missing.lvtdata").result, AddResult::Unreadable);
    EXPECT_FALSE(changed());
    c.Select(1);
    EXPECT_TRUE(changed());
    // Selecting the position already highlighted is no change, so the version has to stand still.
    c.Select(1);
    EXPECT_FALSE(changed());
    EXPECT_TRUE(c.Remove(0));
    EXPECT_TRUE(changed());
    EXPECT_FALSE(c.Remove(5));
    EXPECT_FALSE(changed());
    c.Clear();
    EXPECT_TRUE(changed());
}

TEST_F(ComparisonsTest, ListPositionNamesOverlayInOrderOfAdding) {
    ASSERT_EQ(AddFile(c, Document("b.lvtdata", {100.0})).result, AddResult::Added);
    ASSERT_EQ(AddFile(c, Document("a.lvtdata", {200.0})).result, AddResult::Added);
    EXPECT_EQ(c.Names(), (std::vector<std::string>{"b.lvtdata", "a.lvtdata"}));
    EXPECT_EQ(c.Record(1, 0).m_data[0], 100.0);
    EXPECT_EQ(c.Record(2, 0).m_data[0], 200.0);
    // The graph reads overlay k of slot g at (k - 1) + 10 g.
    EXPECT_EQ(c.Records()[1].m_data[0], 200.0);

    c.Select(1);
    // Select takes a list position but Selected answers with a layer, hence 1 in and 2 out. The
    // value -1 means no highlight in both directions.
    EXPECT_EQ(c.Selected(), 2);
    c.Select(-1);
    EXPECT_EQ(c.Selected(), -1);
    c.Select(1);
    ASSERT_EQ(AddFile(c, Document("c.lvtdata", {300.0})).result, AddResult::Added);
    EXPECT_EQ(c.Selected(), -1);  // adding drops the highlight
}

TEST_F(ComparisonsTest, TwoRecordDocumentIsOneOverlayWithDefaultsForMissingSlots) {
    ASSERT_EQ(AddFile(c, Document("two.lvtdata", {10.0, 20.0})).result, AddResult::Added);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Record(1, 0).m_data[5], 10.0);
    EXPECT_EQ(c.Record(1, 1).m_data[5], 20.0);
    // Slot 1 of overlay 1 lies at (1 - 1) + 10 * 1 = 10, although just one overlay is loaded: the
    // stride is fixed and does not depend on the count.
    EXPECT_EQ(c.Records()[10].m_data[5], 20.0);
    const CMeasureData def;
    EXPECT_EQ(c.Record(1, 2).m_data, def.m_data);
    EXPECT_EQ(c.Record(1, 2).m_white, def.m_white);
}

TEST_F(ComparisonsTest, BareNameEvenBelowAFolderWithADoubleByteName) {
    // In Shift_JIS the second byte of this character is 0x5C, the backslash, so cutting the path
    // byte by byte could split the folder name instead of finding the file name.
    fs::create_directories(dir / "表");
    records::CDocumentData doc;
    doc.m_deviceCount = 1;
    doc.Save(dir / "表" / "a.lvtdata");
    ASSERT_EQ(AddFile(c, dir / "表" / "a.lvtdata").result, AddResult::Added);
    EXPECT_EQ(c.Names().front(), "a.lvtdata");
}

// A file that cannot be read whole adds no entry and leaves every overlay as it was.
TEST_F(ComparisonsTest, FailedReadChangesNothing) {
    ASSERT_EQ(AddFile(c, Document("first.lvtdata", {50.0, 60.0})).result, AddResult::Added);
    // A copy, since a view into the live records would compare them with themselves after a failed
    // read.
    const std::vector<CMeasureData> before(c.Records().begin(), c.Records().end());

    // Two records announced; the first ends a few values into its data.
    std::vector<std::uint8_t> truncated = Le32(2);
    // Four bytes of record count plus eight of exposure make 12; with the point count and 100 data
    // bytes the file ends at 116 bytes.
    truncated.resize(12, 0);
    for (auto b : Le32(511)) {
        truncated.push_back(b);
    }
    truncated.resize(truncated.size() + 100, 0);
    std::vector<std::uint8_t> elevenRecords = Le32(11);
    // Each record gets 12 zero bytes, a zero exposure and a zero point count, so the number of
    // records is what gets refused.
    elevenRecords.resize(4 + 12 * 11, 0);
    std::vector<std::uint8_t> longRecord = Le32(1);
    longRecord.resize(12, 0);  // exposure 0.0
    for (auto b : Le32(512)) {
        longRecord.push_back(b);
    }
    longRecord.resize(longRecord.size() + 32 * 512, 0);

    struct Case {
        const char* what;
        fs::path path;
        AddResult result;
    };
    constexpr auto kNot = AddResult::NotADocument;
    const Case cases[] = {
        {"missing", dir / "missing.lvtdata", AddResult::Unreadable},
        {"folder", dir, AddResult::Unreadable},
        {"empty", Raw("empty.lvtdata", {}), kNot},
        {"truncated", Raw("truncated.lvtdata", truncated), kNot},
        {"eleven records", Raw("eleven.lvtdata", elevenRecords), kNot},
        {"512 points", Raw("long.lvtdata", longRecord), kNot},
        {"negative count", Raw("negative.lvtdata", Le32(-1)), kNot},
    };
    for (const auto& k : cases) {
        const auto outcome = AddFile(c, k.path);
        EXPECT_EQ(outcome.result, k.result) << k.what;
        // rfind with start position 0 matches at the beginning or not at all, so this asks that
        // the message starts with the refusal text; more detail may follow it.
        EXPECT_EQ(outcome.message.rfind(RefusalText(k.result, k.path.filename().string()), 0), 0u)
            << outcome.message;
        EXPECT_EQ(c.Count(), 1) << k.what;
        EXPECT_EQ(c.Names(), std::vector<std::string>{"first.lvtdata"}) << k.what;
        for (std::size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(c.Records()[i].m_data, before[i].m_data) << k.what << " record " << i;
            ASSERT_EQ(c.Records()[i].m_count, before[i].m_count) << k.what << " record " << i;
        }
    }
    // The next good file still becomes overlay 2, named by position 1.
    ASSERT_EQ(AddFile(c, Document("second.lvtdata", {70.0})).result, AddResult::Added);
    EXPECT_EQ(c.Record(2, 0).m_data[0], 70.0);
}

TEST_F(ComparisonsTest, RefusesWhatTheGraphHasNoRoomFor) {
    std::vector<CMeasureData> eleven(11, Flat(1.0));
    std::vector<CMeasureData> longOne(1, Flat(1.0));
    longOne[0].m_count = 512;
    EXPECT_EQ(c.Add("eleven", eleven), AddResult::TooManyRecords);
    EXPECT_EQ(c.Add("long", longOne), AddResult::TooManyPoints);
    EXPECT_EQ(c.Count(), 0);

    const fs::path doc = Document("one.lvtdata", {1.0});
    // The same file is added again and again: duplicates are accepted and each takes a layer of
    // its own.
    for (int i = 0; i < kMaxOverlays; ++i) {
        ASSERT_EQ(AddFile(c, doc).result, AddResult::Added) << i;
    }
    c.Select(3);
    const auto tenth = AddFile(c, Document("tenth.lvtdata", {2.0}));
    EXPECT_EQ(tenth.result, AddResult::Full);
    EXPECT_NE(tenth.message.find("tenth.lvtdata"), std::string::npos);
    EXPECT_EQ(c.Count(), kMaxOverlays);
    EXPECT_EQ(c.Selected(), 4);  // a refusal is no addition: the highlight stays
    for (const auto r : {AddResult::Full, AddResult::TooManyRecords, AddResult::TooManyPoints,
                         AddResult::Unreadable, AddResult::NotADocument}) {
        EXPECT_FALSE(RefusalText(r, "x").empty());
    }
    EXPECT_TRUE(RefusalText(AddResult::Added, "x").empty());
}

TEST_F(ComparisonsTest, RemovalMovesLaterLayersDownAndTheHighlightFollows) {
    // The first and last fields are layers from 1, the middle one a list position from 0. In the
    // first row layer 3 is highlighted and position 0 removed, which takes away layer 1 and leaves
    // the highlight on layer 2.
    struct Case {
        int selectedLayer;
        int removedPosition;
        int expectedLayer;
    };
    const Case cases[] = {
        {3, 0, 2},    // a later overlay moves down with its highlight
        {1, 2, 1},    // an earlier one keeps it
        {2, 1, -1},   // the highlighted one goes
        {-1, 0, -1},  // nothing highlighted
    };
    for (const auto& k : cases) {
        Comparisons cs;
        for (double v : {1.0, 2.0, 3.0}) {
            // Slot 1 holds ten times the value of slot 0, so a removal that shifted one slot but
            // not the other would show up.
            const std::vector<CMeasureData> recs{Flat(v), Flat(v * 10)};
            ASSERT_EQ(cs.Add(Numbered("f", static_cast<int>(v)), recs), AddResult::Added);
        }
        // The row without a highlight passes -2 here, and Selected still has to read -1.
        cs.Select(k.selectedLayer - 1);
        ASSERT_TRUE(cs.Remove(k.removedPosition));
        EXPECT_EQ(cs.Selected(), k.expectedLayer) << k.selectedLayer << "/" << k.removedPosition;
        EXPECT_EQ(cs.Count(), 2);
        // Layers after the removed one moved down, with both their slots.
        std::vector<double> remaining;
        for (double v : {1.0, 2.0, 3.0}) {
            // Position is value minus one: removing position 1 drops 2.0 and leaves 1.0 and 3.0
            // for layers 1 and 2.
            if (static_cast<int>(v) - 1 != k.removedPosition) {
                remaining.push_back(v);
            }
        }
        for (int layer = 1; layer <= 2; ++layer) {
            const double v = remaining[static_cast<std::size_t>(layer - 1)];
            EXPECT_EQ(cs.Record(layer, 0).m_data[0], v);
            EXPECT_EQ(cs.Record(layer, 1).m_data[0], v * 10);
            EXPECT_EQ(cs.Names()[static_cast<std::size_t>(layer - 1)],
                      Numbered("f", static_cast<int>(v)));
        }
        // The freed layer holds default records again.
        EXPECT_EQ(cs.Record(3, 0).m_data, CMeasureData{}.m_data);
    }

    Comparisons cs;
    EXPECT_FALSE(cs.Remove(0));
    const std::vector<CMeasureData> two{Flat(5.0), Flat(6.0)};
    const std::vector<CMeasureData> one{Flat(7.0)};
    ASSERT_EQ(cs.Add("two", two), AddResult::Added);
    // With one overlay the valid position is 0, so 1 is just past the end.
    EXPECT_FALSE(cs.Remove(1));
    EXPECT_FALSE(cs.Remove(-1));
    cs.Select(0);
    cs.Clear();
    EXPECT_EQ(cs.Count(), 0);
    EXPECT_EQ(cs.Selected(), -1);
    // A layer used before holds nothing of its earlier file beyond the new file's records.
    ASSERT_EQ(cs.Add("one", one), AddResult::Added);
    EXPECT_EQ(cs.Record(1, 0).m_data[0], 7.0);
    // Slot 1 held 6.0 from the cleared file; the new file has a single record, so this slot has to
    // read as default.
    EXPECT_EQ(cs.Record(1, 1).m_data, CMeasureData{}.m_data);
}

}  // namespace
}  // namespace korvex::view::compare
