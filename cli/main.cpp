// twindle-cli: finds Canon Dual Pixel RAW files and writes their frames as DNG
// files, with the engine, the worker pool and the preferences of the Twindle window.

#include "batch/file_name_codec.h"
#include "batch/interrupt_watch.h"
#include "batch/twd_prefs.h"
#include "batch/twd_settings.h"
#include "cli_options.h"
#include "cli_session.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>
#include <csignal>
#include <cstdio>

#include <twindle/version.h>

namespace {

// The engine's log lines are for the window's debug log; here the status texts
// and the result line tell what happened, so only serious messages get through.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "twindle-cli: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(quietMessages);
  QCoreApplication app(argc, argv);
  // After the application has set the locale, which tells whether names are UTF-8.
  installFileNameCodec();
  QCoreApplication::setOrganizationName(QStringLiteral("sensa-llc"));
  QCoreApplication::setApplicationName(QStringLiteral("Twindle"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(twindle::version::Text));

  TWD_prefs stored;
  stored.load(TWD_Settings());
  CliOptions options;
  QString error;
  if (!parseCommandLine(app.arguments().mid(1), stored, &options, &error)) {
    std::fprintf(stderr, "twindle-cli: %s\n%s", error.toLocal8Bit().constData(),
                 "Try 'twindle-cli --help' for more information.\n");
    return CliSession::UsageError;
  }
  if (!prepareOutputFolder(options, &error)) {
    std::fprintf(stderr, "twindle-cli: %s\n", error.toLocal8Bit().constData());
    return CliSession::UsageError;
  }
  if (options.command == CliOptions::Help) {
    std::printf("%s", usageText().toLocal8Bit().constData());
    return CliSession::Success;
  }
  if (options.command == CliOptions::Version) {
    std::printf("twindle-cli %s\n", twindle::version::Text);
    return CliSession::Success;
  }

  CliSession session(options, ::isatty(STDERR_FILENO) == 1);
  InterruptWatch interrupts({SIGINT, SIGTERM, SIGHUP, SIGPIPE});
  QObject::connect(&interrupts, &InterruptWatch::interrupted, &session, &CliSession::interrupt);
  QObject::connect(&session, &CliSession::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
  QTimer::singleShot(0, &session, &CliSession::start);
  return app.exec();
}
