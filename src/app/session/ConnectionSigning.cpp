/*
 * Builds a private-cloud connection's signature from the hashed uid and connection ID, the time,
 * the nonce and the secret key, joining them with '#' and hashing the result with SHA-256.
 */
#include "app/session/ConnectionSigning.h"

#include "foundation/strings/CPPStringUtils.h"
#include "foundation/strings/NavStringUtils.h"

ConnectionSignature signConnection(const RMCConnectInfo& info, const std::string& time, const std::string& nonce)
{
    ConnectionSignature signature;
    signature.uidHash = CPPStringUtils::toLower(NavStringUtils::md5(info.uid + info.connectId));
    signature.time = time;
    signature.nonce = nonce;
    signature.deskMode = info.byConnectId != 0 ? 1 : 0;
    std::string signedText;
    // Entries made from a connection ID leave the connect code out of the signed text.
    if (info.byConnectId != 0) {
        signedText = time + "#" + signature.uidHash + "#" + info.secretKey + "#" + nonce;
    } else {
        signedText = time + "#" + signature.uidHash + "#" + info.connectCode + "#" + info.secretKey + "#" + nonce;
    }
    signature.sign = CPPStringUtils::toLower(NavStringUtils::sha256(signedText));
    return signature;
}

std::string newConnectionNonce()
{
    return NavStringUtils::getUUid().substr(0, 16);
}
