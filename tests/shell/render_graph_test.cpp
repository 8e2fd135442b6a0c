// The real program's --render-graph run: a PNG of exactly the size asked, with the graph where
// the graph draws it, and no window or display needed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "helpers.h"
#include "plot/graph_steps.h"
#include "plot/plot_area.h"
#include "shell/render_graph.h"

namespace korvex::shell {
namespace {

// What one finished run left behind. A status of -1 means the program crashed or was killed, so it
// can't be mistaken for the exit codes 0, 1 and 2 the tests compare with.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, for 60 seconds at the longest. The display variables are taken
// out of the child's environment only, so a run that needed a window system would fail even on a
// desktop.
ToolRun Tool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMIVANE_TOOL_PATH), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        // The second wait reaps the killed process; only then does exitStatus() report the crash
        // that turns into -1 below.
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Exact match with opaque black, so a blended or dark grey pixel doesn't count. The point must lie
// inside the image.
bool Black(const QImage& img, int x, int y) {
    return img.pixel(x, y) == qRgb(0, 0, 0);
}

// Counts pure green pixels, the edges of r included: QRect(0, 0, 640, 480) covers columns 0 to 639
// and rows 0 to 479.
int GreenIn(const QImage& img, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += img.pixel(x, y) == qRgb(0, 255, 0) ? 1 : 0;
        }
    }
    return n;
}

// The plot rectangle's outline (right and bottom edges inclusive) for a document at a size.
QRect PlotOf(const QString& document, QSize size) {
    records::CDocumentData doc;
    doc.Load(QFile::encodeName(document).toStdString());
    plot::GraphInput in;
    in.clientWidth = size.width();
    in.clientHeight = size.height();
    // The base width stays at the default while the client width varies; the difference between
    // them is what stretches the axis.
    in.baseWidth = DefaultGraphSize().width();
    in.live = doc.m_measure;
    in.deviceCount = doc.m_deviceCount;
    const plot::PlotArea a = plot::GraphArea(in);
    // QRect takes both corner points as inside, while the area's right and bottom lie one past the
    // last pixel: a right of 600 becomes column 599.
    return QRect(QPoint(a.left, a.top), QPoint(a.right - 1, a.bottom - 1));
}

// Each test gets its own folder and a freshly written document, and the folder goes away with the
// fixture. A failed assertion in SetUp keeps the test body from running.
class RenderGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_doc = m_dir.filePath(QStringLiteral("doc.lvtdata"));
        test::WriteDocument(QFile::encodeName(m_doc).toStdString());
    }
    QTemporaryDir m_dir;
    QString m_doc;
};

TEST_F(RenderGraphTest, WritesExactlyTheSizeAskedWithTheFrameInPlace) {
    // Narrower than the window's graph at its first size, and wider: the axis stretches.
    const QSize sizes[] = {QSize(700, 500), QSize(590, 480), QSize(1300, 600)};
    for (const QSize size : sizes) {
        // The same file is written over for each size. As the sizes differ, a picture left from
        // the round before would fail the size check.
        const QString png = m_dir.filePath(QStringLiteral("g.png"));
        const ToolRun r =
            Tool({QStringLiteral("--render-graph"), m_doc, png, QStringLiteral("--size"),
                  QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QImage img(png);
        // Fatal on a mismatch, because the pixel reads below rely on these bounds.
        ASSERT_EQ(img.size(), size);
        // The client's outline, and the plot's where the graph's geometry puts it.
        const int w = size.width();
        const int h = size.height();
        const QRect plot = PlotOf(m_doc, size);
        ASSERT_EQ(plot.left(), plot::kPlotLeft);
        ASSERT_EQ(plot.top(), plot::kGraphTop);
        ASSERT_EQ(plot.bottom(), h - plot::kPlotBottomMargin - 1);
        for (const QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1),
                               QPoint(w - 1, h - 1), plot.topLeft(), plot.bottomLeft()}) {
            EXPECT_TRUE(Black(img, p.x(), p.y())) << p.x() << "," << p.y() << " in " << w;
        }
        // Top and bottom edges run to the right edge; the vertical grid lines lie over the
        // outline where they cross it.
        int top = 0;
        int bottom = 0;
        for (int x = plot.left(); x <= plot.right(); ++x) {
            top += Black(img, x, plot.top()) ? 1 : 0;
            bottom += Black(img, x, plot.bottom()) ? 1 : 0;
        }
        // Nine tenths leaves room for the grid crossings. A plot 601 pixels wide gives 540 in
        // integer division, so at least 541 must be black.
        EXPECT_GT(top, plot.width() * 9 / 10);
        EXPECT_GT(bottom, plot.width() * 9 / 10);
        // The pixels just outside the outline pin its place: a frame shifted or thickened by one
        // pixel to the left or upwards fails. The right edge need only differ from white, since a
        // grid line may cover it.
        EXPECT_FALSE(Black(img, plot.left(), plot.top() - 1));
        EXPECT_NE(img.pixel(plot.right(), plot.top() + 5), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(plot.right() + 1, plot.top() + 5), qRgb(255, 255, 255));
        EXPECT_FALSE(Black(img, plot.left() - 1, plot.top() + 5));

        EXPECT_GT(GreenIn(img, plot.adjusted(1, 1, -1, -1)), 300);
        // Columns from two past the plot's edge up to w - 2, which leaves out the client's
        // outline: with w = 700 and a right edge at 600, that is 602 to 698.
        EXPECT_EQ(GreenIn(img, QRect(plot.right() + 2, 0, w - plot.right() - 3, h)), 0);
    }
}

TEST_F(RenderGraphTest, DefaultSizeModesAndStandardOutput) {
    const ToolRun r = Tool({QStringLiteral("--render-graph"), m_doc, QStringLiteral("-")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Standard output must hold the PNG and nothing before it, or the decoding fails.
    const QImage img = QImage::fromData(r.out, "PNG");
    EXPECT_EQ(img.size(), DefaultGraphSize());

    // Mode 2 shows the dark reference only, which this document keeps at zero: no data curve.
    const QString dark = m_dir.filePath(QStringLiteral("dark.png"));
    ASSERT_EQ(Tool({QStringLiteral("--render-graph"), m_doc, dark, QStringLiteral("--mode"),
                    QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("640x480")})
                  .status,
              0);
    EXPECT_EQ(GreenIn(QImage(dark), QRect(0, 0, 640, 480)), 0);
}

TEST_F(RenderGraphTest, BadArgumentsAndUnreadableDocuments) {
    const QString png = m_dir.filePath(QStringLiteral("x.png"));
    // Any file can be named: this one's count reads as far beyond the ten a document holds.
    const QString notADocument = m_dir.filePath(QStringLiteral("x.lvlog"));
    {
        // The inner scope closes the file, so its bytes are on disk before the program reads it.
        QFile f(notADocument);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const char bytes[] = "\x00\x01\x00\xb7 a record file, a picture, anything";
        // The length comes from sizeof, less the terminator, because the text starts with a zero
        // byte and strlen would give 0.
        f.write(bytes, sizeof bytes - 1);
    }
    // Exit code 2 is for a command line that can't be used, 1 for a document or picture file that
    // can't be read or written. The last field must appear in the error output.
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"--render-graph", m_doc, png, "--mode", "8"}, 2, "--mode"},
        {{"--render-graph", m_doc, png, "--size", "0x10"}, 2, "--size"},
        {{"--render-graph", m_doc, png, "--size", "wide"}, 2, "--size"},
        {{"--render-graph", m_doc}, 2, "--render-graph"},
        {{"--render-graph", m_dir.filePath("absent.lvtdata"), png}, 1, "absent.lvtdata"},
        {{"--render-graph", notADocument, png}, 1, "x.lvlog is not a lvtdata document ("},
        {{"--render-graph", m_doc, m_dir.filePath("no/such/dir.png")}, 1, "dir.png"},
        {{"--no-such-option"}, 2, "no-such-option"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    // Five of the cases name this file as their target, so a refused run must not leave even an
    // empty picture there.
    EXPECT_FALSE(QFile::exists(png));
}

TEST(CommandLineTest, HelpAndVersionNeedNoDisplay) {
    const ToolRun help = Tool({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--render-graph"));
    // The program does accept --demo-script, but the help text leaves it out.
    EXPECT_FALSE(help.out.contains("demo-script"));
    const ToolRun version = Tool({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.contains("lumivane_tool 1.0")) << version.out.toStdString();
}

}  // namespace
}  // namespace korvex::shell
