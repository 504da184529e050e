#include "engine/rdp/transport/FreeRdpBioTables.h"

#include <freerdp/crypto/tls.h>
#include <freerdp/peer.h>
#include <freerdp/settings.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

// The socket tables are built by the transport's attach to a socket, which
// libfreerdp2 exports only through its peer: a peer context attached to one
// end of a socket pair, freed again at once, never reads or writes it.
bool buildSocketTables()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    freerdp_peer* peer = freerdp_peer_new(ends[0]);
    if (!peer) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    // The context's transport owns ends[0] and closes it. A context that
    // failed may or may not have closed it already: it is left open then
    // rather than closed twice (its number may be another thread's by now).
    const bool built = freerdp_peer_context_new(peer);
    if (built) {
        freerdp_peer_context_free(peer);
    }
    freerdp_peer_free(peer);
    ::close(ends[1]);
    return built;
}

// The TLS table is built when a connect prepares its TLS layer. Under it lies
// a BIO that swallows what is written and reads an end of file, so the
// handshake fails at once without touching anything. Server-mode settings
// spare the connect its certificate store, whose folder it would make.
bool buildTlsTable()
{
    rdpSettings* settings = freerdp_settings_new(FREERDP_SETTINGS_SERVER_MODE);
    rdpTls* tls = settings ? tls_new(settings) : nullptr;
    bool built = false;
    if (tls) {
        BIO* nothing = BIO_new(BIO_s_null());
        if (nothing) {
            tls_connect(tls, nothing);
            // A TLS layer that was made has taken the BIO under it.
            built = tls->bio != nullptr;
            if (!tls->underlying) {
                BIO_free(nothing);
            }
        }
        tls_free(tls);
    }
    freerdp_settings_free(settings);
    // The failed handshake's errors are no connection's.
    ERR_clear_error();
    return built;
}

} // namespace

void makeFreeRdpBioTables()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!buildSocketTables() || !buildTlsTable()) {
            WLog_WARN(RDP_CLIENT_TAG,
                      "FreeRDP's transport tables could not be built ahead: connections that start together may race");
        }
    });
}

} // namespace rdp
