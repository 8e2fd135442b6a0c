/*
 * Keeps up to nine comparison overlays in one flat array of records, beside a list of their names.
 * AddFile reads a file into a local vector and passes it to Comparisons::Add, which checks it
 * before it writes anything; a refusal is turned into text for the operator. The length of the
 * name list is the overlay count, so layers stay packed from 1 upwards, and Remove shifts the
 * later ones down to keep them so. Changes to records, names or highlight raise the version
 * number.
 */
#include "view/comparisons.h"

#include <algorithm>
#include <utility>

#include "records/document.h"
#include "records/errors.h"
#include "view/translate.h"

namespace korvex::view::compare {

std::string RefusalText(AddResult result, const std::string& fileName) {
    const auto refused = [&](const std::string& why) {
        return Arg(Tr("Comparisons", "比較 %1 を追加できません: %2"), {fileName, why});
    };
    switch (result) {
        case AddResult::Added:
            return {};
        case AddResult::Full:
            // Passing the maximum as the loaded count makes AddUnavailableText return its message,
            // since it is empty for smaller counts.
            return refused(AddUnavailableText(kMaxOverlays));
        case AddResult::TooManyRecords:
            return refused(Arg(Tr("Comparisons", "%1 件を超える記録があります"),
                               {std::to_string(kSlotsPerOverlay)}));
        case AddResult::TooManyPoints:
            return refused(Arg(Tr("Comparisons", "%1 点を超える記録があります"),
                               {std::to_string(records::kMaxPoints)}));
        case AddResult::Unreadable:
            return Arg(Tr("Comparisons", "比較 %1 を読み込めません"), {fileName});
        case AddResult::NotADocument:
            return Arg(Tr("Comparisons", "%1 は lvtdata ドキュメントではありません"), {fileName});
    }
    return {};
}

std::string AddUnavailableText(int loaded) {
    if (loaded < kMaxOverlays) {
        return {};
    }
    return Arg(Tr("Comparisons",
                  "比較は %1 個まで表示できます。追加するには、一覧の右クリックで"
                  "削除してください"),
               {std::to_string(kMaxOverlays)});
}

std::string ListName(const std::filesystem::path& path) {
    // Taken from the path's own parts, so a folder whose name holds a double-byte character
    // cannot be mistaken for a separator.
    const auto name = path.filename().u8string();
    // u8string() yields char8_t, so the bytes are copied one by one into a plain string.
    return {name.begin(), name.end()};
}

AddOutcome AddFile(Comparisons& comparisons, const std::filesystem::path& path) {
    const std::string name = ListName(path);
    if (comparisons.Count() >= kMaxOverlays) {
        // Refused before the file is read: nothing it holds could be shown.
        return {AddResult::Full, RefusalText(AddResult::Full, name)};
    }
    std::vector<records::CMeasureData> loaded;
    try {
        loaded = records::LoadMeasureRecords(path);
    } catch (const records::LoadError& e) {
        const AddResult result =
            e.IsNotOfFormat() ? AddResult::NotADocument : AddResult::Unreadable;
        return {result, RefusalText(result, name) + Arg(Tr("Comparisons", "（%1）"), {e.reason()})};
    } catch (const std::bad_alloc&) {
        return {AddResult::Unreadable, RefusalText(AddResult::Unreadable, name) +
                                           Tr("Comparisons", "（メモリが足りません）")};
    }
    // Add makes its own checks on count, number of records and points, so the result may still be
    // a refusal here; for Added the text is empty.
    const AddResult result = comparisons.Add(name, loaded);
    return {result, RefusalText(result, name)};
}

Comparisons::Comparisons() {
    m_names.reserve(kMaxOverlays);
}

std::size_t Comparisons::Index(int layer, int slot) {
    // Layers lie side by side within a slot: layer 3 of slot 2 is at 2 + 10 * 2 = 22, and the last
    // one used, layer 9 of slot 9, is at 98. Layer 0 would give -1 at slot 0, so callers must pass
    // layers from 1; Record clamps its arguments for this.
    return static_cast<std::size_t>((layer - 1) + kSlotsPerOverlay * slot);
}

const records::CMeasureData& Comparisons::Record(int layer, int slot) const {
    // Static, so the returned reference stays valid after the call.
    static const records::CMeasureData kDefault;
    if (m_records.empty()) {
        return kDefault;
    }
    return m_records[Index(std::clamp(layer, 1, kMaxOverlays),
                           std::clamp(slot, 0, kSlotsPerOverlay - 1))];
}

void Comparisons::ResetLayer(int layer) {
    for (int g = 0; g < kSlotsPerOverlay; ++g) {
        m_records[Index(layer, g)] = records::CMeasureData{};
    }
}

AddResult Comparisons::Add(std::string name, std::span<const records::CMeasureData> recordsOfFile) {
    if (Count() >= kMaxOverlays) {
        return AddResult::Full;
    }
    if (recordsOfFile.size() > static_cast<std::size_t>(kSlotsPerOverlay)) {
        return AddResult::TooManyRecords;
    }
    if (std::any_of(recordsOfFile.begin(), recordsOfFile.end(), [](const auto& r) {
            // Negative counts are refused here as well, with the same result as too many points.
            return r.m_count < 0 || r.m_count > records::kMaxPoints;
        })) {
        return AddResult::TooManyPoints;
    }
    if (m_records.empty()) {
        // Taken at the first overlay, not at start-up: most sessions never load one, and the
        // graph draws a span it does not hold as default records.
        m_records.resize(kCompareCapacity);
    }
    // Must be read before the name is appended: with two overlays loaded the records go to layer
    // 3, and the name then lands at list position 2.
    const int layer = Count() + 1;
    // A layer freed by a removal may still hold an earlier file's records.
    ResetLayer(layer);
    for (std::size_t g = 0; g < recordsOfFile.size(); ++g) {
        m_records[Index(layer, static_cast<int>(g))] = recordsOfFile[g];
    }
    m_names.push_back(std::move(name));
    m_selected = -1;
    ++m_version;
    return AddResult::Added;
}

bool Comparisons::Remove(int position) {
    if (position < 0 || position >= Count()) {
        return false;
    }
    // Example with four overlays and position 1: removed is 2 and last is 4, so layers 3 and 4 are
    // copied to 2 and 3, and layer 4 is reset. A highlight on layer 4 becomes 3, and one on layer
    // 2 is dropped. Copying upwards from the gap reads each layer before it is overwritten.
    const int removed = position + 1;
    const int last = Count();
    for (int layer = removed; layer < last; ++layer) {
        for (int g = 0; g < kSlotsPerOverlay; ++g) {
            m_records[Index(layer, g)] = m_records[Index(layer + 1, g)];
        }
    }
    ResetLayer(last);
    m_names.erase(m_names.begin() + position);
    if (m_selected == removed) {
        m_selected = -1;
    } else if (m_selected > removed) {
        --m_selected;
    }
    ++m_version;
    return true;
}

void Comparisons::Clear() {
    // The loop depends on Count(), so the names may be cleared only after it. The array keeps its
    // size, and Records() still returns the full capacity of default records.
    for (int layer = 1; layer <= Count(); ++layer) {
        ResetLayer(layer);
    }
    m_names.clear();
    m_selected = -1;
    ++m_version;
}

void Comparisons::Select(int position) {
    const int selected = position >= 0 && position < Count() ? position + 1 : -1;
    // Selecting the same position again leaves the version alone, so a picture kept for that
    // version stays usable.
    if (selected != m_selected) {
        m_selected = selected;
        ++m_version;
    }
}

}  // namespace korvex::view::compare
