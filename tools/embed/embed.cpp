// Build-time embedder: turns every file of a folder (the interface build) into a
// read-only table of Brotli streams that the host links in, and optionally a few
// raw files (the program icons). The generated source is rewritten only when its
// text changes, so an unchanged interface does not relink the host.
//
//   vessamo-embed --output FILE.cpp --namespace NS [--content DIR] [--raw NAME=PATH]...

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string output;
  std::string ns;
  std::string content_dir;
  std::vector<std::pair<std::string, std::string>> raw;  // symbol name, file path
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "vessamo-embed: " << problem << "\n"
            << "usage: vessamo-embed --output FILE.cpp --namespace NS [--content DIR] "
               "[--raw NAME=PATH]...\n";
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--output") {
      options.output = value();
    } else if (arg == "--namespace") {
      options.ns = value();
    } else if (arg == "--content") {
      options.content_dir = value();
    } else if (arg == "--raw") {
      const std::string spec = value();
      const auto eq = spec.find('=');
      if (eq == std::string::npos || eq == 0) usage("--raw wants NAME=PATH, got " + spec);
      options.raw.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
    } else {
      usage("unknown argument " + arg);
    }
  }
  if (options.output.empty() || options.ns.empty()) usage("--output and --namespace are required");
  if (options.content_dir.empty() && options.raw.empty()) usage("nothing to embed");
  return options;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_text_like(const fs::path& path) {
  static const std::vector<std::string> text = {".html", ".js",   ".mjs", ".css", ".svg", ".json",
                                                ".txt",  ".xml",  ".webmanifest", ".map", ".csv"};
  const std::string ext = path.extension().string();
  return std::find(text.begin(), text.end(), ext) != text.end();
}

std::string compress(const std::string& data, bool text) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  size_t out_size = out.size();
  const int ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
      data.size(), reinterpret_cast<const uint8_t*>(data.data()), &out_size, out.data());
  if (!ok) throw std::runtime_error("brotli compression failed");
  std::string compressed(reinterpret_cast<const char*>(out.data()), out_size);

  // Check the round trip here rather than discovering a bad stream at run time.
  std::string back(data.size(), '\0');
  size_t back_size = back.size();
  const auto result = BrotliDecoderDecompress(compressed.size(),
                                              reinterpret_cast<const uint8_t*>(compressed.data()),
                                              &back_size, reinterpret_cast<uint8_t*>(back.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || back_size != data.size() || back != data) {
    throw std::runtime_error("brotli round trip failed");
  }
  return compressed;
}

// Writes bytes as a C++ string literal; octal escapes are always three digits so a
// following digit is never taken into the escape.
void write_literal(std::ostream& out, const std::string& bytes) {
  out << "    \"";
  size_t column = 0;
  for (const unsigned char c : bytes) {
    if (column >= 100) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\') {
      out << '\\' << c;
      column += 2;
    } else if (c == '?') {
      out << "\\?";  // keeps trigraph-like sequences inert
      column += 2;
    } else if (c >= 0x20 && c < 0x7f) {
      out << c;
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
      column += 4;
    }
  }
  out << "\"";
}

std::string cpp_string_literal(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (c >= 0x20 && c < 0x7f) {
      out << c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
    }
  }
  out << '"';
  return out.str();
}

// The generated constant for a raw file, in the repository's style: "png32" gives
// "kPng32", "app_icon" gives "kAppIcon".
std::string constant_name(const std::string& name) {
  std::string constant = "k";
  bool upper = true;
  for (const char c : name) {
    if (c == '_') {
      upper = true;
    } else {
      constant += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return constant;
}

struct Entry {
  std::string key;
  size_t offset = 0;
  size_t stored_size = 0;
  size_t served_size = 0;
};

std::string generate(const Options& options, size_t& stored_total, size_t& served_total,
                     size_t& file_count) {
  std::ostringstream out;
  out << "// Generated by tools/embed; do not edit.\n"
      << "#include \"lib/content/embedded_file.hpp\"\n\n"
      << "namespace " << options.ns << " {\n";

  if (!options.content_dir.empty()) {
    const fs::path root(options.content_dir);
    if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (item.is_regular_file()) files.push_back(item.path());
    }
    std::vector<std::pair<std::string, fs::path>> keyed;
    for (const auto& file : files) {
      std::string key = "/";
      key += fs::relative(file, root).generic_string();
      keyed.emplace_back(std::move(key), file);
    }
    std::sort(keyed.begin(), keyed.end());

    std::string blob;
    std::vector<Entry> entries;
    for (const auto& [key, file] : keyed) {
      const std::string data = read_file(file);
      const std::string stored = compress(data, is_text_like(file));
      entries.push_back({key, blob.size(), stored.size(), data.size()});
      blob += stored;
      stored_total += stored.size();
      served_total += data.size();
    }
    file_count = entries.size();

    out << "namespace {\n";
    if (blob.empty()) {
      out << "constexpr char kBlob[1] = {};\n";
    } else {
      out << "constexpr char kBlob[] =\n";
      write_literal(out, blob);
      out << ";\n";
    }
    out << "constexpr vessamo::EmbeddedFile kFiles[] = {\n";
    for (const auto& e : entries) {
      out << "    {" << cpp_string_literal(e.key) << ", {kBlob + " << e.offset << ", "
          << e.stored_size << "}, " << e.served_size << "},\n";
    }
    if (entries.empty()) out << "    {\"\", {}, 0},\n";
    out << "};\n"
        << "}  // namespace\n\n"
        << "std::span<const vessamo::EmbeddedFile> files() {\n"
        << "  return std::span<const vessamo::EmbeddedFile>(kFiles, " << entries.size() << ");\n"
        << "}\n";
  }

  for (const auto& [name, path] : options.raw) {
    const std::string data = read_file(path);
    const std::string constant = constant_name(name);
    out << "\nnamespace {\nconstexpr char " << constant << "[] =\n";
    write_literal(out, data);
    out << ";\n}  // namespace\n"
        << "std::string_view " << name << "() { return {" << constant << ", " << data.size()
        << "}; }\n";
  }

  out << "}  // namespace " << options.ns << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  try {
    size_t stored = 0, served = 0, count = 0;
    const std::string text = generate(options, stored, served, count);
    std::string previous;
    if (fs::exists(options.output)) previous = read_file(options.output);
    if (previous != text) {
      const fs::path tmp = options.output + ".tmp";
      {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
      }
      fs::rename(tmp, options.output);
    }
    if (!options.content_dir.empty()) {
      std::cout << "vessamo-embed: " << count << " files, " << stored << " bytes stored for "
                << served << " bytes served\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "vessamo-embed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
