#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

// One EXIF entry as the raw library reported it while parsing a file.
struct EXIF_Entry {
  int tag = 0;    // low 20 bits of the reported tag
  int type = 0;   // TIFF field type 1..12 (a text UserComment becomes 2)
  int count = 0;  // value count as in the file
  QVector<int> ints;
  QVector<double> reals;
  QByteArray bytes;
  QString text;
};

// Text form of a captured entry: the first integer or real, the ASCII text,
// "--" for a type without values, empty when the tag was not captured.
QString exifEntryText(const QHash<int, EXIF_Entry>& table, int tag);
