#pragma once

#include <QString>

// Where the installed program finds its documents (the PDF manual):
// "../share/doc/twindle" beside the executable's folder, or the executable's own
// folder in a build tree.
QString installedDataFolder();
