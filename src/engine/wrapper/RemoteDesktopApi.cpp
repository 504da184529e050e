// Placeholder bodies so that callers link while the wrapper is written.
#include "engine/wrapper/RemoteDesktopApi.h"

void sdk_init() {}
void setRdpConnectListener(RdpConnectListener*) {}
void apiInitDeviceInfo(const char*, const char*) {}
int connectPrivateCloud(const char*, const std::string&, int, const std::string&, const std::string&,
                        const std::string&, const std::string&, const std::string&, const char*, const char*, int, int)
{
    return -1;
}
int connectPublicCloud(const std::string&, const char*, const char*, int, int)
{
    return -1;
}
int closeRemoteDesk(int64_t)
{
    return -1;
}
std::vector<tagCLDAPPINFO_> getAppList(int64_t)
{
    return {};
}
std::vector<tagTaskBar_> getPrivateCloudOpenedApps(int64_t)
{
    return {};
}
void activatePrivateCloudAppWindow(int64_t, int) {}
void mouseMove(int64_t, unsigned, unsigned) {}
int mouseLeftPress(int64_t, unsigned, unsigned)
{
    return 0;
}
int mouseLeftRelease(int64_t, unsigned, unsigned)
{
    return 0;
}
int mouseRightPress(int64_t, unsigned, unsigned)
{
    return 0;
}
int mouseRightRelease(int64_t, unsigned, unsigned)
{
    return 0;
}
int mouseScroll(int64_t, unsigned, unsigned, unsigned)
{
    return 1;
}
void sendKeyboardEvent(int64_t, int, int) {}
