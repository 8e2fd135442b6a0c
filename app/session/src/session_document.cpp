/*
 * Keeps the current document and its modified flag, and moves it to and from files. Loading and
 * saving turn the exceptions of the records code into error reports and a false result, and the
 * flag is cleared only after success. Fill copies the state into a Snapshot for its readers.
 */
#include "session/session_document.h"

#include <algorithm>
#include <new>

#include "model/calibration.h"
#include "records/errors.h"
#include "session/snapshot.h"

namespace korvex::session {

void SessionDocument::NewDocument() {
    // Copied out first, because the assignment below replaces the whole document.
    const auto kinds = m_doc.m_deviceKind;
    const int count = m_doc.m_deviceCount;
    m_doc = records::CDocumentData{};
    // The instruments stay connected: their kinds and the count of slots in use are the bench's,
    // not the document's.
    m_doc.m_deviceKind = kinds;
    m_doc.m_deviceCount = count;
    m_modified = false;
}

bool SessionDocument::OpenDocument(const std::filesystem::path& path) {
    try {
        m_doc.Load(path);
    } catch (const records::LoadError& e) {
        // A file of another kind gets its own error code, apart from a document that could not be
        // read.
        m_errors.Report(e.IsNotOfFormat() ? ErrorCode::NotADocument : ErrorCode::DocumentLoad, -1,
                        e.path().string(), e.reason());
        return false;
    } catch (const std::bad_alloc&) {
        m_errors.Report(ErrorCode::OutOfMemory, -1, path.string(), "while reading the document");
        return false;
    }
    m_modified = false;
    return true;
}

bool SessionDocument::SaveDocument(const std::filesystem::path& path) {
    try {
        m_doc.Save(path);
    } catch (const records::SaveError& e) {
        m_errors.Report(ErrorCode::DocumentSave, -1, path.string(), e.reason());
        return false;
    }
    m_modified = false;
    return true;
}

bool SessionDocument::ApplySettings(const std::filesystem::path& path) {
    // Loaded into a separate document, so a failed read leaves the current one untouched and only
    // the references and LED settings are taken over.
    records::CDocumentData loaded;
    try {
        loaded.Load(path);
    } catch (const records::LoadError& e) {
        m_errors.Report(e.IsNotOfFormat() ? ErrorCode::NotADocument : ErrorCode::DocumentLoad, -1,
                        e.path().string(), e.reason());
        return false;
    }
    // The count comes from the file and is held to the array's size: -1 copies no slot. Slots
    // beyond it keep their present white and dark references.
    const int n = std::clamp(loaded.m_deviceCount, 0, records::kDeviceSlots);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        m_doc.m_measure[i].m_white = loaded.m_measure[i].m_white;
        m_doc.m_measure[i].m_dark = loaded.m_measure[i].m_dark;
    }
    m_doc.m_ledLevel = loaded.m_ledLevel;
    m_doc.m_ledName = loaded.m_ledName;
    m_doc.m_ledSwitch = loaded.m_ledSwitch;
    return true;
}

void SessionDocument::TitleFromHead(const std::string& serial, std::time_t now) {
    m_documentTitle = model::MakeDocumentTitle(serial, now);
    // Counted even if the new title equals the old one; OnlyDataMoved compares this counter
    // instead of the text.
    ++m_titleChanges;
}

void SessionDocument::Fill(Snapshot& out) const {
    out.measure = m_doc.m_measure;
    out.documentTitle = m_documentTitle;
    out.documentTitleChanges = m_titleChanges;
    out.documentModified = m_modified;
}

}  // namespace korvex::session
