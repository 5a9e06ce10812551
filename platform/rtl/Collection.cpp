#include "rtl/Collection.h"

#include "rtl/Exception.h"

#include <utility>

namespace {

const QString SListIndexError = QStringLiteral("List index out of bounds (%1)");
const QString SNoItemFactory = QStringLiteral("The collection %1 cannot create items");

} // namespace

// TCollectionItem

TCollectionItem::TCollectionItem(TCollection* Collection)
    : TPersistent(Collection)
    , FCollection(Collection) {
    if (FCollection) FCollection->FItems.append(this);
}

TCollectionItem::~TCollectionItem() {
    if (FCollection) FCollection->FItems.removeOne(this);
}

int TCollectionItem::Index() const {
    return FCollection ? static_cast<int>(FCollection->FItems.indexOf(this)) : -1;
}

void TCollectionItem::SetIndex(int Value) {
    const int Current = Index();
    if (Current < 0 || Value == Current) return;
    if (Value < 0 || Value >= FCollection->Count()) throw EListError(SListIndexError.arg(Value));
    FCollection->FItems.move(Current, Value);
}

QString TCollectionItem::GetDisplayName() const {
    return QString::fromLatin1(metaObject()->className());
}

QObject* TCollectionItem::GetOwner() const {
    return FCollection;
}

// TCollection

TCollection::TCollection(const QMetaObject* ItemClass, TItemFactory Factory, QObject* Owner)
    : TPersistent(Owner)
    , FItemClass(ItemClass ? ItemClass : &TCollectionItem::staticMetaObject)
    , FFactory(std::move(Factory))
    , FOwner(Owner) {}

TCollection::~TCollection() {
    // The items reach into FItems from their destructors: free them while it exists.
    Clear();
}

TCollectionItem* TCollection::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(SListIndexError.arg(Index));
    return FItems.at(Index);
}

void TCollection::SetItem(int Index, const TCollectionItem* Value) {
    GetItem(Index)->Assign(Value);
}

TCollectionItem* TCollection::Add() {
    TCollectionItem* Item = nullptr;
    if (FFactory)
        Item = FFactory(this);
    else if (FItemClass == &TCollectionItem::staticMetaObject)
        Item = new TCollectionItem(this);
    if (!Item) throw EComponentError(SNoItemFactory.arg(QString::fromLatin1(metaObject()->className())));
    Q_ASSERT(Item->FCollection == this && FItems.contains(Item));
    return Item;
}

TCollectionItem* TCollection::Insert(int Index) {
    if (Index < 0 || Index > Count()) throw EListError(SListIndexError.arg(Index));
    TCollectionItem* Item = Add();
    Item->SetIndex(Index);
    return Item;
}

void TCollection::Delete(int Index) {
    delete GetItem(Index);
}

void TCollection::Clear() {
    while (!FItems.isEmpty())
        delete FItems.last();
}

void TCollection::Assign(const TPersistent* Source) {
    auto* Other = qobject_cast<const TCollection*>(Source);
    if (!Other) {
        TPersistent::Assign(Source);
        return;
    }
    if (Other == this) return;
    Clear();
    for (TCollectionItem* Item : Other->FItems)
        Add()->Assign(Item);
}
