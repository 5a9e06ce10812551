#include "uSecAdmin.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QSet>

#include <algorithm>

namespace {

const auto SUserAdded = QStringLiteral("user-added");
const auto SUserEdited = QStringLiteral("user-edited");
const auto SUserRenamed = QStringLiteral("user-renamed");
const auto SUserRemoved = QStringLiteral("user-removed");
const auto SGroupAdded = QStringLiteral("group-added");
const auto SGroupEdited = QStringLiteral("group-edited");
const auto SGroupRenamed = QStringLiteral("group-renamed");
const auto SGroupRemoved = QStringLiteral("group-removed");
const auto SGranted = QStringLiteral("permission-granted");
const auto SWithdrawn = QStringLiteral("permission-withdrawn");
const auto SMemberAdded = QStringLiteral("member-added");
const auto SMemberRemoved = QStringLiteral("member-removed");
const auto SPasswordChanged = QStringLiteral("password changed");

bool SameName(const QString& A, const QString& B, bool Fold) {
    return Fold ? AsciiSameText(A, B) : A == B;
}

QString Plural(int Count, const char* What) {
    return QStringLiteral("%1 %2%3").arg(Count).arg(QLatin1String(What)).arg(Count == 1 ? "" : "s");
}

// Renames the rows of DS whose NameField names Old (ASCII letter case ignored when Fold) to New.
// A row whose KeyField a row of New holds already (letter case ignored) is deleted instead, since
// moved it would repeat that row. Returns the number of rows renamed or deleted.
int MoveRows(TDataSet* DS, const QString& NameField, const QString& KeyField, const QString& Old,
             const QString& New, bool Fold) {
    TField* Name = DS->FieldByName(NameField);
    TField* Key = KeyField.isEmpty() ? nullptr : DS->FieldByName(KeyField);
    QSet<QString> Held;
    if (Key)
        for (DS->First(); !DS->Eof(); DS->Next())
            if (SameName(Name->AsString(), New, Fold) && !SameName(Name->AsString(), Old, Fold))
                Held.insert(AsciiLowerCase(Key->AsString()));
    int Moved = 0;
    for (DS->First(); !DS->Eof();) {
        const QString Current = Name->AsString();
        if (Name->IsNull() || !SameName(Current, Old, Fold) || Current == New) {
            DS->Next();
            continue;
        }
        ++Moved;
        const QString K = Key ? AsciiLowerCase(Key->AsString()) : QString();
        if (Key && Held.contains(K)) {
            DS->Delete();
            continue;
        }
        Held.insert(K);
        DS->Edit();
        try {
            Name->SetAsString(New);
            DS->Post();
        } catch (...) {
            DS->Cancel();
            throw;
        }
        DS->Next();
    }
    return Moved;
}

// Deletes every row of DS whose NameField names Name (ASCII letter case ignored when Fold) and
// returns how many went. Without a dataset there is nothing to delete.
int DeleteRows(TDataSet* DS, const QString& NameField, const QString& Name, bool Fold) {
    if (!DS) return 0;
    const TLocateOptions Options = Fold ? TLocateOptions{loCaseInsensitive} : TLocateOptions{};
    int Deleted = 0;
    while (DS->Locate(NameField, Name, Options)) {
        DS->Delete();
        ++Deleted;
    }
    return Deleted;
}

int CountRows(TDataSet* DS, const QString& NameField, const QString& Name, bool Fold) {
    if (!DS || !DS->Active()) return 0;
    int Count = 0;
    DS->ForEachMatch(NameField, Name, Fold ? TLocateOptions{loCaseInsensitive} : TLocateOptions{},
                     [&] { ++Count; });
    return Count;
}

QString Joined(const QString& A, const QString& B) {
    if (A.isEmpty()) return B;
    if (B.isEmpty()) return A;
    return A + QStringLiteral("; ") + B;
}

QString CarriedDetail(const TzorCarried& C, const char* How) {
    return QStringLiteral("%1 %2").arg(CarriedText(C), QLatin1String(How));
}

} // namespace

// ---------------------------------------------------------------------------------------------

TzorRowImage TzorRowImage::Of(TDataSet* DS) {
    TzorRowImage Image;
    for (TField* F : DS->Fields()) {
        Image.FNames.append(F->FieldName());
        Image.FValues.insert(AsciiLowerCase(F->FieldName()), F->IsNull() ? QString() : F->AsString());
    }
    return Image;
}

QString TzorRowImage::Value(const QString& Field) const {
    return FValues.value(AsciiLowerCase(Field));
}

QString CarriedText(const TzorCarried& Carried) {
    return QStringLiteral("%1 and %2")
        .arg(Plural(Carried.Grants, "grant"), Plural(Carried.Memberships, "membership"));
}

QString WithCarried(const QString& Text, const TzorCarried& Carried) {
    if (!Carried.Any()) return Text;
    QString Base = Text;
    if (Base.endsWith(QLatin1Char('.'))) Base.chop(1);
    return QStringLiteral("%1; its %2 went with it.").arg(Base, CarriedText(Carried));
}

QString ChangedFields(const TzorRowImage& Before, TDataSet* After, const QString& PasswordField,
                      bool PasswordChanged) {
    QStringList Parts;
    for (TField* F : After->Fields()) {
        if (!PasswordField.isEmpty() && AsciiSameText(F->FieldName(), PasswordField)) continue;
        const QString Old = Before.Value(F->FieldName());
        const QString New = F->IsNull() ? QString() : F->AsString();
        if (Old == New) continue;
        Parts.append(QStringLiteral("%1: \"%2\" -> \"%3\"").arg(F->FieldName(), Old, New));
    }
    if (PasswordChanged) Parts.append(SPasswordChanged);
    return Parts.join(QStringLiteral("; "));
}

// ---------------------------------------------------------------------------------------------

TzorSecurityAdmin::TzorSecurityAdmin(TzorSecurityManager* Manager)
    : FManager(Manager) {
    if (!FManager) throw Exception(QStringLiteral("The administration needs a SecurityManager"));
}

void TzorSecurityAdmin::Step(QList<TDataSet*> Tables, const std::function<TzorAuditEntry()>& Work,
                             const std::function<void()>& Last) {
    TzorAuditBindary* Audit = FManager->AuditBindary();
    // Inside another step, that one writes the row.
    const bool Records = Audit->Configured() && !Audit->Quiet();
    if (Records) Audit->Check(); // before anything changes, also where nothing can be rolled back
    Tables.removeAll(nullptr);
    // One order of locks for every step, so that two steps never wait for each other.
    TzorUserBindary* U = FManager->UserBindary();
    TzorGroupBindary* G = FManager->GroupBindary();
    const QList<TDataSet*> Order{U->DataSet(),
                                 G->DataSet(),
                                 U->UserPermissions()->DataSet(),
                                 G->GroupPermissions()->DataSet(),
                                 G->GroupMembershipBindary()->DataSet(),
                                 FManager->PermissionBindary()->DataSet()};
    std::stable_sort(Tables.begin(), Tables.end(), [&](TDataSet* A, TDataSet* B) {
        const auto Rank = [&](TDataSet* DS) {
            const qsizetype I = Order.indexOf(DS);
            return I < 0 ? Order.size() : I;
        };
        return Rank(A) < Rank(B);
    });
    Tables.erase(std::unique(Tables.begin(), Tables.end()), Tables.end());
    std::function<void(qsizetype)> Nest = [&](qsizetype I) {
        if (I < Tables.size()) return Tables[I]->RunExclusive([&] { Nest(I + 1); });
        TzorAuditEntry Entry;
        {
            const TzorAuditBindary::TQuiet Quiet(Audit);
            Entry = Work();
        }
        if (Records && !Entry.Action.isEmpty()) Audit->Write(Entry);
        if (Last) {
            const TzorAuditBindary::TQuiet Quiet(Audit);
            Last();
        }
    };
    Nest(0);
}

TzorCarried TzorSecurityAdmin::PostUser(const TzorRowImage& Before, bool PasswordChanged) {
    TzorUserBindary* U = FManager->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TzorGroupMembershipBindary* GM = FManager->GroupBindary()->GroupMembershipBindary();
    TDataSet* DS = U->RequireDataSet();
    const bool Adding = DS->State() == dsInsert || Before.IsEmpty();
    TzorCarried Carried;
    // The row is posted last: a refused post, like any failure before it, leaves the row in its
    // insert or edit state and nothing else changed.
    Step(
        {DS, UP->DataSet(), GM->DataSet()},
        [&]() -> TzorAuditEntry {
            const QString New = DS->FieldByName(U->GetUserNameField())->AsString();
            if (Adding) return {SUserAdded, AuditUser(New), QString(), QString()};
            const QString Old = Before.Value(U->GetUserNameField());
            QString Details = ChangedFields(Before, DS, U->PasswordField(), PasswordChanged);
            if (Old == New) {
                if (Details.isEmpty()) return {};
                return {SUserEdited, AuditUser(New), QString(), Details};
            }
            if (UP->DataSet())
                Carried.Grants = MoveRows(UP->DataSet(), UP->UserNameField(), UP->GetPermissionField(), Old,
                                          New, !U->CaseSensitiveUsername());
            if (GM->DataSet())
                Carried.Memberships =
                    MoveRows(GM->DataSet(), GM->UserNameField(), GM->GetGroupNameField(), Old, New, true);
            return {SUserRenamed, AuditUser(Old), AuditUser(New),
                    Joined(Details, CarriedDetail(Carried, "went with it"))};
        },
        [&] { DS->Post(); });
    return Carried;
}

TzorCarried TzorSecurityAdmin::PostGroup(const TzorRowImage& Before) {
    TzorGroupBindary* G = FManager->GroupBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    TDataSet* DS = G->RequireDataSet();
    const bool Adding = DS->State() == dsInsert || Before.IsEmpty();
    TzorCarried Carried;
    // The row is posted last: a refused post, like any failure before it, leaves the row in its
    // insert or edit state and nothing else changed.
    Step(
        {DS, GP->DataSet(), GM->DataSet()},
        [&]() -> TzorAuditEntry {
            const QString New = DS->FieldByName(G->GetGroupNameField())->AsString();
            if (Adding) return {SGroupAdded, AuditGroup(New), QString(), QString()};
            const QString Old = Before.Value(G->GetGroupNameField());
            QString Details = ChangedFields(Before, DS, QString(), false);
            if (Old == New) {
                if (Details.isEmpty()) return {};
                return {SGroupEdited, AuditGroup(New), QString(), Details};
            }
            if (GP->DataSet())
                Carried.Grants =
                    MoveRows(GP->DataSet(), GP->GroupNameField(), GP->GetPermissionField(), Old, New, true);
            if (GM->DataSet())
                Carried.Memberships =
                    MoveRows(GM->DataSet(), GM->GetGroupNameField(), GM->UserNameField(), Old, New, true);
            return {SGroupRenamed, AuditGroup(Old), AuditGroup(New),
                    Joined(Details, CarriedDetail(Carried, "went with it"))};
        },
        [&] { DS->Post(); });
    return Carried;
}

bool TzorSecurityAdmin::RenameUser(const QString& Old, const QString& New, bool NameOnly,
                                   TzorCarried& Carried, QString* Stored, const TNameCheck& Check) {
    TzorUserBindary* U = FManager->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TzorGroupMembershipBindary* GM = FManager->GroupBindary()->GroupMembershipBindary();
    bool Found = false;
    Carried = {};
    Step({U->RequireDataSet(), NameOnly ? nullptr : UP->DataSet(), NameOnly ? nullptr : GM->DataSet()},
         [&]() -> TzorAuditEntry {
             if (!U->Locate(Old)) return {};
             Found = true;
             const QString Was = U->FieldByName(U->GetUserNameField())->AsString();
             if (Stored) *Stored = Was;
             if (Check) Check(Was);
             U->Locate(Was); // the check may have moved the cursor
             const bool Fold = !U->CaseSensitiveUsername();
             MoveRows(U->RequireDataSet(), U->GetUserNameField(), {}, Was, New, Fold);
             if (NameOnly) return {SUserRenamed, AuditUser(Was), AuditUser(New), QStringLiteral("name only")};
             if (UP->DataSet())
                 Carried.Grants =
                     MoveRows(UP->DataSet(), UP->UserNameField(), UP->GetPermissionField(), Was, New, Fold);
             if (GM->DataSet())
                 Carried.Memberships =
                     MoveRows(GM->DataSet(), GM->UserNameField(), GM->GetGroupNameField(), Was, New, true);
             return {SUserRenamed, AuditUser(Was), AuditUser(New), CarriedDetail(Carried, "went with it")};
         });
    return Found;
}

bool TzorSecurityAdmin::RenameGroup(const QString& Old, const QString& New, bool NameOnly,
                                    TzorCarried& Carried, QString* Stored, const TNameCheck& Check) {
    TzorGroupBindary* G = FManager->GroupBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    bool Found = false;
    Carried = {};
    Step({G->RequireDataSet(), NameOnly ? nullptr : GP->DataSet(), NameOnly ? nullptr : GM->DataSet()},
         [&]() -> TzorAuditEntry {
             if (!G->Locate(Old)) return {};
             Found = true;
             const QString Was = G->FieldByName(G->GetGroupNameField())->AsString();
             if (Stored) *Stored = Was;
             if (Check) Check(Was);
             MoveRows(G->RequireDataSet(), G->GetGroupNameField(), {}, Was, New, true);
             if (NameOnly)
                 return {SGroupRenamed, AuditGroup(Was), AuditGroup(New), QStringLiteral("name only")};
             if (GP->DataSet())
                 Carried.Grants =
                     MoveRows(GP->DataSet(), GP->GroupNameField(), GP->GetPermissionField(), Was, New, true);
             if (GM->DataSet())
                 Carried.Memberships =
                     MoveRows(GM->DataSet(), GM->GetGroupNameField(), GM->UserNameField(), Was, New, true);
             return {SGroupRenamed, AuditGroup(Was), AuditGroup(New), CarriedDetail(Carried, "went with it")};
         });
    return Found;
}

bool TzorSecurityAdmin::RemoveUser(const QString& Name, TzorCarried* Removed) {
    TzorUserBindary* U = FManager->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TzorGroupMembershipBindary* GM = FManager->GroupBindary()->GroupMembershipBindary();
    TDataSet* Users = U->RequireDataSet();
    bool Found = false;
    TzorCarried Took;
    Step({Users, UP->DataSet(), GM->DataSet()}, [&]() -> TzorAuditEntry {
        if (!U->Locate(Name)) return {};
        Found = true;
        const QString Stored = U->FieldByName(U->GetUserNameField())->AsString();
        U->DeleteAll(Name);
        const bool Fold = !U->CaseSensitiveUsername();
        // The grants are found by the login's rule for user names, so no user of that name is left
        // to read them; memberships ignoring letter case, so with case-sensitive user names they
        // stay while another user is found by them.
        Took.Grants = DeleteRows(UP->DataSet(), UP->UserNameField(), Stored, Fold);
        if (Fold || !Users->Locate(U->GetUserNameField(), Stored, loCaseInsensitive))
            Took.Memberships = DeleteRows(GM->DataSet(), GM->UserNameField(), Stored, true);
        return {SUserRemoved, AuditUser(Stored), QString(), CarriedDetail(Took, "removed with it")};
    });
    if (Removed) *Removed = Took;
    return Found;
}

bool TzorSecurityAdmin::RemoveGroup(const QString& Name, TzorCarried* Removed) {
    TzorGroupBindary* G = FManager->GroupBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    bool Found = false;
    TzorCarried Took;
    Step({G->RequireDataSet(), GP->DataSet(), GM->DataSet()}, [&]() -> TzorAuditEntry {
        if (!G->Locate(Name)) return {};
        Found = true;
        const QString Stored = G->FieldByName(G->GetGroupNameField())->AsString();
        G->DeleteAll(Name);
        Took.Grants = DeleteRows(GP->DataSet(), GP->GroupNameField(), Stored, true);
        Took.Memberships = DeleteRows(GM->DataSet(), GM->GetGroupNameField(), Stored, true);
        return {SGroupRemoved, AuditGroup(Stored), QString(), CarriedDetail(Took, "removed with it")};
    });
    if (Removed) *Removed = Took;
    return Found;
}

TzorCarried TzorSecurityAdmin::RowsOfUser(const QString& Name) {
    TzorUserBindary* U = FManager->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TzorGroupMembershipBindary* GM = FManager->GroupBindary()->GroupMembershipBindary();
    return {CountRows(UP->DataSet(), UP->UserNameField(), Name, !U->CaseSensitiveUsername()),
            CountRows(GM->DataSet(), GM->UserNameField(), Name, true)};
}

TzorCarried TzorSecurityAdmin::RowsOfGroup(const QString& Name) {
    TzorGroupBindary* G = FManager->GroupBindary();
    return {CountRows(G->GroupPermissions()->DataSet(), G->GroupPermissions()->GroupNameField(), Name, true),
            CountRows(G->GroupMembershipBindary()->DataSet(),
                      G->GroupMembershipBindary()->GetGroupNameField(), Name, true)};
}

TzorAdminResult TzorSecurityAdmin::GrantUser(const QString& User, const QString& Permission) {
    TzorUserBindary* U = FManager->UserBindary();
    TzorAdminResult Result = arNoHolder;
    Step({U->DataSet(), U->UserPermissions()->DataSet()}, [&]() -> TzorAuditEntry {
        if (!U->Locate(User)) return {};
        const QString Stored = U->FieldByName(U->GetUserNameField())->AsString();
        Result = arUnchanged;
        if (!U->UserPermissions()->AddUserAccess(Stored, Permission)) return {};
        Result = arDone;
        return {SGranted, AuditUser(Stored), AuditPermission(Permission), QString()};
    });
    return Result;
}

TzorAdminResult TzorSecurityAdmin::RevokeUser(const QString& User, const QString& Permission) {
    TzorUserBindary* U = FManager->UserBindary();
    TzorAdminResult Result = arNoHolder;
    Step({U->DataSet(), U->UserPermissions()->DataSet()}, [&]() -> TzorAuditEntry {
        if (!U->Locate(User)) return {};
        Result = arUnchanged;
        if (!U->UserPermissions()->RemoveUserAccess(User, Permission)) return {};
        Result = arDone;
        return {SWithdrawn, AuditUser(User), AuditPermission(Permission), QString()};
    });
    return Result;
}

TzorAdminResult TzorSecurityAdmin::GrantGroup(const QString& Group, const QString& Permission) {
    TzorGroupBindary* G = FManager->GroupBindary();
    TzorAdminResult Result = arNoHolder;
    Step({G->DataSet(), G->GroupPermissions()->DataSet()}, [&]() -> TzorAuditEntry {
        if (!G->Locate(Group)) return {};
        const QString Stored = G->FieldByName(G->GetGroupNameField())->AsString();
        Result = arUnchanged;
        if (!G->GroupPermissions()->AddGroupAccess(Stored, Permission)) return {};
        Result = arDone;
        return {SGranted, AuditGroup(Stored), AuditPermission(Permission), QString()};
    });
    return Result;
}

TzorAdminResult TzorSecurityAdmin::RevokeGroup(const QString& Group, const QString& Permission) {
    TzorGroupBindary* G = FManager->GroupBindary();
    TzorAdminResult Result = arNoHolder;
    Step({G->DataSet(), G->GroupPermissions()->DataSet()}, [&]() -> TzorAuditEntry {
        if (!G->Locate(Group)) return {};
        Result = arUnchanged;
        if (!G->GroupPermissions()->RemoveGroupAccess(Group, Permission)) return {};
        Result = arDone;
        return {SWithdrawn, AuditGroup(Group), AuditPermission(Permission), QString()};
    });
    return Result;
}

TzorAdminResult TzorSecurityAdmin::AddMember(const QString& User, const QString& Group) {
    TzorUserBindary* U = FManager->UserBindary();
    TzorGroupBindary* G = FManager->GroupBindary();
    TzorAdminResult Result = arNoHolder;
    Step({U->DataSet(), G->DataSet(), G->GroupMembershipBindary()->DataSet()}, [&]() -> TzorAuditEntry {
        if (!U->Locate(User)) return {};
        const QString StoredUser = U->FieldByName(U->GetUserNameField())->AsString();
        if (!G->Locate(Group)) return {};
        const QString StoredGroup = G->FieldByName(G->GetGroupNameField())->AsString();
        Result = arUnchanged;
        if (!G->GroupMembershipBindary()->AddUserToGroup(StoredUser, StoredGroup)) return {};
        Result = arDone;
        return {SMemberAdded, AuditUser(StoredUser), AuditGroup(StoredGroup), QString()};
    });
    return Result;
}

TzorAdminResult TzorSecurityAdmin::RemoveMember(const QString& User, const QString& Group) {
    TzorGroupMembershipBindary* GM = FManager->GroupBindary()->GroupMembershipBindary();
    TzorAdminResult Result = arUnchanged;
    Step({GM->DataSet()}, [&]() -> TzorAuditEntry {
        if (!GM->RemoveUserFromGroup(User, Group)) return {};
        Result = arDone;
        return {SMemberRemoved, AuditUser(User), AuditGroup(Group), QString()};
    });
    return Result;
}
