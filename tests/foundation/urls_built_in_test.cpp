// The built-in web addresses.

#include "foundation/device/DeviceUtils.h"
#include "foundation/urls/CppUrls.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets the address settings for one test and clears them afterwards.
class SampleHosts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QEV_SERVICE_BASE_URL", "https://svc.example", 1);
        ::setenv("QEV_DOC_BASE_URL", "https://doc.example", 1);
        ::setenv("QEV_PASSPORT_BASE_URL", "https://pass.example", 1);
        ::setenv("QEV_REGISTER_BASE_URL", "https://reg.example", 1);
    }
    void TearDown() override
    {
        for (const char* name :
             {"QEV_SERVICE_BASE_URL", "QEV_DOC_BASE_URL", "QEV_PASSPORT_BASE_URL", "QEV_REGISTER_BASE_URL"}) {
            ::unsetenv(name);
        }
    }
};

} // namespace

TEST_F(SampleHosts, ServiceBaseHasNoPath)
{
    EXPECT_EQ(CppUrls::getBaseUrl(), "https://svc.example");
    EXPECT_EQ(CppUrls::getUrlRelease(), "https://svc.example");
    ::setenv("QEV_SERVICE_BASE_URL", "http://127.0.0.1:8080", 1);
    EXPECT_EQ(CppUrls::getBaseUrl(), "http://127.0.0.1:8080") << "tests point it at a local fake";
}

TEST_F(SampleHosts, HelpAndUpdateLogPagesByPlatform)
{
    struct Case {
        int platform;
        const char* help;
        const char* log;
    };
    const Case cases[] = {
        {0, "https://doc.example/web/#/81?page_id=1282", "https://doc.example/web/#/81?page_id=1289"},
        {1, "https://doc.example/web/#/2?page_id=500", "https://doc.example/web/#/2?page_id=1030"},
        {2, "https://doc.example/web/#/2?page_id=500", "https://doc.example/web/#/81?page_id=1289"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(CppUrls::getUrlHelpDocFor(c.platform), c.help);
        EXPECT_EQ(CppUrls::getUrlLogUpdateFor(c.platform), c.log);
    }
    EXPECT_EQ(CppUrls::getUrlHelpDoc(), CppUrls::getUrlHelpDocFor(DeviceUtils::getPlatform()));
    EXPECT_EQ(CppUrls::getUrlLogUpdate(), CppUrls::getUrlLogUpdateFor(DeviceUtils::getPlatform()));
}

TEST_F(SampleHosts, PasswordRecoveryReturnsToTheServiceView)
{
    EXPECT_EQ(CppUrls::getUrlModifyPaw(),
              "https://pass.example/passport/#/password_find?callback=https%3A%2F%2Fsvc.example%2Fview%2F"
              "&from=ty&state=Hb7QrTz2Lm9XcV4k");
}

TEST_F(SampleHosts, RegistrationCarriesTheChannelCode)
{
    EXPECT_EQ(CppUrls::getUrlRegister(), "https://reg.example/reg/?channelCode=qevdesk");
}
