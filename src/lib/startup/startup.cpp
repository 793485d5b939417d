/*
 * Runs the start sequence in a fixed order: services, setup step and commands are registered with
 * the builder, the context is built on a separate thread, and the shell is then built from it and
 * run. A failed context, or a std::exception while the shell is built, prints a message and ends
 * the process. The calling thread waits while the context is built, so the two never touch it at
 * the same time.
 */
#include "lib/startup/startup.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "lib/bridge/bridge_scripts.hpp"
#include "lib/bridge/host_commands.hpp"
#include "lib/bridge/notification_permission.hpp"
#include "lib/startup/start_trace.hpp"

namespace vessamo {
namespace {

// Lives on the stack of run_on_thread_with_stack, which joins the thread before returning, so the
// pointers stay valid for the thread's whole life.
struct ThreadWork {
  const std::function<void()>* work;
  const char* name;
  std::exception_ptr error;
};

void* thread_main(void* argument) {
  auto* job = static_cast<ThreadWork*>(argument);
  // Linux allows 15 characters plus the terminator and refuses a longer name; "vessamo-context"
  // has exactly 15.
  pthread_setname_np(pthread_self(), job->name);
  try {
    (*job->work)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process through std::terminate,
    // so it is carried back to the waiting caller.
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(kFatalExitStatus);
}

int run_on_thread_with_stack(const std::function<void()>& work, std::size_t stack_size,
                             const char* name) {
#ifdef _WIN32
  // winpthread hands the size to _beginthreadex, which takes 32 bits: a larger size
  // would quietly become the default stack instead of failing.
  if (stack_size > 0xFFFFFFFFu) return EINVAL;
#endif
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return error;
  if (int error = pthread_attr_setstacksize(&attributes, stack_size); error != 0) {
    pthread_attr_destroy(&attributes);
    return error;
  }
  ThreadWork job{&work, name, nullptr};
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) return created;
  pthread_join(thread, nullptr);
  // Read only after the join, when the thread can no longer write it.
  if (job.error) std::rethrow_exception(job.error);
  return 0;
}

void setup_tray(ShellControl& shell, TrayFactory& trays, const AppContext& context) {
  if (!trays.available()) {
    shell.log_warning(kTrayUnavailableMessage);
    return;
  }
  const RgbaImage* image = context.window_icon.pixels.empty() ? nullptr : &context.window_icon;
  // Both callbacks hold shell by reference, so it has to outlive the tray.
  trays.create_tray(
      kTrayMenu, image, [&shell](const TrayEvent& event) { on_tray_event(shell, event); },
      [&shell](std::string_view id) { on_menu_event(shell, id); });
}

int run_application(ShellBuilder& builder, const std::function<AppContext()>& build_context) {
  builder.add_autostart_service({}, "");
  // Windows: a freshly loaded document reads "denied" until it has asked once.
  // Elsewhere the user's kept answer holds from one start to the next.
  builder.add_notification_service(notification_script(settles_permission_at_load(kHostOs)));
  builder.set_setup_step(setup_tray);
  builder.set_command_registration(register_host_commands);

  std::optional<AppContext> context;
  int thread_error = 0;
  try {
    thread_error = run_on_thread_with_stack([&] { context.emplace(build_context()); },
                                            kContextStackSize, kContextThreadName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: the generated context failed during creation: %s\n",
                 error.what());
    std::exit(kFatalExitStatus);
  } catch (...) {
    std::fprintf(stderr, "error: the generated context failed during creation\n");
    std::exit(kFatalExitStatus);
  }
  // With no thread the work never ran and context is still empty, so stopping here keeps the
  // dereference below valid.
  if (thread_error != 0) {
    fatal_stop(std::string("unable to create thread with 8MiB stack: ") +
               std::strerror(thread_error));
  }

  trace_start_phase("context-built");
  std::unique_ptr<Shell> shell;
  try {
    shell = builder.build(std::move(*context));
  } catch (const std::exception& error) {
    fatal_stop(std::string("error while running the application: ") + error.what());
  }
  trace_start_phase("shell-built");
  return shell->run();
}

}  // namespace vessamo
