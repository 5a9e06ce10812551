#include "rtl/AsciiCase.h"

namespace {

inline char16_t FoldLower(char16_t C) {
    return (C >= u'A' && C <= u'Z') ? char16_t(C + (u'a' - u'A')) : C;
}
inline char16_t FoldUpper(char16_t C) {
    return (C >= u'a' && C <= u'z') ? char16_t(C - (u'a' - u'A')) : C;
}

template <char16_t (*Fold)(char16_t)> QString Folded(const QString& S) {
    QString Result = S;
    // Only touch the copy when a letter changes, so that the common case shares the data.
    for (qsizetype I = 0; I < Result.size(); ++I) {
        const char16_t C = Result.at(I).unicode();
        const char16_t F = Fold(C);
        if (F != C) Result[I] = QChar(F);
    }
    return Result;
}

} // namespace

QString AsciiUpperCase(const QString& S) {
    return Folded<FoldUpper>(S);
}

QString AsciiLowerCase(const QString& S) {
    return Folded<FoldLower>(S);
}

bool AsciiSameText(const QString& A, const QString& B) {
    if (A.size() != B.size()) return false;
    const QChar* PA = A.constData();
    const QChar* PB = B.constData();
    for (qsizetype I = 0; I < A.size(); ++I)
        if (FoldLower(PA[I].unicode()) != FoldLower(PB[I].unicode())) return false;
    return true;
}

bool AsciiContainsFolded(QStringView Text, QStringView Folded) {
    const qsizetype N = Text.size(), M = Folded.size();
    if (M > N) return false;
    const QChar* T = Text.data();
    const QChar* F = Folded.data();
    for (qsizetype I = 0; I + M <= N; ++I) {
        qsizetype J = 0;
        while (J < M && FoldLower(T[I + J].unicode()) == F[J].unicode())
            ++J;
        if (J == M) return true;
    }
    return false;
}

int AsciiCompareText(const QString& A, const QString& B) {
    const qsizetype N = qMin(A.size(), B.size());
    const QChar* PA = A.constData();
    const QChar* PB = B.constData();
    for (qsizetype I = 0; I < N; ++I) {
        const char16_t CA = FoldLower(PA[I].unicode());
        const char16_t CB = FoldLower(PB[I].unicode());
        if (CA != CB) return CA < CB ? -1 : 1;
    }
    if (A.size() == B.size()) return 0;
    return A.size() < B.size() ? -1 : 1;
}

size_t TAsciiFoldedHash::operator()(const QString& S) const noexcept {
    size_t H = 14695981039346656037ull; // FNV-1a over the folded UTF-16 units
    for (const QChar C : S) {
        char16_t U = C.unicode();
        if (U >= u'A' && U <= u'Z') U = char16_t(U + (u'a' - u'A'));
        H = (H ^ U) * 1099511628211ull;
    }
    return H;
}
