#include "records/document.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "records/archive.h"
#include "records/errors.h"
#include "records/output_file.h"

namespace korvex::records {

namespace {

constexpr const char* kDefaultLedNames[kLedCount] = {
    "365nm", "375nm", "395nm", "400nm", "428nm", "White", "475nm", "740nm",
    "770nm", "810nm", "850nm", "890nm", "950nm", "---nm", "---nm", "---nm"};

void StoreDocument(const CDocumentData& d, ArchiveWriter& out) {
    if (d.m_deviceCount < 0 || d.m_deviceCount > kDeviceSlots) {
        throw std::invalid_argument("device count " + std::to_string(d.m_deviceCount) +
                                    " is outside 0 to 10");
    }
    out.PutI32(d.m_deviceCount);
    for (int i = 0; i < d.m_deviceCount; ++i) {
        d.m_measure[static_cast<std::size_t>(i)].Store(out);
    }
    out.PutU16(d.m_ledSwitch);
    out.PutBytes(d.m_ledLevel.data(), d.m_ledLevel.size());
    for (const std::string& name : d.m_ledName) {
        out.PutString(name);
    }
}

// Everything a document file holds, read aside so that a failure leaves the document as it
// was and the fields the file does not hold (kind codes, records above its count) keep theirs.
struct Staged {
    std::vector<CMeasureData> records;
    std::uint16_t ledSwitch = 0;
    std::array<std::uint8_t, kLedCount> ledLevel{};
    std::array<std::string, kLedCount> ledName;
};

void LoadInto(CDocumentData& d, ArchiveReader& in) {
    Staged s;
    const int n = in.GetCount("device count", 0, kDeviceSlots);
    // Each record starts as the one it replaces: a file holds only the first m_count values of
    // each array, and the values above stay what they were.
    s.records.assign(d.m_measure.begin(), d.m_measure.begin() + n);
    for (CMeasureData& r : s.records) {
        r.Load(in);
    }
    s.ledSwitch = in.GetU16("LED switch mask");
    for (std::uint8_t& level : s.ledLevel) {
        level = in.GetU8("LED level");
    }
    for (std::string& name : s.ledName) {
        name = in.GetString("LED name");
    }
    d.m_deviceCount = static_cast<std::int32_t>(s.records.size());
    std::copy(s.records.begin(), s.records.end(), d.m_measure.begin());
    d.m_ledSwitch = s.ledSwitch;
    d.m_ledLevel = s.ledLevel;
    d.m_ledName = std::move(s.ledName);
}

}  // namespace

CDocumentData::CDocumentData() {
    for (int i = 0; i < kLedCount; ++i) {
        m_ledName[static_cast<std::size_t>(i)] = kDefaultLedNames[i];
    }
}

void CDocumentData::Load(const std::filesystem::path& path) {
    ArchiveReader in(path);
    LoadInto(*this, in);
}

void CDocumentData::LoadFromBytes(std::span<const std::byte> bytes,
                                  const std::filesystem::path& name) {
    ArchiveReader in(bytes, name);
    LoadInto(*this, in);
}

void CDocumentData::Save(const std::filesystem::path& path) const {
    SaveArchive(path, [this](ArchiveWriter& out) { StoreDocument(*this, out); });
}

std::vector<std::byte> CDocumentData::ToBytes() const {
    std::vector<std::byte> bytes;
    ArchiveWriter out(bytes);
    StoreDocument(*this, out);
    return bytes;
}

std::vector<CMeasureData> LoadMeasureRecords(const std::filesystem::path& path) {
    ArchiveReader in(path);
    const int n = in.GetCount("device count", 0, kDeviceSlots);
    std::vector<CMeasureData> records(static_cast<std::size_t>(n));
    for (CMeasureData& r : records) {
        r.Load(in);
    }
    return records;
}

}  // namespace korvex::records
