/*
 * Formats the first value of a captured EXIF entry as text, chosen by its TIFF field type.
 */
#include "exif/exif_entry.h"

QString exifEntryText(const QHash<int, EXIF_Entry>& table, int tag) {
  const auto it = table.constFind(tag);
  if (it == table.constEnd()) return QString();
  const EXIF_Entry& entry = it.value();
  // Integer types give the first integer, and rationals and floats give the first real in 'g'
  // form; type 7 falls to the default.
  switch (entry.type) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
      return entry.ints.isEmpty() ? QString() : QString::number(entry.ints.first());
    case 5:
    case 10:
    case 11:
    case 12:
      return entry.reals.isEmpty() ? QString() : QString("%1").arg(entry.reals.first(), 0, 'g');
    case 2:
      return entry.text;
    default:
      return QStringLiteral("--");
  }
}
