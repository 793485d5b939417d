#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/http/http.hpp"

namespace vessamo::api {

// Serves the built interface and site (dist/) and the downloads folder. A path that
// names no file answers the interface document, so that "/payment/success" and other
// interface paths work; missing assets and downloads answer 404 instead, since HTML in
// their place would only break a script or save a page as an installer.
class StaticFiles {
 public:
  StaticFiles(std::filesystem::path dist_dir, std::filesystem::path downloads_dir);

  Response serve(const Request& request, const std::string& path);

  // The release record: downloads/latest.json when published and every file it
  // names is there with its size and digest, else made from the newest
  // "vessamo-windows-<version>-setup.exe" in the downloads folder.
  std::optional<std::string> release_record();

 private:
  // A regular file of a served folder, open for reading.
  struct OpenFile {
    boost::beast::file file;
    std::filesystem::path real_path;  // after every symbolic link
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
  };
  // `relative` (plain segments only) opened under `root`. A symbolic link may point within
  // the folder, never out of it: the check is made on the opened descriptor, so a link
  // swapped in after a check cannot lead the open elsewhere.
  static std::optional<OpenFile> open_inside(const std::filesystem::path& root,
                                             const std::string& relative);
  static Response file_response(const Request& request, OpenFile file,
                                const std::string& cache_control);

  std::filesystem::path dist_dir_;
  std::filesystem::path downloads_dir_;

  // SHA-256 of a downloadable file, computed once per size and modification time.
  std::optional<std::string> digest_of(OpenFile& file);
  // An entry of the record whose path, size and digest match a file of the folder.
  bool names_its_file(const nlohmann::json& entry);

  std::mutex digest_mutex_;
  // file -> (size|modified, digest)
  std::map<std::string, std::pair<std::string, std::string>> digests_;
};

// Content type by file name extension; UTF-8 for text.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace vessamo::api
