#include "engine/rdp/session/HostPointer.h"

#include <freerdp/graphics.h>

namespace rdp {
namespace {

BOOL keepShape(rdpContext*, rdpPointer*)
{
    return TRUE;
}

void freeNothing(rdpContext*, rdpPointer*) {}

// The host's choice of shape, of a system shape (none or the default) and
// of the pointer's place: each is taken as done and changes nothing, since
// the window keeps the local cursor.
BOOL acceptShape(rdpContext*, const rdpPointer*)
{
    return TRUE;
}

BOOL acceptSystemShape(rdpContext*)
{
    return TRUE;
}

BOOL acceptPosition(rdpContext*, UINT32, UINT32)
{
    return TRUE;
}

} // namespace

void installHostPointer(rdpContext* context)
{
    if (!context || !context->graphics) {
        return;
    }
    rdpPointer prototype{};
    prototype.size = sizeof(rdpPointer);
    prototype.New = keepShape;
    prototype.Free = freeNothing;
    prototype.Set = acceptShape;
    prototype.SetNull = acceptSystemShape;
    prototype.SetDefault = acceptSystemShape;
    prototype.SetPosition = acceptPosition;
    graphics_register_pointer(context->graphics, &prototype);
}

} // namespace rdp
