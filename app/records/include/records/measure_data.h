// One spectrum on the 1-nm grid with the references it was processed against.
#pragma once

#include <array>
#include <cstdint>

namespace korvex::records {

class ArchiveReader;
class ArchiveWriter;

inline constexpr int kMaxPoints = 511;

struct CMeasureData {
    double m_exposure = 100000.0;       // microseconds
    std::int32_t m_count = kMaxPoints;  // grid points in use, 0 to kMaxPoints
    std::array<double, kMaxPoints> m_data{};
    std::array<double, kMaxPoints> m_white = FilledWith(4095.0);
    std::array<double, kMaxPoints> m_dark{};
    std::array<double, kMaxPoints> m_normal{};

    // Exposure, count, then the first m_count values of data, white, dark and normal.
    // Store throws std::invalid_argument when m_count lies outside 0..kMaxPoints.
    void Store(ArchiveWriter& out) const;
    // Bounds the count before reading any value; on failure this record may be partly
    // overwritten, so callers load into a scratch record (CDocumentData does).
    void Load(ArchiveReader& in);

    // Bytes Store writes: 12 + 32 * m_count.
    static constexpr std::int64_t StoredSize(int count) { return 12 + 32 * std::int64_t{count}; }

private:
    static constexpr std::array<double, kMaxPoints> FilledWith(double v) {
        std::array<double, kMaxPoints> a{};
        a.fill(v);
        return a;
    }
};

}  // namespace korvex::records
