#include "uEffectivePermissions.h"

#include "db/ReadBatch.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const auto SDirect = QStringLiteral("direct");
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

// The cell as TReadBatch::AsString reads it, without a copy when it holds a text (most do): the
// loops over tens of thousands of rows read each cell so.
const QString& TextOf(const TReadBatch& Batch, int Lookup, qsizetype Row, const TField* Field,
                      QString& Scratch) {
    const QVariant& Value = Batch.Value(Lookup, Row, Field);
    if (Value.typeId() == QMetaType::QString) return *static_cast<const QString*>(Value.constData());
    Scratch = Batch.AsString(Lookup, Row, Field);
    return Scratch;
}

} // namespace

// One text made in place: answers of tens of thousands of holders make one each.
QString TzorPermissionSources::Text() const {
    if (Groups.isEmpty()) return Direct ? SDirect : QString();
    qsizetype Size = Direct ? SDirect.size() + SJoin.size() : 0;
    for (const QString& G : Groups)
        Size += G.size() + SJoin.size();
    QString Out;
    Out.reserve(Size + 4);
    if (Direct) Out += SDirect + SJoin;
    Out += QLatin1String("via ");
    for (qsizetype I = 0; I < Groups.size(); ++I) {
        if (I > 0) Out += SJoin;
        Out += Groups[I];
    }
    return Out;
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
    auto ReadUserRow = [&] {
        if (UserRows >= 0 && Batch.RowCount(UserRows) > 0) {
            Result.Exists = true;
            Result.Enabled = Enabled && EnabledCell(Batch, UserRows, 0, Enabled);
        }
    };

    TFoldedMap<qsizetype> Place; // permission -> its row in Result
    // The spellings met so far first: grant rows repeat a few spellings over and over, and an exact
    // look-up costs less than a folded one.
    QHash<QString, qsizetype> Spelled;
    auto Add = [&](const QString& Permission) {
        const auto Known = Spelled.constFind(Permission);
        if (Known != Spelled.constEnd()) return *Known;
        const auto [It, New] = Place.try_emplace(Permission, Result.Permissions.size());
        if (New) Result.Permissions.append({Permission, {}});
        Spelled.insert(Permission, It->second);
        return It->second;
    };

    // On SQL tables the statement of a login gives the grants in order with their sources: no
    // grant row becomes a stored row here, which at a thousand groups is most of the cost.
    TGrantChain Chain({T.Direct, T.DirectUser, T.DirectPermission}, ReadsAs(UserName), Options,
                      {T.Members, T.MemberUser, T.MemberGroup}, TextKey(UserName),
                      {T.Groups, T.GroupName, T.GroupName}, {T.Grants, T.GrantGroup, T.GrantPermission});
    Chain.WithSources();
    if (Chain.Run()) {
        if (UserRows >= 0) Batch.Run();
        ReadUserRow();
        const QStringList& Permissions = Chain.Permissions();
        const QList<int>& Sources = Chain.Sources();
        const QStringList& Groups = Chain.SourceGroups();
        // A group granting the same permission twice is one source: its grants come together.
        std::vector<int> LastGroup; // by row of Result: the group added last
        for (qsizetype I = 0; I < Permissions.size(); ++I) {
            const auto Row = static_cast<size_t>(Add(Permissions[I]));
            TzorPermissionSources& S = Result.Permissions[qsizetype(Row)].Sources;
            const int Group = Sources.value(I, -1);
            if (Group < 0) {
                S.Direct = true;
                continue;
            }
            if (Row >= LastGroup.size()) LastGroup.resize(Row + 1, -1);
            if (LastGroup[Row] == Group) continue;
            LastGroup[Row] = Group;
            S.Groups.append(Groups.value(Group));
        }
        return Result;
    }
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
    ReadUserRow();
    for (qsizetype R = 0; R < Batch.RowCount(Direct); ++R)
        Result.Permissions[Add(Batch.AsString(Direct, R, T.DirectPermission))].Sources.Direct = true;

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
    // Each group's grants by its stored name, compared exactly, in table order within the group:
    // a counting sort of the grant rows, with no list per group.
    QHash<QString, int> PlaceOf;
    PlaceOf.reserve(Order.size());
    for (int I = 0; I < Order.size(); ++I)
        PlaceOf.insert(Order[I], I);
    const qsizetype GrantCount = Batch.RowCount(Grants);
    std::vector<int> GroupOf(static_cast<size_t>(GrantCount), -1);
    std::vector<qsizetype> Start(static_cast<size_t>(Order.size()) + 1, 0);
    for (qsizetype R = 0; R < GrantCount; ++R) {
        QString Scratch;
        const auto It = PlaceOf.constFind(TextOf(Batch, Grants, R, T.GrantGroup, Scratch));
        if (It == PlaceOf.constEnd()) continue;
        GroupOf[static_cast<size_t>(R)] = *It;
        ++Start[static_cast<size_t>(*It) + 1];
    }
    for (size_t G = 1; G < Start.size(); ++G)
        Start[G] += Start[G - 1];
    std::vector<qsizetype> ByGroup(static_cast<size_t>(Start.back()));
    for (qsizetype R = 0; R < GrantCount; ++R)
        if (GroupOf[static_cast<size_t>(R)] >= 0)
            ByGroup[static_cast<size_t>(Start[static_cast<size_t>(GroupOf[static_cast<size_t>(R)])]++)] = R;
    // A group granting the same permission twice is one source.
    std::vector<int> LastGroup; // by row of Result: the place of the group added last
    LastGroup.reserve(static_cast<size_t>(Result.Permissions.size() + qsizetype(ByGroup.size())));
    LastGroup.resize(static_cast<size_t>(Result.Permissions.size()), -1);
    for (const qsizetype R : ByGroup) {
        const int Group = GroupOf[static_cast<size_t>(R)];
        QString Scratch;
        const auto Row = static_cast<size_t>(Add(TextOf(Batch, Grants, R, T.GrantPermission, Scratch)));
        if (Row >= LastGroup.size()) LastGroup.resize(Row + 1, -1);
        if (LastGroup[Row] == Group) continue;
        LastGroup[Row] = Group;
        Result.Permissions[qsizetype(Row)].Sources.Groups.append(Order[Group]);
    }
    return Result;
}

QList<TzorPermissionHolder> TzorEffectivePermissions::HoldersOf(const QString& Permission) const {
    TzorUserBindary* U = FManager->UserBindary();
    const TTables T(FManager);
    const TLocateOptions Folded = TLocateOptions(loCaseInsensitive) | loNullIsEmpty;
    // The grant rows of the permission and the groups they name; the memberships and direct grants,
    // tens of thousands of rows for a permission most users hold, are read below as texts only.
    TReadBatch Batch;
    const int Grants = Batch.AddMatch(T.Grants, T.GrantPermission->FieldName(), {TextKey(Permission)}, Folded,
                                      {T.GrantGroup->FieldName()});
    const int Groups = Batch.AddMatchIn(T.Groups, T.GroupName->FieldName(), Folded, Grants,
                                        T.GrantGroup->FieldName(), {T.GroupName->FieldName()});
    TDataSet* Users = U->RequireDataSet();
    const TField* UserName = Users->FieldByName(U->GetUserNameField());
    const TField* UserEnabled = Users->FindField(U->EnabledField());
    const bool CaseSensitive = U->CaseSensitiveUsername();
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
    PlaceGroups(Batch, Groups);
    if (NullGroup && GroupPlace.find(QString()) == GroupPlace.end()) {
        // A grant whose group name is null gives it to the group "", which the look-up above did
        // not ask for: its place among the others follows the group table, so read them once more.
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
    // Per user (folded): the groups of the group table met in the user's membership rows, each once,
    // under the name of its first row, which is the name the resolution reads that group's grants
    // under; it counts when a grant gives the permission to that name.
    struct TMet {
        int Place;
        bool Counts;
        QString Stored;
    };
    TFoldedMap<std::vector<TMet>> MetOf;
    qsizetype Candidates = 0;
    // A membership row whose user cell is empty or null (both read as "" here, and only the empty
    // one is a login's): the holders named "" are then asked one by one below.
    bool EmptyMember = false;
    QSet<QString> Spellings; // the group names met, so that each stored name is held once
    if (!Granted.isEmpty()) {
        QVariantList Keys;
        for (const QString& G : std::as_const(Granted))
            Keys.append(TextKey(G));
        T.Members->ForEachMatchText(
            T.MemberGroup->FieldName(), Keys, loCaseInsensitive,
            {T.MemberUser->FieldName(), T.MemberGroup->FieldName()}, [&](const QStringView* Texts) {
                if (Texts[0].isEmpty()) {
                    EmptyMember = true;
                    return;
                }
                const QString Group = QString::fromRawData(Texts[1].data(), Texts[1].size());
                const auto Place = GroupPlace.find(Group);
                if (Place == GroupPlace.end()) return;
                const QString User = QString::fromRawData(Texts[0].data(), Texts[0].size());
                auto Known = MetOf.find(User);
                if (Known == MetOf.end()) Known = MetOf.try_emplace(Texts[0].toString()).first;
                std::vector<TMet>& Met = Known->second;
                if (std::any_of(Met.begin(), Met.end(),
                                [&](const TMet& M) { return M.Place == Place->second; }))
                    return;
                const bool Counts = Granted.contains(Group);
                if (Counts && std::none_of(Met.begin(), Met.end(), [](const TMet& M) { return M.Counts; }))
                    ++Candidates;
                auto Spelling = Spellings.constFind(Group);
                if (Spelling == Spellings.constEnd()) Spelling = Spellings.insert(Texts[1].toString());
                Met.push_back({Place->second, Counts, *Spelling});
            });
    }
    // Each user's counting groups in group-table order, once, before the user table is read.
    for (auto It = MetOf.begin(); It != MetOf.end();) {
        std::vector<TMet>& Met = It->second;
        Met.erase(std::remove_if(Met.begin(), Met.end(), [](const TMet& M) { return !M.Counts; }), Met.end());
        if (Met.empty()) {
            It = MetOf.erase(It);
            continue;
        }
        std::sort(Met.begin(), Met.end(), [](const TMet& A, const TMet& B) { return A.Place < B.Place; });
        ++It;
    }

    // The direct holders' names as the grant rows store them (a null reads as "").
    // Compared as the groups' members are (letter case ignored), they join them in one map, marked
    // by a first entry of place -1, so that a user row costs one look-up.
    QSet<QString> DirectExact;
    qsizetype DirectRows = 0;
    T.Direct->ForEachMatchText(T.DirectPermission->FieldName(), {TextKey(Permission)}, Folded,
                               {T.DirectUser->FieldName()}, [&](const QStringView* Texts) {
                                   ++DirectRows;
                                   const QString Name = Texts[0].toString();
                                   if (CaseSensitive) {
                                       DirectExact.insert(Name);
                                       return;
                                   }
                                   std::vector<TMet>& Met = MetOf[Name];
                                   if (Met.empty() || Met.front().Place != -1)
                                       Met.insert(Met.begin(), TMet{-1, true, {}});
                               });

    QList<TzorPermissionHolder> Result;
    Result.reserve(Candidates);
    // Name is valid during the call only: nothing is copied for the users who hold nothing.
    auto Visit = [&](QStringView View, bool Enabled) {
        if (View.isEmpty() && EmptyMember) {
            // Asked as a login asks, which tells the empty user cells from the null ones.
            const TzorEffectiveUser Of = OfUser(QString());
            for (const TzorEffectivePermission& P : Of.Permissions)
                if (AsciiSameText(P.Permission, Permission)) {
                    Result.append({QString(), Enabled, P.Sources});
                    break;
                }
            return;
        }
        const QString Name = QString::fromRawData(View.data(), View.size());
        const auto Met = MetOf.find(Name);
        const bool IsDirect = CaseSensitive ? DirectExact.contains(Name)
                                            : Met != MetOf.end() && Met->second.front().Place == -1;
        if (!IsDirect && Met == MetOf.end()) return;
        TzorPermissionHolder H{View.toString(), Enabled, {IsDirect, {}}};
        if (Met != MetOf.end()) {
            H.Sources.Groups.reserve(qsizetype(Met->second.size()));
            for (const TMet& M : Met->second)
                if (M.Place >= 0) H.Sources.Groups.append(M.Stored);
        }
        Result.append(std::move(H));
    };
    Candidates += DirectRows + (EmptyMember ? 1 : 0);
    if (Candidates == 0) return Result;
    if (Candidates <= NamedHoldersUpTo) {
        QVariantList Keys;
        TFoldedSet Asked;
        auto Ask = [&](const QString& Key) {
            if (Asked.insert(Key).second) Keys.append(TextKey(Key));
        };
        for (const QString& N : DirectExact)
            Ask(N);
        for (const auto& [N, Met] : MetOf)
            Ask(N);
        if (EmptyMember) Ask(QString());
        TReadBatch Named;
        QStringList Columns{UserName->FieldName()};
        if (UserEnabled) Columns.append(UserEnabled->FieldName());
        const int Rows = Named.AddMatch(Users, UserName->FieldName(), Keys, Folded, Columns);
        Named.Run();
        for (qsizetype R = 0; R < Named.RowCount(Rows); ++R)
            Visit(Named.AsString(Rows, R, UserName), UserEnabled && EnabledCell(Named, Rows, R, UserEnabled));
        return Result;
    }
    if (UserEnabled) {
        const TFieldType Type = UserEnabled->DataType();
        Users->ForEachRowText(
            {UserName->FieldName(), UserEnabled->FieldName()},
            [&](const QStringView* Texts) { Visit(Texts[0], EnabledText(Texts[1], Type)); });
    } else {
        Users->ForEachRowText({UserName->FieldName()},
                              [&](const QStringView* Texts) { Visit(Texts[0], false); });
    }
    return Result;
}
