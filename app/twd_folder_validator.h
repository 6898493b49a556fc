#pragma once

#include <QValidator>

// Keeps path separators out of an output name part, so a name can never point
// into another folder.
class TWD_FolderValidator : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};
