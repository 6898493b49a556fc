/*
 * Holds the fixed texts for the help and version options and picks which one, if any, the given
 * arguments ask for. Help takes precedence, so arguments holding both "--version" and "-h" print
 * the usage. The arguments are matched whole, wherever they stand, so "--help=x" matches neither.
 */
#include "command_line_help.h"

#include <twindle/version.h>

QString twindleUsageText() {
  return QStringLiteral(
      "usage: twindle [FOLDER | FILE...]\n"
      "\n"
      "Opens the Twindle window, which finds Canon Dual Pixel RAW files (CR2, CR3) and\n"
      "writes their frames as DNG files. The first readable folder given, or else every\n"
      "readable file given, becomes the input instead of the last one used; other arguments\n"
      "are ignored.\n"
      "\n"
      "options:\n"
      "  --help                      show this help and exit\n"
      "  --version                   show the version and exit\n"
      "\n"
      "Preferences and the window's state are kept in\n"
      "~/.config/sensa-llc/Twindle.conf. The command line program twindle-cli\n"
      "converts without a window.\n");
}

QString twindleVersionText() {
  return QStringLiteral("twindle %1\n").arg(QString::fromLatin1(twindle::version::Text));
}

QString commandLineAnswer(const QStringList& arguments) {
  // "-h" is accepted as well, though the usage text lists only "--help".
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
    return twindleUsageText();
  if (arguments.contains(QStringLiteral("--version"))) return twindleVersionText();
  // An empty answer is the caller's sign to go on and open the window.
  return QString();
}
