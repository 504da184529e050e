/*
 * Wires the two hand-over ends to the build's channel values: onStartClient() probes the port the
 * port file names and reports whether the argument was handed over, and onStartService() builds
 * and starts the server with the same greeting, first port and port folder, passing on the free
 * port the client probe found and the process's start time.
 */
#include "app/startup/InstanceStart.h"

#include "app/startup/InstanceChannel.h"
#include "app/startup/RunningCopyProbe.h"
#include "foundation/settings/CAppSetting.h"

#include <cstdio>

namespace {

// Taken as the program loads, before any start-up work: a port file written
// since (or a few seconds before) was written by a copy started at about the
// same moment.
const std::chrono::system_clock::time_point processStarted = std::chrono::system_clock::now();

ProbeOptions probeOptions()
{
    ProbeOptions options;
    options.greeting = instance_channel::greeting();
    return options;
}

ProbeOptions startingCopyProbeOptions()
{
    ProbeOptions options = probeOptions();
    options.deadline = kStartingCopyDeadline;
    return options;
}

} // namespace

bool onStartClient(const std::string& argument, int& portFoundFree)
{
    const int port = instance_channel::readPortFile(instance_channel::portFilePath(), instance_channel::firstPort());
    std::printf("客户端端口号 : %d \n", port);
    const ProbeOutcome outcome = probeForRunningCopy(port, argument, probeOptions());
    // Only a probe that found nothing listening passes its port on; any other outcome gives 0.
    portFoundFree = outcome == ProbeOutcome::NothingListens ? port : 0;
    return outcome == ProbeOutcome::HandedOver;
}

std::unique_ptr<SingleInstanceServer> onStartService(SingleInstanceServer::CommandHandler onCommand,
                                                     const std::string& argument, int portFoundFree)
{
    SingleInstanceServer::Options options;
    options.firstPort = instance_channel::firstPort();
    options.portFolder = CAppSetting::getDataPath();
    options.portFileName = instance_channel::kPortFileName;
    options.greeting = instance_channel::greeting();
    // The argument is captured by value, since the handler may run after this function returns; it
    // probes with the longer starting-copy deadline.
    options.handOver = [argument](int port) { return probeRunningCopy(port, argument, startingCopyProbeOptions()); };
    options.portFoundFree = portFoundFree;
    options.startedAt = processStarted;
    options.startLockWait = kStartLockWait;
    auto server = std::make_unique<SingleInstanceServer>(std::move(options), std::move(onCommand));
    server->start();
    return server;
}
