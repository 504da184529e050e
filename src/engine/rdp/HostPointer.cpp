/*
 * Registers a pointer prototype with FreeRDP whose callbacks all return TRUE and do nothing, so
 * the host's pointer updates succeed while the engine creates, frees, shows and moves no cursor of
 * its own.
 */
#include "engine/rdp/HostPointer.h"

#include <freerdp/graphics.h>

namespace rdp {
namespace {

BOOL keepShape(rdpContext*, rdpPointer*)
{
    return TRUE;
}

void freeNothing(rdpContext*, rdpPointer*) {}

BOOL showShape(rdpContext*, const rdpPointer*)
{
    return TRUE;
}

BOOL showSystemShape(rdpContext*)
{
    return TRUE;
}

BOOL movePointer(rdpContext*, UINT32, UINT32)
{
    return TRUE;
}

} // namespace

void installHostPointer(rdpContext* context)
{
    // Without a context or its graphics table nothing is registered.
    if (!context || !context->graphics) {
        return;
    }
    rdpPointer prototype{};
    prototype.size = sizeof(rdpPointer);
    prototype.New = keepShape;
    prototype.Free = freeNothing;
    prototype.Set = showShape;
    prototype.SetNull = showSystemShape;
    prototype.SetDefault = showSystemShape;
    prototype.SetPosition = movePointer;
    graphics_register_pointer(context->graphics, &prototype);
}

} // namespace rdp
