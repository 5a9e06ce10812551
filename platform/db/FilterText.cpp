#include "FilterText.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

namespace {

// A small hand-written scanner: the accepted forms are few, and a grammar this strict means a
// filter text can never smuggle anything but column names and values into a query.
class TFilterScanner {
public:
    explicit TFilterScanner(const QString& Text)
        : FText(Text) {}

    QList<TFilterTerm> Terms() {
        QList<TFilterTerm> Result;
        SkipBlanks();
        if (AtEnd()) return Result; // no filter
        for (;;) {
            TFilterTerm Term;
            Term.Column = Identifier();
            SkipBlanks();
            Expect(u'=');
            SkipBlanks();
            Term.Value = Quoted();
            Result.append(Term);
            SkipBlanks();
            if (AtEnd()) return Result;
            if (!AsciiSameText(Identifier(), QStringLiteral("AND"))) Fail();
            SkipBlanks();
        }
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    QChar Peek() const { return AtEnd() ? QChar() : FText.at(FPos); }
    void SkipBlanks() {
        while (!AtEnd() && Peek().isSpace())
            ++FPos;
    }
    void Expect(char16_t C) {
        if (Peek() != QChar(C)) Fail();
        ++FPos;
    }
    static bool IsWordChar(QChar C) { return C.isLetterOrNumber() || C == u'_'; }

    QString Identifier() {
        const qsizetype Start = FPos;
        if (AtEnd() || !(Peek().isLetter() || Peek() == u'_')) Fail();
        while (!AtEnd() && IsWordChar(Peek()))
            ++FPos;
        return FText.mid(Start, FPos - Start);
    }

    QString Quoted() {
        Expect(u'\'');
        QString Value;
        for (;;) {
            if (AtEnd()) Fail();
            const QChar C = FText.at(FPos++);
            if (C != u'\'') {
                Value += C;
                continue;
            }
            if (Peek() != u'\'') return Value;
            Value += C; // a doubled quote stands for one
            ++FPos;
        }
    }

    [[noreturn]] void Fail() const {
        throw EDatabaseError(
            QStringLiteral("Invalid filter \"%1\": expected Column='value' terms joined by AND").arg(FText));
    }

    const QString& FText;
    qsizetype FPos = 0;
};

} // namespace

QList<TFilterTerm> ParseFilterText(const QString& Text) {
    return TFilterScanner(Text).Terms();
}
