#include "api/http/static_files.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "api/json/json_reply.hpp"
#include "payments/crypto.hpp"

namespace vessamo::api {
namespace fs = std::filesystem;

namespace {

constexpr const char* kInstallerPrefix = "vessamo-windows-";
constexpr const char* kInstallerSuffix = "-setup.exe";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "0.1.10" > "0.1.9": compare dotted numbers, not text.
std::vector<long> version_parts(const std::string& version) {
  std::vector<long> parts;
  std::size_t start = 0;
  while (start <= version.size()) {
    const auto dot = version.find('.', start);
    const std::string piece = version.substr(start, dot == std::string::npos ? dot : dot - start);
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) return {};
    parts.push_back(std::stol(piece));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

StringResponse not_found() {
  return error_reply(http::status::not_found, "not_found", "no such file");
}

}  // namespace

std::string content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".bin", "application/octet-stream"},
      {".map", "application/json; charset=utf-8"},
      {".exe", "application/vnd.microsoft.portable-executable"},
  };
  const auto found = types.find(file.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

StaticFiles::StaticFiles(fs::path dist_dir, fs::path downloads_dir)
    : dist_dir_(std::move(dist_dir)), downloads_dir_(std::move(downloads_dir)) {}

std::optional<fs::path> StaticFiles::inside(const fs::path& root,
                                            const std::string& relative) const {
  // Only plain names: no "..", ".", empty or hidden segments, no backslashes.
  std::size_t start = 0;
  while (start < relative.size()) {
    auto slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string segment = relative.substr(start, slash - start);
    if (segment.empty() || segment.front() == '.' || segment.find('\\') != std::string::npos) {
      return std::nullopt;
    }
    start = slash + 1;
  }
  const fs::path candidate = root / relative;
  std::error_code error;
  if (!fs::is_regular_file(candidate, error)) return std::nullopt;
  // A symbolic link may not lead out of the folder.
  const auto real_root = fs::weakly_canonical(root, error);
  const auto real_file = fs::weakly_canonical(candidate, error);
  if (error) return std::nullopt;
  const auto rel = real_file.lexically_relative(real_root);
  if (rel.empty() || starts_with(rel.string(), "..")) return std::nullopt;
  return candidate;
}

Response StaticFiles::file_response(const Request& request, const fs::path& file,
                                    const std::string& cache_control) {
  http::file_body::value_type body;
  boost::beast::error_code error;
  body.open(file.c_str(), boost::beast::file_mode::scan, error);
  if (error) return not_found();
  const auto size = body.size();
  FileResponse response{http::status::ok, request.version()};
  response.set(http::field::content_type, content_type_for(file));
  response.set(http::field::cache_control, cache_control);
  response.set("X-Content-Type-Options", "nosniff");
  if (request.method() == http::verb::head) {
    // The length of what GET would send, without sending it.
    StringResponse head{http::status::ok, request.version()};
    head.set(http::field::content_type, content_type_for(file));
    head.set(http::field::cache_control, cache_control);
    head.set("X-Content-Type-Options", "nosniff");
    head.content_length(size);
    return head;
  }
  response.body() = std::move(body);
  response.content_length(size);
  return response;
}

std::optional<std::string> StaticFiles::digest_of(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) return std::nullopt;
  const auto modified = fs::last_write_time(file, error).time_since_epoch().count();
  if (error) return std::nullopt;
  const std::string key = std::to_string(size) + "|" + std::to_string(modified);
  {
    std::lock_guard lock(digest_mutex_);
    const auto known = digests_.find(file.string());
    if (known != digests_.end() && known->second.first == key) return known->second.second;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  if (content.size() != size) return std::nullopt;  // changed while being read
  std::string digest = payments::sha256_hex(content);
  std::lock_guard lock(digest_mutex_);
  digests_[file.string()] = {key, digest};
  return digest;
}

bool StaticFiles::names_its_file(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  const auto path = entry.find("path");
  const auto bytes = entry.find("bytes");
  const auto sha256 = entry.find("sha256");
  if (path == entry.end() || !path->is_string() || bytes == entry.end() ||
      !bytes->is_number_unsigned() || sha256 == entry.end() || !sha256->is_string()) {
    return false;
  }
  const std::string prefix = "/downloads/";
  const auto& target = path->get_ref<const std::string&>();
  if (!starts_with(target, prefix)) return false;
  const auto file = inside(downloads_dir_, target.substr(prefix.size()));
  if (!file) return false;
  std::error_code error;
  if (fs::file_size(*file, error) != bytes->get<std::uintmax_t>() || error) return false;
  std::string expected = sha256->get<std::string>();
  std::transform(expected.begin(), expected.end(), expected.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto actual = digest_of(*file);
  return actual && *actual == expected;
}

std::optional<std::string> StaticFiles::release_record() {
  if (const auto published = inside(downloads_dir_, "latest.json")) {
    // A record is published only with the files it names: one whose installer is
    // missing, or differs in size or digest, would hand users a broken or foreign
    // file under a trusted digest, so it is not served at all.
    std::ifstream in(*published, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto record = nlohmann::json::parse(text, nullptr, false);
    if (!names_its_file(record)) return std::nullopt;
    if (const auto linux_entry = record.find("linux");
        linux_entry != record.end() && !names_its_file(*linux_entry)) {
      return std::nullopt;
    }
    return text;  // as published
  }
  std::error_code error;
  fs::path newest;
  std::vector<long> newest_version;
  std::string version_text;
  for (const auto& entry : fs::directory_iterator(downloads_dir_, error)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(error) || !starts_with(name, kInstallerPrefix) ||
        name.size() <= std::string(kInstallerPrefix).size() + std::string(kInstallerSuffix).size() ||
        name.compare(name.size() - std::string(kInstallerSuffix).size(), std::string::npos,
                     kInstallerSuffix) != 0) {
      continue;
    }
    const std::string version =
        name.substr(std::string(kInstallerPrefix).size(),
                    name.size() - std::string(kInstallerPrefix).size() -
                        std::string(kInstallerSuffix).size());
    const auto parts = version_parts(version);
    if (parts.empty() || (!newest.empty() && parts <= newest_version)) continue;
    newest = entry.path();
    newest_version = parts;
    version_text = version;
  }
  if (newest.empty()) return std::nullopt;

  const auto size = fs::file_size(newest, error);
  if (error) return std::nullopt;
  const auto digest = digest_of(newest);
  if (!digest) return std::nullopt;
  return nlohmann::json{{"version", version_text},
                        {"bytes", size},
                        {"sha256", *digest},
                        {"path", "/downloads/" + newest.filename().string()}}
      .dump();
}

Response StaticFiles::serve(const Request& request, const std::string& path) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    auto response = error_reply(http::status::method_not_allowed, "method_not_allowed",
                                "only GET and HEAD are served here");
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  if (path == "/downloads/latest.json") {
    const auto record = release_record();
    if (!record) return error_reply(http::status::not_found, "no_release", "no release published");
    StringResponse response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-cache");
    response.body() = *record;
    response.prepare_payload();
    if (request.method() == http::verb::head) response.body().clear();
    return response;
  }
  if (starts_with(path, "/downloads/")) {
    const auto file = inside(downloads_dir_, path.substr(std::string("/downloads/").size()));
    if (!file) return not_found();
    return file_response(request, *file, "no-cache");
  }
  const std::string relative = path == "/" ? "index.html" : path.substr(1);
  if (const auto file = inside(dist_dir_, relative)) {
    // Built assets carry a content hash in their names: they never change.
    const bool hashed = starts_with(path, "/assets/");
    return file_response(request, *file, hashed ? "public, max-age=31536000, immutable" : "no-cache");
  }
  if (starts_with(path, "/assets/")) return not_found();
  const auto document = inside(dist_dir_, "index.html");
  if (!document) {
    return error_reply(http::status::not_found, "no_interface",
                       "the interface is not built; run the build first");
  }
  return file_response(request, *document, "no-cache");
}

}  // namespace vessamo::api
