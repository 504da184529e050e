// The session core's side of the login presenter's account-set road: fresh
// connection attempts and the in-memory password wrapping. Start-up installs
// one (RdpEntryProvider::install) before the first login window opens and
// keeps it to the end of the process. Main thread.
#pragma once

#include "service/presenters/RdpEntry.h"

class SessionRdpEntryProvider : public RdpEntryProvider {
public:
    std::unique_ptr<RdpEntry> createRdpEntry() override;
    std::string encodePaw(const std::string& password) override;
};
