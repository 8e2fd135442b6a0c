// The document: spectra, references and LED settings of every slot, its title and whether it
// changed since it was last opened or saved.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "records/document.h"
#include "session/error_log.h"

namespace korvex::session {

struct Snapshot;

class SessionDocument {
public:
    explicit SessionDocument(ErrorLog& errors) : m_errors(errors) {}

    // A new empty document (kinds of the connected instruments kept).
    void NewDocument();
    // Replaces the document's count and records with a file's; on failure nothing changes and
    // an error is reported.
    bool OpenDocument(const std::filesystem::path& path);
    // Writes the document; false (error reported) on failure. Clears the modified flag.
    bool SaveDocument(const std::filesystem::path& path);
    // Only the references and LED settings of a saved document, for the instruments connected
    // now; the count and the exposures stay the bench's.
    bool ApplySettings(const std::filesystem::path& path);
    // A head's own calibration was used at detection: the title names its serial and the time.
    void TitleFromHead(const std::string& serial, std::time_t now);

    const records::CDocumentData& Document() const { return m_doc; }
    // The parts' (and the engine's tests') way to the values the steps use.
    records::CDocumentData& MutableDocument() { return m_doc; }

    // Title set by detection when a head's own calibration was used, or by File Open; the
    // counter grows with each new title so a view can tell when to apply it.
    const std::string& DocumentTitle() const { return m_documentTitle; }
    int DocumentTitleChanges() const { return m_titleChanges; }
    bool DocumentModified() const { return m_modified; }
    void SetDocumentModified(bool modified) { m_modified = modified; }

    void Fill(Snapshot& out) const;

private:
    ErrorLog& m_errors;
    records::CDocumentData m_doc;
    std::string m_documentTitle;
    int m_titleChanges = 0;
    bool m_modified = false;
};

}  // namespace korvex::session
