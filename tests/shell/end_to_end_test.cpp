// The real program in a real window on a virtual X display, driven by its demo script on the
// virtual instruments: detect, start, a frame, stop, quit. The screenshot is checked by
// geometry: the graph's plot frame where the window puts it and the live curve inside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <optional>

#include "plot/graph_steps.h"
#include "records/measure_data.h"

namespace {

// The plot's outline: two rows black across nine tenths of the plot's width from a black corner
// and a black left edge between them (grid lines lie over the outline where they cross it).
std::optional<QRect> FindPlot(const QImage& img, int width, QRect within) {
    const auto black = [&](int x, int y) { return img.pixel(x, y) == qRgb(0, 0, 0); };
    const auto runAt = [&](int left, int y) {
        if (!black(left, y) || black(left - 1, y) || black(left + width, y)) {
            return false;
        }
        int n = 0;
        for (int x = left; x < left + width; ++x) {
            n += black(x, y) ? 1 : 0;
        }
        return n > width * 9 / 10;
    };
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int left = within.left() + 1; left + width < within.right(); ++left) {
            if (!runAt(left, y)) {
                continue;
            }
            for (int bottom = y + 100; bottom <= within.bottom(); ++bottom) {
                if (!runAt(left, bottom)) {
                    continue;
                }
                int edge = 0;
                for (int yy = y; yy <= bottom; ++yy) {
                    edge += black(left, yy) ? 1 : 0;
                }
                if (edge > (bottom - y) * 9 / 10) {
                    return QRect(QPoint(left, y), QPoint(left + width - 1, bottom));
                }
            }
        }
    }
    return std::nullopt;
}

TEST(EndToEndTest, DemoRunDrawsLiveSpectraAndSavesPlacement) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString shot = home.filePath(QStringLiteral("screen.png"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVEX_SIM"), QStringLiteral("demo"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) +
                   QStringLiteral("suppressions=" LUMIVANE_LSAN_SUPPRESSIONS));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(
        xvfb,
        {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
         QStringLiteral(LUMIVANE_TOOL_PATH), QStringLiteral("--demo-script"),
         QStringLiteral("detect,start,frame,wait:500,screenshot:%1,stop,wait:300,quit").arg(shot)});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray log = p.readAll();
    ASSERT_EQ(p.exitCode(), 0) << log.toStdString();

    const QImage img(shot);
    ASSERT_FALSE(img.isNull()) << log.toStdString();
    ASSERT_EQ(img.size(), QSize(1024, 768));

    // The window's placement is saved at exit: at its first start, at least 740 by 640 and
    // as large as the whole form needs.
    const QString conf =
        home.filePath(QStringLiteral("config/Korvex Lumivane Tool/lumivane_tool.conf"));
    ASSERT_TRUE(QFile::exists(conf)) << log.toStdString();
    QSettings s(conf, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Settings/left")).toInt(), 0);
    EXPECT_EQ(s.value(QStringLiteral("Settings/top")).toInt(), 0);
    const int right = s.value(QStringLiteral("Settings/right")).toInt();
    const int bottom = s.value(QStringLiteral("Settings/bottom")).toInt();
    EXPECT_GE(right, 740);
    EXPECT_GE(bottom, 640);
    ASSERT_LE(right, 1024);
    ASSERT_LE(bottom, 768);

    // No window manager: the window's client area starts at the screen's corner.
    const QRect window(0, 0, right, bottom);
    // The demo head spans the whole grid: the plot is as wide as a full record, or a little
    // wider where the window is wider than the form's template.
    const std::array<korvex::records::CMeasureData, 1> full{};
    korvex::plot::GraphInput in;
    in.live = full;
    in.deviceCount = 1;
    const int points = korvex::plot::PlotWidth(in);
    std::optional<QRect> plot;
    for (int width = points; !plot && width < points + points / 20; ++width) {
        plot = FindPlot(img, width, window);
    }
    ASSERT_TRUE(plot.has_value()) << "no plot frame of " << points << " points in the window";
    // Below the menu and tool bar, inside the graph's own outline 50 and 30 pixels up-left.
    EXPECT_GT(plot->top(), 60);
    EXPECT_EQ(img.pixel(plot->left() - 50, plot->top() - 30), qRgb(0, 0, 0));
    int green = 0;
    for (int y = plot->top() + 1; y < plot->bottom(); ++y) {
        for (int x = plot->left() + 1; x < plot->right(); ++x) {
            green += img.pixel(x, y) == qRgb(0, 255, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(green, 200) << "the live curve is missing";
    // Nothing of the program outside its window.
    EXPECT_EQ(img.pixel(right + 20, bottom + 20), qRgb(0, 0, 0));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
