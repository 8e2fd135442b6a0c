// A document's spectra drawn as the graph shows them with that document open and no instrument
// connected, for reports and scripts.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>

namespace korvex::shell {

// The graph area's client size on the form, in pixels.
QSize DefaultGraphSize();

// Loads the document and draws it in display mode `mode` (0..7) at `clientSize`. Throws
// records::LoadError when the document cannot be read.
QImage RenderDocumentGraph(const std::filesystem::path& document, int mode, QSize clientSize);

// Writes `image` as PNG to `out` ("-" is standard output). Throws records::SaveError.
void WritePng(const QImage& image, const std::filesystem::path& out);

}  // namespace korvex::shell
