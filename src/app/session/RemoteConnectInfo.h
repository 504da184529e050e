// The registry's record of one connection. Plain values; any thread may copy
// them.
#pragma once

#include "foundation/device/TSize.h"
#include "service/pojo/AccountData.h"
#include "service/pojo/RMCConnectInfo.h"

#include <string>
#include <utility>

// The account of a public-cloud session.
struct PubCloudConnectedAccount {
    std::string uid;         // service user id
    std::string tid;         // enterprise id
    AccountData accountData; // the account set opened

    PubCloudConnectedAccount() = default;
    PubCloudConnectedAccount(std::string uid, std::string tid, AccountData accountData)
        : uid(std::move(uid)), tid(std::move(tid)), accountData(std::move(accountData))
    {}
};

struct RemoteConnectInfo : PubCloudConnectedAccount {
    enum Type { PublicCloud = 0, PrivateCloud = 1 };

    std::string user;           // private: the connection ID; public: the user name
    std::string password;       // private: empty; public: the password handed in
    std::string deviceId;       // serial number handed to the engine
    std::string sDiskPath;      // folder offered to the host as drive S:
    RMCConnectInfo connectInfo; // private: the entry that was signed
    TSize size;                 // requested desktop size
    int type = PublicCloud;
    std::string title; // private: the window title the caller chose

    RemoteConnectInfo() = default;
    RemoteConnectInfo(std::string user, std::string password, std::string deviceId, std::string sDiskPath, TSize size,
                      int type, PubCloudConnectedAccount account)
        : PubCloudConnectedAccount(std::move(account)), user(std::move(user)), password(std::move(password)),
          deviceId(std::move(deviceId)), sDiskPath(std::move(sDiskPath)), size(size), type(type)
    {}
};
