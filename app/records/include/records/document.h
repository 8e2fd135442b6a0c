// The saved part of the measurement document: kind codes and live records of the ten device
// slots, the instrument count and the LED source's levels, names and switch mask, with the
// ".lvtdata" file format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "records/measure_data.h"

namespace korvex::records {

inline constexpr int kDeviceSlots = 10;
inline constexpr int kLedCount = 16;

struct CDocumentData {
    CDocumentData();

    std::array<std::int32_t, kDeviceSlots> m_deviceKind{};  // not saved
    std::array<CMeasureData, kDeviceSlots> m_measure{};
    std::int32_t m_deviceCount = 0;  // records saved: the first m_deviceCount, 0 to 10
    std::array<std::uint8_t, kLedCount> m_ledLevel{};
    std::array<std::string, kLedCount> m_ledName;  // code page 932 bytes
    std::uint16_t m_ledSwitch = 0;                 // bit n - 1 for LED n

    // Loading replaces the stored fields only (count, the first N records, LED fields);
    // m_deviceKind and the records above N keep their values. All or nothing: a LoadError
    // leaves *this unchanged.
    void Load(const std::filesystem::path& path);
    void LoadFromBytes(std::span<const std::byte> bytes, const std::filesystem::path& name);
    // Throws SaveError; the previous file at `path` survives any failure.
    void Save(const std::filesystem::path& path) const;
    std::vector<std::byte> ToBytes() const;
};

// The leading part of a document file that comparison overlays use: the record count and the
// records, the rest of the file unread. Returns at most kDeviceSlots records; throws LoadError.
std::vector<CMeasureData> LoadMeasureRecords(const std::filesystem::path& path);

}  // namespace korvex::records
