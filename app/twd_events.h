#pragma once

#include <QEvent>

// Posted to the main window once it is shown: schedules the start-up work.
class TWD_StartEvent : public QEvent {
 public:
  static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 2);
  TWD_StartEvent() : QEvent(EventType) {}
};

// Posted by the start event's handler: restores the last state and takes the startup items.
class TWD_ProgInitEvent : public QEvent {
 public:
  static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 3);
  TWD_ProgInitEvent() : QEvent(EventType) {}
};
