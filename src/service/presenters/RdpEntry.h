// The connection attempt as the account-set road of the login presenter sees
// it. The session core's attempt (RdpManager) implements RdpEntry, and the
// session core installs one RdpEntryProvider at start-up, so this library
// never links the session core.
//
// Threading: main thread only (install, the provider's calls and every
// RdpEntry call). Lifetime: the presenter owns the entries it creates; the
// installed provider is not owned and must outlive every presenter (install
// nullptr before destroying it).
#pragma once

#include "service/pojo/AccountData.h"
#include "service/presenters/RdpConnectResult.h"

#include <memory>
#include <string>

class RdpEntry {
public:
    virtual ~RdpEntry() = default;

    // Keeps what entering the account set needs; starts no connection yet.
    // The account is only borrowed for the call: keep a copy.
    virtual void enterRdp(const std::string& user, const std::string& encodedPassword, const std::string& uid,
                          const std::string& token, const AccountData& account, const RdpConnectCallback& callback) = 0;
    // The step after enterRdp on the account-set road. The session core's
    // attempt does nothing here (that road is dormant): no connection starts
    // and no result comes back.
    virtual void enterAcc() = 0;
    // The engine's connection handle, -1 without one.
    virtual int getRdpCode() = 0;
};

class RdpEntryProvider {
public:
    virtual ~RdpEntryProvider() = default;

    // A fresh attempt for one account-set entry.
    virtual std::unique_ptr<RdpEntry> createRdpEntry() = 0;
    // The session core's in-memory wrapping of a password.
    virtual std::string encodePaw(const std::string& password) = 0;

    // The provider presenters use from now on; nullptr removes it.
    static void install(RdpEntryProvider* provider);
    // nullptr until the session core installed one.
    static RdpEntryProvider* installed();
};
