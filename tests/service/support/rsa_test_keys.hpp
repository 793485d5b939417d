#pragma once

#include <cstddef>
#include <string>

namespace vessamo::test {

// An RSA-2048 key pair made with OpenSSL when the tests run, in the forms merchant
// consoles hand out: PEM and the bare base64 body.
struct RsaKeyPair {
  std::string private_pem;     // PKCS#8
  std::string public_pem;      // SubjectPublicKeyInfo
  std::string private_base64;  // the PKCS#8 body without armour or line ends
  std::string public_base64;
};

RsaKeyPair make_rsa_key_pair();
// The `index`th of a few pairs made once per test run (key generation is slow).
const RsaKeyPair& test_rsa_key(std::size_t index);

}  // namespace vessamo::test
