/*
 * Builds the one-line JSON ImageDescription texts of the disparity and confidence TIFFs, and
 * writes each channel of a map through writeFloatTiff. Each description starts from its own
 * content fields and then copies in the grid fields from gridFields, so both files describe the
 * same grid in the same words. asciiJson then escapes every non-ASCII character so that the text
 * fits TIFF's ASCII type.
 */
#include "views/disparity_files.h"

#include "views/float_tiff.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Written into both files, so that a reader of either one knows the sign convention of the
// disparity values.
const char kSign[] =
    "positive when a feature of view A (frame 2) at column x appears in view B (frame 1 - frame 2) at column x + d";

// Compact JSON with every character past 7-bit ASCII written as \u escapes, as
// TIFF ASCII text must be.
QByteArray asciiJson(const QJsonObject& object) {
  // Compact output keeps the whole description on one line with no newlines.
  const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  QByteArray ascii;
  ascii.reserve(text.size());
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      ascii.append(char(c.unicode()));
    } else {
      ascii.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
  }
  return ascii;
}

// What both files share: the grid, where it lies and what it was measured from.
QJsonObject gridFields(const TWD_DisparityFileInfo& info, int width, int height) {
  QJsonObject o;
  o.insert(QStringLiteral("sign"), QString::fromLatin1(kSign));
  // Matches the grid text: one sample per 2 x 2 quad, so the map is half the crop's size each way.
  o.insert(QStringLiteral("gridStep"), 2);
  o.insert(QStringLiteral("grid"), QStringLiteral("one sample per 2 x 2 CFA quad of the DNG default crop, sensor "
                                                  "orientation (EXIF orientation not applied)"));
  // Raw-sensor column (x) and row (y) of the first quad's top left site.
  o.insert(QStringLiteral("cropOrigin"),
           QJsonObject{{QStringLiteral("x"), info.cropLeft}, {QStringLiteral("y"), info.cropTop}});
  o.insert(QStringLiteral("width"), width);
  o.insert(QStringLiteral("height"), height);
  o.insert(QStringLiteral("source"), info.sourceName);
  // An unknown (zero) aperture or focal length is left out rather than written as 0.
  if (info.fNumber > 0) o.insert(QStringLiteral("fNumber"), info.fNumber);
  if (info.focalLength > 0) o.insert(QStringLiteral("focalLengthMm"), info.focalLength);
  return o;
}

}  // namespace

QByteArray disparityDescription(const TWD_DisparityFileInfo& info, int width, int height) {
  QJsonObject o{{QStringLiteral("content"), QStringLiteral("defocus disparity between the Dual Pixel views")},
                {QStringLiteral("units"), QStringLiteral("full-resolution raw-sensor pixels")},
                {QStringLiteral("noValue"), 0},
                {QStringLiteral("searched"), info.maxDisparity}};
  const QJsonObject grid = gridFields(info, width, height);
  // None of the grid keys share a name with the content keys, so insert only adds. QJsonObject
  // keeps its keys sorted, so the written JSON lists them alphabetically, not in the order they
  // were inserted.
  for (auto it = grid.begin(); it != grid.end(); ++it) o.insert(it.key(), it.value());
  return asciiJson(o);
}

QByteArray confidenceDescription(const TWD_DisparityFileInfo& info, int width, int height) {
  QJsonObject o{{QStringLiteral("content"), QStringLiteral("confidence of the disparity map beside it")},
                {QStringLiteral("units"), QStringLiteral("none, 0 to 1")},
                {QStringLiteral("zero"), QStringLiteral("the disparity means nothing: no horizontal texture, "
                                                        "clipped sites or the frame's borders")}};
  const QJsonObject grid = gridFields(info, width, height);
  for (auto it = grid.begin(); it != grid.end(); ++it) o.insert(it.key(), it.value());
  return asciiJson(o);
}

bool writeDisparityTiff(const QString& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                        QString* error) {
  // Width and height come from the map itself, so the stated size always matches the samples
  // written. The floats are read row by row, width x height of them.
  return writeFloatTiff(path, map.width, map.height, map.disparity.data(),
                        disparityDescription(info, map.width, map.height), error);
}

bool writeConfidenceTiff(const QString& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                         QString* error) {
  return writeFloatTiff(path, map.width, map.height, map.confidence.data(),
                        confidenceDescription(info, map.width, map.height), error);
}
