#include "shell/render_graph.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>

#include "plot/graph_steps.h"
#include "records/document.h"
#include "records/errors.h"
#include "records/output_file.h"
#include "view/form_template.h"
#include "view/graph_canvas.h"
#include "view/template_font.h"

namespace korvex::shell {

QSize DefaultGraphSize() {
    const auto templateFont = view::TemplateFontOf(view::Template::Form);
    const view::PixelRect r = view::GraphClientOf(templateFont.base);
    return {r.width, r.height};
}

QImage RenderDocumentGraph(const std::filesystem::path& document, int mode, QSize clientSize) {
    records::CDocumentData doc;
    doc.Load(document);
    plot::GraphInput in;
    in.clientWidth = clientSize.width();
    in.clientHeight = clientSize.height();
    // Wider than the window's graph at its first size, the wavelength axis stretches as the
    // window's does.
    in.baseWidth = DefaultGraphSize().width();
    in.live = doc.m_measure;
    in.deviceCount = doc.m_deviceCount;
    in.displayMode = mode;
    // A document keeps neither its heads' kinds nor its range: with nothing connected the
    // graph starts at the usual 340 nm and knows no head.
    in.rangeMin = 340;
    in.headKind = 0;
    in.repaintAll = true;
    return view::RenderGraphImage(in, clientSize);
}

void WritePng(const QImage& image, const std::filesystem::path& out) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw records::SaveError(out, "the image could not be encoded as PNG");
    }
    records::OutputFile file(out, records::OutputFile::Durability::Unsynced);
    file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    file.Commit();
}

}  // namespace korvex::shell
