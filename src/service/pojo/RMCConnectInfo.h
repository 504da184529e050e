#pragma once

#include "foundation/json/JsonValue.h"

#include <string>

// One remote desktop the user may open.
struct RMCConnectInfo {
    std::string uid;           // set by whoever starts the connection
    std::string connectCode;   // "connect_code"
    std::string secretKey;     // "secret_key": signs the connection request
    int byConnectId = 0;       // 1: made from a connection ID and pass code
    std::string connectId;     // "connect_id"
    std::string connectRemark; // "connect_remark"

    RMCConnectInfo() = default;
    // One element of the login reply's "connect_list".
    explicit RMCConnectInfo(const JsonValue& element);
};
