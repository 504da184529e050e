#include <gtest/gtest.h>

#include "engine/api/CalvoraApi.h"

TEST(Handles, FirstHandlesCountUpFromTwo)
{
    ASSERT_EQ(apiOnInitLib(), 1);
    EXPECT_EQ(apiCreateNewRdpClientSettingById(), 2);
    EXPECT_EQ(apiCreateNewRdpClientSettingById(), 3);
    EXPECT_EQ(apiGetRdpClientObject(1), nullptr);
    EXPECT_EQ(apiGetRdpClientConnStatus(0), -1);
    EXPECT_EQ(apiGetRdpClientConnStatus(2), CLI_STATUS_NONE);
}
