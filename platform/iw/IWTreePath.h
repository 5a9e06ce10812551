#pragma once

/// @file
/// Finding an item of a tree again after the tree was filled anew.

#include <QList>
#include <QStringList>

class TIWTreeViewItems;

/// The place of a tree item by name: the plain names from its top-level ancestor down to it, each
/// with the number of siblings of the same name before it. A tree filled anew from its source
/// gives its items new indexes; the path finds the same item again, or tells that it is gone.
class TIWTreePath {
public:
    /// No item.
    TIWTreePath() = default;
    /// The path of the item at Index of Items; no item for an index outside the list.
    static TIWTreePath Of(const TIWTreeViewItems* Items, int Index);

    /// The index of the item at this path in Items, reading pending children on the way down; -1
    /// when it is gone, or for no item.
    int Find(const TIWTreeViewItems* Items) const;
    /// The path of the item's parent; no item for a top-level item.
    TIWTreePath Parent() const;
    /// Whether this names no item.
    bool IsEmpty() const { return FNames.isEmpty(); }
    /// The plain names from the top-level ancestor down to the item.
    const QStringList& Names() const { return FNames; }

private:
    QStringList FNames;
    QList<int> FOccurrences; ///< per level: the siblings of the same name before it
};
