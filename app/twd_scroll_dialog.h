#pragma once

#include <QDialog>

class QPushButton;
class QTextEdit;

// A read-only scrolling text window: the debug log (with "Save to file") and the
// licence agreement.
class TWD_ScrollDialog : public QDialog {
  Q_OBJECT

 public:
  TWD_ScrollDialog(const QString& title, bool showSave, QWidget* parent);

  void appendLineAndScroll(const QString& line);
  void clearText();
  QString plainText() const;
  void setPlainText(const QString& text);
  // The chosen name, with ".txt" when it has no suffix.
  static QString textFileName(const QString& chosen);
  // Writes the text as UTF-8 with a byte order mark; false with the system's reason.
  bool saveTo(const QString& fileName, QString* error) const;

  bool wasShown = false;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void SavePressed();

 private:
  QTextEdit* text = nullptr;
  QPushButton* saveButton = nullptr;
  QPushButton* closeButton = nullptr;
};
