// Draws the program logo and the maker logo at normal and double density, and the
// program's desktop icon in the hicolor sizes and as SVG:
//   twindle-logo-generator <output folder>
// The icons land in <output folder>/hicolor/<size>/apps/twindle.{png,svg}.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <cstdio>

namespace {

const QColor Ink(22, 58, 110);
const QColor Sky(52, 132, 228);
const QColor Ember(240, 140, 40);

// The sizes desktops look for in the hicolor icon theme.
const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// Two half-pixels side by side, each with its photodiode, merging into one frame:
// the dual-pixel idea drawn as an icon, on a 100 × 100 canvas.
void drawProgramLogo(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient back(0, 0, 0, 100);
  back.setColorAt(0, QColor(250, 252, 255));
  back.setColorAt(1, QColor(214, 228, 246));
  p.setPen(QPen(Ink, 3));
  p.setBrush(back);
  p.drawRoundedRect(QRectF(4, 4, 92, 92), 18, 18);

  // Frame 1 (both photodiodes) and frame 2 (one photodiode, a stop darker).
  p.setPen(Qt::NoPen);
  p.setBrush(Sky);
  p.drawRoundedRect(QRectF(16, 22, 32, 44), 8, 8);
  p.setBrush(Sky.darker(150));
  p.drawRoundedRect(QRectF(52, 22, 32, 44), 8, 8);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(QPointF(32, 44), 8, 8);
  p.drawEllipse(QPointF(68, 44), 8, 8);

  // The arrow that splits one raw file into two DNGs.
  p.setPen(QPen(Ember, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath arrow;
  arrow.moveTo(30, 82);
  arrow.lineTo(70, 82);
  arrow.moveTo(62, 75);
  arrow.lineTo(70, 82);
  arrow.lineTo(62, 89);
  p.drawPath(arrow);
}

QImage programLogo(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(size / 100.0, size / 100.0);
  drawProgramLogo(p);
  return image;
}

// The maker's word mark in blue, width given; height follows the text.
QImage makerLogo(int width) {
  const int height = width * 2 / 5;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(height * 11 / 20);
  font.setLetterSpacing(QFont::PercentageSpacing, 108);
  p.setFont(font);
  p.setPen(Sky.darker(120));
  p.drawText(QRect(0, 0, width, height * 3 / 4), Qt::AlignCenter, QStringLiteral("SENSA"));
  p.setPen(QPen(Ember, qMax(1, height / 16)));
  p.drawLine(QPointF(width * 0.12, height * 0.80), QPointF(width * 0.88, height * 0.80));
  return image;
}

bool save(const QImage& image, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  if (folder.mkpath(QFileInfo(path).path()) && image.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

bool save(const QImage& image, const QDir& folder, const char* name) {
  return save(image, folder, QString::fromLatin1(name));
}

bool saveScalableIcon(const QDir& folder) {
  const QString path = folder.filePath(QStringLiteral("hicolor/scalable/apps/twindle.svg"));
  if (!folder.mkpath(QFileInfo(path).path())) return false;
  QSvgGenerator svg;
  svg.setFileName(path);
  svg.setSize(QSize(100, 100));
  svg.setViewBox(QRect(0, 0, 100, 100));
  svg.setTitle(QStringLiteral("Twindle"));
  QPainter p;
  if (!p.begin(&svg)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  drawProgramLogo(p);
  return p.end();
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs a font database, which needs a platform; none is shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) return 1;
  bool ok = save(programLogo(90), folder, "2to1_90px.png");
  ok &= save(programLogo(180), folder, "2to1_180px.png");
  ok &= save(programLogo(256), folder, "2to1_256_about.png");
  ok &= save(programLogo(512), folder, "2to1_512_about.png");
  ok &= save(makerLogo(90), folder, "Sensa_Blue_w90px.png");
  ok &= save(makerLogo(180), folder, "Sensa_Blue_w180.png");
  for (const int size : IconSizes)
    ok &= save(programLogo(size), folder, QStringLiteral("hicolor/%1x%1/apps/twindle.png").arg(size));
  ok &= saveScalableIcon(folder);
  return ok ? 0 : 1;
}
