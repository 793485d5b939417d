// The Vessamo service: decisions, event intake, privacy export and delete, the point
// wallet and the site's files. Settings come from VESSAMO_* environment variables and,
// optionally, a settings file named by VESSAMO_SETTINGS_FILE or --settings FILE.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app.hpp"
#include "config/settings.hpp"

extern char** environ;

namespace {

// The command line wins over the environment, and an empty result means no settings file. A
// "--settings" with nothing after it matches neither form and is reported as an unknown argument.
std::string settings_file_from(int argc, char** argv, const vessamo::config::SettingValues& env) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settings" && i + 1 < argc) return argv[i + 1];
    // 11 is the length of "--settings=", so "--settings=a.conf" gives "a.conf".
    if (arg.rfind("--settings=", 0) == 0) return arg.substr(11);
    throw vessamo::config::SettingsError("unknown argument " + arg + " (only --settings FILE)");
  }
  const auto it = env.find("VESSAMO_SETTINGS_FILE");
  return it == env.end() ? std::string() : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vessamo;
  try {
    const auto environment = config::environment_values(environ);
    config::SettingValues values;
    const std::string file = settings_file_from(argc, argv, environment);
    if (!file.empty()) {
      std::ifstream in(file);
      // A file that was named but can't be opened stops the start instead of falling back to
      // defaults.
      if (!in) throw config::SettingsError("cannot read the settings file " + file);
      std::stringstream text;
      text << in.rdbuf();
      values = config::parse_settings_file(text.str());
      config::check_setting_names(values);
    }
    values = config::overlay_environment(std::move(values), environment);
    const auto settings = config::resolve_settings(values, environment);

    App app(settings);
    for (const auto& line : app.startup_log()) std::cout << "vessamo-service: " << line << '\n';
    // run() blocks until the service stops, so without the flush the startup lines could sit in
    // the buffer until then.
    std::cout.flush();
    app.run(true);
    std::cout << "vessamo-service: stopped\n";
    return 0;
  } catch (const config::SettingsError& error) {
    // This handler has to come before the std::exception one, as SettingsError derives from it.
    // Exit status 2 tells unusable settings from other failures, which give 1.
    std::cerr << "vessamo-service: " << error.what() << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "vessamo-service: cannot start: " << error.what() << '\n';
    return 1;
  }
}
