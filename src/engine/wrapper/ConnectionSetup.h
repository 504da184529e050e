// Filling a new engine record for a private-cloud or public-cloud
// connection and starting its threads: the steps of the connect functions,
// apart so that tests can check a filled record without starting anything.
//
// Threads: the application's main thread; the record is new, so no engine
// thread reads it yet.
#pragma once

#include <cstdint>
#include <string>

#include "engine/wrapper/CloudModeChoice.h"

struct PrivateCloudParams {
    std::string serverId;
    std::string password;
    int deskMode = 0;
    std::string userId;
    std::string time;
    std::string connId;
    std::string random;
    std::string sign;
    std::string serialNumber;
    std::string sharedFolder;
};

struct PublicCloudParams {
    std::string host;
    std::string key;
    std::string webApiServer;
    std::string name;
    std::string productUserId;
    std::string userId;
    std::string serialNumber;
    std::string sharedFolder;
};

void fillPrivateCloudRecord(int64_t handle, const PrivateCloudParams& p, const HostResolver& resolve);
void fillPublicCloudRecord(int64_t handle, const PublicCloudParams& p, const HostResolver& resolve);
// False, with nothing filled, when the JSON text lacks one of the keys.
bool parsePublicCloudParams(const std::string& json, PublicCloudParams* out);
// Application table, listen thread, agent thread.
void startConnectionThreads(int64_t handle);
