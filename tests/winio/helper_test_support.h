// What the norvane-helper tests share: a sparse memory image (image_file.h),
// and starting a program with pipes on its stdin and stdout.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image_file.h"

namespace norvane::winio::testing {


// A child program with its stdin and stdout on pipes: write requests to
// `to`, read answers from `from`.
struct Child {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
  int err = -1;  // its stderr, when asked for

  // Waits for it and returns its wait status.
  int Wait() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
  }
  void CloseInput() {
    if (to >= 0) ::close(to);
    to = -1;
  }
  ~Child() {
    CloseInput();
    if (from >= 0) ::close(from);
    if (err >= 0) ::close(err);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      Wait();
    }
  }
};

// Starts program with args and exactly the environment env ("NAME=value").
inline void Spawn(Child* child, const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, bool capture_stderr = false) {
  int in[2], out[2], err[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (capture_stderr) ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int spawned = ::posix_spawn(&child->pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  child->to = in[1];
  child->from = out[0];
  child->err = err[0];
  ASSERT_EQ(spawned, 0) << program;
}

// Everything fd gives until its end.
inline std::string ReadToEnd(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

// The uid and gid a helper started as root drops to in these tests.
inline constexpr uid_t kNobody = 65534;

}  // namespace norvane::winio::testing
