#include "TreeViewState.h"

#include <QScrollBar>

namespace {

// The rows before Row of Captions that hold Caption.
int EqualBefore(const QStringList& Captions, int Row, const QString& Caption) {
    int Before = 0;
    for (int I = 0; I < Row; ++I)
        if (Captions[I] == Caption) ++Before;
    return Before;
}

// The row of the Occurrence-th caption equal to Caption, or -1.
int RowOf(const QStringList& Captions, const QString& Caption, int Occurrence) {
    for (int I = 0, Seen = 0; I < Captions.size(); ++I)
        if (Captions[I] == Caption && Seen++ == Occurrence) return I;
    return -1;
}

} // namespace

// The top level is read by captions, so that a tree of a million rows makes no node for them.
TTreeViewState::TPath TTreeViewState::PathOf(TTreeView* Tree, TTreeNode* Node) {
    TPath Path;
    for (; Node; Node = Node->parent()) {
        const QString Caption = Node->text(0);
        int Before = 0;
        if (TTreeNode* Parent = Node->parent()) {
            for (int I = 0, N = Parent->indexOfChild(Node); I < N; ++I)
                if (Parent->child(I)->text(0) == Caption) ++Before;
        } else {
            Before = EqualBefore(Tree->TopLevelCaptions(), Tree->indexOfTopLevelItem(Node), Caption);
        }
        Path.Captions.prepend(Caption);
        Path.Occurrences.prepend(Before);
    }
    return Path;
}

TTreeNode* TTreeViewState::Find(TTreeView* Tree, const TPath& Path) {
    if (Path.Captions.isEmpty()) return nullptr;
    const int Row = RowOf(Tree->TopLevelCaptions(), Path.Captions[0], Path.Occurrences[0]);
    TTreeNode* Found = Row < 0 ? nullptr : Tree->topLevelItem(Row);
    for (qsizetype Level = 1; Found && Level < Path.Captions.size(); ++Level) {
        Tree->FillNode(Found);
        TTreeNode* Next = nullptr;
        for (int I = 0, Seen = 0; I < Found->childCount() && !Next; ++I)
            if (Found->child(I)->text(0) == Path.Captions[Level] && Seen++ == Path.Occurrences[Level])
                Next = Found->child(I);
        Found = Next;
    }
    return Found;
}

TTreeViewState TTreeViewState::Of(TTreeView* Tree) {
    TTreeViewState State;
    if (TTreeNode* Selected = Tree->Selected()) State.FSelected = PathOf(Tree, Selected);
    // Open top-level rows, asked of the view without making their nodes; the children of these
    // trees have none of their own.
    const QStringList Captions = Tree->TopLevelCaptions();
    const QAbstractItemModel* Model = Tree->model();
    for (int Row = 0; Row < Captions.size(); ++Row)
        if (Tree->isExpanded(Model->index(Row, 0)))
            State.FOpen.append({{Captions[Row]}, {EqualBefore(Captions, Row, Captions[Row])}});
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
