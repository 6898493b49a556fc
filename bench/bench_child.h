#pragma once
// What the whole-conversion benchmarks share: forging their full-size sources and
// running each measured scenario in a process of its own, so that the parent's
// memory and the last scenario's buffers do not weigh on the figures. No Qt
// object may exist in the parent, so that it forks safely.

#include <QCoreApplication>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <exception>
#include <vector>

// Processor seconds of all the process's threads.
inline double processorSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs `forge`, which writes a forged file, in a child process: forging a
// full-size file takes far more memory and time than converting it. True when it
// succeeded.
template <typename Forge>
bool forgeInChild(Forge forge) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    try {
      forge();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "forge: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `body` in a child process with an application object of its own and
// hands the doubles it fills back; true when it succeeded.
template <typename Body>
bool inChild(int argc, char** argv, std::vector<double>& results, Body body) {
  std::fflush(stdout);
  int fd[2];
  if (pipe(fd) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fd[0]);
    QCoreApplication app(argc, argv);
    std::vector<double> values = results;
    const bool ok = body(values);
    std::fflush(stdout);
    const ssize_t bytes = ssize_t(values.size() * sizeof(double));
    const bool sent = write(fd[1], values.data(), size_t(bytes)) == bytes;
    _exit(ok && sent ? 0 : 1);
  }
  close(fd[1]);
  const ssize_t bytes = ssize_t(results.size() * sizeof(double));
  const bool got = read(fd[0], results.data(), size_t(bytes)) == bytes;
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
