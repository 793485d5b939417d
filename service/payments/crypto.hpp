#pragma once

#include <cstddef>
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

}  // namespace vessamo::payments
