/*
 * Wraps OpenSSL behind std::string interfaces: random text, hex digests, base64, SHA-256
 * signatures and AES-256-GCM. Key text may be PEM or a bare base64 body; as_pem brings the bare
 * form into PEM before OpenSSL parses it, and the resulting EVP_PKEY lives in a shared_ptr inside
 * SigningKey or VerifyingKey. Signing works on the raw bytes and passes the result through
 * base64_encode, while verifying first undoes that with base64_decode. Failures surface in two
 * ways: loading a key object, signing, encrypting and drawing random bytes throw
 * std::runtime_error, whereas decoding, verifying and decrypting report bad input as nullopt or
 * false.
 */
#include "payments/crypto.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace vessamo::payments {
namespace {

// Writes two lower-case digits per byte, high half first and leading zeros kept: byte 0x0f becomes
// "0f", so a SHA-256 digest is 64 characters long.
std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0f];
  }
  return out;
}

// Reads in binary mode so that no byte is translated. An empty file still counts as read, which is
// why the key loaders test content.empty() as well.
bool read_file(const std::string& path, std::string& content) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  content = buffer.str();
  return static_cast<bool>(file) || file.eof();
}

// Merchant consoles hand out keys both as PEM and as a bare base64 body.
std::string as_pem(const std::string& content, const char* label) {
  // Text that already has a PEM header is returned unchanged and keeps its own label; `label`
  // applies only to a bare body.
  if (content.find("-----BEGIN") != std::string::npos) return content;
  std::string body;
  for (char c : content) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  }
  std::string pem = std::string("-----BEGIN ") + label + "-----\n";
  // PEM bodies are wrapped at 64 characters: a body of 130 characters becomes lines of 64, 64 and
  // 2.
  for (std::size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
  pem += std::string("-----END ") + label + "-----\n";
  return pem;
}

// Lets unique_ptr release a BIO on every way out, including when a loader throws.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

}  // namespace

// Throws when the generator fails, because the buffer would otherwise go back to the caller as
// predictable bytes.
std::string random_bytes(std::size_t length) {
  std::string out(length, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(length)) != 1) {
    throw std::runtime_error("the system's random generator failed");
  }
  return out;
}

// The alphabet must hold between 1 and 256 characters, since one random byte picks one character.
std::string random_text(std::size_t length, std::string_view alphabet) {
  std::string out;
  out.reserve(length);
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - (256 % alphabet.size());
  while (out.size() < length) {
    // Drawing twice the bytes needed usually fills the text in one round even after rejections;
    // the outer loop covers the rounds where it does not.
    for (unsigned char byte : random_bytes(length * 2)) {
      // With 62 characters, 256 % 62 is 8 and the limit is 248, so bytes 248 to 255 are dropped.
      // Kept, they would give the first 8 characters five byte values each against four for the
      // others.
      if (byte >= limit) continue;
      out += alphabet[byte % alphabet.size()];
      if (out.size() == length) break;
    }
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return to_hex(digest, size);
}

// Key and data are passed with explicit lengths, so zero bytes inside them count like any other
// byte.
std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size);
  return to_hex(digest, size);
}

// Inputs of different length are told apart at once, so only the content is compared in constant
// time, not the length.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A file of blanks only succeeds with empty content, while an unreadable one returns false and
// leaves `content` untouched. Blanks inside the text stay: " a b\n" gives "a b".
bool read_secret_file(const std::string& path, std::string& content) {
  std::string raw;
  if (!read_file(path, raw)) return false;
  const auto first = raw.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    content.clear();
    return true;
  }
  const auto last = raw.find_last_not_of(" \t\r\n");
  content = raw.substr(first, last - first + 1);
  return true;
}

// A trial load: the key is parsed and freed at once, and failure is a plain false rather than an
// exception.
bool private_key_file_loads(const std::string& path) {
  std::string content;
  if (!read_file(path, content) || content.empty()) return false;
  const std::string pem = as_pem(content, "PRIVATE KEY");
  // The memory BIO reads the string in place without copying it, so `pem` has to outlive the BIO.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) return false;
  EVP_PKEY_free(key);
  return true;
}

bool public_key_file_loads(const std::string& path) {
  std::string content;
  if (!read_file(path, content) || content.empty()) return false;
  // A certificate needs its own parser, as PEM_read_bio_PUBKEY does not accept one, so it is
  // recognised by its header before the public key path is tried.
  if (content.find("BEGIN CERTIFICATE") != std::string::npos) {
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr) return false;
    X509_free(cert);
    return true;
  }
  const std::string pem = as_pem(content, "PUBLIC KEY");
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) return false;
  EVP_PKEY_free(key);
  return true;
}

std::string base64_encode(std::string_view data) {
  // Four characters for each started group of three bytes: 1 byte gives 4 characters, 4 bytes give
  // 8. EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Blanks and line ends are skipped, so wrapped base64 decodes too. Only the standard alphabet is
// accepted; the URL variant's '-' and '_' give nullopt.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/' || c == '=';
    if (!valid) return std::nullopt;
    clean += c;
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  // Empty text is valid and decodes to an empty string, so a caller that needs content has to
  // check for it, as verify_base64 does.
  if (clean.empty()) return std::string();
  std::string out(clean.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(clean.data()),
                                      static_cast<int>(clean.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "TQ==" yields
  // 3 bytes, less 2 for the padding, leaving "M".
  std::size_t padding = 0;
  if (clean.back() == '=') ++padding;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

namespace {

// Takes ownership of the key. Copies of a SigningKey or VerifyingKey share the one EVP_PKEY, and
// the last copy frees it.
std::shared_ptr<void> own_key(EVP_PKEY* key) {
  return std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
}

std::string read_key_file(const std::string& path) {
  std::string content;
  if (!read_file(path, content) || content.empty()) {
    throw std::runtime_error("key file cannot be read");
  }
  return content;
}

}  // namespace

SigningKey SigningKey::from_file(const std::string& path) { return from_pem(read_key_file(path)); }

SigningKey SigningKey::from_pem(const std::string& text) {
  std::string pem = as_pem(text, "PRIVATE KEY");
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  // Only a bare body is tried a second time: it does not say which format it holds, whereas PEM
  // text has already named its type in the header.
  if (key == nullptr && text.find("-----BEGIN") == std::string::npos) {
    // A bare body may be PKCS#1 as well.
    pem = as_pem(text, "RSA PRIVATE KEY");
    bio.reset(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  }
  if (key == nullptr) throw std::runtime_error("private key does not load");
  SigningKey signing;
  signing.key_ = own_key(key);
  return signing;
}

// Throws on a default-constructed key, whose key_ is null, as well as on an OpenSSL failure.
std::string SigningKey::sign_base64(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                   &EVP_MD_CTX_free);
  auto* key = static_cast<EVP_PKEY*>(key_.get());
  // The first EVP_DigestSign call has no output buffer and only reports the largest signature
  // size; the second one signs.
  std::size_t size = 0;
  if (!context || key == nullptr ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  std::string signature(size, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  // The second call sets `size` to the bytes really written, which for some key types is less than
  // the maximum, so the surplus is cut before encoding.
  signature.resize(size);
  return base64_encode(signature);
}

VerifyingKey VerifyingKey::from_file(const std::string& path) {
  return from_pem(read_key_file(path));
}

VerifyingKey VerifyingKey::from_pem(const std::string& text) {
  VerifyingKey verifying;
  if (text.find("BEGIN CERTIFICATE") != std::string::npos) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr) throw std::runtime_error("certificate does not load");
    // X509_get_pubkey returns a reference of its own, so the key stays valid after the certificate
    // is freed below.
    EVP_PKEY* key = X509_get_pubkey(cert);
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
    if (serial != nullptr) {
      char* hex = BN_bn2hex(serial);
      if (hex != nullptr) verifying.serial_ = hex;
      OPENSSL_free(hex);
      BN_free(serial);
    }
    // Freed before the key is checked, so the throw that follows does not leak the certificate.
    X509_free(cert);
    if (key == nullptr) throw std::runtime_error("certificate has no usable key");
    verifying.key_ = own_key(key);
    return verifying;
  }
  const std::string pem = as_pem(text, "PUBLIC KEY");
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) throw std::runtime_error("public key does not load");
  verifying.key_ = own_key(key);
  return verifying;
}

// Malformed base64, an empty signature and a missing key all answer false, so the caller handles
// them just like a signature that does not match.
bool VerifyingKey::verify_base64(std::string_view data, std::string_view signature_base64) const {
  const auto signature = base64_decode(signature_base64);
  auto* key = static_cast<EVP_PKEY*>(key_.get());
  if (!signature || signature->empty() || key == nullptr) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                   &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
    return false;
  }
  // OpenSSL returns 1 only for a match, 0 for a mismatch and possibly a negative value for other
  // errors; testing for exactly 1 keeps an error from passing as success.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                          signature->size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The full GCM tag length; encryption appends this many bytes and decryption splits them off
// again.
constexpr std::size_t kGcmTagBytes = 16;

}  // namespace

std::optional<std::string> aes_256_gcm_decrypt(std::string_view key, std::string_view nonce,
                                               std::string_view associated_data,
                                               std::string_view ciphertext) {
  // A ciphertext of exactly 16 bytes is accepted: it is a tag over an empty plaintext.
  if (key.size() != 32 || nonce.empty() || ciphertext.size() < kGcmTagBytes) return std::nullopt;
  const std::string_view body = ciphertext.substr(0, ciphertext.size() - kGcmTagBytes);
  std::string tag(ciphertext.substr(ciphertext.size() - kGcmTagBytes));
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  int length = 0;
  std::string plain(body.size(), '\0');
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded. Associated data goes in with a null output, so it is authenticated but
  // yields no plaintext, and it must precede the body.
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, k, n) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length,
                        reinterpret_cast<const unsigned char*>(associated_data.data()),
                        static_cast<int>(associated_data.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                        reinterpret_cast<const unsigned char*>(body.data()),
                        static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes),
                          tag.data()) != 1) {
    return std::nullopt;
  }
  int final_length = 0;
  // The tag is compared here. Until this succeeds `plain` holds unauthenticated bytes, so a
  // failure returns nullopt and drops them.
  if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                          &final_length) != 1) {
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(length + final_length));
  return plain;
}

// Produces the layout aes_256_gcm_decrypt expects, ciphertext followed by tag. The caller must not
// use a nonce twice with the same key, as GCM loses its protection then.
std::string aes_256_gcm_encrypt(std::string_view key, std::string_view nonce,
                                std::string_view associated_data, std::string_view plaintext) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  // GCM does not pad, so 20 bytes of plaintext need exactly 36 here, and the tag written at length
  // + final_length ends at the last byte.
  std::string out(plaintext.size() + kGcmTagBytes, '\0');
  int length = 0;
  int final_length = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
  if (key.size() != 32 || !context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, k, n) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length,
                        reinterpret_cast<const unsigned char*>(associated_data.data()),
                        static_cast<int>(associated_data.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                          &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                          out.data() + length + final_length) != 1) {
    throw std::runtime_error("encryption failed");
  }
  return out;
}

}  // namespace vessamo::payments
