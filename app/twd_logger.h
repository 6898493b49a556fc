#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

class TWD_ScrollDialog;

// Qt's message handler for the whole program: stamps each message with the time,
// filters it by the chosen level and appends it to the debug log window.
class TWD_Logger : public QObject {
  Q_OBJECT

 public:
  static void myloggerfunction(QtMsgType type, const QMessageLogContext& context, const QString& message);
  // A different mode empties the window first.
  static void setMode(int mode);
  // The line for a message under a mode; empty when the message is not logged.
  static QString formatLine(QtMsgType type, const QString& message, int mode);

  static int mode;
  static QMutex mutex;
  static TWD_ScrollDialog* win;
};
