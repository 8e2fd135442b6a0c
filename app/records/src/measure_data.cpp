/*
 * Writes one measurement record to an archive and reads it back as exposure, point count, then
 * four arrays cut to that count. Both methods must keep the same field order, because each read
 * takes what the matching write put there.
 */
#include "records/measure_data.h"

#include <stdexcept>
#include <string>

#include "records/archive.h"

namespace korvex::records {

void CMeasureData::Store(ArchiveWriter& out) const {
    // Checked before the first Put, so a bad count leaves nothing written and a negative one never
    // turns into a huge size_t.
    if (m_count < 0 || m_count > kMaxPoints) {
        throw std::invalid_argument("measurement record point count " + std::to_string(m_count) +
                                    " is outside 0 to 511");
    }
    const auto n = static_cast<std::size_t>(m_count);
    out.PutF64(m_exposure);
    out.PutI32(m_count);
    out.PutF64Array(m_data.data(), n);
    out.PutF64Array(m_white.data(), n);
    out.PutF64Array(m_dark.data(), n);
    out.PutF64Array(m_normal.data(), n);
}

void CMeasureData::Load(ArchiveReader& in) {
    m_exposure = in.GetF64("record exposure");
    m_count = in.GetCount("record point count", 0, kMaxPoints);
    const auto n = static_cast<std::size_t>(m_count);
    in.GetF64Array(m_data.data(), n, "record data values");
    in.GetF64Array(m_white.data(), n, "record white values");
    in.GetF64Array(m_dark.data(), n, "record dark values");
    in.GetF64Array(m_normal.data(), n, "record normalised values");
}

}  // namespace korvex::records
