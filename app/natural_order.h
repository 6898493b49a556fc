#pragma once

#include <QString>
#include <QStringList>

// Orders names as a person reads them: runs of digits by their value, so that
// IMG_2 comes before IMG_10, and letters without regard to case. Names that read
// the same (IMG_02 and img_2) keep an order by their exact text.
bool naturalLess(const QString& a, const QString& b);

// Sorts paths by their file names in natural order, then by their folders.
void sortByFileName(QStringList& paths);
