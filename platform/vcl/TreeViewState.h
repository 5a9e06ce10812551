#pragma once

/// @file
/// What a tree view shows besides its nodes, kept across a refill of the tree.

#include "orvo/vcl/ComCtrls.h"

#include <QList>
#include <QStringList>

/// The selected node, the open nodes and the scroll position of a tree view, each node known by
/// the captions from its top-level ancestor down (with the number of siblings of the same caption
/// before it), so that a tree filled anew from its source shows the same place where the nodes
/// still exist.
class TTreeViewState {
public:
    /// Nothing recorded.
    TTreeViewState() = default;
    /// Records what Tree shows now.
    static TTreeViewState Of(TTreeView* Tree);
    /// After Tree was filled anew: opens the recorded open nodes that still exist, selects the
    /// recorded node, and scrolls back. False when a node was selected and is gone (then none is).
    bool Restore(TTreeView* Tree) const;
    /// The captions of the selected node, from the top down; empty when none was selected.
    QStringList SelectedCaptions() const { return FSelected.Captions; }

private:
    struct TPath {
        QStringList Captions;
        QList<int> Occurrences;
    };
    static TPath PathOf(TTreeView* Tree, TTreeNode* Node);
    static TTreeNode* Find(TTreeView* Tree, const TPath& Path);

    TPath FSelected;
    QList<TPath> FOpen;
    int FScroll = 0;
};
