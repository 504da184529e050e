// The domain-list download against the fake's file host: what is stored in
// the system configuration for each kind of reply, and that the service
// base stays the built-in one.
#include "fake_service/FakeService.h"
#include "foundation/data/CSystemConfig.h"
#include "service/net/CppNetManager.h"
#include "service/net/CppUrlManager.h"
#include "service/net/DomainListDownload.h"
#include "service/support/ServiceTestApp.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace {

// The file path the fake hosts; each test downloads the fake's base plus this path.
constexpr const char* kListPath = "/qev/qevcloud/qevcloud_domain.txt";
// Stored before each download so a test can tell "left alone" from "stored as empty".
constexpr const char* kUntouched = "untouched";

// Reads key_serv back; "(nothing)" marks an invalid value and matches no expected case.
std::string storedService()
{
    const JsonValue value = CSystemConfig::instance()->getProperty("key_serv");
    return value.isVolid() ? value.stringValue : "(nothing)";
}

struct ListCase {
    const char* name;
    FakeReply reply;
    const char* stored;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class DomainListE2e : public testing::TestWithParam<ListCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startAsTheService(fake));
        CSystemConfig::instance()->setService(kUntouched);
    }

    FakeService fake;
};

// Whatever is stored under key_serv, the service base that requests use stays as it was, and
// completed URLs still join it with "/". The download must be a GET with a user-agent header.
TEST_P(DomainListE2e, StoresTheServiceAddressOnlyAfterAGoodReply)
{
    fake.setRoute(kListPath, GetParam().reply);
    const std::string baseBefore = CppUrlManager::getService();
    bool handled = false;
    domain_list::download(fake.baseUrl().toStdString() + kListPath, [&] { handled = true; });
    ASSERT_TRUE(waitUntil([&] { return handled; }));

    EXPECT_EQ(storedService(), GetParam().stored);
    EXPECT_EQ(CppUrlManager::getService(), baseBefore);
    EXPECT_EQ(CppNetManager::getCompletedBaseUrl("service/x"), baseBefore + "/service/x");
    const FakeHttpRequest request = fake.requests().at(0).http;
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.hasHeader("user-agent"));
}

// A 200 with JSON text under zovize_server_url_ssl stores that text. A 200 whose body is JSON
// without that text key, or is not JSON, stores an empty string. A 404, an empty body or a
// truncated reply leaves kUntouched.
INSTANTIATE_TEST_SUITE_P(
    Replies, DomainListE2e,
    testing::Values(ListCase{"address",
                             FakeReply::text(200, R"({"zovize_server_url_ssl":"https://new.example","x":1})"),
                             "https://new.example"},
                    ListCase{"keyMissing", FakeReply::text(200, R"({"other":"https://x"})"), ""},
                    ListCase{"keyNotText", FakeReply::text(200, R"({"zovize_server_url_ssl":7})"), ""},
                    ListCase{"notJson", FakeReply::text(200, "<html>moved</html>"), ""},
                    ListCase{"notFound", FakeReply::text(404, R"({"zovize_server_url_ssl":"https://x"})"), kUntouched},
                    ListCase{"empty", FakeReply::text(200, ""), kUntouched},
                    ListCase{"truncated", FakeReply::truncated(200), kUntouched}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// Listening on port 0 gets a free port from the system; closing the probe at once leaves nothing
// there to connect to. ensureServiceTestApp is needed because this test has no fixture.
TEST(DomainList, UnreachableHostStoresNothing)
{
    ensureServiceTestApp();
    CSystemConfig::instance()->setService(kUntouched);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string url = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + kListPath;
    probe.close();
    bool handled = false;
    domain_list::download(url, [&] { handled = true; });
    ASSERT_TRUE(waitUntil([&] { return handled; }));
    EXPECT_EQ(storedService(), kUntouched);
}

} // namespace
