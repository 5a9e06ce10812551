#include "uEffectivePermissions.h"

#include "db/ReadBatch.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const auto SDirect = QStringLiteral("direct");
const auto SVia = QStringLiteral("via %1");
const auto SJoin = QStringLiteral(", ");

// A key value that means the text, never a null cell, even when the text is empty.
QVariant TextKey(const QString& Text) {
    return Text.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(Text);
}

// The key values of the cells that read as Text: a null cell reads as "" too.
QVariantList ReadsAs(const QString& Text) {
    return Text.isEmpty() ? QVariantList{TextKey(Text), QVariant()} : QVariantList{Text};
}

TLocateOptions UserNameOptions(const TzorUserBindary* Users) {
    return Users->CaseSensitiveUsername() ? TLocateOptions{} : TLocateOptions{loCaseInsensitive};
}

using TFoldedSet = std::unordered_set<QString, TAsciiFoldedHash, TAsciiFoldedEqual>;
template <class T> using TFoldedMap = std::unordered_map<QString, T, TAsciiFoldedHash, TAsciiFoldedEqual>;

// The columns a resolution reads, checked as it checks them: a missing dataset or column raises.
struct TTables {
    TDataSet* Direct;
    TField* DirectUser;
    TField* DirectPermission;
    TDataSet* Members;
    TField* MemberUser;
    TField* MemberGroup;
    TDataSet* Groups;
    TField* GroupName;
    TDataSet* Grants;
    TField* GrantGroup;
    TField* GrantPermission;

    explicit TTables(TzorSecurityManager* M) {
        TzorUserAccessBindary* UP = M->UserBindary()->UserPermissions();
        TzorGroupBindary* G = M->GroupBindary();
        TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
        TzorGroupAccessBindary* GP = G->GroupPermissions();
        Direct = UP->RequireDataSet();
        DirectUser = Direct->FieldByName(UP->UserNameField());
        DirectPermission = Direct->FieldByName(UP->GetPermissionField());
        Groups = G->RequireDataSet();
        GroupName = Groups->FieldByName(G->GetGroupNameField());
        Members = GM->RequireDataSet();
        MemberUser = Members->FieldByName(GM->UserNameField());
        MemberGroup = Members->FieldByName(GM->GetGroupNameField());
        Grants = GP->RequireDataSet();
        GrantGroup = Grants->FieldByName(GP->GroupNameField());
        GrantPermission = Grants->FieldByName(GP->GetPermissionField());
    }
};

// Whether an enabled cell, read as text, lets a login in (as EnabledForLogin reads the field).
bool EnabledText(QStringView Text, TFieldType Type) {
    if (Type == ftBoolean) return Text == u"True";
    bool Ok = false;
    return Text.trimmed().toLongLong(&Ok) == 1 && Ok;
}

bool EnabledCell(const TReadBatch& Batch, int Lookup, qsizetype Row, const TField* Enabled) {
    try {
        return Enabled->DataType() == ftBoolean ? Batch.AsBoolean(Lookup, Row, Enabled)
                                                : Batch.AsInteger(Lookup, Row, Enabled) == 1;
    } catch (const EDatabaseError&) {
        return false;
    }
}

// Adds Group to the groups of Sources unless it is the last one added (a group granting the same
// permission twice).
void AddGroup(TzorPermissionSources& Sources, const QString& Group) {
    if (Sources.Groups.isEmpty() || Sources.Groups.constLast() != Group) Sources.Groups.append(Group);
}

} // namespace

QString TzorPermissionSources::Text() const {
    QStringList Parts;
    if (Direct) Parts.append(SDirect);
    if (!Groups.isEmpty()) Parts.append(SVia.arg(Groups.join(SJoin)));
    return Parts.join(SJoin);
}

TzorEffectivePermissions::TzorEffectivePermissions(TzorSecurityManager* Manager)
    : FManager(Manager) {}

TzorEffectiveUser TzorEffectivePermissions::OfUser(const QString& UserName) const {
    TzorEffectiveUser Result;
    TzorUserBindary* U = FManager->UserBindary();
    const TTables T(FManager);
    const TLocateOptions Options = UserNameOptions(U);
    TReadBatch Batch;
    // The user's row as a login finds it, when the table can tell.
    TDataSet* Users = U->DataSet();
    const TField* Name = Users && Users->Active() ? Users->FindField(U->GetUserNameField()) : nullptr;
    const TField* Enabled = Name ? Users->FindField(U->EnabledField()) : nullptr;
    const int UserRows = Name ? Batch.AddMatch(Users, Name->FieldName(), {QVariant(UserName)}, Options,
                                               Enabled ? QStringList{Enabled->FieldName()} : QStringList{})
                              : -1;
    // The lookups of a login: direct grants, memberships, the groups and the grants those name.
    const int Direct = Batch.AddMatch(T.Direct, T.DirectUser->FieldName(), ReadsAs(UserName), Options,
                                      {T.DirectPermission->FieldName()});
    const int Members = Batch.AddMatch(T.Members, T.MemberUser->FieldName(), {TextKey(UserName)},
                                       loCaseInsensitive, {T.MemberGroup->FieldName()});
    const int Groups = Batch.AddMatchIn(T.Groups, T.GroupName->FieldName(),
                                        TLocateOptions(loCaseInsensitive) | loNullIsEmpty, Members,
                                        T.MemberGroup->FieldName(), {T.GroupName->FieldName()});
    const int Grants = Batch.AddMatchIn(T.Grants, T.GrantGroup->FieldName(), loNullIsEmpty, Members,
                                        T.MemberGroup->FieldName(),
                                        {T.GrantGroup->FieldName(), T.GrantPermission->FieldName()});
    Batch.Run();
    if (UserRows >= 0 && Batch.RowCount(UserRows) > 0) {
        Result.Exists = true;
        Result.Enabled = Enabled && EnabledCell(Batch, UserRows, 0, Enabled);
    }

    TFoldedMap<qsizetype> Place; // permission -> its row in Result
    auto Add = [&](const QString& Permission) -> TzorPermissionSources& {
        const auto [It, New] = Place.try_emplace(Permission, Result.Permissions.size());
        if (New) Result.Permissions.append({Permission, {}});
        return Result.Permissions[It->second].Sources;
    };
    for (qsizetype R = 0; R < Batch.RowCount(Direct); ++R)
        Add(Batch.AsString(Direct, R, T.DirectPermission)).Direct = true;

    // Each group once, under the name its first membership row stores; null group names count for
    // nothing.
    TFoldedMap<QString> Stored;
    for (qsizetype R = 0; R < Batch.RowCount(Members); ++R)
        if (!Batch.IsNull(Members, R, T.MemberGroup)) {
            const QString Group = Batch.AsString(Members, R, T.MemberGroup);
            Stored.try_emplace(Group, Group);
        }
    QStringList Order; // the stored names of the groups counted, in group-table order
    TFoldedSet Counted;
    for (qsizetype R = 0; R < Batch.RowCount(Groups); ++R) {
        const auto It = Stored.find(Batch.AsString(Groups, R, T.GroupName));
        if (It != Stored.end() && Counted.insert(It->second).second) Order.append(It->second);
    }
    // Each group's grants by its stored name, compared exactly, in table order.
    QHash<QString, QStringList> GrantsOf;
    for (qsizetype R = 0; R < Batch.RowCount(Grants); ++R)
        GrantsOf[Batch.AsString(Grants, R, T.GrantGroup)].append(
            Batch.AsString(Grants, R, T.GrantPermission));
    for (const QString& Group : Order)
        for (const QString& Permission : GrantsOf.value(Group))
            AddGroup(Add(Permission), Group);
    return Result;
}

QList<TzorPermissionHolder> TzorEffectivePermissions::HoldersOf(const QString& Permission) const {
    TzorUserBindary* U = FManager->UserBindary();
    const TTables T(FManager);
    const TLocateOptions Folded = TLocateOptions(loCaseInsensitive) | loNullIsEmpty;
    // The grant rows of the permission, the groups they name and those groups' memberships.
    TReadBatch Batch;
    const int Direct = Batch.AddMatch(T.Direct, T.DirectPermission->FieldName(), {TextKey(Permission)},
                                      Folded, {T.DirectUser->FieldName()});
    const int Grants = Batch.AddMatch(T.Grants, T.GrantPermission->FieldName(), {TextKey(Permission)}, Folded,
                                      {T.GrantGroup->FieldName()});
    const int Groups = Batch.AddMatchIn(T.Groups, T.GroupName->FieldName(), Folded, Grants,
                                        T.GrantGroup->FieldName(), {T.GroupName->FieldName()});
    const int Members =
        Batch.AddMatchIn(T.Members, T.MemberGroup->FieldName(), loCaseInsensitive, Grants,
                         T.GrantGroup->FieldName(), {T.MemberUser->FieldName(), T.MemberGroup->FieldName()});
    Batch.Run();

    // The group names the grants give it to, exactly as stored (a null reads as "").
    QSet<QString> Granted;
    bool NullGroup = false;
    for (qsizetype R = 0; R < Batch.RowCount(Grants); ++R) {
        NullGroup = NullGroup || Batch.IsNull(Grants, R, T.GrantGroup);
        Granted.insert(Batch.AsString(Grants, R, T.GrantGroup));
    }
    // The groups in group-table order, by folded name; their place is the order of the sources.
    TFoldedMap<int> GroupPlace;
    auto PlaceGroups = [&](const TReadBatch& B, int Lookup) {
        for (qsizetype R = 0; R < B.RowCount(Lookup); ++R)
            GroupPlace.try_emplace(B.AsString(Lookup, R, T.GroupName), static_cast<int>(GroupPlace.size()));
    };
    // Per user (folded) and group (folded): the group name of the user's first membership row, which
    // is the name the resolution reads that group's grants under.
    TFoldedMap<TFoldedMap<QString>> FirstOf;
    auto ReadMembers = [&](const TReadBatch& B, int Lookup) {
        for (qsizetype R = 0; R < B.RowCount(Lookup); ++R) {
            if (B.IsNull(Lookup, R, T.MemberUser) || B.IsNull(Lookup, R, T.MemberGroup)) continue;
            const QString Group = B.AsString(Lookup, R, T.MemberGroup);
            FirstOf[B.AsString(Lookup, R, T.MemberUser)].try_emplace(Group, Group);
        }
    };
    PlaceGroups(Batch, Groups);
    ReadMembers(Batch, Members);
    if (NullGroup) {
        // A grant whose group name is null gives it to the group "": the look-ups above take only
        // the names a grant row holds.
        TReadBatch Empty;
        const int EmptyGroups = Empty.AddMatch(T.Groups, T.GroupName->FieldName(), {TextKey({})}, Folded,
                                               {T.GroupName->FieldName()});
        const int EmptyMembers =
            Empty.AddMatch(T.Members, T.MemberGroup->FieldName(), {TextKey({})}, loCaseInsensitive,
                           {T.MemberUser->FieldName(), T.MemberGroup->FieldName()});
        Empty.Run();
        if (GroupPlace.find(QString()) == GroupPlace.end()) {
            // Its place among the others follows the group table: read them in order once more.
            TReadBatch Again;
            QVariantList Keys;
            for (const auto& [Name, Place] : GroupPlace)
                Keys.append(TextKey(Name));
            Keys.append(TextKey({}));
            GroupPlace.clear();
            const int All =
                Again.AddMatch(T.Groups, T.GroupName->FieldName(), Keys, Folded, {T.GroupName->FieldName()});
            Again.Run();
            PlaceGroups(Again, All);
        }
        (void)EmptyGroups;
        ReadMembers(Empty, EmptyMembers);
    }

    // Who gets it through which groups: a user's first membership of a group must name it as a
    // grant does, and the group must be in the group table.
    struct TVia {
        std::vector<std::pair<int, QString>> Groups; // (place, stored name)
    };
    TFoldedMap<TVia> ViaOf;
    for (const auto& [User, Memberships] : FirstOf)
        for (const auto& [Group, StoredName] : Memberships) {
            const auto Place = GroupPlace.find(Group);
            if (Place == GroupPlace.end() || !Granted.contains(StoredName)) continue;
            ViaOf[User].Groups.emplace_back(Place->second, StoredName);
        }
    for (auto& [User, Via] : ViaOf)
        std::sort(Via.Groups.begin(), Via.Groups.end());

    // The direct holders' names as the grant rows store them (a null reads as "").
    const bool CaseSensitive = U->CaseSensitiveUsername();
    QSet<QString> DirectExact;
    TFoldedSet DirectFolded;
    for (qsizetype R = 0; R < Batch.RowCount(Direct); ++R) {
        const QString Name = Batch.AsString(Direct, R, T.DirectUser);
        if (CaseSensitive)
            DirectExact.insert(Name);
        else
            DirectFolded.insert(Name);
    }

    QList<TzorPermissionHolder> Result;
    auto Visit = [&](const QString& Name, bool Enabled) {
        TzorPermissionHolder H{Name, Enabled, {}};
        H.Sources.Direct = CaseSensitive ? DirectExact.contains(Name) : DirectFolded.count(Name) > 0;
        const auto Via = ViaOf.find(Name);
        if (Via != ViaOf.end())
            for (const auto& Group : Via->second.Groups)
                H.Sources.Groups.append(Group.second);
        if (H.Sources.Direct || !H.Sources.Groups.isEmpty()) Result.append(std::move(H));
    };
    TDataSet* Users = U->RequireDataSet();
    const TField* Name = Users->FieldByName(U->GetUserNameField());
    const TField* Enabled = Users->FindField(U->EnabledField());
    const qsizetype Candidates = qsizetype(DirectExact.size() + DirectFolded.size() + ViaOf.size());
    if (Candidates == 0) return Result;
    if (Candidates <= NamedHoldersUpTo) {
        QVariantList Keys;
        TFoldedSet Asked;
        auto Ask = [&](const QString& Key) {
            if (Asked.insert(Key).second) Keys.append(TextKey(Key));
        };
        for (const QString& N : DirectExact)
            Ask(N);
        for (const QString& N : DirectFolded)
            Ask(N);
        for (const auto& [N, Via] : ViaOf)
            Ask(N);
        TReadBatch Named;
        QStringList Columns{Name->FieldName()};
        if (Enabled) Columns.append(Enabled->FieldName());
        const int Rows = Named.AddMatch(Users, Name->FieldName(), Keys, Folded, Columns);
        Named.Run();
        for (qsizetype R = 0; R < Named.RowCount(Rows); ++R)
            Visit(Named.AsString(Rows, R, Name), Enabled && EnabledCell(Named, Rows, R, Enabled));
        return Result;
    }
    if (Enabled) {
        const TFieldType Type = Enabled->DataType();
        Users->ForEachRowText({Name->FieldName(), Enabled->FieldName()}, [&](const QStringView* Texts) {
            Visit(Texts[0].toString(), EnabledText(Texts[1], Type));
        });
    } else {
        Users->ForEachRowText({Name->FieldName()},
                              [&](const QStringView* Texts) { Visit(Texts[0].toString(), false); });
    }
    return Result;
}
