#include "GrantChainRows.h"

#include <algorithm>
#include <unordered_set>

void TGrantChainRows::Reserve(qsizetype Rows) {
    if (Rows <= 0) return;
    FJoined.reserve(static_cast<size_t>(Rows));
    FTexts.reserve(static_cast<size_t>(Rows));
}

void TGrantChainRows::AddDirect(qint64 Key, QString Permission) {
    FDirect.emplace_back(Key, std::move(Permission));
}

void TGrantChainRows::AddJoined(std::optional<qint64> Group, qint64 Member, std::optional<qint64> Grant,
                                QString Permission) {
    if (Grant) FLastGrant = std::max(FLastGrant.value_or(*Grant), *Grant);
    if (!Group) return; // a membership of a missing group: it only moves the grant table's cursor
    qsizetype Text = -1;
    if (Grant) {
        Text = static_cast<qsizetype>(FTexts.size());
        FTexts.push_back(std::move(Permission));
    }
    FJoined.push_back(TJoined{*Group, Member, Grant.value_or(0), Text});
}

bool TGrantChainRows::NeedsName(qint64 Member) const {
    return FWithSources && FMemberNames.find(Member) == FMemberNames.end();
}

void TGrantChainRows::NameMember(qint64 Member, QString Group) {
    FMemberNames.try_emplace(Member, std::move(Group));
}

void TGrantChainRows::Finish(TResult& Out) {
    Out = {};
    std::sort(FDirect.begin(), FDirect.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    std::sort(FJoined.begin(), FJoined.end(), [](const TJoined& A, const TJoined& B) {
        if (A.Group != B.Group) return A.Group < B.Group;
        if (A.Member != B.Member) return A.Member < B.Member;
        return A.Grant < B.Grant;
    });
    Out.Permissions.reserve(static_cast<qsizetype>(FDirect.size() + FTexts.size()));
    for (auto& [Key, Permission] : FDirect)
        Out.Permissions.append(std::move(Permission));
    if (FWithSources) Out.Sources.fill(-1, Out.Permissions.size());
    if (!FDirect.empty()) Out.LastDirect = QVariant(qlonglong(FDirect.back().first));
    // Each group row in key order; its first membership (the least key, as the rows are sorted)
    // names its folded group name. A name already met was counted at its first group row.
    std::unordered_set<qint64> Counted;
    Counted.reserve(FJoined.size());
    qint64 FirstMember = 0;
    for (size_t I = 0; I < FJoined.size();) {
        const qint64 Group = FJoined[I].Group;
        FirstMember = FJoined[I].Member;
        const bool Count = Counted.insert(FirstMember).second;
        const auto Place = static_cast<int>(Out.SourceGroups.size());
        if (Count && FWithSources) {
            const auto Name = FMemberNames.find(FirstMember);
            Out.SourceGroups.append(Name == FMemberNames.end() ? QString() : Name->second);
        }
        for (; I < FJoined.size() && FJoined[I].Group == Group; ++I)
            if (Count && FJoined[I].Member == FirstMember && FJoined[I].Text >= 0) {
                Out.Permissions.append(std::move(FTexts[static_cast<size_t>(FJoined[I].Text)]));
                if (FWithSources) Out.Sources.append(Place);
            }
    }
    if (FJoined.empty()) return;
    Out.LastGroup = QVariant(qlonglong(FJoined.back().Group));
    Out.Membership = QVariant(qlonglong(FirstMember));
    if (FLastGrant) Out.LastGrant = QVariant(qlonglong(*FLastGrant));
}
