#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Ctrl-C (SIGINT) and SIGTERM into a Qt signal delivered by the event loop,
// so the run can stop in order instead of dying mid-write.
class InterruptWatch : public QObject {
  Q_OBJECT

 public:
  explicit InterruptWatch(QObject* parent = nullptr);
  ~InterruptWatch() override;

 signals:
  void interrupted();

 private:
  void readSignal();

  QSocketNotifier* notifier = nullptr;
};
