/*
 * A read-only text window with an optional save button. Text arrives through appendLineAndScroll
 * or setPlainText. SavePressed asks for a name, passes it through textFileName to add ".txt" and
 * writes it with saveTo, reporting a failure in a message box. wasShown is set to true by every
 * show event and is not reset in this file.
 */
#include "twd_scroll_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

TWD_ScrollDialog::TWD_ScrollDialog(const QString& title, bool showSave, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  const QFontMetrics metrics(font());
  setMinimumWidth(60 * metrics.horizontalAdvance(QLatin1Char('W')));
  setMinimumHeight(40 * metrics.height());

  auto* layout = new QVBoxLayout(this);
  text = new QTextEdit(this);
  text->setReadOnly(true);
  layout->addWidget(text);

  auto* buttons = new QHBoxLayout;
  saveButton = new QPushButton(QStringLiteral("Save to file"), this);
  // The button and its connection always exist; when showSave is false the button is only hidden,
  // so SavePressed cannot be reached.
  saveButton->setVisible(showSave);
  closeButton = new QPushButton(QStringLiteral("Close"), this);
  buttons->addWidget(saveButton);
  buttons->addStretch(4);
  buttons->addWidget(closeButton);
  layout->addLayout(buttons);

  connect(saveButton, &QPushButton::clicked, this, &TWD_ScrollDialog::SavePressed);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void TWD_ScrollDialog::appendLineAndScroll(const QString& line) {
  // A copy of the widget's cursor, moved to End, appends after all the text wherever the user's
  // cursor or selection was; setting it back at the end scrolls the view to the new last line.
  QTextCursor cursor = text->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(line);
  // A newline is added only when missing, so "a" and "a\n" each end up as one line.
  if (!line.endsWith(QLatin1Char('\n'))) cursor.insertText(QStringLiteral("\n"));
  cursor.movePosition(QTextCursor::End);
  text->setTextCursor(cursor);
}

void TWD_ScrollDialog::clearText() {
  text->setText(QString());
}

QString TWD_ScrollDialog::plainText() const {
  return text->toPlainText();
}

void TWD_ScrollDialog::setPlainText(const QString& newText) {
  text->setPlainText(newText);
}

bool TWD_ScrollDialog::saveTo(const QString& fileName, QString* error) const {
  QFile file(fileName);
  // Truncate drops whatever the file held before; Text mode converts line ends on platforms that
  // distinguish them.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    if (error) *error = file.errorString();
    return false;
  }
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  stream.setGenerateByteOrderMark(true);
  stream << text->toPlainText();
  stream.flush();
  // Both the stream status and the file flush are checked, so a full disk is reported here and not
  // lost in the QFile destructor.
  if (stream.status() != QTextStream::Ok || !file.flush()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

QString TWD_ScrollDialog::textFileName(const QString& chosen) {
  // "log" becomes "log.txt", while "log.csv" and "a.tar.gz" stay as they are; only the file name's
  // own suffix counts, so "my.dir/log" becomes "my.dir/log.txt".
  return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".txt") : chosen;
}

void TWD_ScrollDialog::showEvent(QShowEvent* event) {
  wasShown = true;
  QDialog::showEvent(event);
}

void TWD_ScrollDialog::SavePressed() {
  QString fileName =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save to text file"), QString(), QStringLiteral("*.txt"));
  // An empty name means the user cancelled the file dialog.
  if (fileName.isEmpty()) return;
  fileName = textFileName(fileName);
  QString error;
  if (!saveTo(fileName, &error))
    QMessageBox::information(this, QStringLiteral("File open error"),
                             QStringLiteral("Cannot create file %1: %2").arg(fileName, error), QMessageBox::Ok);
}
