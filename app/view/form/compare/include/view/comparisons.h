// The comparison overlays of the measurement form without any widget: the records of each
// loaded file, the names its list shows, and which overlay is highlighted.
//
// List position n always names overlay (layer) n + 1. An overlay comes into being only whole:
// a file that cannot be read, or one the graph has no room for, changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "records/measure_data.h"

namespace korvex::view::compare {

// Layers 1..9 have pens of their own; layer 0 is the live spectrum.
inline constexpr int kMaxOverlays = 9;
// Records per overlay: one per device slot.
inline constexpr int kSlotsPerOverlay = 10;
// Room the graph reads overlays from: overlay k of device slot g at (k - 1) + 10 g.
inline constexpr int kCompareCapacity = 100;

enum class AddResult {
    Added,
    Full,            // nine overlays are loaded already
    TooManyRecords,  // more records than device slots
    TooManyPoints,   // a record longer than the grid
    Unreadable,      // the file could not be read
    NotADocument,    // the file was read, but is not a document
};

// What the operator reads when an overlay is refused; empty for Added.
std::string RefusalText(AddResult result, const std::string& fileName);
// Why the add command is not available now; empty when it is.
std::string AddUnavailableText(int loaded);

// The file name the list shows (UTF-8): the path without its folders.
std::string ListName(const std::filesystem::path& path);

class Comparisons;

struct AddOutcome {
    AddResult result = AddResult::Added;
    std::string message;  // for the operator; empty when added
};
// Reads the beginning of a document file (its record count and records) and adds them as the
// next overlay, named by the file name; nothing changes unless the whole read succeeded.
AddOutcome AddFile(Comparisons& comparisons, const std::filesystem::path& path);

class Comparisons {
public:
    Comparisons();

    // Adds the records of one file as the next overlay; slots the file has no record for
    // hold default records. Clears the highlight (the list keeps its selection).
    AddResult Add(std::string name, std::span<const records::CMeasureData> recordsOfFile);
    // Removes the overlay at list position `position`; those after it move down one layer and
    // a highlight on one of them follows it. False when there is no such position.
    bool Remove(int position);
    void Clear();
    // The list's selection: position n highlights layer n + 1; -1 (or any position without an
    // overlay) highlights none.
    void Select(int position);

    int Count() const { return static_cast<int>(m_names.size()); }
    // Highlighted layer, -1 for none.
    int Selected() const { return m_selected; }
    // List position of the highlighted overlay, -1 for none.
    int SelectedPosition() const { return m_selected < 0 ? -1 : m_selected - 1; }
    const std::vector<std::string>& Names() const { return m_names; }
    // The graph's view of the records: kCompareCapacity entries once an overlay was added, none
    // before.
    std::span<const records::CMeasureData> Records() const { return m_records; }
    const records::CMeasureData& Record(int layer, int slot) const;
    // Changes with every change of the records, names or highlight (never 0), so that a picture
    // of the overlays can be kept until it does.
    std::uint64_t Version() const { return m_version; }

private:
    static std::size_t Index(int layer, int slot);
    void ResetLayer(int layer);

    std::vector<records::CMeasureData> m_records;  // allocated once, kCompareCapacity, at Add
    std::vector<std::string> m_names;
    int m_selected = -1;
    std::uint64_t m_version = 1;
};

}  // namespace korvex::view::compare
