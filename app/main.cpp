#include "batch/interrupt_watch.h"
#include "command_line_help.h"
#include "twd_app.h"
#include "twd_events.h"
#include "twd_mainwindow.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  const QString answer = commandLineAnswer(arguments);
  if (!answer.isEmpty()) {
    std::fputs(answer.toLocal8Bit().constData(), stdout);
    return 0;
  }

  QCoreApplication::setOrganizationName(QStringLiteral("sensa-llc"));
  QCoreApplication::setApplicationName(QStringLiteral("Twindle"));
  TWD_App app(argc, argv, QT_VERSION);
  // Watched from the start, so that a signal while the window is built waits for it.
  InterruptWatch termination({SIGTERM, SIGHUP, SIGINT});
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

  TWD_MainWindow window(argc < 2);
  app.mainWindow = &window;
  if (hasStartupItems())
    window.splashOff();
  else
    window.setWorkDir();
  QObject::connect(&app, &QGuiApplication::paletteChanged, &window, &TWD_MainWindow::paletteChanged);
  QObject::connect(&termination, &InterruptWatch::interrupted, &window, &TWD_MainWindow::endOnSignal);
  window.show();
  QCoreApplication::postEvent(&window, new TWD_StartEvent);

  // A signal handled while the window was being built (its event loops ran before
  // this one) has ended everything but the program.
  const int exitCode = termination.firstSignal() != 0 ? 128 + termination.firstSignal() : app.exec();
  app.mainWindow = nullptr;
  return exitCode;
}
