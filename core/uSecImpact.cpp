#include "uSecImpact.h"

#include "db/ReadBatch.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const auto SGrantImpact = QStringLiteral("Granting %1 to %2 gives it to %3%4.");
const auto SRevokeImpact = QStringLiteral("Withdrawing %1 from %2 takes it from %3%4.");
const auto SAddImpact = QStringLiteral("Adding %1 to %2 gives %1 %3%4.");
const auto SRemoveMemberImpact = QStringLiteral("Removing %1 from %2 takes %3 from %1%4%5.");
const auto SRemoveGroupImpact = QStringLiteral("Removing %1 takes %2%3.");
const auto SRemoveGroupNothing = QStringLiteral("Removing %1 takes no permission from any user%2.");
const auto SHoldAlready = QStringLiteral("%1 already");
const auto SKeepElsewhere = QStringLiteral("%1 through another source");
const auto SOfThemDisabled = QStringLiteral("%1 of them %2 disabled");
const auto SUserDisabled = QStringLiteral("%1 is disabled");
const auto SLosesFrom = QStringLiteral("%1 from %2");
const auto SMore = QStringLiteral("%1 and %2 more");
// Lists in a feedback line stop after this many names.
constexpr int ListedNames = 5;

using TFoldedSet = std::unordered_set<QString, TAsciiFoldedHash, TAsciiFoldedEqual>;
template <class V> using TFoldedMap = std::unordered_map<QString, V, TAsciiFoldedHash, TAsciiFoldedEqual>;

QString Number(qsizetype N) {
    static const QLocale English(QLocale::English, QLocale::UnitedStates);
    return English.toString(static_cast<qlonglong>(N));
}

// "no user", "1 user", "12 users".
QString Count(qsizetype N, const QString& Noun) {
    if (N == 0) return QStringLiteral("no ") + Noun;
    return Number(N) + QLatin1Char(' ') + Noun + (N == 1 ? QString() : QStringLiteral("s"));
}

// "3 hold it", "1 holds it": Verb is given in its plural form.
QString CountVerb(int N, const QString& Plural, const QString& Singular, const QString& Rest) {
    return Number(N) + QLatin1Char(' ') + (N == 1 ? Singular : Plural) + Rest;
}

QString Listed(const QStringList& Names) {
    if (Names.size() <= ListedNames) return Names.join(QStringLiteral(", "));
    return SMore.arg(Names.mid(0, ListedNames).join(QStringLiteral(", ")),
                     Number(Names.size() - ListedNames));
}

QString Notes(const QStringList& Parts) {
    return Parts.isEmpty() ? QString()
                           : QStringLiteral(" (") + Parts.join(QStringLiteral("; ")) + QLatin1Char(')');
}

QString DisabledNote(int Disabled) {
    return SOfThemDisabled.arg(Number(Disabled),
                               Disabled == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

// A key value that means the text, never a null cell, even when the text is empty.
QVariant TextKey(const QString& Text) {
    return Text.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(Text);
}

// A membership (user, group) or a grant (holder, permission).
struct TPair {
    QString Holder;
    QString Name;
};

// The rows that decide the permissions of the users a change concerns, as stored.
struct TModel {
    QList<TPair> Members; ///< in table order; rows with a null group left out
    TFoldedSet Groups;    ///< the names the group table holds
    QList<TPair> Grants;  ///< group grants, the group name as stored
    QList<TPair> Direct;  ///< user grants
};

// Where one of a user's permissions comes from: directly, and the groups (folded names).
struct TSource {
    bool Direct = false;
    QStringList Groups; ///< as the memberships store them, each group once
};
// Few entries per user (one for a grant or a withdrawal), so a list beats a hash table here.
using THeld = std::vector<std::pair<QString, TSource>>;

TSource& Entry(THeld& Held, const QString& Permission) {
    for (auto& [Name, Source] : Held)
        if (AsciiSameText(Name, Permission)) return Source;
    return Held.emplace_back(Permission, TSource{}).second;
}

const TSource* Find(const THeld& Held, const QString& Permission) {
    for (const auto& [Name, Source] : Held)
        if (AsciiSameText(Name, Permission)) return &Source;
    return nullptr;
}

// The rows of a list by holder, letter case ignored; shared by the resolutions before and after a
// change that leaves the list alone.
struct TByHolder {
    explicit TByHolder(const QList<TPair>& Rows) {
        Of.reserve(Rows.size());
        for (qsizetype I = 0; I < Rows.size(); ++I)
            Of[Rows[I].Holder].push_back(I);
    }
    TFoldedMap<std::vector<qsizetype>> Of;
};

// A login's resolution over a model, for one user at a time: the direct grants whose user name
// matches by the login's rule; for each group the user's first membership row names (letter case
// ignored) and the group table holds, the grants made to the group name exactly as that row stores it.
class TResolver {
public:
    TResolver(const TModel& Model, bool CaseSensitive, std::shared_ptr<const TByHolder> Members = {},
              std::shared_ptr<const TByHolder> Direct = {})
        : FModel(Model)
        , FCaseSensitive(CaseSensitive)
        , FMembersOf(Members ? std::move(Members) : std::make_shared<TByHolder>(Model.Members))
        , FDirectOf(Direct ? std::move(Direct) : std::make_shared<TByHolder>(Model.Direct)) {
        for (qsizetype I = 0; I < Model.Grants.size(); ++I)
            FGrantsOf[Model.Grants[I].Holder].push_back(I);
    }
    std::shared_ptr<const TByHolder> Members() const { return FMembersOf; }
    std::shared_ptr<const TByHolder> Direct() const { return FDirectOf; }

    THeld Held(const QString& User) const {
        THeld Result;
        if (const auto It = FDirectOf->Of.find(User); It != FDirectOf->Of.end())
            for (const qsizetype I : It->second) {
                const TPair& Row = FModel.Direct[I];
                if (FCaseSensitive && Row.Holder != User) continue;
                Entry(Result, Row.Name).Direct = true;
            }
        const auto It = FMembersOf->Of.find(User);
        if (It == FMembersOf->Of.end()) return Result;
        QStringList Seen;
        for (const qsizetype I : It->second) {
            const QString& Group = FModel.Members[I].Name;
            if (std::any_of(Seen.cbegin(), Seen.cend(),
                            [&](const QString& S) { return AsciiSameText(S, Group); }))
                continue;
            Seen.append(Group);
            if (!FModel.Groups.count(Group)) continue;
            if (const auto G = FGrantsOf.constFind(Group); G != FGrantsOf.constEnd())
                for (const qsizetype J : *G) {
                    TSource& Source = Entry(Result, FModel.Grants[J].Name);
                    if (!Source.Groups.contains(Group)) Source.Groups.append(Group);
                }
        }
        return Result;
    }

private:
    const TModel& FModel;
    bool FCaseSensitive;
    std::shared_ptr<const TByHolder> FMembersOf, FDirectOf;
    QHash<QString, std::vector<qsizetype>> FGrantsOf; // by the group name exactly
};

bool Through(const THeld& Held, const QString& Permission, const QString& Group) {
    const TSource* Source = Find(Held, Permission);
    return Source && std::any_of(Source->Groups.cbegin(), Source->Groups.cend(),
                                 [&](const QString& G) { return AsciiSameText(G, Group); });
}

bool Holds(const THeld& Held, const QString& Permission) {
    return Find(Held, Permission) != nullptr;
}

struct TUserRow {
    QString Name;
    bool Enabled = true;
};

} // namespace

TzorSecurityImpact::TzorSecurityImpact(TzorSecurityManager* Manager)
    : FManager(Manager) {
    if (!FManager) throw Exception(QStringLiteral("You must specify a Security Controller"));
}

TzorImpact TzorSecurityImpact::GrantGroup(const QString& Group, const QString& Permission) {
    return Count(ikGrantGroup, {}, Group, Permission);
}

TzorImpact TzorSecurityImpact::RevokeGroup(const QString& Group, const QString& Permission) {
    return Count(ikRevokeGroup, {}, Group, Permission);
}

TzorImpact TzorSecurityImpact::AddMember(const QString& User, const QString& Group) {
    return Count(ikAddMember, User, Group, {});
}

TzorImpact TzorSecurityImpact::RemoveMember(const QString& User, const QString& Group) {
    return Count(ikRemoveMember, User, Group, {});
}

TzorImpact TzorSecurityImpact::RemoveGroup(const QString& Group) {
    return Count(ikRemoveGroup, {}, Group, {});
}

TzorImpact TzorSecurityImpact::GrantUser(const QString& User, const QString& Permission) {
    return Count(ikGrantUser, User, {}, Permission);
}

TzorImpact TzorSecurityImpact::RevokeUser(const QString& User, const QString& Permission) {
    return Count(ikRevokeUser, User, {}, Permission);
}

TzorImpact TzorSecurityImpact::Count(TzorImpactKind Kind, const QString& User, const QString& Group,
                                     const QString& Permission) {
    TzorImpact R;
    R.Kind = Kind;
    R.User = User;
    R.Group = Group;
    R.Permission = Permission;

    TzorUserBindary* UB = FManager->UserBindary();
    TzorUserAccessBindary* UP = UB->UserPermissions();
    TzorGroupBindary* GB = FManager->GroupBindary();
    TzorGroupMembershipBindary* GM = GB->GroupMembershipBindary();
    TzorGroupAccessBindary* GP = GB->GroupPermissions();
    TDataSet* Users = UB->RequireDataSet();
    TDataSet* Direct = UP->RequireDataSet();
    TDataSet* Groups = GB->RequireDataSet();
    TDataSet* Members = GM->RequireDataSet();
    TDataSet* Grants = GP->RequireDataSet();
    const TField* UName = Users->FieldByName(UB->GetUserNameField());
    const TField* UEnabled =
        UB->EnabledField().trimmed().isEmpty() ? nullptr : Users->FindField(UB->EnabledField());
    const TField* DUser = Direct->FieldByName(UP->UserNameField());
    const TField* DPermission = Direct->FieldByName(UP->GetPermissionField());
    const TField* GName = Groups->FieldByName(GB->GetGroupNameField());
    const TField* MUser = Members->FieldByName(GM->UserNameField());
    const TField* MGroup = Members->FieldByName(GM->GetGroupNameField());
    const TField* PGroup = Grants->FieldByName(GP->GroupNameField());
    const TField* PPermission = Grants->FieldByName(GP->GetPermissionField());
    const bool CaseSensitive = UB->CaseSensitiveUsername();
    const TLocateOptions Ci = loCaseInsensitive;
    QStringList UserColumns{UName->FieldName()};
    if (UEnabled) UserColumns.append(UEnabled->FieldName());
    const QStringList MemberColumns{MUser->FieldName(), MGroup->FieldName()};
    const QStringList GrantColumns{PGroup->FieldName(), PPermission->FieldName()};
    const QStringList DirectColumns{DUser->FieldName(), DPermission->FieldName()};

    // One batch: the group's rows, the users concerned with all their memberships, the group rows
    // those name, and the grants of the permissions that can change (for a membership change, all
    // grants of the user's groups). Nothing depends on members one by one.
    TReadBatch B;
    const int LGroup = B.AddMatch(Groups, GName->FieldName(), {TextKey(Group)}, Ci, {GName->FieldName()});
    int LUsers = -1, LMembers = -1, LOthers = -1, LGrants = -1, LGroupGrants = -1, LDirect = -1, LGroups = -1;
    const bool OfUser =
        Kind == ikAddMember || Kind == ikRemoveMember || Kind == ikGrantUser || Kind == ikRevokeUser;
    if (OfUser) {
        LUsers = B.AddMatch(Users, UName->FieldName(), {TextKey(User)}, Ci, UserColumns);
        LMembers = B.AddMatch(Members, MUser->FieldName(), {TextKey(User)}, Ci, MemberColumns);
        LGrants = B.AddMatchIn(Grants, PGroup->FieldName(), loNullIsEmpty, LMembers, MGroup->FieldName(),
                               GrantColumns);
        LGroupGrants =
            B.AddMatchIn(Grants, PGroup->FieldName(), {}, LGroup, GName->FieldName(), GrantColumns);
        LDirect = B.AddMatch(Direct, DUser->FieldName(), {TextKey(User)}, Ci, DirectColumns);
    } else {
        const int LOf = B.AddMatch(Members, MGroup->FieldName(), {TextKey(Group)}, Ci, MemberColumns);
        LUsers = B.AddMatchIn(Users, UName->FieldName(), Ci, LOf, MUser->FieldName(), UserColumns);
        if (Kind == ikRemoveGroup) {
            // The group's grants that reach anyone: those made to a name its memberships store.
            const int LOwn = B.AddMatchIn(Grants, PGroup->FieldName(), loNullIsEmpty, LOf,
                                          MGroup->FieldName(), GrantColumns);
            LGrants = B.AddMatchIn(Grants, PPermission->FieldName(), Ci, LOwn, PPermission->FieldName(),
                                   GrantColumns);
            // Of the members' memberships only those of groups granting one of those permissions
            // can decide whether a member keeps it.
            LMembers = B.AddMatchInBoth(Members, MUser->FieldName(), Ci, LUsers, UName->FieldName(),
                                        MGroup->FieldName(), LGrants, PGroup->FieldName(), MemberColumns);
            LDirect = B.AddMatchInBoth(Direct, DPermission->FieldName(), Ci, LOwn, PPermission->FieldName(),
                                       DUser->FieldName(), LUsers, UName->FieldName(), DirectColumns);
            // Only the rows of groups granting one of the permissions can decide anything.
            LGroups = B.AddMatchIn(Groups, GName->FieldName(), Ci | loNullIsEmpty, LGrants,
                                   PGroup->FieldName(), {GName->FieldName()});
        } else {
            // One permission: of the members' other memberships only those of the groups granting it
            // matter, which are usually far fewer than all of them; and of those only the members',
            // not those of a much larger group granting it too.
            LMembers = LOf;
            LGrants = B.AddMatch(Grants, PPermission->FieldName(), {TextKey(Permission)}, Ci, GrantColumns);
            LOthers = B.AddMatchInBoth(Members, MUser->FieldName(), Ci, LOf, MUser->FieldName(),
                                       MGroup->FieldName(), LGrants, PGroup->FieldName(), MemberColumns);
            LDirect = B.AddMatch(Direct, DPermission->FieldName(), {TextKey(Permission)}, Ci, DirectColumns);
            LGroups = B.AddMatchIn(Groups, GName->FieldName(), Ci | loNullIsEmpty, LGrants,
                                   PGroup->FieldName(), {GName->FieldName()});
        }
    }
    if (LGroups < 0)
        LGroups = B.AddMatchIn(Groups, GName->FieldName(), Ci | loNullIsEmpty, LMembers, MGroup->FieldName(),
                               {GName->FieldName()});
    B.Run();

    TModel Before;
    // The rows of one group come all from one of the two look-ups, or all from both in the same
    // order, so each user's first row of each group stays first.
    for (const int L : {LMembers, LOthers})
        for (qsizetype I = 0; L >= 0 && I < B.RowCount(L); ++I)
            if (!B.IsNull(L, I, MGroup))
                Before.Members.append({B.AsString(L, I, MUser), B.AsString(L, I, MGroup)});
    for (const int L : {LGroup, LGroups})
        for (qsizetype I = 0; I < B.RowCount(L); ++I)
            Before.Groups.insert(B.AsString(L, I, GName));
    for (const int L : {LGrants, LGroupGrants})
        for (qsizetype I = 0; L >= 0 && I < B.RowCount(L); ++I)
            Before.Grants.append({B.AsString(L, I, PGroup), B.AsString(L, I, PPermission)});
    for (qsizetype I = 0; I < B.RowCount(LDirect); ++I)
        Before.Direct.append({B.AsString(LDirect, I, DUser), B.AsString(LDirect, I, DPermission)});
    QList<TUserRow> Rows;
    for (qsizetype I = 0; I < B.RowCount(LUsers); ++I) {
        TUserRow Row{B.AsString(LUsers, I, UName)};
        if (UEnabled)
            Row.Enabled = UEnabled->DataType() == ftBoolean ? B.AsBoolean(LUsers, I, UEnabled)
                                                            : B.AsInteger(LUsers, I, UEnabled) == 1;
        Rows.append(Row);
    }

    // The change as the administration makes it, on the model.
    const bool GroupFound = B.RowCount(LGroup) > 0;
    if (GroupFound) R.Group = B.AsString(LGroup, 0, GName);
    const auto Same = [](const TPair& P, const QString& Holder, const QString& Name) {
        return AsciiSameText(P.Holder, Holder) && AsciiSameText(P.Name, Name);
    };
    const auto HasPair = [&](const QList<TPair>& List, const QString& Holder, const QString& Name) {
        return std::any_of(List.begin(), List.end(), [&](const TPair& P) { return Same(P, Holder, Name); });
    };
    TModel After = Before;
    switch (Kind) {
    case ikGrantGroup:
        if (!GroupFound) return R;
        R.Result = arUnchanged;
        if (HasPair(Before.Grants, R.Group, Permission)) return R;
        After.Grants.append({R.Group, Permission});
        break;
    case ikRevokeGroup:
        if (!GroupFound) return R;
        R.Result = arUnchanged;
        if (!HasPair(Before.Grants, Group, Permission)) return R;
        After.Grants.removeIf([&](const TPair& P) { return Same(P, Group, Permission); });
        break;
    case ikAddMember: {
        const auto Found = std::find_if(Rows.begin(), Rows.end(), [&](const TUserRow& Row) {
            return CaseSensitive ? Row.Name == User : AsciiSameText(Row.Name, User);
        });
        if (Found == Rows.end() || !GroupFound) return R;
        R.User = Found->Name;
        R.Result = arUnchanged;
        if (HasPair(Before.Members, R.User, R.Group)) return R;
        After.Members.append({R.User, R.Group});
        break;
    }
    case ikGrantUser:
    case ikRevokeUser: {
        const auto Found = std::find_if(Rows.begin(), Rows.end(), [&](const TUserRow& Row) {
            return CaseSensitive ? Row.Name == User : AsciiSameText(Row.Name, User);
        });
        if (Found == Rows.end()) return R;
        R.Result = arUnchanged;
        if (Kind == ikGrantUser) {
            R.User = Found->Name;
            if (HasPair(Before.Direct, R.User, Permission)) return R;
            After.Direct.append({R.User, Permission});
        } else {
            if (!HasPair(Before.Direct, User, Permission)) return R;
            After.Direct.removeIf([&](const TPair& P) { return Same(P, User, Permission); });
        }
        break;
    }
    case ikRemoveMember:
        for (const TUserRow& Row : Rows)
            if (CaseSensitive ? Row.Name == User : AsciiSameText(Row.Name, User)) {
                R.User = Row.Name;
                break;
            }
        R.Result = arUnchanged;
        if (!HasPair(Before.Members, User, Group)) return R;
        After.Members.removeIf([&](const TPair& P) { return Same(P, User, Group); });
        break;
    case ikRemoveGroup:
        if (!GroupFound) return R;
        After.Groups.erase(R.Group);
        After.Grants.removeIf([&](const TPair& P) { return AsciiSameText(P.Holder, R.Group); });
        After.Members.removeIf([&](const TPair& P) { return AsciiSameText(P.Name, R.Group); });
        break;
    }
    R.Result = arDone;

    // The lists a change leaves alone are indexed once for both resolutions.
    const bool MembersChanged = Kind == ikAddMember || Kind == ikRemoveMember || Kind == ikRemoveGroup;
    const bool DirectChanged = Kind == ikGrantUser || Kind == ikRevokeUser;
    const TResolver Was(Before, CaseSensitive);
    const TResolver Will(After, CaseSensitive, MembersChanged ? nullptr : Was.Members(),
                         DirectChanged ? nullptr : Was.Direct());
    const QString Folded = R.Group;
    // The group's permissions in the order of its grants, each once.
    QStringList Order;
    TFoldedSet Listed;
    for (const TModel* M : {&Before, &After})
        for (const TPair& P : M->Grants)
            if (AsciiSameText(P.Holder, Folded) && Listed.insert(P.Name).second) Order.append(P.Name);
    QList<int> Losers(Order.size(), 0);
    QList<bool> Reached(Order.size(), false), Gained(Order.size(), false), Kept(Order.size(), false);
    for (const TUserRow& Row : Rows) {
        const THeld Old = Was.Held(Row.Name), New = Will.Held(Row.Name);
        bool Counted = false;
        switch (Kind) {
        case ikGrantGroup:
            if (!Through(New, Permission, Folded)) break;
            Counted = true;
            if (Holds(Old, Permission)) ++R.Already;
            break;
        case ikRevokeGroup:
            if (!Through(Old, Permission, Folded)) break;
            Counted = true;
            if (Holds(New, Permission)) ++R.Already;
            break;
        case ikGrantUser:
        case ikRevokeUser: {
            const THeld& With = Kind == ikGrantUser ? New : Old;
            const TSource* Source = Find(With, Permission);
            if (!Source || !Source->Direct) break;
            Counted = true;
            if (Holds(Kind == ikGrantUser ? Old : New, Permission)) ++R.Already;
            break;
        }
        case ikAddMember:
        case ikRemoveMember:
            Counted = true;
            for (qsizetype I = 0; I < Order.size(); ++I) {
                const THeld& With = Kind == ikAddMember ? New : Old;
                const THeld& Without = Kind == ikAddMember ? Old : New;
                if (!Through(With, Order[I], Folded)) continue;
                (Holds(Without, Order[I]) ? Kept : Gained)[I] = true;
            }
            break;
        case ikRemoveGroup:
            Counted = true;
            for (qsizetype I = 0; I < Order.size(); ++I) {
                if (!Through(Old, Order[I], Folded)) continue;
                Reached[I] = true;
                if (!Holds(New, Order[I])) ++Losers[I];
            }
            break;
        }
        if (!Counted) continue;
        ++R.Users;
        if (!Row.Enabled) ++R.Disabled;
    }
    for (qsizetype I = 0; I < Order.size(); ++I) {
        if (Kind == ikRemoveGroup) {
            if (Losers[I] > 0) {
                R.Permissions.append(Order[I]);
                R.Losers.append(Losers[I]);
            } else if (Reached[I]) {
                R.Held.append(Order[I]);
            }
        } else if (Gained[I]) {
            R.Permissions.append(Order[I]);
        } else if (Kept[I]) {
            R.Held.append(Order[I]);
        }
    }
    return R;
}

QString TzorImpact::Text() const {
    if (!Applies()) return {};
    const QString DisabledText = DisabledNote(Disabled);
    const bool Grant = Kind == ikGrantGroup || Kind == ikGrantUser;
    const QString Holder = Kind == ikGrantUser || Kind == ikRevokeUser ? User : Group;
    switch (Kind) {
    case ikGrantGroup:
    case ikRevokeGroup:
    case ikGrantUser:
    case ikRevokeUser: {
        QStringList Parts;
        if (Already > 0)
            Parts.append(Grant
                             ? SHoldAlready.arg(CountVerb(Already, QStringLiteral("hold"),
                                                          QStringLiteral("holds"), QStringLiteral(" it")))
                             : SKeepElsewhere.arg(CountVerb(Already, QStringLiteral("keep"),
                                                            QStringLiteral("keeps"), QStringLiteral(" it"))));
        if (Disabled > 0) Parts.append(DisabledText);
        return (Grant ? SGrantImpact : SRevokeImpact)
            .arg(Permission, Holder, Count(Grant ? Users : Changed(), QStringLiteral("user")), Notes(Parts));
    }
    case ikAddMember:
    case ikRemoveMember: {
        QString What = Count(Permissions.size(), QStringLiteral("permission"));
        if (!Permissions.isEmpty()) What += QStringLiteral(": ") + Listed(Permissions);
        QStringList Parts;
        if (!Held.isEmpty())
            Parts.append((Kind == ikAddMember ? SHoldAlready.arg(QStringLiteral("%1 held"))
                                              : SKeepElsewhere.arg(QStringLiteral("%1 kept")))
                             .arg(Number(Held.size())) +
                         QStringLiteral(": ") + Listed(Held));
        if (Disabled > 0) Parts.append(SUserDisabled.arg(User));
        if (Kind == ikAddMember) return SAddImpact.arg(User, Group, What, Notes(Parts));
        // The list follows the user's name: "takes 2 permissions from bob: A, B".
        return SRemoveMemberImpact.arg(
            User, Group, Count(Permissions.size(), QStringLiteral("permission")),
            Permissions.isEmpty() ? QString() : QStringLiteral(": ") + Listed(Permissions), Notes(Parts));
    }
    case ikRemoveGroup: {
        QStringList Parts;
        if (Disabled > 0) Parts.append(DisabledText);
        if (Permissions.isEmpty()) return SRemoveGroupNothing.arg(Group, Notes(Parts));
        QStringList Items;
        for (qsizetype I = 0; I < Permissions.size(); ++I)
            Items.append(SLosesFrom.arg(Permissions[I], Count(Losers[I], QStringLiteral("user"))));
        return SRemoveGroupImpact.arg(Group, Listed(Items), Notes(Parts));
    }
    }
    return {};
}
