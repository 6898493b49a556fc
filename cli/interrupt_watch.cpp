/*
 * Turns SIGINT and SIGTERM into the interrupted signal. The handler writes one byte into one end
 * of a socket pair, a QSocketNotifier on the other end wakes the event loop, and readSignal takes
 * the byte and emits. The pair lives at file scope, so every instance shares it. The destructor
 * restores default handling and closes both ends.
 */
#include "interrupt_watch.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

// The handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

// Only write() is called here, since it may be called from a signal handler; if the write fails,
// this one signal is lost.
void onSignal(int) {
  const char byte = 1;
  const ssize_t written = ::write(signalPipe[0], &byte, 1);
  (void)written;
}

}  // namespace

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent) {
  // If the pair cannot be made, no handler is installed and both signals keep their default action
  // of ending the process.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &InterruptWatch::readSignal);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets blocking calls that the signal breaks into resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

InterruptWatch::~InterruptWatch() {
  // Defaults are restored before the descriptors close, so a later signal never reaches onSignal
  // with a closed pair.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (signalPipe[0] >= 0) {
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
  }
}

void InterruptWatch::readSignal() {
  char byte;
  // Each activation reads one byte and emits once per byte that arrives.
  if (::read(signalPipe[1], &byte, 1) == 1) emit interrupted();
}
