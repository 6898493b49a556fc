/*
 * Builds a fixed-size, frameless, always-on-top dialog whose size comes from a bold Tahoma font.
 * It stacks the title, the logo, the web link with the legal notice, the licence link and the
 * version in one centred column, with a hidden OK button below. A click on the licence text is
 * re-emitted as EULA_Clicked. OK accepts the dialog, while Escape or keypad Enter only hides it.
 */
#include "twd_splash.h"

#include "app_info.h"
#include "qlabel_click.h"
#include "twd_app.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include <twindle/version.h>

namespace {

// 43 characters, about the widest line the splash has to hold.
const char* const ReferenceLine = "Split Dual Pixel RAWs into DNG files (beta)";

}  // namespace

TWD_splash::TWD_splash(int size, QWidget* parent) : QDialog(parent), fontSize(size) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QFont bold(QStringLiteral("Tahoma"), fontSize, QFont::Bold);
  const QFontMetrics metrics(bold);
  const int lineHeight = metrics.height();
  const int lineWidth = metrics.horizontalAdvance(QString::fromLatin1(ReferenceLine));
  // If the reference line fits in 380 px the width is 420; otherwise it is the line plus 40.
  // Either way it is capped at two thirds of the screen: a 500 px line gives 540 on a 1920 px
  // screen, but 400 on a 600 px one.
  const int windowWidth = std::min(lineWidth <= 380 ? 420 : lineWidth + 40, (2 * screen.width()) / 3);
  // With 16 px lines this is 14 * 16 + 260 = 484 px high.
  setFixedSize(windowWidth, 14 * lineHeight + 260);

  setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
  setStyleSheet(QStringLiteral("QDialog {border: 4px solid black;}"));
  styleText = styleSheet();

  layout = new QVBoxLayout(this);
  title =
      new QLabel(QStringLiteral("<center><h3>Twindle<sup>&beta;</sup></h3>Split Dual Pixel RAWs into DNG files"), this);
  logo = new QLabel(this);
  // At a pixel ratio of 2 or more, the 512 px image is marked as ratio 2, so it takes the same
  // logical size as the 256 px one, only sharper.
  const bool retina = devicePixelRatioF() >= 2.0;
  QPixmap picture(retina ? QStringLiteral(":/logo/2to1_512_about.png") : QStringLiteral(":/logo/2to1_256_about.png"));
  if (retina) picture.setDevicePixelRatio(2.0);
  logo->setPixmap(picture);
  logo->setMargin(20);

  const QUrl web = app_info::webUrl(QStringLiteral("/Twindle"), QStringLiteral("splash"));
  links = new QLabel(this);
  links->setTextFormat(Qt::RichText);
  links->setOpenExternalLinks(true);
  // %1 sets both paragraphs' font size. The link's target keeps the query, while its visible text
  // drops it.
  links->setText(QStringLiteral("<html><body style=\"font-family:Tahoma;\"><p align=center style=\"font-size:%1pt;\">"
                                "<a href=\"%2\">%3</a></p><p align=center style=\"font-size:%1pt;\">%4</p>"
                                "</body></html>")
                     .arg(fontSize)
                     .arg(web.toString(), web.toString(QUrl::RemoveQuery), QString::fromUtf8(app_info::LegalNotice)));

  // The conversion truncates, so size 10 gives 9 and size 9 gives 8.
  const int smallSize = int(fontSize * 0.95);
  agreement = new QLabelClick(this);
  // Link-coloured as the desktop's theme colours links, light or dark.
  agreement->setText(QStringLiteral("<span style=\"font-size:%1pt; color:%2; text-decoration:underline;\">"
                                    "End User License Agreement</span>")
                         .arg(smallSize)
                         .arg(palette().color(QPalette::Link).name()));
  agreement->setCursor(Qt::PointingHandCursor);
  connect(agreement, &QLabelClick::ev_Clicked, this, &TWD_splash::EULA_Clicked);

  version = new QLabel(this);
  version->setText(
      QStringLiteral(
          "<html><head></head><body style=\" white-space: pre-wrap; font-family:Tahoma,Sans Serif; "
          "font-style:normal; text-decoration:none;\"><div style=\"margin-left:10px; "
          "margin-right:10px;\"><p align=center style=\"font-size:%3pt;\">Version %1 (%2)</p></div></body></html>")
          .arg(QString::fromLatin1(twindle::version::Text), TWD_App::osArch())
          .arg(smallSize));

  okButton = new QPushButton(QStringLiteral("OK"), this);
  // OK is at most eight 'W' widths wide.
  okButton->setMaximumWidth(8 * QFontMetrics(okButton->font()).horizontalAdvance(QLatin1Char('W')));
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  // okButton is public so the owner can show it when the dialog serves as the About window.
  okButton->hide();

  for (QWidget* widget : {static_cast<QWidget*>(title), static_cast<QWidget*>(logo), static_cast<QWidget*>(links),
                          static_cast<QWidget*>(agreement), static_cast<QWidget*>(version)})
    layout->addWidget(widget, 0, Qt::AlignCenter);
  layout->addStretch(3);
  layout->addWidget(okButton, 0, Qt::AlignCenter);

  // The dialog is centred only when it fits strictly inside the screen; otherwise it keeps its
  // default position.
  if (width() < screen.width() && height() < screen.height())
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
}

void TWD_splash::keyPressEvent(QKeyEvent* event) {
  qDebug("Key caught");
  // Only Enter from the keypad is caught here. Return and all other keys go to QDialog, which
  // presses the default button when it is visible. Escape is handled here with hide(), so it never
  // reaches QDialog's reject.
  const bool keypadEnter = event->key() == Qt::Key_Enter && (event->modifiers() & Qt::KeypadModifier);
  if (event->key() == Qt::Key_Escape || keypadEnter) {
    qDebug("Key caught");
    event->accept();
    hide();
    return;
  }
  QDialog::keyPressEvent(event);
}
