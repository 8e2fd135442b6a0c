// Document files from anywhere: loading must either succeed and round-trip, or fail with a
// LoadError and leave the document exactly as it was.
#include <cstdlib>
#include <span>

#include "records/document.h"
#include "records/errors.h"

using korvex::records::CDocumentData;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    static const std::vector<std::byte> pristine = CDocumentData().ToBytes();
    CDocumentData doc;
    try {
        doc.LoadFromBytes(bytes, "fuzz.lvtdata");
    } catch (const korvex::records::LoadError&) {
        if (doc.ToBytes() != pristine) {
            std::abort();  // a failed load changed the document
        }
        return 0;
    }
    const std::vector<std::byte> saved = doc.ToBytes();
    CDocumentData again;
    again.LoadFromBytes(saved, "again.lvtdata");
    if (again.ToBytes() != saved) {
        std::abort();
    }
    return 0;
}
