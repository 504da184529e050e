#include "build_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The log endpoint is overridable: tests and local runs point it at 127.0.0.1.
TEST(BuildSettings, EnvironmentReplacesOverridableSetting)
{
    ::unsetenv("QEV_LOG_UPLOAD_URL");
    EXPECT_EQ(QEV_SETTING(QEV_LOG_UPLOAD_URL), build_settings::QEV_LOG_UPLOAD_URL);

    ::setenv("QEV_LOG_UPLOAD_URL", "http://127.0.0.1:1/log/upload", 1);
    EXPECT_EQ(QEV_SETTING(QEV_LOG_UPLOAD_URL), "http://127.0.0.1:1/log/upload");

    // An empty variable counts as unset.
    ::setenv("QEV_LOG_UPLOAD_URL", "", 1);
    EXPECT_EQ(QEV_SETTING(QEV_LOG_UPLOAD_URL), build_settings::QEV_LOG_UPLOAD_URL);
    ::unsetenv("QEV_LOG_UPLOAD_URL");
}

TEST(BuildSettings, NonOverridableNameIgnoresEnvironment)
{
    ::setenv("QEV_NOT_A_SETTING", "x", 1);
    EXPECT_EQ(build_settings::value("QEV_NOT_A_SETTING", "builtin"), "builtin");
    ::unsetenv("QEV_NOT_A_SETTING");
}
