// The process-wide URL manager starts the domain-list download on first use,
// which at start-up happens before the Qt application object exists; the
// reply is handled once the event loop runs. (The fake service needs an
// application object for its thread, so the plain collector serves here.)
#include "foundation/data/CSystemConfig.h"
#include "foundation/log/CommonLog.h"
#include "http_collector.h"
#include "service/net/CppUrlManager.h"
#include "service/support/ServiceTestApp.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(UrlManagerE2e, DownloadStartedBeforeTheEventLoopIsHandledOnceItRuns)
{
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    peers::HttpCollector listHost(peers::HttpCollector::Mode::Answer200);
    const std::string path = "/qev/qevcloud/qevcloud_domain.txt";
    setenv("QEV_DOMAIN_LIST_URL", listHost.url(path).c_str(), 1);
    curl_global_init(CURL_GLOBAL_ALL);
    CommonLog::initInstance();

    CppUrlManager* manager = CppUrlManager::instance();
    manager->init();
    ASSERT_TRUE(listHost.waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(listHost.requests().at(0).method, "GET");
    EXPECT_EQ(listHost.requests().at(0).target, path);

    int argc = 1;
    char name[] = "url_manager_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // The answer has no address: handling it stores an empty one.
    EXPECT_FALSE(CSystemConfig::instance()->getProperty("key_serv").isVolid());
    ASSERT_TRUE(waitUntil([] { return CSystemConfig::instance()->getProperty("key_serv").isVolid(); }));
    EXPECT_EQ(CSystemConfig::instance()->getProperty("key_serv").stringValue, "");
    EXPECT_EQ(CppUrlManager::instance(), manager);
    runEventsFor(100);
    EXPECT_EQ(listHost.requestCount(), 1u); // one download per process
}

} // namespace
