/*
 * One provider pointer serves the whole program: install overwrites it, and installed reads it.
 */
#include "service/presenters/RdpEntry.h"

namespace {
RdpEntryProvider* installedProvider = nullptr;
} // namespace

void RdpEntryProvider::install(RdpEntryProvider* provider)
{
    installedProvider = provider;
}

RdpEntryProvider* RdpEntryProvider::installed()
{
    return installedProvider;
}
