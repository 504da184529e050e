// The FreeRDP client context of a connection, extended by the link back to
// its record and session: every FreeRDP callback, channel and the relay find
// their connection from the context they are given, without a lookup.
// FreeRDP 2.11's rdpSettings cannot grow a field, so the link lives here.
// The bitmap handler's decode scratch is linked on its own (it is the
// session's), so that a context made without a session, to draw offline,
// can give the handler one.
// Threads: set once when the context is made, before any callback; read
// from FreeRDP's callbacks on any thread. Lifetime: the context's; the
// record and session outlive it.
#pragma once

#include <freerdp/freerdp.h>

struct RdpClientObject;

namespace rdp {

struct RdpSession;
class DecodeScratch;

struct EngineContext {
    rdpContext base; // first: FreeRDP hands out &base as the rdpContext*
    RdpClientObject* record;
    RdpSession* session;
    DecodeScratch* decodeScratch;
};

inline EngineContext* engineContextOf(rdpContext* context)
{
    return reinterpret_cast<EngineContext*>(context);
}
inline RdpClientObject* recordOf(rdpContext* context)
{
    return context ? engineContextOf(context)->record : nullptr;
}
inline RdpSession* sessionOfContext(rdpContext* context)
{
    return context ? engineContextOf(context)->session : nullptr;
}

inline DecodeScratch* decodeScratchOf(rdpContext* context)
{
    return context ? engineContextOf(context)->decodeScratch : nullptr;
}

} // namespace rdp
