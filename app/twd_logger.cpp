#include "twd_logger.h"

#include "twd_scroll_dialog.h"

#include <QDateTime>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

int TWD_Logger::mode = 0;
QMutex TWD_Logger::mutex;
TWD_ScrollDialog* TWD_Logger::win = nullptr;

namespace {

constexpr int DebugMessageBits = 0x0E;

}  // namespace

QString TWD_Logger::formatLine(QtMsgType type, const QString& message, int logMode) {
  QString format;
  switch (type) {
    case QtWarningMsg:
      format = QStringLiteral("WARN: %1 %2");
      break;
    case QtCriticalMsg:
      format = QStringLiteral("CRIT: %1 %2");
      break;
    case QtFatalMsg:
      format = QStringLiteral("FATAL: %1 %2");
      break;
    case QtDebugMsg:
    case QtInfoMsg:
      if (!(logMode & DebugMessageBits)) return QString();
      format = QStringLiteral("%1 %2");
      break;
  }
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("[dd-MM hh:mm:ss.zzz]"));
  return format.arg(stamp, message);
}

void TWD_Logger::myloggerfunction(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (mode == 0) return;
  QMutexLocker lock(&mutex);
  const QString line = formatLine(type, message, mode);
  if (line.isEmpty() || (mode & 0xFF) <= 15 || !win) return;
  // The window belongs to the GUI thread; lines from workers queue up behind
  // each other on its event loop, so their order is kept.
  if (QThread::currentThread() != win->thread()) {
    QMetaObject::invokeMethod(
        win,
        [line] {
          if (TWD_Logger::win) TWD_Logger::win->appendLineAndScroll(line);
        },
        Qt::QueuedConnection);
    return;
  }
  // Unlocked before touching the window, so a message raised while appending
  // cannot deadlock on the handler's own lock.
  TWD_ScrollDialog* window = win;
  lock.unlock();
  window->appendLineAndScroll(line);
}

void TWD_Logger::setMode(int newMode) {
  QMutexLocker lock(&mutex);
  if (newMode != mode && win) win->clearText();
  mode = newMode;
}
