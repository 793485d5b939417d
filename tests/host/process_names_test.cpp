// The per-process cache of executable names, with real processes: a name is read
// once while its process runs, and read again once that process has ended, since its
// id may then belong to another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/linux/desktop_sensing_probe.hpp"
#include "platform/linux/process_names.hpp"

namespace {

using vessamo::linux_host::executable_of_process;
using vessamo::linux_host::ProcessNames;

pid_t start_sleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Answers the name it is told for a pid, and counts the reads.
struct Reader {
  std::map<unsigned long, std::string> names;
  int reads = 0;
  ProcessNames::Reader function() {
    return [this](unsigned long pid) -> std::optional<std::string> {
      ++reads;
      auto found = names.find(pid);
      if (found == names.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(ProcessNames, ReadsOncePerRunningProcess) {
  const pid_t child = start_sleeper();
  ASSERT_GT(child, 0);
  Reader reader;
  reader.names[child] = "/usr/bin/editor";
  ProcessNames names(reader.function());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(names.executable(child), "/usr/bin/editor");
  EXPECT_EQ(reader.reads, 1);
  end(child);
}

TEST(ProcessNames, ReadsAgainOnceItsProcessHasEnded) {
  const pid_t child = start_sleeper();
  ASSERT_GT(child, 0);
  Reader reader;
  reader.names[child] = "/usr/bin/editor";
  ProcessNames names(reader.function());
  EXPECT_EQ(names.executable(child), "/usr/bin/editor");
  end(child);
  // Another program behind the same id: its name, not the remembered one.
  reader.names[child] = "/usr/bin/browser";
  EXPECT_EQ(names.executable(child), "/usr/bin/browser");
  EXPECT_EQ(reader.reads, 2);
}

TEST(ProcessNames, KeepsNothingForProcessesItCannotRead) {
  const pid_t child = start_sleeper();
  ASSERT_GT(child, 0);
  Reader reader;
  ProcessNames names(reader.function());
  EXPECT_EQ(names.executable(child), std::nullopt);
  reader.names[child] = "/usr/bin/editor";
  EXPECT_EQ(names.executable(child), "/usr/bin/editor");
  EXPECT_EQ(reader.reads, 2);
  end(child);
}

TEST(ProcessNames, DropsTheLeastRecentlyUsedBeyondItsCapacity) {
  const pid_t a = start_sleeper(), b = start_sleeper(), c = start_sleeper();
  Reader reader;
  reader.names = {{a, "a"}, {b, "b"}, {c, "c"}};
  ProcessNames names(reader.function(), 2);
  names.executable(a);
  names.executable(b);
  names.executable(a);  // b is now the least recently used
  names.executable(c);
  EXPECT_EQ(reader.reads, 3);
  names.executable(a);
  EXPECT_EQ(reader.reads, 3);
  names.executable(b);
  EXPECT_EQ(reader.reads, 4);
  for (pid_t pid : {a, b, c}) end(pid);
}

TEST(ProcessNames, TheRealReaderNamesThisProgram) {
  ProcessNames names(executable_of_process);
  const auto own = names.executable(static_cast<unsigned long>(getpid()));
  ASSERT_TRUE(own.has_value());
  EXPECT_NE(own->find("vessamo-host-linux-tests"), std::string::npos);
}

}  // namespace
