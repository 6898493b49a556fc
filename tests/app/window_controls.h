#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

// A control of a window found by its object name, as a user finds it by its label.
template <class Control>
Control* control(const QObject* window, const char* name) {
  auto* found = window->findChild<Control*>(QString::fromLatin1(name));
  if (!found) ADD_FAILURE() << "no control named " << name;
  return found;
}
