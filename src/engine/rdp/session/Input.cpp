// Mouse and keyboard input from any thread, handed to FreeRDP's input queue
// (AsyncInput: the client thread sends it).
#include <freerdp/input.h>

#include <cstdio>

#include "engine/core/EngineModules.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/session/LiveContexts.h"

namespace {

// Input only makes sense on a connected session; FreeRDP would otherwise
// write on a transport that is not (or no longer) there.
bool sessionAcceptsInput(rdpContext* context)
{
    RdpClientObject* record = rdp::recordOf(context);
    return record && record->GViewConnected == 1 && !freerdp_shall_disconnect(context->instance);
}

} // namespace

BOOL client_view_scale_mouse_event(rdpContext* context, UINT16 flags, UINT16 x, UINT16 y)
{
    return rdp::withLiveContext(context,
                                [&](rdpContext* c) {
                                    if (!c->instance) {
                                        std::printf("client_view_scale_mouse_event|error, NULL == instance.\n");
                                        return false;
                                    }
                                    rdpInput* input = c->input;
                                    if (!input) {
                                        std::printf("client_view_scale_mouse_event|error, NULL == input.\n");
                                        return false;
                                    }
                                    // freerdp_input_send_mouse_event reports TRUE when there is no handler.
                                    if (!input->MouseEvent || !sessionAcceptsInput(c)) {
                                        return false;
                                    }
                                    return input->MouseEvent(input, flags, x, y) == TRUE;
                                })
               ? TRUE
               : FALSE;
}

BOOL client_view_send_keyboard_event(rdpContext* context, UINT16 flags, UINT16 scancode)
{
    return rdp::withLiveContext(context,
                                [&](rdpContext* c) {
                                    if (!c->instance || !c->input || !sessionAcceptsInput(c)) {
                                        return false;
                                    }
                                    return freerdp_input_send_keyboard_event(c->input, flags, scancode) == TRUE;
                                })
               ? TRUE
               : FALSE;
}
