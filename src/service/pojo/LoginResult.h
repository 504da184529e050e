#pragma once

#include "service/pojo/RMCConnectInfo.h"

#include <string>
#include <utility>
#include <vector>

// The user's id and tokens and the remote desktops of a login.
struct LoginResult {
    std::string uid;
    std::string accessToken;
    std::string token;
    std::vector<RMCConnectInfo> connectList;

    LoginResult() = default;
    LoginResult(std::string uid, std::string accessToken, std::string token)
        : uid(std::move(uid)), accessToken(std::move(accessToken)), token(std::move(token))
    {}
};
