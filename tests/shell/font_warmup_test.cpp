#include "shell/font_warmup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

namespace korvex::shell {
namespace {

// Where the toolkit reads its fonts through fontconfig, the warm-up finds the library it brought
// in and starts; a second one, after the configuration is read, starts and ends as well, and the
// toolkit measures text beside one that runs.
TEST(FontConfigurationWarmup, StartsWhereTheToolkitUsesFontconfig) {
#if defined(__linux__)
    for (int i = 0; i < 2; ++i) {
        const FontConfigurationWarmup warmup;
        EXPECT_TRUE(warmup.started()) << "warm-up " << i;
        EXPECT_GT(QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("M")), 0);
    }
#else
    const FontConfigurationWarmup warmup;
    EXPECT_FALSE(warmup.started());
#endif
}

}  // namespace
}  // namespace korvex::shell
