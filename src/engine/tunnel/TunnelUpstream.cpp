/*
 * Supplies the connector the RDP session calls for each upstream connection. The connector reads
 * target and mode from the record under GLock, dials with cancellation, then writes the gateway or
 * relay preamble. startTunnelledRdp installs it before initialising the session settings.
 */
#include "engine/tunnel/TunnelUpstream.h"

#include <cstdio>
#include <string>

#include "engine/core/CalvoraRdp.h"
#include "engine/platform/PlatformDial.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/tunnel/TunnelPreamble.h"

TunnelTuning& tunnelTuning()
{
    static TunnelTuning tuning;
    return tuning;
}

int connectTunnelUpstream(const rdp::UpstreamRequest& request)
{
    RdpClientObject* record = request.record;
    if (!record) {
        return -1;
    }
    std::string host;
    int port;
    bool gatewayMode;
    {
        CriticalSectionGuard guard(record->GLock);
        host = record->GBufSvrIp;
        port = record->GSvrPort;
        // A non-empty GDesSvrIp selects gateway mode; an empty one selects relay mode.
        gatewayMode = record->GDesSvrIp[0] != '\0';
    }
    const TunnelTuning& tuning = tunnelTuning();
    const int fd = rdp::connectTcpCancellable(host.c_str(), port, tuning.connectTimeoutMs, request.cancelFd);
    if (fd < 0) {
        std::printf("calvora.rdp\nconnectTunnelUpstream|no connection to %s:%d.\n", host.c_str(), port);
        return -1;
    }
    // Whatever the gateway answers, FreeRDP goes on: a refused tunnel shows
    // as a failed RDP connection sequence.
    const int rc =
        gatewayMode ? nimbrel_speed2(record, fd, tuning.replyTimeoutMs, request.cancelFd) : OnCloudMode(record, fd);
    if (rc != 0) {
        std::printf("calvora.rdp\nconnectTunnelUpstream|preamble failed (%d).\n", rc);
    }
    // In relay mode a failed announce or send closes the socket and reports -1 to the session.
    if (!gatewayMode && rc != 0) {
        close_socket(fd);
        return -1;
    }
    return fd;
}

void startTunnelledRdp(RdpClientObject* record)
{
    // Set before setRdpCliSettingInitParam, so the session it starts already dials through this
    // connector.
    rdp::setUpstreamConnector(record, connectTunnelUpstream);
    setRdpCliSettingInitParam(record);
}
