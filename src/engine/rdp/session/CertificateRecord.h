// What the host presented for TLS. The connection accepts any certificate
// (the hosts are pooled and the service hands out no pins), but the engine
// records and logs the fingerprint, so a changed host key can be traced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rdp {

// Hex SHA-256 ("ab:cd:...") of the DER certificate inside a PEM text;
// empty when the text holds no certificate.
std::string pemFingerprintSha256(const uint8_t* pem, size_t length);

} // namespace rdp
