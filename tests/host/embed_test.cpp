// The table that tools/embed generated from the fixture folder holds every file of
// the folder, once, with its exact bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "lib/content/brotli_decode.hpp"
#include "test_content.hpp"

namespace vessamo {
namespace {

TEST(EmbeddedTable, HoldsEveryFileOfTheFolderByteForByte) {
  namespace fs = std::filesystem;
  const fs::path root(VESSAMO_TEST_CONTENT_DIR);
  std::map<std::string, std::string> on_disk;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::string key = "/";
    key += fs::relative(item.path(), root).generic_string();
    on_disk[key] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::map<std::string, std::string> embedded;
  for (const auto& file : test_content::files()) {
    const std::string decoded = brotli_decode(file.brotli, file.served_size);
    EXPECT_EQ(decoded.size(), file.served_size) << file.path;
    EXPECT_TRUE(embedded.emplace(std::string(file.path), decoded).second) << "twice: " << file.path;
  }
  EXPECT_EQ(embedded, on_disk);
}

TEST(BrotliDecode, RefusesTruncatedAndTrailingBytes) {
  const auto& file = test_content::files()[0];
  EXPECT_THROW(brotli_decode(file.brotli.substr(0, file.brotli.size() - 1), file.served_size),
               std::runtime_error);
  EXPECT_THROW(brotli_decode(std::string(file.brotli) + "x", file.served_size), std::runtime_error);
  // A size hint that is too small only costs a larger buffer.
  EXPECT_EQ(brotli_decode(file.brotli, 1).size(), file.served_size);
}

}  // namespace
}  // namespace vessamo
