#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vessamo::payments {

// `length` characters drawn uniformly from `alphabet` with the system's cryptographic generator.
std::string random_text(std::size_t length, std::string_view alphabet);
std::string random_bytes(std::size_t length);

std::string sha256_hex(std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view data);
// Compares without leaking where the first difference lies.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// True when the file holds a PEM private key (or its bare base64 body) that OpenSSL reads.
bool private_key_file_loads(const std::string& path);
// True when the file holds a PEM public key or certificate (or a bare base64 public key).
bool public_key_file_loads(const std::string& path);
// The file's content without surrounding blanks and line ends; nullopt-like empty when unreadable.
bool read_secret_file(const std::string& path, std::string& content);

std::string base64_encode(std::string_view data);
// nullopt when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);

// An RSA (or other) private key for SHA256withRSA signatures, e.g. a merchant's API key.
class SigningKey {
 public:
  // PEM or a bare base64 body (PKCS#8 or PKCS#1); throws std::runtime_error when it does not load.
  static SigningKey from_file(const std::string& path);
  static SigningKey from_pem(const std::string& text);
  // Base64 of the PKCS#1 v1.5 SHA-256 signature.
  std::string sign_base64(std::string_view data) const;

 private:
  std::shared_ptr<void> key_;  // EVP_PKEY
};

// A public key, from a PEM public key, a bare base64 body or an X.509 certificate.
class VerifyingKey {
 public:
  static VerifyingKey from_file(const std::string& path);
  static VerifyingKey from_pem(const std::string& text);
  // True when `signature_base64` is a valid SHA256withRSA signature of `data`.
  bool verify_base64(std::string_view data, std::string_view signature_base64) const;
  // The certificate's serial number in upper-case hex; empty for a bare key.
  const std::string& certificate_serial() const { return serial_; }

 private:
  std::shared_ptr<void> key_;  // EVP_PKEY
  std::string serial_;
};

// AEAD_AES_256_GCM: `ciphertext` ends with the 16-byte tag. nullopt when it does not
// authenticate.
std::optional<std::string> aes_256_gcm_decrypt(std::string_view key, std::string_view nonce,
                                               std::string_view associated_data,
                                               std::string_view ciphertext);
std::string aes_256_gcm_encrypt(std::string_view key, std::string_view nonce,
                                std::string_view associated_data, std::string_view plaintext);

}  // namespace vessamo::payments
