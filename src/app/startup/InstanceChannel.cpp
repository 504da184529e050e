/*
 * Supplies the hand-over channel's shared values: the loopback address, the build's greeting and
 * first port, and the port the port file names. Every port read from text passes through
 * portFromText(), which returns the fallback when the number lies outside 1..65535.
 */
#include "app/startup/InstanceChannel.h"

#include "app/files/BoundedFile.h"
#include "build_settings.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>

namespace instance_channel {

namespace {

bool isPort(long value)
{
    return value >= 1 && value <= 65535;
}

} // namespace

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address both go to network byte order, as sockaddr_in expects.
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string greeting()
{
    return build_settings::QEV_INSTANCE_GREETING;
}

int firstPort()
{
    return portFromText(QEV_SETTING(QEV_INSTANCE_FIRST_PORT), kDefaultPort);
}

std::string dataFolder()
{
    return CAppSetting::getDataPath();
}

std::string portFilePath()
{
    return dataFolder() + "/" + kPortFileName;
}

int portFromText(const std::string& text, int fallback)
{
    // atoi's reading, without its undefined behaviour on overflow.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // E.g. " 3875\n" gives 3875; "70000", "abc" or "-1" give fallback.
    return isPort(value) ? static_cast<int>(value) : fallback;
}

int readPortFile(const std::string& path, int fallback)
{
    const bounded_file::Contents contents = bounded_file::read(path, kMaxPortFileBytes);
    if (contents.status == bounded_file::Status::TooLarge) {
        CommonLog::instance()->log(WARN, "onStartClient", "port file %s is larger than %zu bytes: damaged, not read",
                                   path.c_str(), kMaxPortFileBytes);
        return fallback;
    }
    if (contents.bytes.empty()) {
        return fallback;
    }
    // Up to a zero byte, as a C string reads it.
    const std::string text(contents.bytes.c_str());
    // Prints the leading number as strtol reads it, before the range check, so a value outside
    // 1..65535 is printed here although fallback is returned.
    std::printf("客户端端口号读取 : %ld \n", std::strtol(text.c_str(), nullptr, 10));
    return portFromText(text, fallback);
}

int portNamedByFile(const std::string& path)
{
    const bounded_file::Contents contents = bounded_file::read(path, kMaxPortFileBytes);
    if (contents.status == bounded_file::Status::TooLarge) {
        return 0;
    }
    // Cut at a zero byte as readPortFile does; empty contents or an out-of-range number give 0
    // through portFromText.
    return portFromText(contents.bytes.c_str(), 0);
}

} // namespace instance_channel
