#pragma once

#include <QString>
#include <QStringList>

// What `twindle --help` and `twindle --version` print. Both are answered before
// the application object exists, so they work without a display.
QString twindleUsageText();
QString twindleVersionText();

// The text to print instead of opening the window when the arguments (without the
// program name) ask for help or the version; empty otherwise.
QString commandLineAnswer(const QStringList& arguments);
