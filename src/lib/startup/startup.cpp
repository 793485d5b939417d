#include "lib/startup/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "lib/bridge/bridge_scripts.hpp"
#include "lib/bridge/host_commands.hpp"

namespace vessamo {
namespace {

struct ThreadWork {
  const std::function<void()>* work;
  const char* name;
  std::exception_ptr error;
};

void* threadMain(void* argument) {
  auto* job = static_cast<ThreadWork*>(argument);
  pthread_setname_np(pthread_self(), job->name);
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void fatalStop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(kFatalExitStatus);
}

int runOnThreadWithStack(const std::function<void()>& work, std::size_t stackSize,
                         const char* name) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return error;
  if (int error = pthread_attr_setstacksize(&attributes, stackSize); error != 0) {
    pthread_attr_destroy(&attributes);
    return error;
  }
  ThreadWork job{&work, name, nullptr};
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, threadMain, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) return created;
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return 0;
}

void setupTray(ShellControl& shell, TrayFactory& trays, const AppContext& context) {
  const RgbaImage* image = context.windowIcon.pixels.empty() ? nullptr : &context.windowIcon;
  trays.createTray(
      kTrayMenu, image, [&shell](const TrayEvent& event) { onTrayEvent(shell, event); },
      [&shell](std::string_view id) { onMenuEvent(shell, id); });
}

int runApplication(ShellBuilder& builder, const std::function<AppContext()>& buildContext) {
  builder.addAutostartService({}, "");
  // A freshly loaded document reads "denied" until it has asked once; asking is
  // granted by the host without a prompt.
  builder.addNotificationService(notificationScript(true));
  builder.setSetupStep(setupTray);
  builder.setCommandRegistration(registerHostCommands);

  std::optional<AppContext> context;
  int threadError = 0;
  try {
    threadError = runOnThreadWithStack([&] { context.emplace(buildContext()); },
                                       kContextStackSize, kContextThreadName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: the generated context failed during creation: %s\n",
                 error.what());
    std::exit(kFatalExitStatus);
  } catch (...) {
    std::fprintf(stderr, "error: the generated context failed during creation\n");
    std::exit(kFatalExitStatus);
  }
  if (threadError != 0) {
    fatalStop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(threadError));
  }

  std::unique_ptr<Shell> shell;
  try {
    shell = builder.build(std::move(*context));
  } catch (const std::exception& error) {
    fatalStop(std::string("error while running the application: ") + error.what());
  }
  return shell->run();
}

}  // namespace vessamo
