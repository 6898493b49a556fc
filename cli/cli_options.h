#pragma once

#include "batch/batch_options.h"
#include "batch/twd_prefs.h"

#include <QString>
#include <QStringList>

// What the command line asks for, with every option resolved: given, else the
// stored preference, else the default.
struct CliOptions {
  enum Command { Analyze, Convert, Help, Version };

  Command command = Help;
  QStringList paths;
  bool json = false;
  TWD_BatchOptions batch;
  TWD_prefs prefs;
  int threads = 0;  // files converted at once; 0: the "ThreadCount" preference
};

// Parses the arguments after the program name. `stored` are the preferences from
// the settings store. False with a message for a usage error.
bool parseCommandLine(const QStringList& arguments, const TWD_prefs& stored, CliOptions* options, QString* error);

// Creates the output folder of a conversion with its missing parents; false with
// a message naming the reason when it is in the way of a file or cannot be made
// or written into.
bool prepareOutputFolder(const CliOptions& options, QString* error);

// The text of --help.
QString usageText();
