/*
 * Builds a dialog of fixed width, forty widths of the letter 'W' in its own font, that shows the
 * given text twice: once in a label that stays, and once in a label that setCurrentItem later
 * rewrites. A Cancel button runs cancel, which sets the public cancelled flag before rejecting, so
 * a caller's loop can poll the flag between steps.
 */
#include "twd_message_dialog.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TWD_MessageDialog::TWD_MessageDialog(const QString& title, const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setFixedWidth(40 * QFontMetrics(font()).horizontalAdvance(QLatin1Char('W')));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(text, this), 0, 0, 1, 3);
  item = new QLabel(text, this);
  grid->addWidget(item, 1, 0, 1, 3);
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  grid->addWidget(cancelButton, 2, 2);
  connect(cancelButton, &QPushButton::clicked, this, &TWD_MessageDialog::cancel);
}

void TWD_MessageDialog::setCurrentItem(const QString& text) {
  // The text is cut in the middle to the dialog's width less 2 pixels, so the start and end of a
  // long entry both stay visible.
  item->setText(item->fontMetrics().elidedText(text, Qt::ElideMiddle, width() - 2));
}

void TWD_MessageDialog::cancel() {
  cancelled = true;
  reject();
}
