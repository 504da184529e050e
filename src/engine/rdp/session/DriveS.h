// Drive S: the one local folder the host sees.
#pragma once

#include <freerdp/settings.h>

namespace rdp {

enum class DriveResult { Added, AlreadyListed, NoFolder, Refused };

// Registers drive "S" for folder, unless a device named "S" is listed
// already or folder is empty. Only an absolute path to an existing directory
// is taken: FreeRDP gives "*", "%" and "DynamicDrives" special meanings
// (share every mount point, the home folder, later mounts) and resolves
// relative paths against the working directory.
DriveResult registerDriveS(rdpSettings* settings, const char* folder);

} // namespace rdp
