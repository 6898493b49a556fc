#pragma once

#include <QLabel>

// A label for long paths: shows the start and the end of the text with "…" in
// the middle, fitted to the width the label has when the text is set.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // With elide false the text is shown as given (rich text allowed).
  void setText(bool elide, const QString& text);
};
