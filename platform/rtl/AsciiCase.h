#pragma once

#include <QString>

// Letter-case rules of the suite: only the ASCII letters a-z/A-Z fold, whatever the locale
// or the database engine would do. Every case-insensitive comparison goes through here.

QString AsciiUpperCase(const QString& S);
QString AsciiLowerCase(const QString& S);
bool AsciiSameText(const QString& A, const QString& B);
// <0, 0, >0 like QString::compare, after folding A-Z to a-z.
int AsciiCompareText(const QString& A, const QString& B);
