#include <gtest/gtest.h>
#include <pthread.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/startup/startup.hpp"
#include "test_content.hpp"
#include "test_doubles.hpp"

namespace vessamo {
namespace {

RgbaImage square(int size) {
  return RgbaImage{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 0x7f)};
}

AppContext testContext() {
  AppContext context;
  context.content = test_content::files();
  context.resolver = std::make_shared<const Resolver>(context.content);
  context.windowIcon = square(32);
  context.iconSizes = {square(32), square(128)};
  return context;
}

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
  bool failBuild = false;

  void addAutostartService(std::vector<std::string> args, std::string name) override {
    calls.push_back("autostart args=" + std::to_string(args.size()) + " name=" + name);
  }
  void addNotificationService(std::string documentStartScript) override {
    calls.push_back("notifications");
    script = std::move(documentStartScript);
  }
  void setSetupStep(SetupStep step) override {
    calls.push_back("setup");
    setup = std::move(step);
  }
  void setCommandRegistration(CommandRegistration registration) override {
    calls.push_back("commands");
    commands = std::move(registration);
  }
  std::unique_ptr<Shell> build(AppContext context) override {
    calls.push_back("build icon=" + std::to_string(context.windowIcon.pixels.size()));
    if (failBuild) throw std::runtime_error("cannot open the display");
    return std::make_unique<NoShell>();
  }
};

class RecordingTrays final : public TrayFactory {
 public:
  std::vector<MenuItem> items;
  const RgbaImage* image = nullptr;
  std::function<void(const TrayEvent&)> onTray;
  std::function<void(std::string_view)> onMenu;
  void createTray(std::span<const MenuItem> menu, const RgbaImage* icon,
                  std::function<void(const TrayEvent&)> tray,
                  std::function<void(std::string_view)> menuHandler) override {
    items.assign(menu.begin(), menu.end());
    image = icon;
    onTray = std::move(tray);
    onMenu = std::move(menuHandler);
  }
};

class QuitRecorder final : public ShellControl {
 public:
  int exits = 0;
  Window* findWindow(std::string_view) override { return nullptr; }
  bool requestExit(int, std::string&) override {
    ++exits;
    return true;
  }
  void logError(std::string_view) override {}
  [[noreturn]] void cleanUpAndExit(int status) override { std::exit(status); }
};

TEST(Startup, RegistersInOrderAndBuildsTheContextOnItsOwnLargeThread) {
  RecordingBuilder builder;
  std::size_t stack = 0;
  std::string name;
  bool onMainThread = true;
  const pthread_t mainThread = pthread_self();
  const int status = runApplication(builder, [&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    onMainThread = pthread_equal(mainThread, pthread_self());
    return testContext();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(builder.calls, (std::vector<std::string>{"autostart args=0 name=", "notifications", "setup",
                                                    "commands", "build icon=4096"}));
  EXPECT_GE(stack, kContextStackSize);
  EXPECT_EQ(name, "vessamo-context");
  EXPECT_FALSE(onMainThread);
  // The notification script settles a fresh document's permission at load.
  EXPECT_NE(builder.script.find("const SETTLE_AT_LOAD = true;"), std::string::npos);
  EXPECT_EQ(builder.script.find("__VESSAMO_SETTLE"), std::string::npos);
}

TEST(Startup, RegistersEveryHostCommandFromTheServicesHandedOver) {
  RecordingBuilder builder;
  runApplication(builder, testContext);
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

TEST(Startup, SetupStepBuildsTheTrayWithItsMenuAndImage) {
  RecordingBuilder builder;
  runApplication(builder, testContext);
  ASSERT_TRUE(builder.setup);
  const AppContext context = testContext();
  RecordingTrays trays;
  QuitRecorder shell;
  builder.setup(shell, trays, context);
  ASSERT_EQ(trays.items.size(), 2u);
  EXPECT_EQ(trays.items[0].id, "show");
  EXPECT_EQ(trays.items[1].id, "quit");
  EXPECT_EQ(trays.image, &context.windowIcon);
  trays.onMenu("quit");
  EXPECT_EQ(shell.exits, 1);

  AppContext withoutIcon = testContext();
  withoutIcon.windowIcon = {};
  builder.setup(shell, trays, withoutIcon);
  EXPECT_EQ(trays.image, nullptr);
}

TEST(StartupDeathTest, ContextFailureExitsWith101) {
  EXPECT_EXIT(
      {
        RecordingBuilder builder;
        runApplication(builder, []() -> AppContext { throw std::runtime_error("icon is not 32 x 32 RGBA"); });
      },
      ::testing::ExitedWithCode(101),
      "error: the generated context failed during creation: icon is not 32 x 32 RGBA");
}

TEST(StartupDeathTest, ShellThatCannotBeBuiltIsFatal) {
  EXPECT_EXIT(
      {
        RecordingBuilder builder;
        builder.failBuild = true;
        runApplication(builder, testContext);
      },
      ::testing::ExitedWithCode(101), "error while running the application: cannot open the display");
}

TEST(StartupThread, ReportsAThreadThatCannotBeCreated) {
  // A stack larger than the address space cannot be had.
  const int error = runOnThreadWithStack([] {}, static_cast<std::size_t>(1) << 62, "too-big");
  EXPECT_NE(error, 0);
  int runs = 0;
  EXPECT_EQ(runOnThreadWithStack([&] { ++runs; }, kContextStackSize, "ok"), 0);
  EXPECT_EQ(runs, 1);
}

TEST(AppContext, RefusesIconsOfTheWrongSizeAndDuplicatePaths) {
  const ImageDecoder decoder = [](std::string_view encoded) { return square(static_cast<int>(encoded.size())); };
  const std::string png32(32, 'x'), png128(128, 'x'), png16(16, 'x');
  const AppContext context = buildAppContext(test_content::files(), {png32, png128}, decoder, {});
  EXPECT_EQ(context.windowIcon.pixels.size(), 4096u);
  EXPECT_EQ(context.iconSizes.size(), 2u);
  EXPECT_THROW(buildAppContext(test_content::files(), {png16, png128}, decoder, {}), std::runtime_error);

  const EmbeddedFile twice[] = {{"/index.html", "", 0}, {"/index.html", "", 0}};
  EXPECT_THROW(buildAppContext(ContentTable(twice, 2), {png32, png128}, decoder, {}), std::runtime_error);
  const EmbeddedFile relative[] = {{"index.html", "", 0}};
  EXPECT_THROW(buildAppContext(ContentTable(relative, 1), {png32, png128}, decoder, {}), std::runtime_error);
}

}  // namespace
}  // namespace vessamo
