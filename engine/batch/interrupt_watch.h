#pragma once

#include <QObject>
#include <QVector>

#include <csignal>

class QSocketNotifier;

// Turns the signals that ask the program to end (Ctrl-C, SIGTERM, a closed
// terminal, a reader of the output gone) into a Qt signal delivered by the event
// loop, so the program can stop in order instead of dying mid-write and leaving
// temporary files behind. One watch per process.
class InterruptWatch : public QObject {
  Q_OBJECT

 public:
  explicit InterruptWatch(const QVector<int>& signalNumbers, QObject* parent = nullptr);
  ~InterruptWatch() override;

  // The first signal delivered so far; 0 before any.
  int firstSignal() const { return first; }

 signals:
  void interrupted(int signalNumber);

 private:
  void readSignal();

  QVector<int> watched;
  QVector<struct sigaction> previous;  // each watched signal's handling before the watch
  QSocketNotifier* notifier = nullptr;
  int first = 0;
};
