// The platform constant and the operating system's names.

#include "foundation/device/DeviceUtils.h"
#include "foundation/device/TSize.h"

#include <QSysInfo>

#include <gtest/gtest.h>

// The build runs on Linux; the constants' numbers are checked as well, so reordering them fails
// here.
TEST(DevicePlatform, LinuxBuildReportsZero)
{
    EXPECT_EQ(DeviceUtils::getPlatform(), DeviceUtils::kPlatformLinux);
    EXPECT_EQ(DeviceUtils::kPlatformLinux, 0);
    EXPECT_EQ(DeviceUtils::kPlatformMac, 1);
    EXPECT_EQ(DeviceUtils::kPlatformWindows, 2);
}

TEST(DevicePlatform, NamesComeFromQtWithSpacesAsUnderscores)
{
    EXPECT_EQ(DeviceUtils::kernelType(), QSysInfo::kernelType().toStdString());
    const std::string product = DeviceUtils::prettyProductName();
    EXPECT_FALSE(product.empty());
    EXPECT_EQ(product.find(' '), std::string::npos);
    // The product name must equal Qt's with every space replaced, which also keeps it free of
    // spaces.
    EXPECT_EQ(product, QSysInfo::prettyProductName().replace(' ', '_').toStdString());
}

TEST(DevicePlatform, EverySpaceBecomesAnUnderscore)
{
    EXPECT_EQ(DeviceUtils::underscoreSpaces("Debian GNU/Linux 12 (bookworm)"), "Debian_GNU/Linux_12_(bookworm)");
    // Each space becomes one underscore, including a run of spaces and a trailing one: "a  b "
    // becomes "a__b_".
    EXPECT_EQ(DeviceUtils::underscoreSpaces("a  b "), "a__b_");
    EXPECT_EQ(DeviceUtils::underscoreSpaces("macOS"), "macOS");
    EXPECT_EQ(DeviceUtils::underscoreSpaces("统信 UOS"), "统信_UOS");
}

TEST(DevicePlatform, SizeKeepsWidthThenHeight)
{
    const TSize size(1440, 900);
    EXPECT_EQ(size.width(), 1440);
    EXPECT_EQ(size.height(), 900);
    // A default TSize has zero width.
    EXPECT_EQ(TSize().width(), 0);
    EXPECT_EQ(size, TSize(1440, 900));
    // Equality depends on the order: 1440 by 900 differs from 900 by 1440.
    EXPECT_NE(size, TSize(900, 1440));
}
