/*
 * Fills the thread item table of one fresh record with 64 handles and checks the limit. The 65th
 * add returns 1. Deletes match by handle pointer and return 1 when the handle is absent or already
 * deleted. The reset empties the table.
 */
#include <gtest/gtest.h>

#include "engine/api/CalvoraApi.h"
#include "engine/core/ThreadItems.h"

TEST(ThreadItems, FillsUpToSixtyFourAndFindsByHandle)
{
    apiOnInitLib();
    RdpClientObject* r = apiGetRdpClientObject(apiCreateNewRdpClientSettingById());
    EXPECT_EQ(threaditm_cnt(r), 0);
    static int handles[65];
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(threaditm_add(r, &handles[i], "worker"), 0);
    }
    EXPECT_EQ(threaditm_add(r, &handles[64], "one too many"), 1);
    EXPECT_EQ(threaditm_cnt(r), 64);
    EXPECT_EQ(threaditm_del(r, &handles[10]), 0);
    EXPECT_EQ(threaditm_del(r, &handles[10]), 1);
    EXPECT_EQ(threaditm_del(r, &handles[64]), 1);
    // The slot freed by the delete takes the 65th handle, and a 100-character name is still
    // accepted.
    EXPECT_EQ(threaditm_add(r, &handles[64], std::string(100, 'n').c_str()), 0);
    EXPECT_EQ(threaditm_cnt(r), 64);
    threaditm_reset(r);
    EXPECT_EQ(threaditm_cnt(r), 0);
}
