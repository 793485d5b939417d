#include "payments/crypto.hpp"

#include <openssl/bio.h>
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
  if (content.find("-----BEGIN") != std::string::npos) return content;
  std::string body;
  for (char c : content) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  }
  std::string pem = std::string("-----BEGIN ") + label + "-----\n";
  for (std::size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
  pem += std::string("-----END ") + label + "-----\n";
  return pem;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

}  // namespace

std::string random_bytes(std::size_t length) {
  std::string out(length, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(length)) != 1) {
    throw std::runtime_error("the system's random generator failed");
  }
  return out;
}

std::string random_text(std::size_t length, std::string_view alphabet) {
  std::string out;
  out.reserve(length);
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - (256 % alphabet.size());
  while (out.size() < length) {
    for (unsigned char byte : random_bytes(length * 2)) {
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

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size);
  return to_hex(digest, size);
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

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

bool private_key_file_loads(const std::string& path) {
  std::string content;
  if (!read_file(path, content) || content.empty()) return false;
  const std::string pem = as_pem(content, "PRIVATE KEY");
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) return false;
  EVP_PKEY_free(key);
  return true;
}

bool public_key_file_loads(const std::string& path) {
  std::string content;
  if (!read_file(path, content) || content.empty()) return false;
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

}  // namespace vessamo::payments
