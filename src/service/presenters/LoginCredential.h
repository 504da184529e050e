// The remembered login credential as the login history keeps it: Base64 of
// AES-128-CBC/PKCS#7 over opening marker + credential + closing marker, under
// a key and IV built from build settings. Pure functions; any thread.
#pragma once

#include <string>

namespace login_credential {

// 16 characters each.
std::string key();
std::string iv();

// The history's form of a credential.
std::string seal(const std::string& credential);
// The credential inside a stored blob: the deciphered text less the opening
// and closing markers (by length). Empty when the blob is empty or too short
// to hold both markers (a blob written under other settings, or damaged).
std::string open(const std::string& blob);

} // namespace login_credential
