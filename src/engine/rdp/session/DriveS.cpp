/*
 * Shares one local folder with the host as the RDPDR filesystem device "S", appended to the
 * settings' device collection. It reports the outcome as a DriveResult, and only a successful add
 * switches on device redirection.
 */
#include "engine/rdp/session/DriveS.h"

#include <freerdp/channels/rdpdr.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "engine/rdp/RdpLog.h"

namespace rdp {

DriveResult registerDriveS(rdpSettings* settings, const char* folder)
{
    if (!settings || !folder || !*folder) {
        return DriveResult::NoFolder;
    }
    if (freerdp_device_collection_find(settings, "S")) {
        return DriveResult::AlreadyListed;
    }
    struct stat st {};
    // For example, "data" or "/no/such" is refused here.
    if (folder[0] != '/' || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        WLog_ERR(RDP_CLIENT_TAG, "drive S: %s is not an existing absolute folder, not shared", folder);
        return DriveResult::Refused;
    }
    // calloc leaves every field that is not set below zeroed.
    auto* drive = static_cast<RDPDR_DRIVE*>(std::calloc(1, sizeof(RDPDR_DRIVE)));
    if (!drive) {
        return DriveResult::Refused;
    }
    drive->Type = RDPDR_DTYP_FILESYSTEM;
    drive->Name = strdup("S");
    drive->Path = strdup(folder);
    if (!drive->Name || !drive->Path ||
        !freerdp_device_collection_add(settings, reinterpret_cast<RDPDR_DEVICE*>(drive))) {
        // On failure all three allocations are freed here, and Refused is returned.
        std::free(drive->Name);
        std::free(drive->Path);
        std::free(drive);
        return DriveResult::Refused;
    }
    // Redirection is enabled only after the add succeeds, so AlreadyListed leaves the flag
    // untouched.
    freerdp_settings_set_bool(settings, FreeRDP_DeviceRedirection, TRUE);
    return DriveResult::Added;
}

} // namespace rdp
