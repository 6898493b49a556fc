#include "batch/interrupt_watch.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

// The handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber) {
  const int interruptedErrno = errno;  // the code this interrupted may be about to read it
  // Every write to a pipe whose reader is gone raises SIGPIPE again; once is enough,
  // and the writes fail quietly from then on.
  if (signalNumber == SIGPIPE) std::signal(SIGPIPE, SIG_IGN);
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  const ssize_t written = ::write(signalPipe[0], &byte, 1);
  (void)written;
  errno = interruptedErrno;
}

}  // namespace

InterruptWatch::InterruptWatch(const QVector<int>& signalNumbers, QObject* parent)
    : QObject(parent), watched(signalNumbers) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &InterruptWatch::readSignal);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : qAsConst(watched)) {
    struct sigaction before = {};
    sigaction(signalNumber, &action, &before);
    previous.append(before);
  }
}

// A SIGPIPE that came stays ignored: the output it was about is still gone.
InterruptWatch::~InterruptWatch() {
  for (int i = 0; i < previous.size(); ++i) {
    struct sigaction current = {};
    sigaction(watched[i], nullptr, &current);
    if (current.sa_handler == onSignal) sigaction(watched[i], &previous[i], nullptr);
  }
  if (signalPipe[0] >= 0) {
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
  }
}

void InterruptWatch::readSignal() {
  unsigned char byte;
  if (::read(signalPipe[1], &byte, 1) != 1) return;
  if (first == 0) first = byte;
  emit interrupted(byte);
}
