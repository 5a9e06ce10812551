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
    std::optional<TReadBatch> Empty;
    int EmptyMembers = -1;
    if (NullGroup) {
        // A grant whose group name is null gives it to the group "": the look-ups above take only
        // the names a grant row holds.
        Empty.emplace();
        EmptyMembers =
            Empty->AddMatch(T.Members, T.MemberGroup->FieldName(), {TextKey({})}, loCaseInsensitive,
                            {T.MemberUser->FieldName(), T.MemberGroup->FieldName()});
        Empty->Run();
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
    auto ReadMembers = [&](const TReadBatch& B, int Lookup) {
        for (qsizetype R = 0; R < B.RowCount(Lookup); ++R) {
            if (B.IsNull(Lookup, R, T.MemberUser) || B.IsNull(Lookup, R, T.MemberGroup)) continue;
            QString GroupScratch, UserScratch;
            const QString& Group = TextOf(B, Lookup, R, T.MemberGroup, GroupScratch);
            const auto Place = GroupPlace.find(Group);
            if (Place == GroupPlace.end()) continue;
            std::vector<TMet>& Met = MetOf[TextOf(B, Lookup, R, T.MemberUser, UserScratch)];
            if (std::any_of(Met.begin(), Met.end(), [&](const TMet& M) { return M.Place == Place->second; }))
                continue;
            const bool Counts = Granted.contains(Group);
            if (Counts && std::none_of(Met.begin(), Met.end(), [](const TMet& M) { return M.Counts; }))
                ++Candidates;
            Met.push_back({Place->second, Counts, Group});
        }
    };
    ReadMembers(Batch, Members);
    if (Empty) ReadMembers(*Empty, EmptyMembers);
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
    for (qsizetype R = 0; R < Batch.RowCount(Direct); ++R) {
        const QString Name = Batch.AsString(Direct, R, T.DirectUser);
        if (CaseSensitive) {
            DirectExact.insert(Name);
            continue;
        }
        std::vector<TMet>& Met = MetOf[Name];
        if (Met.empty() || Met.front().Place != -1) Met.insert(Met.begin(), TMet{-1, true, {}});
    }

    QList<TzorPermissionHolder> Result;
    Result.reserve(Candidates);
    // Name is valid during the call only: nothing is copied for the users who hold nothing.
    auto Visit = [&](QStringView View, bool Enabled) {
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
    Candidates += Batch.RowCount(Direct);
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
