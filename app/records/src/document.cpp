#include "records/document.h"

#include <memory>
#include <stdexcept>

#include "records/archive.h"
#include "records/atomic_file.h"
#include "records/errors.h"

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

void LoadDocument(CDocumentData& d, ArchiveReader& in) {
    d.m_deviceCount = in.GetCount("device count", 0, kDeviceSlots);
    for (int i = 0; i < d.m_deviceCount; ++i) {
        d.m_measure[static_cast<std::size_t>(i)].Load(in);
    }
    d.m_ledSwitch = in.GetU16("LED switch mask");
    for (std::uint8_t& level : d.m_ledLevel) {
        level = in.GetU8("LED level");
    }
    for (std::string& name : d.m_ledName) {
        name = in.GetString("LED name");
    }
}

// Loads over a copy so that the fields a file does not hold keep their values and a failure
// leaves the original untouched. The document is small (about 160 kB), so the copy is cheap.
void LoadInto(CDocumentData& d, ArchiveReader& in) {
    auto fresh = std::make_unique<CDocumentData>(d);
    LoadDocument(*fresh, in);
    d = std::move(*fresh);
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
    try {
        AtomicFile file(path);
        ArchiveWriter out(file);
        StoreDocument(*this, out);
        out.Flush();
        file.Commit();
    } catch (const std::invalid_argument& e) {
        throw SaveError(path, e.what());
    } catch (const std::length_error& e) {
        throw SaveError(path, e.what());
    }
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
