#pragma once

#include <QStringList>
#include <QVariant>

#include <optional>
#include <unordered_map>
#include <vector>

// The rows of a grant chain's statement put in the order of a resolution and attributed (not
// installed; internal). The statement returns them in no order: the direct grants, and for every
// membership found the group rows its folded name matches and the grant rows to its stored name
// (an outer join on both, so a membership without either still comes). Sorting a few thousand
// integers here costs less than the engine's sort, and no name needs comparing: the group rows of
// one folded name match the same memberships, so the first of them (the least key) stands for the
// name and also says which membership's spelling the grants must have.
class TGrantChainRows {
public:
    void Reserve(qsizetype Rows);
    // A direct grant: its row's key and the permission.
    void AddDirect(qint64 Key, QString Permission);
    // A membership row (Member) with a group row it matches (Group) and a grant row to its stored
    // group name (Grant, with Permission); either may be missing.
    void AddJoined(std::optional<qint64> Group, qint64 Member, std::optional<qint64> Grant,
                   QString Permission);
    // Whether the sources are wanted and Member's stored group name is still to be given by
    // NameMember (each membership's once: its rows repeat it for every grant).
    bool NeedsName(qint64 Member) const;
    // The group name membership row Member stores, which names the group in the sources.
    void NameMember(qint64 Member, QString Group);
    // Makes Finish give the sources (TResult::Sources, SourceGroups); NameMember names the groups.
    void WithSources() { FWithSources = true; }
    // The permissions in order, duplicates included, and the bookmarks where the cursors end (null
    // when none): the last direct grant, the last group row matched, the last grant row to a name
    // that a membership stores, and the first membership of the last group row matched.
    struct TResult {
        QStringList Permissions;
        QVariant LastDirect, LastGroup, LastGrant, Membership;
        // With WithSources, per permission: -1 direct, else the place in SourceGroups of its group;
        // the groups counted in order, named as their first membership row stores the name.
        QList<int> Sources;
        QStringList SourceGroups;
    };
    void Finish(TResult& Out);

private:
    struct TJoined {
        qint64 Group, Member, Grant;
        qsizetype Text; // into FTexts; -1 without a grant
    };
    std::vector<std::pair<qint64, QString>> FDirect;
    std::vector<TJoined> FJoined;
    std::vector<QString> FTexts;
    std::optional<qint64> FLastGrant;
    bool FWithSources = false;
    std::unordered_map<qint64, QString> FMemberNames;
};
