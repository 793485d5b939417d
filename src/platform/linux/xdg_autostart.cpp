/*
 * Turns start at log-on on and off by writing, deleting or reading one .desktop file in the
 * autostart folder. Each of the three commands works out the entry's path afresh through
 * entry_path, so with no folder given at construction a changed environment takes effect at the
 * next call. The file itself is the only record of the setting. Failures to write or remove it are
 * thrown as std::runtime_error, while an entry that cannot be read counts as not enabled.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "lib/startup/app_identity.hpp"
#include "lib/autostart/autostart_entry.hpp"

namespace vessamo::linux_host {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Tries XDG_CONFIG_HOME, then HOME, then the password database, and passes over a value that is
// not an absolute path as if it were unset. Only the last two get "/.config" appended:
// HOME=/home/u gives /home/u/.config.
std::string user_config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string home_dir = home && home[0] == '/' ? home : "";
  if (home_dir.empty()) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
      home_dir = found->pw_dir;
    }
  }
  if (home_dir.empty()) throw std::runtime_error("the user's configuration folder is unknown");
  return home_dir + "/.config";
}

// Creates each missing folder of `path` with mode 0700, as the base directory rules ask.
void make_folders(const std::filesystem::path& path) {
  std::filesystem::path built;
  for (const auto& part : path) {
    built /= part;
    if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create " + built.string() + ": " + errno_text(errno));
    }
  }
}

}  // namespace

std::string running_executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      throw std::runtime_error("cannot find the running program: " + errno_text(errno));
    // readlink adds no terminating zero and cuts without an error, so a length equal to the
    // buffer's size may mean a cut path and is tried again with twice the room.
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

XdgAutostart::XdgAutostart(std::string entry_name, std::string executable_path,
                           std::string config_home)
    : entry_name_(entry_name.empty() ? std::string(kProductName) : std::move(entry_name)),
      executable_path_(std::move(executable_path)),
      config_home_(std::move(config_home)) {}

std::filesystem::path XdgAutostart::entry_path() const {
  const std::string home = config_home_.empty() ? user_config_home() : config_home_;
  return std::filesystem::path(home) / "autostart" / (entry_name_ + ".desktop");
}

void XdgAutostart::enable() {
  const auto path = entry_path();
  make_folders(path.parent_path());
  const std::string text = autostart_entry_text(executable_path_);
  // Written beside the entry and renamed over it, so a desktop never reads half an entry.
  const std::string tmp = path.string() + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + errno_text(errno));
  size_t written = 0;
  // write may accept only part of the text, so each turn goes on from the bytes already taken.
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink may overwrite errno before the message is built.
      const int error = errno;
      close(fd);
      unlink(tmp.c_str());
      throw std::runtime_error("cannot write " + tmp + ": " + errno_text(error));
    }
    written += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the entry's name on an
  // empty file.
  if (fsync(fd) != 0 || close(fd) != 0) {
    const int error = errno;
    unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + tmp + ": " + errno_text(error));
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path.string() + ": " + errno_text(error));
  }
}

void XdgAutostart::disable() {
  const auto path = entry_path();
  if (unlink(path.c_str()) != 0) {
    if (errno == ENOENT) throw std::runtime_error("there is no start-at-log-on entry to remove");
    throw std::runtime_error("cannot remove " + path.string() + ": " + errno_text(errno));
  }
}

bool XdgAutostart::is_enabled() {
  const auto path = entry_path();
  struct stat info;
  // stat follows a symbolic link, so a link to a regular file counts as an entry; a folder of that
  // name does not.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return autostart_entry_enabled(text);
}

}  // namespace vessamo::linux_host
