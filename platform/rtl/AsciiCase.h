#pragma once

#include <QString>

// Letter-case rules of the suite: only the ASCII letters a-z/A-Z fold, whatever the locale
// or the database engine would do. Every case-insensitive comparison goes through here.

QString AsciiUpperCase(const QString& S);
QString AsciiLowerCase(const QString& S);
bool AsciiSameText(const QString& A, const QString& B);
// <0, 0, >0 like QString::compare, after folding A-Z to a-z.
int AsciiCompareText(const QString& A, const QString& B);

// Hash and equality for unordered containers keyed by text whose letter case does not count: the
// ASCII letters are folded as they are read, so a look-up makes no folded copy.
struct TAsciiFoldedHash {
    size_t operator()(const QString& S) const noexcept;
};
struct TAsciiFoldedEqual {
    bool operator()(const QString& A, const QString& B) const noexcept { return AsciiSameText(A, B); }
};
