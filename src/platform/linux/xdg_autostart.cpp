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

std::string errnoText(int error) { return std::strerror(error); }

std::string userConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string homeDir = home && home[0] == '/' ? home : "";
  if (homeDir.empty()) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
      homeDir = found->pw_dir;
    }
  }
  if (homeDir.empty()) throw std::runtime_error("the user's configuration folder is unknown");
  return homeDir + "/.config";
}

// Creates each missing folder of `path` with mode 0700, as the base directory rules ask.
void makeFolders(const std::filesystem::path& path) {
  std::filesystem::path built;
  for (const auto& part : path) {
    built /= part;
    if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create " + built.string() + ": " + errnoText(errno));
    }
  }
}

}  // namespace

std::string runningExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) throw std::runtime_error("cannot find the running program: " + errnoText(errno));
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

XdgAutostart::XdgAutostart(std::string entryName, std::string executablePath,
                           std::string configHome)
    : entryName_(entryName.empty() ? std::string(kProductName) : std::move(entryName)),
      executablePath_(std::move(executablePath)),
      configHome_(std::move(configHome)) {}

std::filesystem::path XdgAutostart::entryPath() const {
  const std::string home = configHome_.empty() ? userConfigHome() : configHome_;
  return std::filesystem::path(home) / "autostart" / (entryName_ + ".desktop");
}

void XdgAutostart::enable() {
  const auto path = entryPath();
  makeFolders(path.parent_path());
  const std::string text = autostartEntryText(executablePath_);
  // Written beside the entry and renamed over it, so a desktop never reads half an entry.
  const std::string tmp = path.string() + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + errnoText(errno));
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      unlink(tmp.c_str());
      throw std::runtime_error("cannot write " + tmp + ": " + errnoText(error));
    }
    written += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    const int error = errno;
    unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + tmp + ": " + errnoText(error));
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path.string() + ": " + errnoText(error));
  }
}

void XdgAutostart::disable() {
  const auto path = entryPath();
  if (unlink(path.c_str()) != 0) {
    if (errno == ENOENT) throw std::runtime_error("there is no start-at-log-on entry to remove");
    throw std::runtime_error("cannot remove " + path.string() + ": " + errnoText(errno));
  }
}

bool XdgAutostart::isEnabled() {
  const auto path = entryPath();
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return autostartEntryEnabled(text);
}

}  // namespace vessamo::linux_host
