#include <gtest/gtest.h>
#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/startup/startup.hpp"
#include "test_content.hpp"
#include "test_doubles.hpp"

namespace vessamo {
namespace {

// The stack the calling thread has: what was reserved for it on Windows.
std::size_t own_stack_size() {
#ifdef _WIN32
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  // The two limits enclose the whole reserved range, so their difference also counts pages that
  // are not committed yet.
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  std::size_t stack = 0;
  pthread_attr_t attributes;
  // This call initialises the attributes from the running thread, so they must be destroyed after
  // the size has been read.
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_destroy(&attributes);
  return stack;
#endif
}

// Four bytes a pixel: a side of 32 gives 32 * 32 * 4 = 4096 bytes, the number the tests below look
// for.
RgbaImage square(int size) {
  return RgbaImage{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 0x7f)};
}

AppContext test_context() {
  AppContext context;
  context.content = test_content::files();
  // Reads the content member, so it has to follow the assignment above.
  context.resolver = std::make_shared<const Resolver>(context.content);
  context.window_icon = square(32);
  context.icon_sizes = {square(32), square(128)};
  return context;
}

// Its run() returns at once with 0, which lets run_application() come back to the test with a
// status.
class NoShell final : public Shell {
 public:
  int run() override { return 0; }
};

// Records what start-up registers, in order.
class RecordingBuilder final : public ShellBuilder {
 public:
  std::vector<std::string> calls;
  std::string script;
  SetupStep setup;
  CommandRegistration commands;
  bool fail_build = false;

  void add_autostart_service(std::vector<std::string> args, std::string name) override {
    calls.push_back("autostart args=" + std::to_string(args.size()) + " name=" + name);
  }
  void add_notification_service(std::string document_start_script) override {
    calls.push_back("notifications");
    script = std::move(document_start_script);
  }
  void set_setup_step(SetupStep step) override {
    calls.push_back("setup");
    setup = std::move(step);
  }
  void set_command_registration(CommandRegistration registration) override {
    calls.push_back("commands");
    commands = std::move(registration);
  }
  std::unique_ptr<Shell> build(AppContext context) override {
    // The icon's byte count goes into the record to show that the finished context arrived here.
    calls.push_back("build icon=" + std::to_string(context.window_icon.pixels.size()));
    if (fail_build) throw std::runtime_error("cannot open the display");
    return std::make_unique<NoShell>();
  }
};

class RecordingTrays final : public TrayFactory {
 public:
  bool has_tray = true;
  int created = 0;
  std::vector<MenuItem> items;
  // Borrowed, not copied: a test can compare addresses and tell a null image from an empty one,
  // but only while the context lives.
  const RgbaImage* image = nullptr;
  std::function<void(const TrayEvent&)> on_tray;
  std::function<void(std::string_view)> on_menu;
  void create_tray(std::span<const MenuItem> menu, const RgbaImage* icon,
                   std::function<void(const TrayEvent&)> tray,
                   std::function<void(std::string_view)> menu_handler) override {
    ++created;
    items.assign(menu.begin(), menu.end());
    image = icon;
    on_tray = std::move(tray);
    on_menu = std::move(menu_handler);
  }
  bool available() const override { return has_tray; }
};

// Counts exit requests and keeps warnings instead of acting on them, so a test can go on after
// "quit".
class QuitRecorder final : public ShellControl {
 public:
  int exits = 0;
  std::vector<std::string> warnings;
  Window* find_window(std::string_view) override { return nullptr; }
  bool request_exit(int, std::string&) override {
    ++exits;
    return true;
  }
  void log_error(std::string_view) override {}
  void log_warning(std::string_view message) override { warnings.emplace_back(message); }
  [[noreturn]] void clean_up_and_exit(int status) override { std::exit(status); }
};

// The context factory notes facts about the thread it runs on. They are checked only after
// run_application() has returned.
TEST(Startup, RegistersInOrderAndBuildsTheContextOnItsOwnLargeThread) {
  RecordingBuilder builder;
  std::size_t stack = 0;
  std::string name;
  bool on_main_thread = true;
  const pthread_t main_thread = pthread_self();
  const int status = run_application(builder, [&] {
    stack = own_stack_size();
    // On Linux a thread name holds at most 15 characters and a terminator, and "vessamo-context"
    // is exactly 15. A longer name would be refused there.
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    on_main_thread = pthread_equal(main_thread, pthread_self());
    return test_context();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(builder.calls, (std::vector<std::string>{"autostart args=0 name=", "notifications", "setup",
                                                    "commands", "build icon=4096"}));
  // At least, not equal, because the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, kContextStackSize);
  EXPECT_EQ(name, "vessamo-context");
  EXPECT_FALSE(on_main_thread);
  // Windows settles the permission at every load; elsewhere the user's kept answer holds.
  const std::string settle = settles_permission_at_load(kHostOs) ? "true" : "false";
  EXPECT_NE(builder.script.find("const SETTLE_AT_LOAD = " + settle + ";"), std::string::npos);
  // A leftover placeholder would reach the page as script text, so its absence is checked apart
  // from the value that replaced it.
  EXPECT_EQ(builder.script.find("__VESSAMO_SETTLE"), std::string::npos);
}

TEST(Startup, RegistersEveryHostCommandFromTheServicesHandedOver) {
  RecordingBuilder builder;
  run_application(builder, test_context);
  ASSERT_TRUE(builder.commands);
  testing_support::FixedSensingProbe probe;
  testing_support::RecordingNotifier notifier;
  Dispatcher dispatcher("vessamo://localhost");
  builder.commands(dispatcher, {nullptr, &notifier, &probe});
  const auto json = nlohmann::json::object();
  EXPECT_TRUE(dispatcher.dispatch("vessamo://localhost", "get_native_sensing_snapshot", json).ok);
  EXPECT_TRUE(dispatcher.dispatch("vessamo://localhost", "plugin:notification|request_permission", json).ok);
  EXPECT_FALSE(dispatcher.dispatch("vessamo://localhost", "plugin:autostart|is_enabled", json).ok);
}

// Runs the kept setup step by hand, then fires the menu handler it registered, which follows
// "quit" through to an exit request on the shell.
TEST(Startup, SetupStepBuildsTheTrayWithItsMenuAndImage) {
  RecordingBuilder builder;
  run_application(builder, test_context);
  ASSERT_TRUE(builder.setup);
  const AppContext context = test_context();
  RecordingTrays trays;
  QuitRecorder shell;
  builder.setup(shell, trays, context);
  ASSERT_EQ(trays.items.size(), 2u);
  EXPECT_EQ(trays.items[0].id, "show");
  EXPECT_EQ(trays.items[1].id, "quit");
  // The address is compared, not the pixels: the tray is given the context's own icon, so the
  // context must outlive that use.
  EXPECT_EQ(trays.image, &context.window_icon);
  trays.on_menu("quit");
  EXPECT_EQ(shell.exits, 1);

  AppContext without_icon = test_context();
  // An icon without pixels must reach the tray factory as a null pointer, not as a pointer to an
  // empty image.
  without_icon.window_icon = {};
  builder.setup(shell, trays, without_icon);
  EXPECT_EQ(trays.image, nullptr);
}

// A desktop without a tray must not stop start-up: the step asks available() first, creates
// nothing and leaves one warning.
TEST(Startup, SetupStepWithoutATrayFacilitySaysSoAndGoesOn) {
  RecordingBuilder builder;
  run_application(builder, test_context);
  ASSERT_TRUE(builder.setup);
  const AppContext context = test_context();
  RecordingTrays trays;
  trays.has_tray = false;
  QuitRecorder shell;
  EXPECT_NO_THROW(builder.setup(shell, trays, context));
  EXPECT_EQ(trays.created, 0);
  ASSERT_EQ(shell.warnings.size(), 1u);
  EXPECT_NE(shell.warnings[0].find("tray icon is unavailable"), std::string::npos);

  trays.has_tray = true;
  // A new recorder keeps the first run's warning out of the second check, while the tray count
  // carries on from 0.
  QuitRecorder with_tray;
  builder.setup(with_tray, trays, context);
  EXPECT_EQ(trays.created, 1);
  EXPECT_TRUE(with_tray.warnings.empty());
}

// The statement runs in a child process, since run_application() exits there. The exception starts
// on the context thread and its text must still reach standard error, after a prefix naming the
// failed stage.
TEST(StartupDeathTest, ContextFailureExitsWith101) {
  EXPECT_EXIT(
      {
        RecordingBuilder builder;
        run_application(
            builder, []() -> AppContext { throw std::runtime_error("icon is not 32 x 32 RGBA"); });
      },
      ::testing::ExitedWithCode(101),
      "error: the generated context failed during creation: icon is not 32 x 32 RGBA");
}

// Here the context is made and build() throws. The status is again 101, so only the message tells
// the two failures apart.
TEST(StartupDeathTest, ShellThatCannotBeBuiltIsFatal) {
  EXPECT_EXIT(
      {
        RecordingBuilder builder;
        builder.fail_build = true;
        run_application(builder, test_context);
      },
      ::testing::ExitedWithCode(101), "error while running the application: cannot open the display");
}

TEST(StartupThread, ReportsAThreadThatCannotBeCreated) {
  // A stack larger than the address space cannot be had.
  const int error = run_on_thread_with_stack([] {}, static_cast<std::size_t>(1) << 62, "too-big");
  EXPECT_NE(error, 0);
  int runs = 0;
  // Reading the counter on the next line works because the helper returns only after the function
  // has finished on its thread.
  EXPECT_EQ(run_on_thread_with_stack([&] { ++runs; }, kContextStackSize, "ok"), 0);
  EXPECT_EQ(runs, 1);
}

TEST(AppContext, RefusesIconsOfTheWrongSizeAndDuplicatePaths) {
  const ImageDecoder decoder = [](std::string_view encoded) { return square(static_cast<int>(encoded.size())); };
  const std::string png32(32, 'x'), png128(128, 'x'), png16(16, 'x');
  const AppContext context = build_app_context(test_content::files(), {png32, png128}, decoder, {});
  EXPECT_EQ(context.window_icon.pixels.size(), 4096u);
  EXPECT_EQ(context.icon_sizes.size(), 2u);
  EXPECT_THROW(build_app_context(test_content::files(), {png16, png128}, decoder, {}),
               std::runtime_error);

  // The contents are empty because only the paths matter: the same path twice must be refused,
  // although either entry alone would have a valid path.
  const EmbeddedFile twice[] = {{"/index.html", "", 0}, {"/index.html", "", 0}};
  EXPECT_THROW(build_app_context(ContentTable(twice, 2), {png32, png128}, decoder, {}),
               std::runtime_error);
  // Table paths must begin with a slash, so this one is refused even though it names the index.
  const EmbeddedFile relative[] = {{"index.html", "", 0}};
  EXPECT_THROW(build_app_context(ContentTable(relative, 1), {png32, png128}, decoder, {}),
               std::runtime_error);
}

}  // namespace
}  // namespace vessamo
