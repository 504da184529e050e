/*
 * Reports platform facts: the platform constant is fixed at compile time from Qt's OS macros,
 * while the kernel type and product name pass through SystemInfo, the product name with its spaces
 * turned into underscores.
 */
#include "foundation/device/DeviceUtils.h"

#include "foundation/device/SystemInfo.h"

int DeviceUtils::getPlatform()
{
#if defined(Q_OS_MACOS)
    return kPlatformMac;
#elif defined(Q_OS_WIN)
    return kPlatformWindows;
#else
    // Any platform other than macOS and Windows counts as Linux.
    return kPlatformLinux;
#endif
}

std::string DeviceUtils::kernelType()
{
    return SystemInfo::kernelType();
}

std::string DeviceUtils::prettyProductName()
{
    return underscoreSpaces(QString::fromStdString(SystemInfo::prettyProductName()));
}

std::string DeviceUtils::underscoreSpaces(const QString& productName)
{
    QString name = productName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name.toStdString();
}
