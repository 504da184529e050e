// The DeviceUtils facts that come from the running machine and session:
// network interfaces, screens and the clipboard.
#include "foundation/device/DeviceUtils.h"

#include "foundation/device/LocalAddress.h"
#include "foundation/log/CommonLog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

#include <ifaddrs.h>

std::string DeviceUtils::getLocalMac()
{
    // No hardware address is read: the service only needs the field filled.
    return "0.0.0.0";
}

std::string DeviceUtils::getLocalIp()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return "0.0.0.0";
    }
    // The records point into the system list's sockaddr structures, so freeifaddrs must wait until
    // firstNonLoopbackIpv4 has returned its copied string.
    std::vector<InterfaceAddress> interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        interfaces.push_back({entry->ifa_addr, entry->ifa_flags});
    }
    const std::string address = firstNonLoopbackIpv4(interfaces);
    freeifaddrs(list);
    return address;
}

TSize DeviceUtils::screenAvailableSize()
{
    // screens() is only asked when the running application is a GUI one; under a plain
    // QCoreApplication, or with no application, the list stays empty and the result is 0 x 0.
    const QList<QScreen*> screens = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                        ? QGuiApplication::screens()
                                        : QList<QScreen*>();
    if (screens.isEmpty()) {
        CommonLog::instance()->log(ERROR, "screenAvailableSize", "no screen to measure");
        return TSize();
    }
    const QSize available = screens.first()->availableSize();
    return TSize(available.width(), available.height());
}

void DeviceUtils::clearClipboard()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        CommonLog::instance()->log(ERROR, "clearClipboard", "no application clipboard");
        return;
    }
    // Only the Clipboard mode is cleared, so the X11 selection keeps its content.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}
