/*
 * Registers the program to start at log-on in the current user's registry and tells whether it
 * will. An entry is made of two values with the same name: the command line under the Run key and
 * a marker under the StartupApproved key. enable writes both, disable removes only the first, and
 * is_enabled requires the first and then lets startup_approved_allows judge the marker. Text is
 * UTF-8 in the interface and converted to UTF-16 for Windows.
 */
#include "platform/windows/registry_autostart.hpp"
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <stdexcept>

#include "lib/autostart/run_entry.hpp"
#include "lib/startup/app_identity.hpp"

namespace vessamo::windows_host {
namespace {

// Closes the key when it goes out of scope.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // For one open or create call per Key: a second one would overwrite the handle without closing
  // it.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

[[noreturn]] void fail(const std::string& what, LSTATUS status) {
  throw std::runtime_error(what + ": " + system_error_text(static_cast<unsigned long>(status)));
}

}  // namespace

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // buffer, hence the cast and the LocalFree below. Inserts are ignored because no arguments are
  // supplied for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  // System texts usually end in a full stop and a line break; "Access is denied.\r\n" becomes
  // "Access is denied", fit for use inside a longer message.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return to_utf8(text);
}

std::string running_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      throw std::runtime_error("cannot find the running program: " +
                               system_error_text(GetLastError()));
    }
    // A full buffer may hold a cut path: try again with more room.
    if (length < path.size()) {
      path.resize(length);
      return to_utf8(path);
    }
    // The room doubles from 260 units through 520 and 1040 up to 33280, the first size past this
    // limit; a path that fills even that one ends the search.
    if (path.size() >= 32768) throw std::runtime_error("the running program's path is too long");
    path.resize(path.size() * 2);
  }
}

RegistryAutostart::RegistryAutostart(std::string entry_name, std::string executable_path,
                                     std::vector<std::string> launcher_args)
    : value_name_(to_wide(entry_name.empty() ? kProductName : entry_name)),
      executable_path_(std::move(executable_path)),
      launcher_args_(std::move(launcher_args)) {}

void RegistryAutostart::enable() {
  Key run;
  // Created when missing: a fresh profile may not have the key yet.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, run.out(), nullptr);
  if (status != ERROR_SUCCESS) fail("cannot open the start-at-log-on key", status);
  const std::wstring text = to_wide(run_value_text(executable_path_, launcher_args_));
  // The size is in bytes and must include the terminating zero: 10 units of text are stored as 22
  // bytes.
  status = RegSetValueExW(run.get(), value_name_.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) fail("cannot write the start-at-log-on entry", status);

  // The marker makes an entry the user had switched off in the system's settings
  // start again. Without access to its key the Run value alone stands.
  Key approved;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, approved.out(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  status = RegSetValueExW(approved.get(), value_name_.c_str(), 0, REG_BINARY,
                          kStartupApprovedEnabledMarker.data(),
                          static_cast<DWORD>(kStartupApprovedEnabledMarker.size()));
  if (status != ERROR_SUCCESS) fail("cannot switch the start-at-log-on entry on", status);
}

// Removes the Run value only; the marker stays under its own key until a later enable overwrites
// it. A missing key and a missing value are reported alike, as nothing to remove.
void RegistryAutostart::disable() {
  Key run;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, run.out());
  if (status == ERROR_FILE_NOT_FOUND) {
    throw std::runtime_error("there is no start-at-log-on entry to remove");
  }
  if (status != ERROR_SUCCESS) fail("cannot open the start-at-log-on key", status);
  status = RegDeleteValueW(run.get(), value_name_.c_str());
  if (status == ERROR_FILE_NOT_FOUND) {
    throw std::runtime_error("there is no start-at-log-on entry to remove");
  }
  if (status != ERROR_SUCCESS) fail("cannot remove the start-at-log-on entry", status);
}

bool RegistryAutostart::is_enabled() {
  Key run;
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, run.out());
  if (status != ERROR_SUCCESS) fail("cannot read the start-at-log-on key", status);
  DWORD type = 0;
  DWORD size = 0;
  // Passing no data buffer asks for the type and size alone: a string value of either type counts
  // as an entry, whatever its text.
  if (RegQueryValueExW(run.get(), value_name_.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }

  Key approved;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, KEY_QUERY_VALUE, approved.out()) !=
      ERROR_SUCCESS) {
    // No marker can be read, so startup_approved_allows gets nullopt and decides what its absence
    // means.
    return startup_approved_allows(std::nullopt);
  }
  std::vector<std::uint8_t> marker(64);
  DWORD marker_size = static_cast<DWORD>(marker.size());
  LSTATUS read = RegQueryValueExW(approved.get(), value_name_.c_str(), nullptr, nullptr,
                                  marker.data(), &marker_size);
  // The first read offers 64 bytes. When the value is longer, marker_size comes back as the size
  // needed and the second read uses it.
  if (read == ERROR_MORE_DATA) {
    marker.resize(marker_size);
    read = RegQueryValueExW(approved.get(), value_name_.c_str(), nullptr, nullptr, marker.data(),
                            &marker_size);
  }
  if (read != ERROR_SUCCESS) return startup_approved_allows(std::nullopt);
  // Cut to the bytes actually read, so the check does not see the zeros left over from the 64-byte
  // buffer.
  marker.resize(marker_size);
  return startup_approved_allows(std::span<const std::uint8_t>(marker));
}

}  // namespace vessamo::windows_host
