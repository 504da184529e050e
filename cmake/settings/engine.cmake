# RDP engine: constants of the platform protocol that client and server
# share. They must match the platform servers the client talks to; the
# fake peers of the tests read the same values from build_settings.h.
qev_setting(QEV_ENGINE_PEER_KEY "PtYgjmUh+Bel31iEl2hpChYgCfrL1spNxnyVmih"
  "Key of the peer-check byte scrambler (exactly 39 ASCII characters)" SECRET)
qev_setting(QEV_ENGINE_CRYPT_SEED "0x00100001" "Peer-check crypt table: seed of its recurrence")
qev_setting(QEV_ENGINE_CRYPT_MULTIPLIER "125" "Peer-check crypt table: multiplier of its recurrence")
qev_setting(QEV_ENGINE_CRYPT_ADDEND "3" "Peer-check crypt table: addend of its recurrence")
qev_setting(QEV_ENGINE_CRYPT_MODULUS "0x2AAAAB" "Peer-check crypt table: modulus of its recurrence")
qev_setting(QEV_ENGINE_HASH_SEED1 "0x7FED7FED" "Peer-check hash: start value of the first accumulator")
qev_setting(QEV_ENGINE_HASH_SEED2 "0xEEEEEEEE" "Peer-check hash: start value of the second accumulator")
qev_setting(QEV_ENGINE_HASH_SHIFT "5" "Peer-check hash: left shift of the second accumulator")
qev_setting(QEV_ENGINE_HASH_ADDEND "3" "Peer-check hash: addend of the second accumulator")
qev_setting(QEV_ENGINE_HASH_C "1" "Peer-check hash type (crypt-table row, 0-4) of the first answer hash")
qev_setting(QEV_ENGINE_HASH_D "2" "Peer-check hash type (crypt-table row, 0-4) of the second answer hash")
qev_setting(QEV_ENGINE_CLOUDCLT_CONSTANT "0x5A3C0001"
  "Constant at offset 36 of the relay's cloudclt header")
qev_setting(QEV_ENGINE_TUNNEL_SUBTRAHEND "0xA7"
  "Byte subtracted from every non-zero text byte of the tunnel preamble (not a printable ASCII value)")

# Built-in first proxies; empty by default, so no first proxy is ever chosen.
qev_setting(QEV_ENGINE_PROXY_PRIVATE_TEST_ADDR ""
  "IPv4 of the first proxy used for private targets (empty: none)" OVERRIDABLE)
qev_setting(QEV_ENGINE_PROXY_PUBLIC_ADDRS ""
  "Comma-separated IPv4 addresses of the public first proxies (empty: none)" OVERRIDABLE)
qev_setting(QEV_ENGINE_PROXY_PORT "8696" "Port of the built-in first proxies" OVERRIDABLE)
