#pragma once

#include "orvo/rtl/Persistent.h"

#include <QList>
#include <functional>

class TCollection;

/// One entry of a TCollection; owned by the collection.
class TCollectionItem : public TPersistent {
    Q_OBJECT
public:
    /// A new item appended to Collection, which owns it from now on (the collection's Add and
    /// Insert call this through the collection's factory).
    explicit TCollectionItem(TCollection* Collection);
    /// Leaves the collection's list; the collection frees its items itself when it goes.
    ~TCollectionItem() override;

    /// The collection that owns the item.
    TCollection* Collection() const { return FCollection; }
    /// The item's position in its collection, from 0.
    int Index() const;
    /// Moves the item to position Value (the others close up); EListError when Value is outside
    /// the collection.
    void SetIndex(int Value);
    /// The text a collection editor shows; the class name unless a subclass says otherwise.
    virtual QString GetDisplayName() const;
    /// The collection, as the streaming and the designers see the item's owner.
    QObject* GetOwner() const override;

private:
    friend class TCollection;
    TCollection* FCollection;
};

/// An owned, ordered list of items of one class, streamed as an array.
class TCollection : public TPersistent {
    Q_OBJECT
public:
    /// Makes one new item of the collection's class, owned by the collection it is given.
    using TItemFactory = std::function<TCollectionItem*(TCollection*)>;

    /// ItemClass names the item class for the streaming and the designers; Factory makes one.
    TCollection(const QMetaObject* ItemClass, TItemFactory Factory, QObject* Owner);
    /// Frees every item.
    ~TCollection() override;

    /// The number of items.
    int Count() const { return static_cast<int>(FItems.size()); }
    /// The item at Index, owned by the collection; EListError when Index is outside it.
    TCollectionItem* GetItem(int Index) const;
    void SetItem(int Index, const TCollectionItem* Value); ///< assigns Value to the item at Index
    /// A new item at the end, owned by the collection.
    TCollectionItem* Add();
    /// A new item at Index (0 to Count()), owned by the collection; EListError otherwise.
    TCollectionItem* Insert(int Index);
    /// Frees the item at Index; EListError when Index is outside the collection.
    void Delete(int Index);
    /// Frees every item.
    void Clear();

    /// The class of the items, which the streaming and the collection editors create.
    const QMetaObject* ItemClass() const { return FItemClass; }
    /// The object whose property the collection is (not owned by the collection).
    QObject* GetOwner() const override { return FOwner; }
    void Assign(const TPersistent* Source) override; ///< same item count, each item assigned

private:
    friend class TCollectionItem;
    const QMetaObject* FItemClass;
    TItemFactory FFactory;
    QObject* FOwner;
    QList<TCollectionItem*> FItems;
};
