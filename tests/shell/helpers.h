// Small helpers shared by the shell's tests.
#pragma once

#include <QString>
#include <filesystem>
#include <ostream>

#include "qt_wait.h"
#include "records/document.h"

// Readable failure messages for Qt strings.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

namespace korvex::shell::test {

using korvex::test::RunUntil;
using korvex::test::SpinUntil;

// A document with one record holding a hump of counts at grid point `peak`.
inline void WriteDocument(const std::filesystem::path& path, int peak = 200,
                          double height = 2000.0) {
    records::CDocumentData doc;
    doc.m_deviceCount = 1;
    auto& m = doc.m_measure[0];
    for (int i = 0; i < m.m_count; ++i) {
        const double d = (i - peak) / 60.0;
        m.m_data[static_cast<std::size_t>(i)] = height / (1.0 + d * d);
    }
    doc.Save(path);
}

}  // namespace korvex::shell::test
