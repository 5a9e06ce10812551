#include "IWTreePath.h"

#include "IWTreeView.h"

#include <algorithm>

namespace {

// The siblings of one parent keep their order in the list: children are appended together, after
// every item there before them.
int Occurrence(const TIWTreeViewItems* Items, int Index) {
    const int Parent = Items->ParentIndex(Index);
    const QString Name = Items->PlainName(Index);
    int Before = 0;
    for (int I = std::max(Parent + 1, 0); I < Index; ++I)
        if (Items->ParentIndex(I) == Parent && Items->PlainName(I) == Name) ++Before;
    return Before;
}

} // namespace

TIWTreePath TIWTreePath::Of(const TIWTreeViewItems* Items, int Index) {
    TIWTreePath Path;
    if (!Items || Index < 0 || Index >= Items->Count()) return Path;
    for (int I = Index; I >= 0; I = Items->ParentIndex(I)) {
        Path.FNames.prepend(Items->PlainName(I));
        Path.FOccurrences.prepend(Occurrence(Items, I));
    }
    return Path;
}

int TIWTreePath::Find(const TIWTreeViewItems* Items) const {
    if (!Items || IsEmpty()) return -1;
    int Parent = -1;
    for (qsizetype Level = 0; Level < FNames.size(); ++Level) {
        if (Parent >= 0) Items->ReadChildren({Parent});
        int Seen = 0, Found = -1;
        for (int I = std::max(Parent + 1, 0); I < Items->Count() && Found < 0; ++I)
            if (Items->ParentIndex(I) == Parent && Items->PlainName(I) == FNames[Level] &&
                Seen++ == FOccurrences[Level])
                Found = I;
        if (Found < 0) return -1;
        Parent = Found;
    }
    return Parent;
}

TIWTreePath TIWTreePath::Parent() const {
    TIWTreePath Up = *this;
    if (!Up.IsEmpty()) {
        Up.FNames.removeLast();
        Up.FOccurrences.removeLast();
    }
    return Up;
}
