#include "app/startup/InstanceStart.h"

#include "app/startup/InstanceChannel.h"
#include "app/startup/RunningCopyProbe.h"
#include "foundation/settings/CAppSetting.h"

#include <cstdio>

bool onStartClient(const std::string& argument)
{
    const int port = instance_channel::readPortFile(instance_channel::portFilePath(), instance_channel::firstPort());
    std::printf("客户端端口号 : %d \n", port);
    ProbeOptions options;
    options.greeting = instance_channel::greeting();
    return probeRunningCopy(port, argument, options);
}

std::unique_ptr<SingleInstanceServer> onStartService(SingleInstanceServer::CommandHandler onCommand)
{
    SingleInstanceServer::Options options;
    options.firstPort = instance_channel::firstPort();
    options.portFolder = CAppSetting::getDataPath();
    options.portFileName = instance_channel::kPortFileName;
    options.greeting = instance_channel::greeting();
    auto server = std::make_unique<SingleInstanceServer>(std::move(options), std::move(onCommand));
    server->start();
    return server;
}
