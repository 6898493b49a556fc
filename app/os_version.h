#pragma once

#include <QList>
#include <QString>

// Major, minor and patch number from the start of a version text such as
// "6.1.0-18-amd64"; parts that are missing are 0.
QList<int> versionTriple(const QString& text);
