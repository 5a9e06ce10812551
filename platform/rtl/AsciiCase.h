#pragma once

#include <QString>

/// @file
/// Letter-case rules of the suite: only the ASCII letters a-z/A-Z fold, whatever the locale
/// or the database engine would do. Every case-insensitive comparison goes through here.

/// S with a-z changed to A-Z; every other character, accented letters included, stays.
QString AsciiUpperCase(const QString& S);
/// S with A-Z changed to a-z; every other character stays.
QString AsciiLowerCase(const QString& S);
/// Whether A and B are equal once A-Z are folded to a-z (no copy is made).
bool AsciiSameText(const QString& A, const QString& B);
/// <0, 0, >0 like QString::compare, after folding A-Z to a-z.
int AsciiCompareText(const QString& A, const QString& B);
/// Whether Text contains Folded, which is already in ASCII lower case, once A-Z of Text are folded
/// (no copy is made): the rule of the searches that ignore letter case.
bool AsciiContainsFolded(QStringView Text, QStringView Folded);

/// Hash and equality for unordered containers keyed by text whose letter case does not count: the
/// ASCII letters are folded as they are read, so a look-up makes no folded copy.
struct TAsciiFoldedHash {
    /// The hash of S with A-Z folded: texts that AsciiSameText calls equal hash alike.
    size_t operator()(const QString& S) const noexcept;
};
/// The equality that goes with TAsciiFoldedHash: AsciiSameText.
struct TAsciiFoldedEqual {
    /// AsciiSameText(A, B).
    bool operator()(const QString& A, const QString& B) const noexcept { return AsciiSameText(A, B); }
};
