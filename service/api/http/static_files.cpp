/*
 * Answers GET and HEAD requests from two folders, the built interface and the downloads. serve()
 * picks the folder by path prefix, open_inside() turns the rest of the path into an open regular
 * file, and file_response() moves that file into the reply. The path /downloads/latest.json goes
 * another way: release_record() checks a published record against the files it names, or builds
 * one from the installer with the highest version. Both ways lean on digest_of(), whose cache is
 * shared between requests and guarded by digest_mutex_.
 */
#include "api/http/static_files.hpp"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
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
// A release record is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "0.1.10" > "0.1.9": compare dotted numbers, not text.
std::vector<long> version_parts(const std::string& version) {
  std::vector<long> parts;
  std::size_t start = 0;
  // With <= a trailing dot is still seen: "1." leaves start at 2, equal to the size, so the next
  // piece is empty and the version is refused. An empty result means "not a version".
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
  // The lookup takes the last extension and minds letter case: "app.min.js" is found as ".js",
  // while "A.JS" falls to the general binary type.
  const auto found = types.find(file.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

StaticFiles::StaticFiles(fs::path dist_dir, fs::path downloads_dir)
    : dist_dir_(std::move(dist_dir)), downloads_dir_(std::move(downloads_dir)) {}

std::optional<StaticFiles::OpenFile> StaticFiles::open_inside(const fs::path& root,
                                                              const std::string& relative) {
  // Only plain names: no "..", ".", empty or hidden segments, no backslashes.
  std::size_t start = 0;
  while (start < relative.size()) {
    auto slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string segment = relative.substr(start, slash - start);
    // Refusing an empty segment also stops a leading slash, which matters because joining root
    // with an absolute path would discard root. A trailing slash passes this loop, but the
    // directory it names fails the regular-file test below.
    if (segment.empty() || segment.front() == '.' || segment.find('\\') != std::string::npos) {
      return std::nullopt;
    }
    start = slash + 1;
  }
  if (relative.empty()) return std::nullopt;
  const fs::path candidate = root / relative;
  // Non-blocking, so that a named pipe in the folder cannot hold the thread.
  const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  OpenFile opened;
  opened.file.native_handle(fd);  // closes it from here on
  struct stat info {};
  // Asked of the descriptor, not the name, so that type, size and time all belong to the file that
  // was opened. Returning early closes the file through `opened`.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::error_code error;
  // The root is resolved too, since the path read from /proc below has no symbolic links left and
  // the two could not be compared otherwise.
  const auto real_root = fs::canonical(root, error);
  if (error) return std::nullopt;
  opened.real_path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return std::nullopt;
  // With root /srv/d, the file /srv/d/a.exe gives "a.exe" and is accepted; /srv/e/a.exe gives
  // "../e/a.exe" and is refused.
  const auto rel = opened.real_path.lexically_relative(real_root);
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return std::nullopt;
  opened.size = static_cast<std::uint64_t>(info.st_size);
  opened.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return opened;
}

Response StaticFiles::file_response(const Request& request, OpenFile file,
                                    const std::string& cache_control) {
  const auto size = file.size;
  if (request.method() == http::verb::head) {
    // The length of what GET would send, without sending it.
    StringResponse head{http::status::ok, request.version()};
    // The type follows the real path, so a symbolic link is described by the extension of the file
    // it leads to.
    head.set(http::field::content_type, content_type_for(file.real_path));
    head.set(http::field::cache_control, cache_control);
    head.set("X-Content-Type-Options", "nosniff");
    head.content_length(size);
    return head;
  }
  FileResponse response{http::status::ok, request.version()};
  response.set(http::field::content_type, content_type_for(file.real_path));
  response.set(http::field::cache_control, cache_control);
  response.set("X-Content-Type-Options", "nosniff");
  boost::beast::error_code error;
  // The body takes over the open descriptor, so what is sent is the file that was checked, even if
  // its name is given to another file meanwhile.
  response.body().reset(std::move(file.file), error);
  if (error) return not_found();
  response.content_length(size);
  return response;
}

std::optional<std::string> StaticFiles::digest_of(OpenFile& file) {
  // A file of 1000 bytes modified at 5 ns has the key "1000|5". A change of either number makes
  // the cached digest stale, and the file is read again.
  const std::string key = std::to_string(file.size) + "|" + std::to_string(file.modified_ns);
  {
    std::lock_guard lock(digest_mutex_);
    const auto known = digests_.find(file.real_path.string());
    if (known != digests_.end() && known->second.first == key) return known->second.second;
  }
  // The mutex is not held while the file is read and hashed, so a large file does not block
  // lookups of others. Two threads may therefore compute the same digest at once; the later one
  // overwrites the entry. The whole file is held in memory meanwhile.
  std::string content(file.size, '\0');
  boost::beast::error_code error;
  file.file.seek(0, error);
  std::size_t have = 0;
  while (!error && have < content.size()) {
    const auto got = file.file.read(content.data() + have, content.size() - have, error);
    // A read may return less than was asked for, hence the loop; zero means that the file ended
    // before the size noted at opening.
    if (got == 0) break;
    have += got;
  }
  if (error || have != content.size()) return std::nullopt;  // changed while being read
  std::string digest = payments::sha256_hex(content);
  std::lock_guard lock(digest_mutex_);
  // Stored under the real path, so links to one file share an entry, and a changed file replaces
  // its old digest instead of adding another.
  digests_[file.real_path.string()] = {key, digest};
  return digest;
}

bool StaticFiles::names_its_file(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  const auto path = entry.find("path");
  const auto bytes = entry.find("bytes");
  const auto sha256 = entry.find("sha256");
  // The types are checked first because get_ref() and get() below throw on a mismatch. A size
  // written as -1 or 12.0 is not an unsigned number and is refused.
  if (path == entry.end() || !path->is_string() || bytes == entry.end() ||
      !bytes->is_number_unsigned() || sha256 == entry.end() || !sha256->is_string()) {
    return false;
  }
  const std::string prefix = "/downloads/";
  const auto& target = path->get_ref<const std::string&>();
  if (!starts_with(target, prefix)) return false;
  auto file = open_inside(downloads_dir_, target.substr(prefix.size()));
  // Sizes are compared before digests, so that a wrong size is found without reading the file.
  if (!file || file->size != bytes->get<std::uintmax_t>()) return false;
  std::string expected = sha256->get<std::string>();
  // Letter case in the record's digest makes no difference.
  std::transform(expected.begin(), expected.end(), expected.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto actual = digest_of(*file);
  return actual && *actual == expected;
}

std::optional<std::string> StaticFiles::release_record() {
  // Once latest.json can be opened, it decides alone: a record that fails a check ends in nullopt
  // and does not fall back to the folder scan. The scan is for a folder where it cannot be opened.
  if (auto published = open_inside(downloads_dir_, "latest.json")) {
    // A record is published only with the files it names: one whose installer is
    // missing, or differs in size or digest, would hand users a broken or foreign
    // file under a trusted digest, so it is not served at all.
    if (published->size > kMaxRecordBytes) return std::nullopt;
    std::string text(published->size, '\0');
    boost::beast::error_code read_error;
    text.resize(published->file.read(text.data(), text.size(), read_error));
    // With exceptions off, broken JSON becomes a discarded value, which names_its_file() refuses
    // because it is not an object.
    const auto record = nlohmann::json::parse(text, nullptr, false);
    if (!names_its_file(record)) return std::nullopt;
    // The record's own members describe one file; "linux" may be absent, but when present it must
    // match its file as well, or the whole record is withheld.
    if (const auto linux_entry = record.find("linux");
        linux_entry != record.end() && !names_its_file(*linux_entry)) {
      return std::nullopt;
    }
    return text;  // as published
  }
  std::error_code error;
  std::optional<OpenFile> newest;
  std::vector<long> newest_version;
  std::string version_text;
  std::string newest_name;
  // With the error code given, a folder that cannot be opened yields no entries instead of
  // throwing, and the result is nullopt.
  for (const auto& entry : fs::directory_iterator(downloads_dir_, error)) {
    const std::string name = entry.path().filename().string();
    // The length test demands at least one character between prefix (16) and suffix (10), and
    // keeps the subtractions below from wrapping. "vessamo-windows-1.2.0-setup.exe" has 31
    // characters, which leaves 5 for "1.2.0".
    if (!starts_with(name, kInstallerPrefix) ||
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
    // Vectors compare part by part, so {0,1,10} beats {0,1,9}, and {1,2} is below {1,2,0}. Of
    // equal versions, such as "1.2" and "1.02", the first one met stays.
    if (parts.empty() || (newest && parts <= newest_version)) continue;
    // Opened before it replaces the current choice, so that a higher version that cannot be opened
    // does not hide a lower one that can.
    auto opened = open_inside(downloads_dir_, name);
    if (!opened) continue;  // not a regular file, or a link out of the folder
    newest = std::move(opened);
    newest_version = parts;
    version_text = version;
    newest_name = name;
  }
  if (!newest) return std::nullopt;

  // Hashing waits until the choice is final, so the other installers are not read.
  const auto digest = digest_of(*newest);
  if (!digest) return std::nullopt;
  return nlohmann::json{{"version", version_text},
                        {"bytes", newest->size},
                        {"sha256", *digest},
                        {"path", "/downloads/" + newest_name}}
      .dump();
}

Response StaticFiles::serve(const Request& request, const std::string& path) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    auto response = error_reply(http::status::method_not_allowed, "method_not_allowed",
                                "only GET and HEAD are served here");
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  // Must come before the general downloads branch, which would send latest.json as it lies in the
  // folder, without the checks of release_record().
  if (path == "/downloads/latest.json") {
    const auto record = release_record();
    if (!record) return error_reply(http::status::not_found, "no_release", "no release published");
    StringResponse response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-cache");
    response.body() = *record;
    response.prepare_payload();
    // Cleared after prepare_payload() has set Content-Length, so HEAD reports the length that GET
    // would send.
    if (request.method() == http::verb::head) response.body().clear();
    return response;
  }
  if (starts_with(path, "/downloads/")) {
    auto file = open_inside(downloads_dir_, path.substr(std::string("/downloads/").size()));
    if (!file) return not_found();
    return file_response(request, std::move(*file), "no-cache");
  }
  // The leading slash is cut off because open_inside() refuses an empty first segment:
  // "/assets/a.js" becomes "assets/a.js".
  const std::string relative = path == "/" ? "index.html" : path.substr(1);
  if (auto file = open_inside(dist_dir_, relative)) {
    // Built assets carry a content hash in their names: they never change.
    const bool hashed = starts_with(path, "/assets/");
    return file_response(request, std::move(*file),
                         hashed ? "public, max-age=31536000, immutable" : "no-cache");
  }
  if (starts_with(path, "/assets/")) return not_found();
  auto document = open_inside(dist_dir_, "index.html");
  if (!document) {
    return error_reply(http::status::not_found, "no_interface",
                       "the interface is not built; run the build first");
  }
  return file_response(request, std::move(*document), "no-cache");
}

}  // namespace vessamo::api
