// The signed connection data of a private-cloud connection. Pure: the time
// and the nonce are arguments, so a test can check a worked example.
#pragma once

#include "service/pojo/RMCConnectInfo.h"

#include <string>

struct ConnectionSignature {
    std::string uidHash; // lower-case hex MD5 of uid followed by the connection ID
    std::string time;    // China time "yyyy-MM-dd HH:mm:ss"
    std::string nonce;   // 16 lower-case hex digits
    std::string sign;    // lower-case hex SHA-256 of the '#'-joined text
    int deskMode = 0;    // 1 for an entry made from a connection ID and passphrase
};

// An entry made from a connection ID signs time#uidHash#passphrase#nonce;
// an entry of the service's list time#uidHash#connectCode#secretKey#nonce.
ConnectionSignature signConnection(const RMCConnectInfo& info, const std::string& time, const std::string& nonce);

// The first 16 hex digits of a fresh random UUID.
std::string newConnectionNonce();
