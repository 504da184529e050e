// The fingerprint the engine records of a host's certificate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/api/CalvoraApi.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/CertificateRecord.h"
#include "engine/rdp/session/ConnectCallbacks.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"
#include "rdp_test_folders.h"

namespace {

// A throw-away self-signed certificate (CN=test-host); its SHA-256
// fingerprint as `openssl x509 -noout -fingerprint -sha256` prints it.
const char kPem[] = "-----BEGIN CERTIFICATE-----\n"
                    "MIICBDCCAW2gAwIBAgIUN+NBVy4+ebFlXrP9U3dYH4f70TowDQYJKoZIhvcNAQEL\n"
                    "BQAwFDESMBAGA1UEAwwJdGVzdC1ob3N0MB4XDTI2MTIxNTA2NTU1NVoXDTM2MTIx\n"
                    "MjA2NTU1NVowFDESMBAGA1UEAwwJdGVzdC1ob3N0MIGfMA0GCSqGSIb3DQEBAQUA\n"
                    "A4GNADCBiQKBgQDMxIxqaYkhHGnmDzxZEKBx/buj3WR8+DfFEyk8MAwK6Wnp6Pzd\n"
                    "6J/yd8VcXbIvW3GpSBb1fgV8weXaiUc0ok4T96kkDt2GxZY5Nui2uzBY4o+0UYhw\n"
                    "ImmvmhnGD+QpEHesfJc25jbjahTHhACERqV2B6TntHxIOn+tf6+oOlvaJQIDAQAB\n"
                    "o1MwUTAdBgNVHQ4EFgQUsLoROH6HWI/HdQ7grafdZFReYS8wHwYDVR0jBBgwFoAU\n"
                    "sLoROH6HWI/HdQ7grafdZFReYS8wDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0B\n"
                    "AQsFAAOBgQAaipmF1MR+vl3DScK+H58qZbQkXSPHHjBJuXTC8JUwqK4OOG55/x9a\n"
                    "QeVU7PqFPNGtY68bwReSc3sJc8NgPeqoZqra8Fczcpr4W2GtqmJBU1g1QpUaCSRs\n"
                    "v+Dv7PHkFgW6mMYPKkAMqsppGw0eZV8mozpWp90nGn9Cc2CoThUYmg==\n"
                    "-----END CERTIFICATE-----\n";

// The expected value is compared as an exact string, so the engine's output must match its case
// and its colon separators, 32 pairs for a SHA-256 digest.
const char kFingerprint[] = "87:32:d0:58:3c:df:6e:1a:94:3c:f4:76:84:11:ac:a4:"
                            "72:aa:3e:36:a1:f3:ed:d9:76:39:30:72:00:c7:89:e4";

// Passes the string's bytes without a terminating NUL, since size() leaves it out; the form with
// the NUL is checked separately below.
std::string fingerprintOf(const std::string& pem)
{
    return rdp::pemFingerprintSha256(reinterpret_cast<const uint8_t*>(pem.data()), pem.size());
}

TEST(CertificateFingerprint, IsTheSha256OfTheDerCertificate)
{
    EXPECT_EQ(fingerprintOf(kPem), kFingerprint);
    // FreeRDP may hand the PEM over with a terminating NUL.
    EXPECT_EQ(rdp::pemFingerprintSha256(reinterpret_cast<const uint8_t*>(kPem), sizeof(kPem)), kFingerprint);
}

TEST(CertificateFingerprint, EmptyForTextWithoutACertificate)
{
    // Every input without a whole certificate gives an empty string: no text, plain text, a header
    // cut short, and a null pointer with a non-zero length.
    EXPECT_EQ(fingerprintOf(""), "");
    EXPECT_EQ(fingerprintOf("not a certificate"), "");
    EXPECT_EQ(fingerprintOf("-----BEGIN CERTIFICATE-----\nMIIC"), "");
    EXPECT_EQ(rdp::pemFingerprintSha256(nullptr, 10), "");
}

// The engine's check on every TLS handshake of a connection.
class HostCertificate : public ::testing::Test {
protected:
    // Builds a client record through the public API, then starts a Unix-socket relay in the
    // scratch folder; its request handler returns -1 for every request, so no upstream is reached.
    void SetUp() override
    {
        apiOnInitLib();
        handle_ = apiCreateNewRdpClientSettingById();
        record_ = getRdpClientObject(handle_);
        ASSERT_NE(record_, nullptr);
        auto& session = rdp::sessionOf(record_);
        session.relay = std::make_unique<rdp::UnixSocketRelay>(record_, [](const rdp::UpstreamRequest&) { return -1; });
        ASSERT_TRUE(session.relay->start(scratch_ / "sock", "v.sock"));
        // The checks below run against the FreeRDP instance from this record's context, which ties
        // each verification to this record's session.
        instance_ = record_->ContextPtr.load()->instance;
    }
    // Stops the client by its handle; record_ and instance_ are not used after this.
    void TearDown() override { apiToStopRdp(handle_); }

    int verify(const char* host)
    {
        // Passes the length without the trailing NUL, unlike the second fingerprint check, with
        // port 3389 and flags 0.
        return rdp::verifyHostCertificate(instance_, reinterpret_cast<const BYTE*>(kPem), sizeof(kPem) - 1, host, 3389,
                                          0);
    }

    // Holds the folder for the relay's socket for the life of the fixture.
    rdptest::ScratchFolder scratch_{"rdp-cert"};
    int64_t handle_ = -1;
    RdpClientObject* record_ = nullptr;
    freerdp* instance_ = nullptr;
};

TEST_F(HostCertificate, AcceptedThroughTheRelayAndItsFingerprintKept)
{
    // Nothing is recorded before a check; only a check accepted with the relay's own socket path
    // as host stores the fingerprint.
    EXPECT_EQ(rdp::hostCertificateFingerprint(record_), "");
    EXPECT_EQ(verify(rdp::sessionOf(record_).relay->path().c_str()), 1);
    EXPECT_EQ(rdp::hostCertificateFingerprint(record_), kFingerprint);
}

TEST_F(HostCertificate, RefusedForAnyOtherHostAsAfterARedirection)
{
    // A host other than the relay's path, or none at all, gives -1 and leaves no fingerprint
    // recorded.
    EXPECT_EQ(verify("10.1.2.3"), -1);
    EXPECT_EQ(verify(nullptr), -1);
    EXPECT_EQ(rdp::hostCertificateFingerprint(record_), "");
}

} // namespace
