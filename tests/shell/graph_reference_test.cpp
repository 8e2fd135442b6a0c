// The graph with every viewing aid off (no zoom, no autoscale, no peak marker) is the picture the
// graph has always drawn: each scene below is compared pixel by pixel with an image drawn before
// those aids existed and kept beside this file. Set LUMIVANE_WRITE_GRAPH_REFERENCE=1 to write
// the images afresh (only ever from a build whose default picture is known to be right).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plot/graph_steps.h"
#include "records/document.h"
#include "shell/render_graph.h"
#include "view/graph_canvas.h"
#include "view/graph_widget.h"

namespace korvex::shell {
namespace {

using records::CMeasureData;

QString ReferencePath(const char* name) {
    return QStringLiteral(LUMIVANE_GRAPH_REFERENCE_DIR "/%1.png").arg(QString::fromLatin1(name));
}

// An unset variable or one that is not a number reads as 0, so only the value 1 turns writing on.
bool Writing() {
    return qEnvironmentVariableIntValue("LUMIVANE_WRITE_GRAPH_REFERENCE") == 1;
}

// The images hold text: they are this machine's font's pixels.
bool FontAsDrawn() {
    return QFontInfo(view::Canvas::DefaultFont()).family() == QStringLiteral("IPAGothic");
}

// Counts differing pixels and names the first.
void ExpectSameAsReference(const QImage& image, const char* name) {
    // In a writing run nothing is compared; the check fails only if the image cannot be saved.
    const QString path = ReferencePath(name);
    if (Writing()) {
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return;
    }
    // A missing file gives a null image, which stays null through the conversion and is caught by
    // the next check. Both pictures are brought to RGB32, so the format the PNG was read in cannot
    // count as a difference.
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    // The loop below reads both images at the same coordinates, so the sizes must agree first. A
    // failed ASSERT leaves only this helper; the calling test goes on with its next scene.
    ASSERT_EQ(image.size(), reference.size()) << name;
    const QImage drawn = image.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    QString first;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != reference.pixel(x, y)) {
                // The old value is tested and the count raised in one step, so only the first
                // differing pixel, in row order, is named.
                if (differing++ == 0) {
                    first = QStringLiteral("(%1, %2)").arg(x).arg(y);
                }
            }
        }
    }
    EXPECT_EQ(differing, 0) << name << ": first at " << first.toStdString();
}

// The records are ordinary members that a test may change: googletest builds a new fixture for
// each test, so changes last only to the end of that test.
class GraphReference : public ::testing::Test {
protected:
    GraphReference() : live(10), compare(100) {
        // Each live record has its own peak, so a curve taken from the wrong device changes the
        // picture: record 0 is 400 high at point 140, record 1 is 750 high at point 200.
        for (std::size_t g = 0; g < live.size(); ++g) {
            Fill(live[g], 400.0 + 350.0 * static_cast<double>(g),
                 140.0 + 60.0 * static_cast<double>(g));
        }
        // Heights repeat after ten records and centres after seven, so a pair returns only after
        // seventy. The first nine, the most a scene here shows, all differ: record 7 is back at
        // centre 200, but with height 880 where record 0 has 250.
        for (std::size_t i = 0; i < compare.size(); ++i) {
            Fill(compare[i], 250.0 + 90.0 * static_cast<double>(i % 10),
                 200.0 + 20.0 * static_cast<double>(i % 7));
        }
        for (int k = 1; k <= 9; ++k) {
            names.push_back("compare_" + std::to_string(k) + ".lvtdata");
        }
        // The scale runs in even steps of 2.2 from 300 at point 0 to about 931.4 at point 287.
        for (std::size_t p = 0; p < wavelength.size(); ++p) {
            wavelength[p] = 300.0f + 2.2f * static_cast<float>(p);
        }
    }

    // A peak over a sloping floor, a white a little above it, a small dark and its ratio.
    static void Fill(CMeasureData& r, double height, double centre) {
        // At its centre, live record 0 holds 80 + 0.3 * 140 + 400 = 522, a white of 522 * 1.2 +
        // 300 = 926.4 and a ratio of about 1154. With the positive heights used here the white
        // stays above 300, so the division never meets zero.
        for (std::size_t i = 0; i < r.m_data.size(); ++i) {
            const double x = static_cast<double>(i);
            r.m_data[i] = 80.0 + 0.3 * x + height * std::exp(-(x - centre) * (x - centre) / 900.0);
            r.m_white[i] = r.m_data[i] * 1.2 + 300.0;
            r.m_dark[i] = 40.0 + 10.0 * std::sin(x / 20.0);
            r.m_normal[i] = 2048.0 * r.m_data[i] / r.m_white[i];
        }
    }

    plot::GraphInput Input() const {
        plot::GraphInput in;
        in.live = live;
        in.deviceCount = 3;
        in.curDevice = 1;
        in.compare = compare;
        in.compareNames = names;
        in.displayMode = 5;
        in.rangeMin = 340;
        in.headKind = 1;
        in.cursorOn = {true, true};
        in.cursorPos = {120, 450};
        in.wavelength = wavelength;
        in.pixelCount = 256;
        in.timeStamp = "2024/05/06 07:08:09";
        in.repaintAll = true;
        return in;
    }

    std::vector<CMeasureData> live;
    std::vector<CMeasureData> compare;
    std::vector<std::string> names;
    std::array<float, 288> wavelength{};
};

TEST_F(GraphReference, ScenesDrawTheirKnownPictures) {
    // A writing run is let through whatever the font; a comparing run with another font would
    // differ in every label, so it is skipped.
    if (!FontAsDrawn() && !Writing()) {
        GTEST_SKIP() << "the reference images were drawn with IPAGothic";
    }
    const QSize base = DefaultGraphSize();
    struct Scene {
        const char* name;
        QSize size;
        std::function<void(plot::GraphInput&)> change;
    };
    const Scene scenes[] = {
        {"live_mode5_cursors", base, [](plot::GraphInput&) {}},
        {"nine_overlays_selected", base,
         [](plot::GraphInput& in) {
             in.compareCount = 9;
             in.compareSel = 4;
             in.compareVersion = 1;
         }},
        {"stretched_with_overlays", QSize(base.width() + 420, base.height() + 70),
         [](plot::GraphInput& in) {
             in.compareCount = 3;
             in.compareSel = -1;
         }},
        {"range_640_kind33_mode7", base,
         [this](plot::GraphInput& in) {
             for (CMeasureData& r : live) {
                 r.m_count = 411;
             }
             in.rangeMin = 640;
             in.headKind = 33;
             in.displayMode = 7;
             in.cursorPos = {10, 400};
         }},
        {"no_devices_mode3", base,
         [](plot::GraphInput& in) {
             in.deviceCount = 0;
             in.displayMode = 3;
         }},
    };
    for (const Scene& s : scenes) {
        // One scene lowers the counts to 411. Setting them back before each scene keeps a picture
        // independent of the scenes drawn before it.
        for (CMeasureData& r : live) {
            r.m_count = records::kMaxPoints;
        }
        plot::GraphInput in = Input();
        // The base width stays the default one even in the scene drawn 420 wider, which is how
        // that picture comes to be a stretched one.
        in.baseWidth = base.width();
        s.change(in);
        ExpectSameAsReference(view::RenderGraphImage(in, s.size), s.name);

        // The widget's redraws: a first one repaints all, a later one of other values redraws
        // over it; the kept image is the reference picture of those values.
        view::GraphWidget widget;
        widget.resize(s.size);
        widget.render(in);
        // Only the data curve shrinks, a peak of 522 to 417.6; white, dark and ratio keep their
        // values. The division after the comparison brings the curve back, to within rounding, for
        // the next scene.
        for (CMeasureData& r : live) {
            for (double& v : r.m_data) {
                v *= 0.8;
            }
        }
        in.repaintAll = false;
        widget.render(in);
        // The joined name is a temporary that lives until the call returns, long enough for the
        // pointer passed here.
        ExpectSameAsReference(widget.image(), (std::string(s.name) + "_widget").c_str());
        for (CMeasureData& r : live) {
            for (double& v : r.m_data) {
                v /= 0.8;
            }
        }
    }
}

TEST_F(GraphReference, DocumentRenderedAtTheTemplateSize) {
    if (!FontAsDrawn() && !Writing()) {
        GTEST_SKIP() << "the reference images were drawn with IPAGothic";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    records::CDocumentData doc;
    // Only the first two of the ten live records go into the document, matching the device count
    // set below.
    for (std::size_t g = 0; g < 2; ++g) {
        doc.m_measure[g] = live[g];
    }
    doc.m_deviceCount = 2;
    const std::string path =
        QFile::encodeName(dir.filePath(QStringLiteral("d.lvtdata"))).toStdString();
    // The graph is drawn from the path, not from the object, so these pictures also depend on the
    // records surviving a save and a load.
    doc.Save(path);
    for (const int mode : {0, 4, 6}) {
        const std::string name = "document_mode" + std::to_string(mode);
        ExpectSameAsReference(RenderDocumentGraph(path, mode, DefaultGraphSize()), name.c_str());
    }
}

}  // namespace
}  // namespace korvex::shell
