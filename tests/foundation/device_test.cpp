// Device facts that need no GUI application: addresses and the names.

#include "foundation/device/DeviceUtils.h"
#include "foundation/device/LocalAddress.h"
#include "foundation/device/SystemInfo.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QSysInfo>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <vector>

QEV_TEST_STOP_LOGGER_AT_EXIT();

namespace {

// The address is zero-initialised, so its port is 0 and only the family and the address are set.
sockaddr_in ipv4(const char* dotted)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &address.sin_addr);
    return address;
}

sockaddr_in6 ipv6(const char* text)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return address;
}

// Gives the IPv4 and IPv6 test addresses the generic sockaddr type that InterfaceAddress entries
// hold.
const sockaddr* asGeneric(const void* address)
{
    return static_cast<const sockaddr*>(address);
}


} // namespace

TEST(LocalAddress, FirstNonLoopbackIpv4InListOrder)
{
    const sockaddr_in loopback = ipv4("127.0.0.1");
    const sockaddr_in lan = ipv4("192.168.1.20");
    const sockaddr_in wan = ipv4("10.0.0.7");
    const sockaddr_in6 v6 = ipv6("fe80::1");

    struct Case {
        const char* what;
        std::vector<InterfaceAddress> list;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"no interfaces", {}, "0.0.0.0"},
        {"only loopback", {{asGeneric(&loopback), IFF_UP | IFF_LOOPBACK}}, "0.0.0.0"},
        // The up state is not looked at: a down interface still counts.
        {"loopback then a down interface",
         {{asGeneric(&loopback), IFF_UP | IFF_LOOPBACK}, {asGeneric(&lan), 0}},
         "192.168.1.20"},
        {"entries without address or IPv4 are skipped",
         {{nullptr, IFF_UP}, {asGeneric(&v6), IFF_UP}, {asGeneric(&wan), IFF_UP}},
         "10.0.0.7"},
        {"the first of two wins", {{asGeneric(&wan), IFF_UP}, {asGeneric(&lan), IFF_UP}}, "10.0.0.7"},
        {"a loopback flag hides any address", {{asGeneric(&lan), IFF_LOOPBACK}}, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        // The case's description is streamed so that a failure names it.
        EXPECT_EQ(firstNonLoopbackIpv4(c.list), c.expected) << c.what;
    }
}

TEST(DeviceUtils, LocalIpIsADottedNonLoopbackAddressOrZeros)
{
    const std::string address = DeviceUtils::getLocalIp();
    in_addr parsed{};
    ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    // rfind with start position 0 only looks for "127." at the very beginning, so this is a prefix
    // test.
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
}

TEST(DeviceUtils, MacIsAlwaysZeros)
{
    EXPECT_EQ(DeviceUtils::getLocalMac(), "0.0.0.0");
}

// This file creates no GUI application, so the screen size is 0 by 0 and clearing the clipboard
// has to return without effect.
TEST(DeviceUtils, ScreenAndClipboardWithoutGuiApplicationAreHarmless)
{
    EXPECT_EQ(DeviceUtils::screenAvailableSize(), TSize(0, 0));
    DeviceUtils::clearClipboard();
}

TEST(SystemInfo, NamesAreQtsUnchanged)
{
    // SystemInfo hands Qt's names on unchanged, unlike DeviceUtils::prettyProductName, which
    // replaces their spaces.
    EXPECT_EQ(SystemInfo::kernelType(), QSysInfo::kernelType().toStdString());
    EXPECT_EQ(SystemInfo::prettyProductName(), QSysInfo::prettyProductName().toStdString());
}
