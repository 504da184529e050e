// The contexts that are alive, so that a call holding a context pointer read
// from a record (input from application threads) never touches one that
// toStopRdp has freed in the meantime.
#pragma once

#include <freerdp/freerdp.h>

#include <functional>

namespace rdp {

void markContextLive(rdpContext* context);
// Waits for every use in progress, then forgets the context; the caller may
// free it once this returns.
void markContextGone(rdpContext* context);
// Runs use(context) while the context is guaranteed alive; false without
// running it when the context is not (or no longer) alive.
bool withLiveContext(rdpContext* context, const std::function<bool(rdpContext*)>& use);

} // namespace rdp
