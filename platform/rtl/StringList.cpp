#include "rtl/StringList.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

namespace {

const QString SListIndexError = QStringLiteral("List index out of bounds (%1)");

} // namespace

TStringList::TStringList(QObject* Parent)
    : TPersistent(Parent) {}

const QString& TStringList::operator[](int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(SListIndexError.arg(Index));
    return FStrings.at(Index);
}

void TStringList::SetStrings(int Index, const QString& Value) {
    if (Index < 0 || Index >= Count()) throw EListError(SListIndexError.arg(Index));
    FStrings[Index] = Value;
}

int TStringList::Add(const QString& S) {
    FStrings.append(S);
    return Count() - 1;
}

void TStringList::Insert(int Index, const QString& S) {
    if (Index < 0 || Index > Count()) throw EListError(SListIndexError.arg(Index));
    FStrings.insert(Index, S);
}

void TStringList::Delete(int Index) {
    if (Index < 0 || Index >= Count()) throw EListError(SListIndexError.arg(Index));
    FStrings.removeAt(Index);
}

void TStringList::Clear() {
    FStrings.clear();
}

int TStringList::IndexOf(const QString& S) const {
    for (int I = 0; I < Count(); ++I) {
        const QString& Entry = FStrings.at(I);
        if (FCaseSensitive ? Entry == S : AsciiSameText(Entry, S)) return I;
    }
    return -1;
}

QString TStringList::DelimitedText(QChar Delimiter) const {
    return FStrings.join(Delimiter);
}

void TStringList::SetDelimitedText(const QString& Text, QChar Delimiter) {
    if (Text.isEmpty())
        FStrings.clear();
    else
        FStrings = Text.split(Delimiter);
}

void TStringList::Assign(const TPersistent* Source) {
    if (auto* Strings = qobject_cast<const TStringList*>(Source)) {
        FStrings = Strings->FStrings;
        return;
    }
    TPersistent::Assign(Source);
}
