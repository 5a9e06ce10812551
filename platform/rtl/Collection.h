#pragma once

#include "orvo/rtl/Persistent.h"

#include <QList>
#include <functional>

class TCollection;

// One entry of a TCollection; owned by the collection.
class TCollectionItem : public TPersistent {
    Q_OBJECT
public:
    explicit TCollectionItem(TCollection* Collection);
    ~TCollectionItem() override;

    TCollection* Collection() const { return FCollection; }
    int Index() const;
    void SetIndex(int Value);
    // The text a collection editor shows; the class name unless a subclass says otherwise.
    virtual QString GetDisplayName() const;
    QObject* GetOwner() const override;

private:
    friend class TCollection;
    TCollection* FCollection;
};

// An owned, ordered list of items of one class, streamed as an array.
class TCollection : public TPersistent {
    Q_OBJECT
public:
    using TItemFactory = std::function<TCollectionItem*(TCollection*)>;

    // ItemClass names the item class for the streaming and the designers; Factory makes one.
    TCollection(const QMetaObject* ItemClass, TItemFactory Factory, QObject* Owner);
    ~TCollection() override;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* GetItem(int Index) const;
    void SetItem(int Index, const TCollectionItem* Value); // assigns Value to the item at Index
    TCollectionItem* Add();
    TCollectionItem* Insert(int Index);
    void Delete(int Index);
    void Clear();

    const QMetaObject* ItemClass() const { return FItemClass; }
    QObject* GetOwner() const override { return FOwner; }
    void Assign(const TPersistent* Source) override; // same item count, each item assigned

private:
    friend class TCollectionItem;
    const QMetaObject* FItemClass;
    TItemFactory FFactory;
    QObject* FOwner;
    QList<TCollectionItem*> FItems;
};
