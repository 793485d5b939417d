/*
 * Generates RSA keys with OpenSSL and hands them out as PEM text and as bare base64, either fresh
 * or from a cache that lasts as long as the process.
 */
#include "support/rsa_test_keys.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace vessamo::test {
namespace {

// The BIO still owns the bytes and does not end them with a NUL, so they are copied by length
// before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return {data, static_cast<std::size_t>(length)};
}

// Expects a whole PEM block: a BEGIN line, then QUJD and REVG on two lines, then the END line
// gives QUJDREVG.
std::string pem_body(const std::string& pem) {
  std::string body;
  std::size_t at = pem.find('\n') + 1;
  const std::size_t end = pem.find("-----END");
  for (; at < end; ++at) {
    if (pem[at] != '\n') body += pem[at];
  }
  return body;
}

}  // namespace

RsaKeyPair make_rsa_key_pair() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (key == nullptr) throw std::runtime_error("OpenSSL made no RSA key");
  BIO* priv = BIO_new(BIO_s_mem());
  BIO* pub = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(pub, key);
  RsaKeyPair pair;
  pair.private_pem = bio_text(priv);
  pair.public_pem = bio_text(pub);
  pair.private_base64 = pem_body(pair.private_pem);
  pair.public_base64 = pem_body(pair.public_pem);
  BIO_free(priv);
  BIO_free(pub);
  EVP_PKEY_free(key);
  return pair;
}

const RsaKeyPair& test_rsa_key(std::size_t index) {
  static std::mutex mutex;
  static std::map<std::size_t, RsaKeyPair> made;
  // The lock is held while a key is generated, so two threads asking for one index get the same
  // pair. Map nodes do not move, so the returned reference outlives later insertions.
  std::lock_guard lock(mutex);
  auto it = made.find(index);
  if (it == made.end()) it = made.emplace(index, make_rsa_key_pair()).first;
  return it->second;
}

}  // namespace vessamo::test
