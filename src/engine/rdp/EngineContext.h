// The FreeRDP client context of a connection, extended by the link back to
// its record and session: every FreeRDP callback, channel and the relay find
// their connection from the context they are given, without a lookup.
// FreeRDP 2.11's rdpSettings cannot grow a field, so the link lives here.
#pragma once

#include <freerdp/freerdp.h>

struct RdpClientObject;

namespace rdp {

struct RdpSession;

struct EngineContext {
    rdpContext base; // first: FreeRDP hands out &base as the rdpContext*
    RdpClientObject* record;
    RdpSession* session;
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

} // namespace rdp
