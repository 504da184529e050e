// The fixed RDP settings of every connection.
#pragma once

#include <freerdp/settings.h>

struct RdpClientObject;

namespace rdp {

// The defaults applied once when the record is created (colour depth, codecs,
// performance flags, desktop size from the record, keyboard, no audio, modem
// connection type, ...).
void applySettingsDefaults(rdpSettings* settings, const RdpClientObject* record);

// What pre-connect fixes: software GDI, a Macintosh client OS type and the
// order capability set the engine supports.
void applyPreConnectSettings(rdpSettings* settings);

} // namespace rdp
