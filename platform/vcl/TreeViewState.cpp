#include "TreeViewState.h"

#include <QScrollBar>

namespace {

// The siblings of Node before it that have its caption.
int Occurrence(TTreeView* Tree, TTreeNode* Node) {
    const QString Caption = Node->text(0);
    int Before = 0;
    if (TTreeNode* Parent = Node->parent()) {
        for (int I = 0, N = Parent->indexOfChild(Node); I < N; ++I)
            if (Parent->child(I)->text(0) == Caption) ++Before;
    } else {
        for (int I = 0, N = Tree->indexOfTopLevelItem(Node); I < N; ++I)
            if (Tree->topLevelItem(I)->text(0) == Caption) ++Before;
    }
    return Before;
}

} // namespace

TTreeViewState::TPath TTreeViewState::PathOf(TTreeView* Tree, TTreeNode* Node) {
    TPath Path;
    for (; Node; Node = Node->parent()) {
        Path.Captions.prepend(Node->text(0));
        Path.Occurrences.prepend(Occurrence(Tree, Node));
    }
    return Path;
}

TTreeNode* TTreeViewState::Find(TTreeView* Tree, const TPath& Path) {
    TTreeNode* Found = nullptr;
    for (qsizetype Level = 0; Level < Path.Captions.size(); ++Level) {
        const int Count = Found ? Found->childCount() : Tree->topLevelItemCount();
        TTreeNode* Next = nullptr;
        for (int I = 0, Seen = 0; I < Count && !Next; ++I) {
            TTreeNode* Node = Found ? Found->child(I) : Tree->topLevelItem(I);
            if (Node->text(0) == Path.Captions[Level] && Seen++ == Path.Occurrences[Level]) Next = Node;
        }
        if (!Next) return nullptr;
        Found = Next;
        if (Level + 1 < Path.Captions.size()) Tree->FillNode(Found);
    }
    return Found;
}

TTreeViewState TTreeViewState::Of(TTreeView* Tree) {
    TTreeViewState State;
    if (TTreeNode* Selected = Tree->Selected()) State.FSelected = PathOf(Tree, Selected);
    // Only top-level nodes open in these trees' two levels that matter; their children have none.
    for (int I = 0, N = Tree->topLevelItemCount(); I < N; ++I)
        if (TTreeNode* Node = Tree->topLevelItem(I); Node->isExpanded())
            State.FOpen.append(PathOf(Tree, Node));
    State.FScroll = Tree->verticalScrollBar()->value();
    return State;
}

bool TTreeViewState::Restore(TTreeView* Tree) const {
    for (const TPath& Path : FOpen)
        if (TTreeNode* Node = Find(Tree, Path)) Node->setExpanded(true);
    bool Kept = FSelected.Captions.isEmpty();
    if (!Kept) {
        if (TTreeNode* Node = Find(Tree, FSelected)) {
            Tree->SetSelected(Node);
            Kept = true;
        }
    }
    // The scroll range follows the rows laid out: lay them out before scrolling back.
    Tree->doItemsLayout();
    Tree->verticalScrollBar()->setValue(FScroll);
    return Kept;
}
