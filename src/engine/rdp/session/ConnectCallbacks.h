// FreeRDP instance callbacks of a connection: pre-connect, post-connect,
// authentication and the host certificate.
#pragma once

#include <freerdp/freerdp.h>

typedef BOOL (*pRdpPaintHandler)(rdpContext* context);

// Pre-connect with optional own update handlers (null ones get the defaults).
BOOL client_view_pre_connect(freerdp* instance, pRdpPaintHandler beginPaint, pRdpPaintHandler endPaint,
                             pRdpPaintHandler desktopResize);
BOOL client_view_default_pre_connect(freerdp* instance);
BOOL client_view_post_connect(freerdp* instance);
BOOL client_view_authenticate(freerdp* instance, char** username, char** password, char** domain);

namespace rdp {

// Every TLS handshake of the connection lands here (external certificate
// management). Accepts the certificate for this session and logs its
// fingerprint; refuses a handshake with anything but the connection's own
// relay, which is what a server redirection to another host would be.
int verifyHostCertificate(freerdp* instance, const BYTE* pem, size_t length, const char* host, UINT16 port,
                          DWORD flags);

} // namespace rdp
