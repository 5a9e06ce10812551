#include "OrvoCommands.h"

#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uFormPolicy.h"
#include "uSecAdmin.h"
#include "uSecImpact.h"
#include "uSecurityRules.h"

#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "rtl/PropertyAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

// The commands that read forms or open windows need widgets; the orvo program leaves them to
// orvo-windows (see main.cpp), so that its other commands load no Qt Gui.
#ifndef ORVO_TOOL_CONSOLE
#include "OrvoUiForm.h"
#include "uFormPolicyDesigner.h"
#include "uSecDlgForm.h"
#include "vcl/VclClasses.h"

#include <QWidget>
#endif

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

const auto SUsage = QStringLiteral(
    "Usage: orvo [--db URL | --config FILE] [--set PATH=VALUE]... COMMAND ...\n"
    "\n"
    "Administers the security tables of an application: users, groups, memberships,\n"
    "permission grants and the permission catalogue.\n"
    "\n"
    "  --db URL          sqlite:PATH or postgresql://user@host:port/dbname (the password\n"
    "                    comes from PGPASSWORD or the password file); default $ORVO_DB\n"
    "  --config FILE     a data module document with a TzorSecurityManager bound to the tables\n"
    "  --as NAME         who the audit table records as making the changes (default: the\n"
    "                    operating-system user)\n"
    "  --set PATH=VALUE  writes a published property, e.g.\n"
    "                    --set SecurityManager.UserBindary.CaseSensitivePassword=false\n"
    "                    --set Users.TableName=AppUsers\n"
    "  -h, --help        this text; also 'orvo help COMMAND' and 'orvo COMMAND --help'\n"
    "  --version         the suite's version\n"
    "\n"
    "Commands:\n");
const auto SExitCodes = QStringLiteral(
    "\nExit status: 0 done, 1 refused, 2 user disabled, 3 usage error, 4 database or configuration error.\n"
    "Passwords are read from standard input, or asked for without echo on a terminal.\n"
    "--json prints a listing or a show as JSON.\n"
    "--dry-run (grant, revoke, member, group remove) says whom the change would reach and changes\n"
    "nothing; with --json as JSON.\n");

struct TContext {
    TOrvoDataModule& Module;
    TzorSecurityManager* Manager;
    TSecurityTables Tables;
    TOrvoIO& IO;
    QStringList Args;
    QHash<QString, QString> Options;

    bool Has(const char* Option) const { return Options.contains(QLatin1String(Option)); }
    bool Json() const { return Has("--json"); }
    void Warn(const QString& Text) const { IO.Err << "orvo: warning: " << Text << '\n'; }
};

struct TCommand {
    QStringList Words;
    QString Arguments;
    QString Summary;
    QStringList Options; // "--full-name TEXT", "--disabled"
    std::function<int(TContext&)> Run;
    bool OpensTables = true;
    TOrvoDisplayNeed Display = dnNone;
    bool NeedsDatabase = true; // the design host opens what its document names
};

class TRefused : public Exception {
public:
    using Exception::Exception;
};

// Writing a field named by a bindary only when the name is set and the table has that column.
TField* OptionalField(TDataSet* DS, const QString& Name) {
    return Name.trimmed().isEmpty() ? nullptr : DS->FindField(Name);
}

QString ReadPassword(TContext& C, const QString& Prompt, bool Confirm) {
    QString Password;
    if (!C.IO.ReadPassword(Prompt, Confirm, {}, Password))
        throw TRefused(QStringLiteral("No password given"));
    return Password;
}

// A new password for User, which the user bindary's password rule accepts.
QString ReadNewPassword(TContext& C, const QString& Prompt, const QString& User, const QString& FullName) {
    TzorUserBindary* Users = C.Manager->UserBindary();
    const QStringList Hints = FullName.isEmpty() ? QStringList{} : QStringList{FullName};
    const TOrvoPasswordCheck Check = [&](const QString& Typed) {
        return Users->NewPasswordRefusal(User, Typed, Hints);
    };
    QString Password;
    if (!C.IO.ReadPassword(Prompt, true, Check, Password))
        throw TRefused(QStringLiteral("No password given"));
    if (const QString Why = Check(Password); !Why.isEmpty()) throw TRefused(Why);
    return Password;
}

// The user's name as the user table stores it. Grants and memberships are written with the stored
// names, as the dialogs write them from their trees: group grants match membership names exactly.
QString RequireUser(TContext& C, const QString& User) {
    TzorUserBindary* Users = C.Manager->UserBindary();
    Users->CheckLookup(User); // a broken table or column is a database error, not an unknown user
    if (!Users->Locate(User)) throw TRefused(QStringLiteral("Unknown user \"%1\"").arg(User));
    return Users->FieldByName(Users->GetUserNameField())->AsString();
}

QString RequireGroup(TContext& C, const QString& Group) {
    TzorGroupBindary* Groups = C.Manager->GroupBindary();
    if (!Groups->Locate(Group)) throw TRefused(QStringLiteral("Unknown group \"%1\"").arg(Group));
    return Groups->FieldByName(Groups->GetGroupNameField())->AsString();
}

int Refuse(bool Done, const QString& Why) {
    if (!Done) throw TRefused(Why);
    return exDone;
}

void PrintTable(QTextStream& Out, const QList<QStringList>& Rows) {
    QList<int> Widths;
    for (const QStringList& Row : Rows)
        for (int I = 0; I < Row.size(); ++I) {
            if (Widths.size() <= I) Widths.append(0);
            Widths[I] = std::max(Widths[I], static_cast<int>(Row[I].size()));
        }
    for (const QStringList& Row : Rows) {
        QString Line;
        for (int I = 0; I < Row.size(); ++I)
            Line += I + 1 < Row.size() ? Row[I].leftJustified(Widths[I] + 2) : Row[I];
        Out << Line.trimmed() << '\n';
    }
}

void PrintJson(QTextStream& Out, const QJsonArray& Value) {
    Out << QJsonDocument(Value).toJson(QJsonDocument::Indented);
}

void PrintJson(QTextStream& Out, const QJsonObject& Value) {
    Out << QJsonDocument(Value).toJson(QJsonDocument::Indented);
}

QJsonValue NullOr(const QString& Text) {
    return Text.isNull() ? QJsonValue() : QJsonValue(Text);
}

// Names whose letter case does not matter, in the order first met, each once.
void AddOnce(QStringList& Names, const QString& Name) {
    for (const QString& N : Names)
        if (AsciiSameText(N, Name)) return;
    Names.append(Name);
}

// The table a dataset reads, as an administrator knows it: the SQL table's name, otherwise the
// component's.
QString TableLabel(TDataSet* DS) {
    auto* Table = qobject_cast<TSqlTable*>(DS);
    return Table ? Table->TableName() : DS->Name();
}

// ---------------------------------------------------------------------------------------------
// Names

using TNameKind = TzorNameKind;

QString KindWord(TNameKind Kind) {
    return NameKindWord(Kind);
}

// The one rule for a name that a command writes, the one the editors and designers apply.
void RequireValidName(const TContext& C, TNameKind Kind, const QString& Name) {
    if (const QString Why = NameRefusal(C.Manager, Kind, Name); !Why.isEmpty()) throw TRefused(Why);
}

// ---------------------------------------------------------------------------------------------
// Rows and how the look-ups find them

// The key values of the cells that read as Text: a null cell reads as "" too.
QVariantList ReadsAs(const QString& Text) {
    return Text.isEmpty() ? QVariantList{QVariant(QStringLiteral("")), QVariant()} : QVariantList{Text};
}

// The user-permission table finds a user's rows by the login's rule for user names; memberships
// and group grants are found ignoring letter case.
bool UserNamesFold(const TContext& C) {
    return !C.Manager->UserBindary()->CaseSensitiveUsername();
}

bool SameName(const QString& A, const QString& B, bool Fold) {
    return Fold ? AsciiSameText(A, B) : A == B;
}

// The columns of the current row in table order, without the column Hidden.
QList<TField*> RowFields(TDataSet* DS, const QString& Hidden = {}) {
    QList<TField*> Fields;
    for (TField* F : DS->Fields())
        if (Hidden.isEmpty() || !AsciiSameText(F->FieldName(), Hidden)) Fields.append(F);
    return Fields;
}

QJsonValue FieldJson(const TField* F) {
    if (F->IsNull()) return QJsonValue();
    switch (F->DataType()) {
    case ftBoolean:
        return F->Value().toBool();
    case ftInteger:
        return QJsonValue(F->Value().toLongLong());
    case ftFloat:
        return F->Value().toDouble();
    default:
        return F->AsString();
    }
}

QJsonObject RowJson(const QList<TField*>& Fields) {
    QJsonObject Row;
    for (const TField* F : Fields)
        Row.insert(F->FieldName(), FieldJson(F));
    return Row;
}

QString RowText(const QList<TField*>& Fields) {
    QStringList Parts;
    for (const TField* F : Fields)
        Parts.append(QStringLiteral("%1=%2").arg(F->FieldName(), F->IsNull() ? QString() : F->AsString()));
    return Parts.join(QStringLiteral(", "));
}

// Runs Work as one step against the other writers of every one of Tables (nested, so that tables
// on one connection share one transaction).
void Exclusive(QList<TDataSet*> Tables, const std::function<void()>& Work) {
    Tables.removeAll(nullptr);
    if (Tables.isEmpty()) return Work();
    TDataSet* First = Tables.takeFirst();
    Tables.removeAll(First);
    First->RunExclusive([&] { Exclusive(Tables, Work); });
}

// Which form the stored password is in, never the value itself.
QString StoredForm(TField* Password, bool ColumnMissing = false) {
    if (ColumnMissing) return QStringLiteral("unknown");
    if (!Password || Password->AsString().isEmpty()) return QStringLiteral("none");
    return Password->AsString().startsWith(QLatin1String("$argon2id$")) ? QStringLiteral("argon2id")
                                                                        : QStringLiteral("old encoding");
}

// The groups whose grants a login of User reads, as the resolution finds them: the groups of the
// user's membership rows (letter case ignored) that the group table holds, in group-table order,
// each under the name its first membership row stores. Missing gets the membership rows' groups
// that the group table lacks.
QStringList GroupsOf(TContext& C, const QString& User, QStringList* Missing = nullptr) {
    TzorGroupBindary* G = C.Manager->GroupBindary();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    TDataSet* Members = C.Tables.GroupMembership;
    TField* Group = Members->FieldByName(GM->GetGroupNameField());
    Members->FieldByName(GM->UserNameField());
    QHash<QString, QString> Stored;
    QStringList Order;
    Members->ForEachMatch(GM->UserNameField(), User, loCaseInsensitive, [&] {
        if (Group->IsNull()) return;
        const QString Key = AsciiLowerCase(Group->AsString());
        if (!Stored.contains(Key)) {
            Stored.insert(Key, Group->AsString());
            Order.append(Key);
        }
    });
    QStringList Result;
    QSet<QString> Found;
    TDataSet* Groups = C.Tables.Groups;
    TField* Name = Groups->FieldByName(G->GetGroupNameField());
    QVariantList Keys;
    for (const QString& Key : Order)
        Keys.append(ReadsAs(Key));
    Groups->ForEachMatchAny(G->GetGroupNameField(), Keys, loCaseInsensitive, [&] {
        const QString Key = AsciiLowerCase(Name->AsString());
        if (!Found.contains(Key)) {
            Found.insert(Key);
            Result.append(Stored.value(Key));
        }
    });
    if (Missing)
        for (const QString& Key : Order)
            if (!Found.contains(Key)) Missing->append(Stored.value(Key));
    return Result;
}

// A grant row that gives a user a permission, and the way it reaches the user.
struct TGrantRow {
    QString Via; // "direct" or "group Staff"
    QString Table;
    QString Permission; // as stored
    QString Holder;     // as stored
};

// The grant rows that a login of User reads: the user's own (by the login's rule for user names),
// then those of each group of GroupsOf under the group's stored name, compared exactly.
QList<TGrantRow> GrantRowsOf(TContext& C, const QString& User) {
    QList<TGrantRow> Rows;
    TzorUserAccessBindary* UP = C.Manager->UserBindary()->UserPermissions();
    TDataSet* Direct = C.Tables.UserPermissions;
    TField* Permission = Direct->FieldByName(UP->GetPermissionField());
    TField* Holder = Direct->FieldByName(UP->UserNameField());
    Direct->ForEachMatchAny(UP->UserNameField(), ReadsAs(User),
                            UserNamesFold(C) ? TLocateOptions{loCaseInsensitive} : TLocateOptions{}, [&] {
                                Rows.append({QStringLiteral("direct"), TableLabel(Direct),
                                             Permission->AsString(), Holder->AsString()});
                            });
    TzorGroupAccessBindary* GP = C.Manager->GroupBindary()->GroupPermissions();
    TDataSet* ByGroup = C.Tables.GroupPermissions;
    TField* GroupPermission = ByGroup->FieldByName(GP->GetPermissionField());
    TField* GroupHolder = ByGroup->FieldByName(GP->GroupNameField());
    for (const QString& Group : GroupsOf(C, User))
        ByGroup->ForEachMatchAny(GP->GroupNameField(), ReadsAs(Group), {}, [&] {
            Rows.append({QStringLiteral("group ") + Group, TableLabel(ByGroup), GroupPermission->AsString(),
                         GroupHolder->AsString()});
        });
    return Rows;
}

QString CountText(int Count, const char* What) {
    return QStringLiteral("%1 %2 row%3").arg(Count).arg(QLatin1String(What)).arg(Count == 1 ? "" : "s");
}

// A new name that grant or membership rows name already takes them over.
void WarnOfLeftovers(TContext& C, TNameKind Kind, const QString& Name) {
    const TzorLeftovers Left = LeftoversOf(C.Manager, Kind, Name);
    const int Grants = Left.Grants, Memberships = Left.Memberships;
    if (!Left.Any()) return;
    C.Warn(QStringLiteral("%1 \"%2\" takes over %3 and %4 left under that name (orvo %1 show %2 lists them)")
               .arg(KindWord(Kind), Name, CountText(Grants, "grant"), CountText(Memberships, "membership")));
}

// A grant or membership row that names no user or no group.
struct TOrphan {
    QString Table;
    QJsonObject Row;
    QString RowText;
    QString Why;
};

// The grant and membership rows that name no user or group, as the look-ups compare names: a
// user grant by the login's rule for user names, a group grant and both names of a membership
// ignoring letter case. With Only set, only the rows naming that user (or group, by Kind). Remove
// deletes them, in one step against the other writers of the five tables.
QList<TOrphan> Orphans(TContext& C, bool Remove, TNameKind Kind = nkUser, const QString& Only = {}) {
    TzorUserBindary* U = C.Manager->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TzorGroupBindary* G = C.Manager->GroupBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    QList<TOrphan> Found;
    auto Work = [&] {
        QSet<QString> UsersExact, UsersFolded, GroupsFolded;
        TField* UserName = C.Tables.Users->FieldByName(U->GetUserNameField());
        for (C.Tables.Users->First(); !C.Tables.Users->Eof(); C.Tables.Users->Next())
            if (!UserName->IsNull()) {
                UsersExact.insert(UserName->AsString());
                UsersFolded.insert(AsciiLowerCase(UserName->AsString()));
            }
        TField* GroupName = C.Tables.Groups->FieldByName(G->GetGroupNameField());
        for (C.Tables.Groups->First(); !C.Tables.Groups->Eof(); C.Tables.Groups->Next())
            if (!GroupName->IsNull()) GroupsFolded.insert(AsciiLowerCase(GroupName->AsString()));
        const bool Fold = UserNamesFold(C);
        auto UserKnown = [&](const QString& Name, bool ByFold) {
            return ByFold ? UsersFolded.contains(AsciiLowerCase(Name)) : UsersExact.contains(Name);
        };
        auto GroupKnown = [&](const QString& Name) { return GroupsFolded.contains(AsciiLowerCase(Name)); };
        auto Named = [&](TNameKind K, const QString& Name, bool ByFold) {
            return Only.isEmpty() || (K == Kind && SameName(Name, Only, ByFold));
        };
        // Why the current row is an orphan; empty when it is none.
        using TRule = std::function<QString()>;
        auto Scan = [&](TDataSet* DS, const TRule& Why) {
            for (DS->First(); !DS->Eof();) {
                const QString Reason = Why();
                if (Reason.isEmpty()) {
                    DS->Next();
                    continue;
                }
                const QList<TField*> Fields = RowFields(DS);
                Found.append({TableLabel(DS), RowJson(Fields), RowText(Fields), Reason});
                if (Remove)
                    DS->Delete();
                else
                    DS->Next();
            }
        };
        TField* GrantUser = C.Tables.UserPermissions->FieldByName(UP->UserNameField());
        Scan(C.Tables.UserPermissions, [&] {
            const QString Name = GrantUser->AsString();
            return !UserKnown(Name, Fold) && Named(nkUser, Name, Fold)
                       ? QStringLiteral("no user \"%1\"").arg(Name)
                       : QString();
        });
        TField* GrantGroup = C.Tables.GroupPermissions->FieldByName(GP->GroupNameField());
        Scan(C.Tables.GroupPermissions, [&] {
            const QString Name = GrantGroup->AsString();
            return !GroupKnown(Name) && Named(nkGroup, Name, true)
                       ? QStringLiteral("no group \"%1\"").arg(Name)
                       : QString();
        });
        TField* MemberUser = C.Tables.GroupMembership->FieldByName(GM->UserNameField());
        TField* MemberGroup = C.Tables.GroupMembership->FieldByName(GM->GetGroupNameField());
        Scan(C.Tables.GroupMembership, [&] {
            const QString User = MemberUser->AsString(), Group = MemberGroup->AsString();
            QStringList Why;
            if (!UserKnown(User, true) && Named(nkUser, User, true))
                Why.append(QStringLiteral("no user \"%1\"").arg(User));
            if (!GroupKnown(Group) && Named(nkGroup, Group, true))
                Why.append(QStringLiteral("no group \"%1\"").arg(Group));
            return Why.join(QStringLiteral(", "));
        });
    };
    if (Remove)
        Exclusive({C.Tables.Users, C.Tables.Groups, C.Tables.UserPermissions, C.Tables.GroupPermissions,
                   C.Tables.GroupMembership},
                  Work);
    else
        Work();
    return Found;
}

// ---------------------------------------------------------------------------------------------

int CmdInit(TContext& C) {
    const QStringList Created = CreateSecuritySchema(C.Module);
    for (const QString& Table : Created)
        C.IO.Out << "created table " << Table << '\n';
    if (Created.isEmpty())
        C.IO.Out << (C.Module.AuditTable() ? "all seven tables exist\n" : "all six tables exist\n");
    return exDone;
}

void PrintNames(TContext& C, const QStringList& Names) {
    if (C.Json()) return PrintJson(C.IO.Out, QJsonArray::fromStringList(Names));
    for (const QString& Name : Names)
        C.IO.Out << Name << '\n';
}

int CmdLogin(TContext& C) {
    const QString User = C.Args[0];
    TzorUserBindary* Users = C.Manager->UserBindary();
    // The login's look-up takes a broken table for an unknown user; asked first, a database or
    // configuration error is reported as one, before a password is asked for.
    Users->CheckLookup(User);
    const QString Password = ReadPassword(C, QStringLiteral("Password for %1: ").arg(User), false);
    const TzorLoginResult Result = C.Manager->LoginResult(User, Password);
    if (Result != lrLoggedIn) {
        if (Result == lrDisabled) {
            C.IO.Err << "orvo: user \"" << User << "\" is disabled\n";
            return exDisabled;
        }
        if (!Users->PasswordRefusal().isEmpty())
            throw TRefused(QStringLiteral("Login of \"%1\" refused: %2").arg(User, Users->PasswordRefusal()));
        throw TRefused(QStringLiteral("Wrong user name or password"));
    }
    PrintNames(C, C.Manager->CurrentPermissions()->ToStringList());
    return exDone;
}

int CmdPermissions(TContext& C) {
    RequireUser(C, C.Args[0]);
    PrintNames(C, C.Manager->ResolvePermissions(C.Args[0]));
    return exDone;
}

void WriteEnabled(TField* F, bool Enabled) {
    if (F->DataType() == ftBoolean)
        F->SetAsBoolean(Enabled);
    else
        F->SetAsInteger(Enabled ? 1 : 0);
}

int CmdUserAdd(TContext& C) {
    const QString User = C.Args[0];
    TzorUserBindary* Users = C.Manager->UserBindary();
    RequireValidName(C, nkUser, User);
    if (Users->Locate(User)) throw TRefused(QStringLiteral("User \"%1\" exists already").arg(User));
    const QString Password = ReadNewPassword(C, QStringLiteral("Password for %1: ").arg(User), User,
                                             C.Options.value(QStringLiteral("--full-name")));
    const bool Enabled = !C.Has("--disabled");
    const QString Stored = Users->StoredPassword(Password); // hashed before the table is locked
    // The name is looked up again with the append: another process may have added it meanwhile.
    const bool Added = Users->AppendIfMissing(User, [&](TDataSet* DS) {
        Users->FieldByName(Users->GetUserNameField())->SetAsString(User);
        if (C.Has("--full-name"))
            Users->FieldByName(Users->FullNameField())
                ->SetAsString(C.Options.value(QStringLiteral("--full-name")));
        Users->FieldByName(Users->PasswordField())->SetAsString(Stored);
        // The defaults the administration dialogs give a new user.
        if (TField* F = OptionalField(DS, Users->AccessCountField())) F->SetAsInteger(0);
        if (TField* F = OptionalField(DS, Users->CreatedDateField())) F->SetAsDateTime(CurrentDate());
        if (TField* F = OptionalField(DS, Users->CreatedTimeField())) F->SetAsDateTime(CurrentTime());
        if (TField* F = OptionalField(DS, Users->EnabledField())) WriteEnabled(F, Enabled);
    });
    Refuse(Added, QStringLiteral("User \"%1\" exists already").arg(User));
    WarnOfLeftovers(C, nkUser, User);
    return exDone;
}

int CmdUserPasswd(TContext& C) {
    const QString User = C.Args[0];
    TzorUserBindary* Users = C.Manager->UserBindary();
    // The rule judges the password against the name as stored, and the full name of the row.
    const QString Name = RequireUser(C, User);
    const TField* FullName = OptionalField(C.Tables.Users, Users->FullNameField());
    const QString Stored =
        Users->StoredPassword(ReadNewPassword(C, QStringLiteral("New password for %1: ").arg(User), Name,
                                              FullName ? FullName->AsString() : QString()));
    RequireUser(C, User); // the row may have moved while the password was typed
    const TzorRowImage Before = TzorRowImage::Of(C.Tables.Users);
    C.Tables.Users->Edit();
    try {
        Users->FieldByName(Users->PasswordField())->SetAsString(Stored);
        TzorSecurityAdmin(C.Manager).PostUser(Before, true);
    } catch (...) {
        if (C.Tables.Users->State() == dsEdit) C.Tables.Users->Cancel();
        throw;
    }
    return exDone;
}

int SetUserEnabled(TContext& C, bool Enabled) {
    const QString User = C.Args[0];
    TzorUserBindary* Users = C.Manager->UserBindary();
    RequireUser(C, User);
    TField* F = Users->FieldByName(Users->EnabledField());
    if (EnabledForLogin(F) == Enabled)
        throw TRefused(QStringLiteral("User \"%1\" is %2 already")
                           .arg(User, Enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    const TzorRowImage Before = TzorRowImage::Of(C.Tables.Users);
    C.Tables.Users->Edit();
    try {
        WriteEnabled(F, Enabled);
        TzorSecurityAdmin(C.Manager).PostUser(Before, false);
    } catch (...) {
        if (C.Tables.Users->State() == dsEdit) C.Tables.Users->Cancel();
        throw;
    }
    return exDone;
}

int CmdUserEnable(TContext& C) {
    return SetUserEnabled(C, true);
}

int CmdUserDisable(TContext& C) {
    return SetUserEnabled(C, false);
}

void PrintRemoved(TContext& C, const TzorCarried& Removed) {
    C.IO.Out << "removed " << CountText(Removed.Grants, "grant") << " and "
             << CountText(Removed.Memberships, "membership") << '\n';
}

// Every row the name finds goes (a user left behind could still log in), and with it every grant
// and membership row that no remaining user is found by, so that nobody added later under the
// name inherits them. --purge is accepted and changes nothing.
int CmdUserRemove(TContext& C) {
    const QString User = C.Args[0];
    C.Manager->UserBindary()->CheckLookup(User);
    TzorCarried Removed;
    Refuse(TzorSecurityAdmin(C.Manager).RemoveUser(User, &Removed),
           QStringLiteral("Unknown user \"%1\"").arg(User));
    PrintRemoved(C, Removed);
    return exDone;
}

// The user table's password column, or null when the settings name none. A name the table lacks
// is warned of and sets Missing, so the listings say "unknown" instead of "none" for every row.
TField* PasswordColumn(TContext& C, bool& Missing) {
    const QString Name = C.Manager->UserBindary()->PasswordField();
    TField* Field = OptionalField(C.Tables.Users, Name);
    Missing = !Field && !Name.trimmed().isEmpty();
    if (Missing)
        C.Warn(QStringLiteral("the table %1 has no column \"%2\" (%3.UserBindary.PasswordField): which form "
                              "each password is stored in is unknown")
                   .arg(TableLabel(C.Tables.Users), Name, C.Manager->Name()));
    return Field;
}

int CmdUserList(TContext& C) {
    TzorUserBindary* Users = C.Manager->UserBindary();
    TDataSet* DS = C.Tables.Users;
    TField* Name = DS->FieldByName(Users->GetUserNameField());
    TField* FullName = OptionalField(DS, Users->FullNameField());
    TField* Enabled = OptionalField(DS, Users->EnabledField());
    TField* Count = OptionalField(DS, Users->AccessCountField());
    TField* Last = OptionalField(DS, Users->LastAccessField());
    bool NoPasswordColumn = false;
    TField* Password = PasswordColumn(C, NoPasswordColumn);
    QList<QStringList> Rows{{QStringLiteral("USER"), QStringLiteral("FULL NAME"), QStringLiteral("STATE"),
                             QStringLiteral("LOGINS"), QStringLiteral("LAST LOGIN"),
                             QStringLiteral("PASSWORD")}};
    QJsonArray Json;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        const bool IsEnabled = EnabledForLogin(Enabled);
        const QString LastLogin =
            Last && !Last->IsNull() ? Last->AsDateTime().date().toString(Qt::ISODate) : QString();
        Rows.append({Name->AsString(), FullName ? FullName->AsString() : QString(),
                     IsEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                     Count ? QString::number(Count->AsLargeInt()) : QString(),
                     LastLogin.isEmpty() ? QStringLiteral("-") : LastLogin,
                     StoredForm(Password, NoPasswordColumn)});
        Json.append(QJsonObject{{"user", Name->AsString()},
                                {"fullName", FullName ? NullOr(FullName->AsString()) : QJsonValue()},
                                {"enabled", IsEnabled},
                                {"logins", Count ? QJsonValue(Count->AsLargeInt()) : QJsonValue()},
                                {"lastLogin", NullOr(LastLogin.isEmpty() ? QString() : LastLogin)},
                                {"password", StoredForm(Password, NoPasswordColumn)}});
    }
    if (C.Json())
        PrintJson(C.IO.Out, Json);
    else
        PrintTable(C.IO.Out, Rows);
    return exDone;
}

// The user's row without the password, the direct grants, the groups, and each permission a login
// gives with where it comes from.
int CmdUserShow(TContext& C) {
    TzorUserBindary* Users = C.Manager->UserBindary();
    const QString User = RequireUser(C, C.Args[0]);
    const QList<TField*> Fields = RowFields(C.Tables.Users, Users->PasswordField());
    const QJsonObject Row = RowJson(Fields);
    QList<QStringList> RowLines;
    for (const TField* F : Fields)
        RowLines.append({F->FieldName(), F->IsNull() ? QString() : F->AsString()});
    const QString Password = StoredForm(OptionalField(C.Tables.Users, Users->PasswordField()));
    const bool Enabled = EnabledForLogin(OptionalField(C.Tables.Users, Users->EnabledField()));

    const QList<TGrantRow> Grants = GrantRowsOf(C, C.Args[0]);
    QStringList Direct;
    for (const TGrantRow& G : Grants)
        if (G.Via == QLatin1String("direct")) AddOnce(Direct, G.Permission);
    QStringList Missing;
    const QStringList Groups = GroupsOf(C, C.Args[0], &Missing);
    QJsonArray Permissions;
    QList<QStringList> PermissionLines{{QStringLiteral("PERMISSION"), QStringLiteral("FROM")}};
    for (const QString& P : C.Manager->ResolvePermissions(C.Args[0])) {
        QStringList From;
        for (const TGrantRow& G : Grants)
            if (AsciiSameText(G.Permission, P) && !From.contains(G.Via)) From.append(G.Via);
        Permissions.append(QJsonObject{{"permission", P}, {"from", QJsonArray::fromStringList(From)}});
        PermissionLines.append({P, From.join(QStringLiteral(", "))});
    }

    if (C.Json()) {
        PrintJson(C.IO.Out, QJsonObject{{"user", User},
                                        {"row", Row},
                                        {"enabled", Enabled},
                                        {"password", Password},
                                        {"grants", QJsonArray::fromStringList(Direct)},
                                        {"groups", QJsonArray::fromStringList(Groups)},
                                        {"missingGroups", QJsonArray::fromStringList(Missing)},
                                        {"permissions", Permissions}});
        return exDone;
    }
    RowLines.append({QStringLiteral("(password)"), Password});
    PrintTable(C.IO.Out, RowLines);
    C.IO.Out << '\n';
    QList<QStringList> Lists{{QStringLiteral("direct grants"), Direct.join(QStringLiteral(", "))},
                             {QStringLiteral("groups"), Groups.join(QStringLiteral(", "))}};
    if (!Missing.isEmpty())
        Lists.append({QStringLiteral("memberships of missing groups"), Missing.join(QStringLiteral(", "))});
    PrintTable(C.IO.Out, Lists);
    if (PermissionLines.size() > 1) {
        C.IO.Out << '\n';
        PrintTable(C.IO.Out, PermissionLines);
    }
    return exDone;
}

// A rename carries the name's grants and memberships along in the same step as the row (merged
// with rows the new name holds already); --name-only renames the row alone and leaves them under
// the old name, for a later user of that name to inherit.
int CmdRename(TContext& C, TNameKind Kind) {
    const QString Old = C.Args[0], New = C.Args[1];
    RequireValidName(C, Kind, New);
    const bool NameOnly = C.Has("--name-only");
    const QString Word = Kind == nkUser ? QStringLiteral("User") : QStringLiteral("Group");
    if (Kind == nkUser) C.Manager->UserBindary()->CheckLookup(Old);
    TzorCarried Carried;
    TzorSecurityAdmin Admin(C.Manager);
    // The checks see the table as the rename will: inside its step.
    const auto Check = [&](const QString& Stored) {
        if (Stored == New)
            throw TRefused(QStringLiteral("%1 \"%2\" has that name already").arg(Word, Stored));
        const bool Taken = Kind == nkUser ? TzorTakenNames(C.Manager->UserBindary()).Holds(New, Stored)
                                          : TzorTakenNames(C.Manager->GroupBindary()).Holds(New, Stored);
        if (Taken) throw TRefused(QStringLiteral("%1 \"%2\" exists already").arg(Word, New));
    };
    const bool Found = Kind == nkUser ? Admin.RenameUser(Old, New, NameOnly, Carried, nullptr, Check)
                                      : Admin.RenameGroup(Old, New, NameOnly, Carried, nullptr, Check);
    Refuse(Found, QStringLiteral("Unknown %1 \"%2\"").arg(KindWord(Kind), Old));
    if (!NameOnly)
        C.IO.Out << "moved " << CountText(Carried.Grants, "grant") << " and "
                 << CountText(Carried.Memberships, "membership") << '\n';
    else if (!AsciiSameText(Old, New))
        WarnOfLeftovers(C, Kind, New);
    return exDone;
}

int CmdUserRename(TContext& C) {
    return CmdRename(C, nkUser);
}

int CmdGroupAdd(TContext& C) {
    const QString Group = C.Args[0];
    TzorGroupBindary* Groups = C.Manager->GroupBindary();
    RequireValidName(C, nkGroup, Group);
    if (Groups->Locate(Group)) throw TRefused(QStringLiteral("Group \"%1\" exists already").arg(Group));
    const bool Added = Groups->AppendIfMissing(Group, [&](TDataSet*) {
        Groups->FieldByName(Groups->GetGroupNameField())->SetAsString(Group);
        if (C.Has("--description"))
            Groups->FieldByName(Groups->GroupDescriptionField())
                ->SetAsString(C.Options.value(QStringLiteral("--description")));
    });
    Refuse(Added, QStringLiteral("Group \"%1\" exists already").arg(Group));
    WarnOfLeftovers(C, nkGroup, Group);
    return exDone;
}

// A dry run counts whom the change would reach and changes nothing: no row, no audit row. With
// --json the count is printed as JSON, for a dry run and for the change itself alike.
QJsonObject ImpactJson(const TzorImpact& I, bool DryRun) {
    static const char* const Kinds[] = {"grant-group",  "revoke-group", "member-add", "member-remove",
                                        "group-remove", "grant-user",   "revoke-user"};
    QJsonObject Result{{"change", QLatin1String(Kinds[I.Kind])},
                       {"dryRun", DryRun},
                       {"users", I.Users},
                       {"disabled", I.Disabled},
                       {"text", I.Text()}};
    if (!I.User.isEmpty()) Result.insert("user", I.User);
    if (!I.Group.isEmpty()) Result.insert("group", I.Group);
    if (!I.Permission.isEmpty()) Result.insert("permission", I.Permission);
    switch (I.Kind) {
    case ikGrantGroup:
    case ikGrantUser:
        Result.insert("holdAlready", I.Already);
        Result.insert("gain", I.Changed());
        break;
    case ikRevokeGroup:
    case ikRevokeUser:
        Result.insert("keepThroughAnotherSource", I.Already);
        Result.insert("lose", I.Changed());
        break;
    case ikAddMember:
        Result.insert("gains", QJsonArray::fromStringList(I.Permissions));
        Result.insert("heldAlready", QJsonArray::fromStringList(I.Held));
        break;
    case ikRemoveMember:
        Result.insert("loses", QJsonArray::fromStringList(I.Permissions));
        Result.insert("keepsThroughAnotherSource", QJsonArray::fromStringList(I.Held));
        break;
    case ikRemoveGroup: {
        QJsonArray Lost;
        for (qsizetype K = 0; K < I.Permissions.size(); ++K)
            Lost.append(QJsonObject{{"permission", I.Permissions[K]}, {"users", I.Losers[K]}});
        Result.insert("loses", Lost);
        Result.insert("keptByAll", QJsonArray::fromStringList(I.Held));
        break;
    }
    }
    return Result;
}

// Runs Change unless --dry-run; Count tells beforehand whom it reaches, when that is asked for.
// A dry run refuses what the change would refuse, with the same message.
int WithImpact(TContext& C, const std::function<TzorImpact(TzorSecurityImpact&)>& Count,
               const QString& NoHolder, const QString& Unchanged, const std::function<int()>& Change) {
    const bool DryRun = C.Has("--dry-run");
    if (!DryRun && !C.Json()) return Change();
    TzorSecurityImpact Impact(C.Manager);
    const TzorImpact I = Count(Impact);
    if (DryRun) {
        if (I.Result == arNoHolder) throw TRefused(NoHolder);
        if (I.Result == arUnchanged) throw TRefused(Unchanged);
    }
    const int Status = DryRun ? exDone : Change();
    if (C.Json())
        PrintJson(C.IO.Out, ImpactJson(I, DryRun));
    else
        C.IO.Out << I.Text() << '\n';
    return Status;
}

int CmdGroupRemove(TContext& C) {
    const QString Group = C.Args[0];
    const QString Unknown = QStringLiteral("Unknown group \"%1\"").arg(Group);
    return WithImpact(
        C, [&](TzorSecurityImpact& I) { return I.RemoveGroup(Group); }, Unknown, Unknown,
        [&] {
            TzorCarried Removed;
            Refuse(TzorSecurityAdmin(C.Manager).RemoveGroup(Group, &Removed), Unknown);
            if (!C.Json()) PrintRemoved(C, Removed);
            return exDone;
        });
}

int CmdGroupList(TContext& C) {
    TzorGroupBindary* Groups = C.Manager->GroupBindary();
    TDataSet* DS = C.Tables.Groups;
    TField* Name = DS->FieldByName(Groups->GetGroupNameField());
    TField* Description = OptionalField(DS, Groups->GroupDescriptionField());
    QList<QStringList> Rows{{QStringLiteral("GROUP"), QStringLiteral("DESCRIPTION")}};
    QJsonArray Json;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        Rows.append({Name->AsString(), Description ? Description->AsString() : QString()});
        Json.append(
            QJsonObject{{"group", Name->AsString()},
                        {"description", Description ? NullOr(Description->AsString()) : QJsonValue()}});
    }
    if (C.Json())
        PrintJson(C.IO.Out, Json);
    else
        PrintTable(C.IO.Out, Rows);
    return exDone;
}

// The group's row, its grants and its members: the rows that name the group, letter case ignored.
int CmdGroupShow(TContext& C) {
    TzorGroupBindary* G = C.Manager->GroupBindary();
    const QString Group = RequireGroup(C, C.Args[0]);
    const QList<TField*> Fields = RowFields(C.Tables.Groups);
    const QJsonObject Row = RowJson(Fields);
    QList<QStringList> Lines;
    for (const TField* F : Fields)
        Lines.append({F->FieldName(), F->IsNull() ? QString() : F->AsString()});
    QStringList Grants, Members;
    TField* Permission = C.Tables.GroupPermissions->FieldByName(G->GroupPermissions()->GetPermissionField());
    C.Tables.GroupPermissions->ForEachMatch(G->GroupPermissions()->GroupNameField(), Group, loCaseInsensitive,
                                            [&] { AddOnce(Grants, Permission->AsString()); });
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    TField* Member = C.Tables.GroupMembership->FieldByName(GM->UserNameField());
    C.Tables.GroupMembership->ForEachMatch(GM->GetGroupNameField(), Group, loCaseInsensitive,
                                           [&] { AddOnce(Members, Member->AsString()); });
    if (C.Json()) {
        PrintJson(C.IO.Out, QJsonObject{{"group", Group},
                                        {"row", Row},
                                        {"grants", QJsonArray::fromStringList(Grants)},
                                        {"members", QJsonArray::fromStringList(Members)}});
        return exDone;
    }
    PrintTable(C.IO.Out, Lines);
    C.IO.Out << '\n';
    PrintTable(C.IO.Out, {{QStringLiteral("grants"), Grants.join(QStringLiteral(", "))},
                          {QStringLiteral("members"), Members.join(QStringLiteral(", "))}});
    return exDone;
}

int CmdGroupRename(TContext& C) {
    return CmdRename(C, nkGroup);
}

// A grant of a permission the catalogue lacks still works; the administrator may have misspelt it.
void WarnUnlessCatalogued(TContext& C, const QString& Permission) {
    TDataSet* DS = C.Tables.Permissions;
    if (DS->Locate(C.Manager->PermissionBindary()->GetPermissionField(), Permission, loCaseInsensitive))
        return;
    C.Warn(QStringLiteral("\"%1\" is not in the permission catalogue (orvo permission add %1 adds it)")
               .arg(Permission));
}

// The holder's look-up and the write are one step with the holder table's lock: a rename or a
// removal of the holder lands before or after it, never in between.
int Assigned(TzorAdminResult Result, const QString& NoHolder, const QString& Unchanged) {
    if (Result == arNoHolder) throw TRefused(NoHolder);
    return Refuse(Result == arDone, Unchanged);
}

int CmdGrantUser(TContext& C) {
    C.Manager->UserBindary()->CheckLookup(C.Args[0]);
    RequireValidName(C, nkPermission, C.Args[1]);
    const QString NoHolder = QStringLiteral("Unknown user \"%1\"").arg(C.Args[0]);
    const QString Unchanged = QStringLiteral("User \"%1\" holds \"%2\" already").arg(C.Args[0], C.Args[1]);
    WithImpact(
        C, [&](TzorSecurityImpact& I) { return I.GrantUser(C.Args[0], C.Args[1]); }, NoHolder, Unchanged,
        [&] {
            return Assigned(TzorSecurityAdmin(C.Manager).GrantUser(C.Args[0], C.Args[1]), NoHolder,
                            Unchanged);
        });
    WarnUnlessCatalogued(C, C.Args[1]);
    return exDone;
}

int RevokeUser(TContext& C);

// A grant row of a user that is gone can still be withdrawn (orphans lists such rows).
// The withdrawal of rows left under a name no user or group has reaches no one, and is made.
TzorImpact LeftRows(TzorImpact I, bool Found) {
    if (I.Result == arNoHolder && Found) I.Result = arDone;
    return I;
}

int CmdRevokeUser(TContext& C) {
    const QString NotHeld = QStringLiteral("User \"%1\" does not hold \"%2\"").arg(C.Args[0], C.Args[1]);
    return WithImpact(
        C,
        [&](TzorSecurityImpact& I) {
            return LeftRows(I.RevokeUser(C.Args[0], C.Args[1]),
                            C.Manager->UserBindary()->UserPermissions()->HasUserAccess(C.Args[0], C.Args[1]));
        },
        NotHeld, NotHeld, [&] { return RevokeUser(C); });
}

int RevokeUser(TContext& C) {
    TzorSecurityAdmin Admin(C.Manager);
    const TzorAdminResult Result = Admin.RevokeUser(C.Args[0], C.Args[1]);
    return Refuse(Result == arDone ||
                      (Result == arNoHolder &&
                       C.Manager->UserBindary()->UserPermissions()->RemoveUserAccess(C.Args[0], C.Args[1])),
                  QStringLiteral("User \"%1\" does not hold \"%2\"").arg(C.Args[0], C.Args[1]));
}

int CmdGrantGroup(TContext& C) {
    RequireValidName(C, nkPermission, C.Args[1]);
    const QString NoHolder = QStringLiteral("Unknown group \"%1\"").arg(C.Args[0]);
    const QString Unchanged = QStringLiteral("Group \"%1\" holds \"%2\" already").arg(C.Args[0], C.Args[1]);
    WithImpact(
        C, [&](TzorSecurityImpact& I) { return I.GrantGroup(C.Args[0], C.Args[1]); }, NoHolder, Unchanged,
        [&] {
            return Assigned(TzorSecurityAdmin(C.Manager).GrantGroup(C.Args[0], C.Args[1]), NoHolder,
                            Unchanged);
        });
    WarnUnlessCatalogued(C, C.Args[1]);
    return exDone;
}

int RevokeGroup(TContext& C);

int CmdRevokeGroup(TContext& C) {
    const QString NotHeld = QStringLiteral("Group \"%1\" does not hold \"%2\"").arg(C.Args[0], C.Args[1]);
    return WithImpact(
        C,
        [&](TzorSecurityImpact& I) {
            return LeftRows(
                I.RevokeGroup(C.Args[0], C.Args[1]),
                C.Manager->GroupBindary()->GroupPermissions()->HasGroupAccess(C.Args[0], C.Args[1]));
        },
        NotHeld, NotHeld, [&] { return RevokeGroup(C); });
}

int RevokeGroup(TContext& C) {
    TzorSecurityAdmin Admin(C.Manager);
    const TzorAdminResult Result = Admin.RevokeGroup(C.Args[0], C.Args[1]);
    return Refuse(Result == arDone || (Result == arNoHolder &&
                                       C.Manager->GroupBindary()->GroupPermissions()->RemoveGroupAccess(
                                           C.Args[0], C.Args[1])),
                  QStringLiteral("Group \"%1\" does not hold \"%2\"").arg(C.Args[0], C.Args[1]));
}

int MemberAdd(TContext& C);

int CmdMemberAdd(TContext& C) {
    C.Manager->UserBindary()->CheckLookup(C.Args[0]);
    if (C.Has("--dry-run")) {
        RequireUser(C, C.Args[0]); // says which of the two is unknown
        RequireGroup(C, C.Args[1]);
    }
    return WithImpact(
        C, [&](TzorSecurityImpact& I) { return I.AddMember(C.Args[0], C.Args[1]); },
        QStringLiteral("Unknown user \"%1\" or group \"%2\"").arg(C.Args[0], C.Args[1]),
        QStringLiteral("User \"%1\" is a member of \"%2\" already").arg(C.Args[0], C.Args[1]),
        [&] { return MemberAdd(C); });
}

int MemberAdd(TContext& C) {
    TzorSecurityAdmin Admin(C.Manager);
    const TzorAdminResult Result = Admin.AddMember(C.Args[0], C.Args[1]);
    if (Result == arNoHolder) {
        RequireUser(C, C.Args[0]); // says which of the two is unknown
        RequireGroup(C, C.Args[1]);
    }
    return Assigned(Result, QStringLiteral("Unknown user \"%1\" or group \"%2\"").arg(C.Args[0], C.Args[1]),
                    QStringLiteral("User \"%1\" is a member of \"%2\" already").arg(C.Args[0], C.Args[1]));
}

int CmdMemberRemove(TContext& C) {
    const QString Unchanged =
        QStringLiteral("User \"%1\" is not a member of \"%2\"").arg(C.Args[0], C.Args[1]);
    return WithImpact(
        C, [&](TzorSecurityImpact& I) { return I.RemoveMember(C.Args[0], C.Args[1]); }, Unchanged, Unchanged,
        [&] {
            return Refuse(TzorSecurityAdmin(C.Manager).RemoveMember(C.Args[0], C.Args[1]) == arDone,
                          Unchanged);
        });
}

int CmdPermissionAdd(TContext& C) {
    RequireValidName(C, nkPermission, C.Args[0]);
    return Refuse(C.Manager->PermissionBindary()->AddAccess(C.Args[0]),
                  QStringLiteral("Permission \"%1\" exists already").arg(C.Args[0]));
}

int CmdPermissionRemove(TContext& C) {
    return Refuse(C.Manager->PermissionBindary()->RemoveAccess(C.Args[0]),
                  QStringLiteral("Unknown permission \"%1\"").arg(C.Args[0]));
}

int CmdPermissionList(TContext& C) {
    TDataSet* DS = C.Tables.Permissions;
    TField* Name = DS->FieldByName(C.Manager->PermissionBindary()->GetPermissionField());
    QStringList Names;
    for (DS->First(); !DS->Eof(); DS->Next())
        Names.append(Name->AsString());
    PrintNames(C, Names);
    return exDone;
}

// Whether USER holds PERMISSION, and through which grant rows; exit 1 when not.
int CmdExplain(TContext& C) {
    const QString User = RequireUser(C, C.Args[0]);
    const QString Permission = C.Args[1];
    TzorUserBindary* Users = C.Manager->UserBindary();
    const bool Enabled = EnabledForLogin(OptionalField(C.Tables.Users, Users->EnabledField()));
    const QStringList Held = C.Manager->ResolvePermissions(C.Args[0]);
    const bool Holds =
        std::any_of(Held.begin(), Held.end(), [&](const QString& P) { return AsciiSameText(P, Permission); });
    QList<TGrantRow> Through;
    for (const TGrantRow& G : GrantRowsOf(C, C.Args[0]))
        if (AsciiSameText(G.Permission, Permission)) Through.append(G);
    const QStringList Groups = GroupsOf(C, C.Args[0]);

    if (C.Json()) {
        QJsonArray Rows;
        for (const TGrantRow& G : Through)
            Rows.append(QJsonObject{
                {"via", G.Via}, {"table", G.Table}, {"permission", G.Permission}, {"holder", G.Holder}});
        PrintJson(C.IO.Out, QJsonObject{{"user", User},
                                        {"permission", Permission},
                                        {"held", Holds},
                                        {"enabled", Enabled},
                                        {"groups", QJsonArray::fromStringList(Groups)},
                                        {"grants", Rows}});
        return Holds ? exDone : exRefused;
    }
    if (Holds) {
        C.IO.Out << User << " holds " << Permission << '\n';
        QList<QStringList> Lines{{QStringLiteral("VIA"), QStringLiteral("TABLE"),
                                  QStringLiteral("PERMISSION"), QStringLiteral("HOLDER")}};
        for (const TGrantRow& G : Through)
            Lines.append({G.Via, G.Table, G.Permission, G.Holder});
        PrintTable(C.IO.Out, Lines);
    } else {
        C.IO.Out << User << " does not hold " << Permission << ": no grant to " << User
                 << (Groups.isEmpty() ? QStringLiteral(", who is in no group,")
                                      : QStringLiteral(" or to %1").arg(Groups.join(QStringLiteral(", "))))
                 << " names it\n";
    }
    if (!Enabled) C.IO.Out << User << " is disabled: a login is refused\n";
    return Holds ? exDone : exRefused;
}

int CmdOrphans(TContext& C) {
    const bool Remove = C.Has("--remove");
    const QList<TOrphan> Found = Orphans(C, Remove);
    if (C.Json()) {
        QJsonArray Rows;
        for (const TOrphan& O : Found)
            Rows.append(QJsonObject{{"table", O.Table}, {"row", O.Row}, {"why", O.Why}});
        PrintJson(C.IO.Out, Rows);
        return exDone;
    }
    if (Found.isEmpty()) {
        C.IO.Out << "no grant or membership row names a missing user or group\n";
        return exDone;
    }
    QList<QStringList> Lines{{QStringLiteral("TABLE"), QStringLiteral("ROW"), QStringLiteral("WHY")}};
    for (const TOrphan& O : Found)
        Lines.append({O.Table, O.RowText, O.Why});
    PrintTable(C.IO.Out, Lines);
    if (Remove) C.IO.Out << "removed " << Found.size() << (Found.size() == 1 ? " row\n" : " rows\n");
    return exDone;
}

// The audit table's rows, newest first. A user's or group's history follows its renames.
int CmdLog(TContext& C) {
    TzorAuditBindary* Audit = C.Manager->AuditBindary();
    if (!Audit->Configured())
        throw TRefused(QStringLiteral("No audit table is configured (orvo init creates %1)")
                           .arg(QLatin1String(TzorAuditBindary::DefaultTableName)));
    TzorAuditQuery Query;
    if (C.Has("--user")) Query.Subjects += Audit->FormerNames(AuditUser(C.Options.value("--user")));
    if (C.Has("--group")) Query.Subjects += Audit->FormerNames(AuditGroup(C.Options.value("--group")));
    if (C.Has("--action")) Query.Action = C.Options.value("--action");
    if (C.Has("--since")) {
        const QString Text = C.Options.value("--since");
        QDateTime Since = QDateTime::fromString(Text, Qt::ISODateWithMs);
        if (!Since.isValid()) Since = QDateTime(QDate::fromString(Text, Qt::ISODate), QTime(0, 0));
        if (!Since.isValid())
            throw TRefused(
                QStringLiteral("--since needs a date or a time as 2027-01-31 or 2027-01-31T08:00, not \"%1\"")
                    .arg(Text));
        Query.Since = Since.toUTC().toString(Qt::ISODateWithMs);
    }
    const QList<TzorAuditRecord> Rows = Audit->Read(Query);
    if (C.Json()) {
        QJsonArray Json;
        for (const TzorAuditRecord& R : Rows)
            Json.append(QJsonObject{{"time", R.When},
                                    {"who", R.Who},
                                    {"where", R.Where},
                                    {"action", R.Action},
                                    {"subject", R.Subject},
                                    {"object", R.Object},
                                    {"details", R.Details}});
        PrintJson(C.IO.Out, Json);
        return exDone;
    }
    QList<QStringList> Lines{{QStringLiteral("TIME"), QStringLiteral("WHO"), QStringLiteral("WHERE"),
                              QStringLiteral("ACTION"), QStringLiteral("SUBJECT"), QStringLiteral("OBJECT"),
                              QStringLiteral("DETAILS")}};
    for (const TzorAuditRecord& R : Rows)
        Lines.append({R.When, R.Who, R.Where, R.Action, R.Subject,
                      R.Object.isEmpty() ? QStringLiteral("-") : R.Object, R.Details});
    if (Rows.isEmpty())
        C.IO.Out << "no audit rows match\n";
    else
        PrintTable(C.IO.Out, Lines);
    return exDone;
}

// The properties a policy writes, as the preview reports them.
const QStringList SPreviewProperties{"Enabled", "Visible", "ReadOnly", "TabVisible", "TabEnabled"};

QString ActionName(int Action) {
    const char* Key = QMetaEnum::fromType<TPolicyAction>().valueToKey(Action);
    return Key ? QString::fromLatin1(Key) : QString::number(Action);
}

// A form policy of the form named FormName, bound to the manager, with the policies stored for
// that form loaded; for the commands that work on stored policies.
struct TStoredPolicies {
    QObject Form;
    TzorFormPolicy* Policy;
    TStoredPolicies(TContext& C, const QString& FormName)
        : Policy(new TzorFormPolicy(&Form)) {
        TzorPermissionBindary* Catalogue = C.Manager->PermissionBindary();
        const QString Path = C.Manager->Name() + QStringLiteral(".PermissionBindary.");
        if (Catalogue->Storage() != psTable)
            throw EPropertyError(
                QStringLiteral("Policies are stored with their forms here; set %1Storage=psTable").arg(Path));
        if (Catalogue->ItemField().isEmpty() || Catalogue->ActionField().isEmpty() ||
            Catalogue->FormNameField().isEmpty())
            throw EPropertyError(QStringLiteral("The permission table keeps a policy in its item, action and "
                                                "form-name columns; set %1ItemField, %1ActionField and "
                                                "%1FormNameField to them")
                                     .arg(Path));
        Form.setObjectName(FormName);
        Policy->SetSecurityManager(C.Manager);
        Policy->LoadFromDataBase(FormName);
    }
};

int CmdPolicyList(TContext& C) {
    TStoredPolicies Stored(C, C.Args[0]);
    TzorPolicy* Policies = Stored.Policy->GetPolicies();
    QList<QStringList> Rows{{QStringLiteral("POLICY"), QStringLiteral("ACTION"), QStringLiteral("ITEMS")}};
    QJsonArray Json;
    for (int I = 0; I < Policies->Count(); ++I) {
        TzorPolicyItem* Item = Policies->Items(I);
        Rows.append({Item->GetName(), ActionName(Item->PolicyAction()), Item->Items()->DelimitedText()});
        Json.append(QJsonObject{{"policy", Item->GetName()},
                                {"action", ActionName(Item->PolicyAction())},
                                {"items", QJsonArray::fromStringList(Item->Items()->ToStringList())}});
    }
    if (C.Json())
        PrintJson(C.IO.Out, Json);
    else
        PrintTable(C.IO.Out, Rows);
    return exDone;
}

int CmdPolicyRemove(TContext& C) {
    TStoredPolicies Stored(C, C.Args[0]);
    try {
        Stored.Policy->RemoveFromDataBase(C.Args[0], C.Args[1]);
    } catch (const EDatabaseError&) {
        throw;
    } catch (const Exception& E) {
        throw TRefused(E.Message());
    }
    return exDone;
}

#ifndef ORVO_TOOL_CONSOLE
// The names of a document's components, in document order: the form's own parts, without the
// widgets Qt makes inside its controls.
QStringList DocumentComponentNames(const QJsonObject& Entry) {
    QStringList Names;
    for (const QJsonValue& Child : Entry.value(QLatin1String("components")).toArray()) {
        Names.append(Child.toObject().value(QLatin1String("name")).toString());
        Names.append(DocumentComponentNames(Child.toObject()));
    }
    return Names;
}

// A .ui file cannot hold policies: said on standard error whenever one is read.
const QString SUiTableStorage =
    QStringLiteral("%1 is a Qt Designer form: its policies are kept in the permission table under \"%2\"");

// What a user sees of a form: its policies applied with the user's permissions, nothing recorded.
int CmdPreview(TContext& C) {
    const QString User = RequireUser(C, C.Args[1]);
    Q_UNUSED(User);
    std::unique_ptr<QObject> Form = OrvoUiForm::LoadForm(C.Args[0]);
    if (OrvoUiForm::IsUiFile(C.Args[0])) {
        OrvoUiForm::AttachTablePolicy(static_cast<QWidget*>(Form.get()), C.Manager);
        C.IO.Err << SUiTableStorage.arg(C.Args[0], Form->objectName()) << '\n';
    }
    QList<TzorFormPolicy*> Policies;
    for (QObject* Component : OwnedComponents(Form.get()))
        if (auto* Policy = qobject_cast<TzorFormPolicy*>(Component)) {
            Policy->SetSecurityManager(C.Manager);
            Policy->LoadFromDataBase(Form->objectName());
        }
    C.Manager->PreviewAs(C.Args[1]);
    if (auto* Window = qobject_cast<QWidget*>(Form.get()))
        Window->show(); // offscreen: the widgets report what a user would see
    QList<QStringList> Rows;
    QJsonArray Json;
    for (const QString& Name : DocumentComponentNames(WriteComponentJson(Form.get()))) {
        QObject* Component = FindOwnedComponent(Form.get(), Name);
        if (!Component) continue;
        const QString Class = QString::fromLatin1(Component->metaObject()->className());
        QStringList Row{Name, Class};
        QJsonObject Properties;
        for (const QString& Property : SPreviewProperties) {
            const QVariant Value = GetPropValue(Component, Property);
            if (Value.isValid() && Value.metaType().id() == QMetaType::Bool) {
                Row.append(QStringLiteral("%1=%2").arg(Property, Value.toBool() ? QStringLiteral("true")
                                                                                : QStringLiteral("false")));
                Properties.insert(Property, Value.toBool());
            }
        }
        Rows.append(Row);
        Json.append(QJsonObject{{"component", Name}, {"class", Class}, {"properties", Properties}});
    }
    if (C.Json())
        PrintJson(C.IO.Out, Json);
    else
        PrintTable(C.IO.Out, Rows);
    return exDone;
}

// Opens the form-policy designer on a form document: its components, its form policy's policies
// (the stored ones under table storage). After OK every policy is stored through the permission
// bindary and the document is written back; a policy deleted in the designer loses its stored
// record at once.
int CmdPolicies(TContext& C) {
    std::unique_ptr<QObject> Form = OrvoUiForm::LoadForm(C.Args[0]);
    const bool UiFile = OrvoUiForm::IsUiFile(C.Args[0]);
    TzorFormPolicy* Policy = nullptr;
    if (UiFile) {
        Policy = OrvoUiForm::AttachTablePolicy(static_cast<QWidget*>(Form.get()), C.Manager);
        C.IO.Err << SUiTableStorage.arg(C.Args[0], Form->objectName()) << '\n';
    }
    if (!Policy)
        for (QObject* Component : OwnedComponents(Form.get()))
            if ((Policy = qobject_cast<TzorFormPolicy*>(Component))) break;
    if (!Policy) throw EStreamError(QStringLiteral("%1 holds no TzorFormPolicy").arg(C.Args[0]));
    // The tool's manager stands in while the designer runs; the document keeps its own reference.
    TzorSecurityManager* Own = Policy->GetSecurityManager();
    Policy->SetSecurityManager(C.Manager);
    bool Saved = false;
    try {
        Saved = FormPolicyDesign::EditPolicies(Policy, true);
    } catch (...) {
        Policy->SetSecurityManager(Own);
        throw;
    }
    Policy->SetSecurityManager(Own);
    if (!Saved) throw TRefused(QStringLiteral("Cancelled; the policies were not saved"));
    if (!UiFile) SaveComponentToFile(Form.get(), C.Args[0]);
    C.IO.Out << "saved " << Policy->GetPolicies()->Count() << " policies of " << Form->objectName() << '\n';
    return exDone;
}

// The security settings dialog on the tool's six tables, which RunOrvo has opened (and closes
// again afterwards if they were closed); every change is written at once.
// The design host is a program of its own: main starts it before any command runs, so this is
// reached only when the commands are run inside another program.
int CmdDesign(TContext& C) {
    C.IO.Err << "orvo: design runs only from the orvo program itself\n";
    return exUsage;
}

int CmdAdmin(TContext& C) {
    TfrmPermissionsDlg Dialog;
    Dialog.SecurityManager = C.Manager;
    Dialog.ShowModal();
    return exDone;
}
#else
// The orvo program starts orvo-windows for these before any command runs; reached only when the
// console commands run inside another program.
int CmdWindowsOnly(TContext& C) {
    C.IO.Err << "orvo: this command runs only from the orvo program itself\n";
    return exUsage;
}
int CmdPreview(TContext& C) {
    return CmdWindowsOnly(C);
}
int CmdPolicies(TContext& C) {
    return CmdWindowsOnly(C);
}
int CmdDesign(TContext& C) {
    return CmdWindowsOnly(C);
}
int CmdAdmin(TContext& C) {
    return CmdWindowsOnly(C);
}
#endif

const QList<TCommand>& Commands() {
    static const QList<TCommand> List{
        {{"init"},
         "",
         "create the six security tables and the audit table with their indexes when missing",
         {},
         CmdInit,
         false},
        {{"login"},
         "USER",
         "log USER in (recorded) and print the permissions, one per line",
         {"--json"},
         CmdLogin},
        {{"permissions"},
         "USER",
         "print the permissions a login of USER would give, recording nothing",
         {"--json"},
         CmdPermissions},
        {{"explain"},
         "USER PERMISSION",
         "whether USER holds PERMISSION, through which grant rows (exit 1: not held)",
         {"--json"},
         CmdExplain},
        {{"user", "add"},
         "USER",
         "add a user; the password is read",
         {"--full-name TEXT", "--disabled"},
         CmdUserAdd},
        {{"user", "passwd"}, "USER", "set the password of a user", {}, CmdUserPasswd},
        {{"user", "enable"}, "USER", "let a user log in", {}, CmdUserEnable},
        {{"user", "disable"}, "USER", "refuse a user's logins", {}, CmdUserDisable},
        {{"user", "rename"},
         "OLD NEW",
         "rename a user with its grants and memberships; --name-only renames the row alone and "
         "leaves its grants and memberships under OLD, for a later user of that name",
         {"--name-only", "--with-grants"},
         CmdUserRename},
        {{"user", "remove"},
         "USER",
         "remove a user with its grants and memberships",
         {"--purge"},
         CmdUserRemove},
        {{"user", "show"},
         "USER",
         "a user's row (not the password), grants, groups and permissions",
         {"--json"},
         CmdUserShow},
        {{"user", "list"}, "", "list the users", {"--json"}, CmdUserList},
        {{"group", "add"}, "GROUP", "add a group", {"--description TEXT"}, CmdGroupAdd},
        {{"group", "rename"},
         "OLD NEW",
         "rename a group with its grants and memberships; --name-only renames the row alone and "
         "leaves its grants and memberships under OLD, for a later group of that name",
         {"--name-only", "--with-grants"},
         CmdGroupRename},
        {{"group", "remove"},
         "GROUP",
         "remove a group with its grants and memberships",
         {"--purge", "--dry-run", "--json"},
         CmdGroupRemove},
        {{"group", "show"}, "GROUP", "a group's row, grants and members", {"--json"}, CmdGroupShow},
        {{"group", "list"}, "", "list the groups", {"--json"}, CmdGroupList},
        {{"grant", "user"},
         "USER PERMISSION",
         "grant a permission to a user",
         {"--dry-run", "--json"},
         CmdGrantUser},
        {{"revoke", "user"},
         "USER PERMISSION",
         "withdraw a permission from a user",
         {"--dry-run", "--json"},
         CmdRevokeUser},
        {{"grant", "group"},
         "GROUP PERMISSION",
         "grant a permission to a group",
         {"--dry-run", "--json"},
         CmdGrantGroup},
        {{"revoke", "group"},
         "GROUP PERMISSION",
         "withdraw a permission from a group",
         {"--dry-run", "--json"},
         CmdRevokeGroup},
        {{"member", "add"},
         "USER GROUP",
         "make a user a member of a group",
         {"--dry-run", "--json"},
         CmdMemberAdd},
        {{"member", "remove"},
         "USER GROUP",
         "end a user's membership of a group",
         {"--dry-run", "--json"},
         CmdMemberRemove},
        {{"permission", "add"}, "NAME", "add a permission to the catalogue", {}, CmdPermissionAdd},
        {{"permission", "remove"}, "NAME", "remove a permission from the catalogue", {}, CmdPermissionRemove},
        {{"permission", "list"}, "", "list the permission catalogue", {"--json"}, CmdPermissionList},
        {{"log"},
         "",
         "the audit table's rows, newest first: who changed what, when and from where",
         {"--user NAME", "--group NAME", "--since TIME", "--action A", "--json"},
         CmdLog},
        {{"orphans"},
         "",
         "grant and membership rows that name no user or group; --remove deletes them",
         {"--remove", "--json"},
         CmdOrphans},
        {{"preview"},
         "FORM.json|FORM.ui USER",
         "show a form document (or a Qt Designer form) as USER would see it, recording nothing",
         {"--json"},
         CmdPreview,
         true,
         dnOffscreen},
        {{"policies"},
         "FORM.json|FORM.ui",
         "edit the form policy of a form document in the designer; OK stores the policies",
         {},
         CmdPolicies,
         true,
         dnDisplay},
        {{"admin"},
         "",
         "administer users, groups, grants and memberships in the desktop dialog",
         {},
         CmdAdmin,
         true,
         dnDisplay},
        {{"design"},
         "DOCUMENT.json|FORM.ui",
         "open a data module document or a form in the design host (palette, inspector, editors)",
         {},
         CmdDesign,
         false,
         dnDisplay,
         false},
        {{"policy", "list"},
         "FORM",
         "list the stored policies of a form (table storage)",
         {"--json"},
         CmdPolicyList},
        {{"policy", "remove"},
         "FORM POLICY",
         "remove one stored policy of a form (table storage)",
         {},
         CmdPolicyRemove},
    };
    return List;
}

QString CommandLine(const TCommand& C) {
    QString Line = C.Words.join(QLatin1Char(' '));
    if (!C.Arguments.isEmpty()) Line += QLatin1Char(' ') + C.Arguments;
    for (const QString& Option : C.Options)
        Line += QStringLiteral(" [%1]").arg(Option);
    return Line;
}

QString HelpText(const QStringList& Prefix) {
    QString Text = Prefix.isEmpty() ? SUsage
                                    : QStringLiteral("Usage: orvo [OPTIONS] %1 ...\n\nCommands:\n")
                                          .arg(Prefix.join(QLatin1Char(' ')));
    for (const TCommand& C : Commands())
        if (C.Words.mid(0, Prefix.size()) == Prefix)
            Text += QStringLiteral("  %1 %2\n").arg(CommandLine(C).leftJustified(46), C.Summary);
    return Text + SExitCodes;
}

bool IsHelp(const QString& Word) {
    return Word == QLatin1String("--help") || Word == QLatin1String("-h");
}

// A command line taken apart: what to print instead of running (help, the version, a usage
// error), or the command with its arguments and the database it works on.
struct TCommandLine {
    enum TOutcome { coRun, coPrint, coUsageError };
    TOutcome Outcome = coRun;
    QString Text;        // printed for coPrint, the message of coUsageError
    int Status = exDone; // of coPrint
    QString DatabaseURL;
    QString ConfigFile;
    QString Actor;
    bool DatabaseGiven = false;
    QStringList Settings;
    const TCommand* Command = nullptr;
    QStringList Positional;
    QHash<QString, QString> Options;
};

TCommandLine Print(const QString& Text, int Status = exDone) {
    TCommandLine Line;
    Line.Outcome = TCommandLine::coPrint;
    Line.Text = Text;
    Line.Status = Status;
    return Line;
}

TCommandLine UsageError(const QString& Message) {
    TCommandLine Line;
    Line.Outcome = TCommandLine::coUsageError;
    Line.Text = Message;
    return Line;
}

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    TCommandLine Line;
    Line.DatabaseURL = qEnvironmentVariable("ORVO_DB");
    int I = 0;
    for (; I < Arguments.size() && Arguments[I].startsWith(QLatin1Char('-')); ++I) {
        const QString& A = Arguments[I];
        if (IsHelp(A)) return Print(HelpText({}));
        if (A == QLatin1String("--version"))
            return Print(QStringLiteral("orvo %1 (Orvo Security for C++)\n")
                             .arg(QLatin1String(TzorSecurityManager::VersionText)));
        if (A != QLatin1String("--db") && A != QLatin1String("--config") && A != QLatin1String("--set") &&
            A != QLatin1String("--as"))
            return UsageError(QStringLiteral("unknown option %1").arg(A));
        if (I + 1 >= Arguments.size()) return UsageError(QStringLiteral("%1 needs a value").arg(A));
        if (A == QLatin1String("--db")) {
            Line.DatabaseURL = Arguments[++I];
            Line.DatabaseGiven = true;
        } else if (A == QLatin1String("--config")) {
            Line.ConfigFile = Arguments[++I];
        } else if (A == QLatin1String("--as")) {
            Line.Actor = Arguments[++I];
        } else {
            Line.Settings.append(Arguments[++I]);
        }
    }
    QStringList Rest = Arguments.mid(I);
    if (Rest.isEmpty()) return UsageError(QStringLiteral("no command given"));
    // "orvo help user add" is "orvo user add --help".
    if (Rest[0] == QLatin1String("help")) {
        Rest.removeFirst();
        if (Rest.isEmpty()) return Print(HelpText({}));
        Rest.append(QStringLiteral("--help"));
    }

    // The longest command whose words start the rest of the line.
    for (const TCommand& C : Commands())
        if (Rest.mid(0, C.Words.size()) == C.Words &&
            (!Line.Command || C.Words.size() > Line.Command->Words.size()))
            Line.Command = &C;
    if (!Line.Command) {
        const bool IsGroup = std::any_of(Commands().begin(), Commands().end(), [&](const TCommand& C) {
            return C.Words.size() > 1 && C.Words[0] == Rest[0];
        });
        const bool Help = std::any_of(Rest.begin(), Rest.end(), IsHelp);
        if (IsGroup && (Rest.size() == 1 || Help)) return Print(HelpText({Rest[0]}), Help ? exDone : exUsage);
        Rest.removeIf(IsHelp);
        return UsageError(QStringLiteral("unknown command \"%1\"").arg(Rest.join(QLatin1Char(' '))));
    }

    const QStringList Words = Rest.mid(Line.Command->Words.size());
    for (int J = 0; J < Words.size(); ++J) {
        const QString& W = Words[J];
        if (IsHelp(W))
            return Print(QStringLiteral("Usage: orvo [OPTIONS] %1\n  %2\n")
                             .arg(CommandLine(*Line.Command), Line.Command->Summary));
        if (!W.startsWith(QLatin1String("--"))) {
            Line.Positional.append(W);
            continue;
        }
        const auto Option =
            std::find_if(Line.Command->Options.begin(), Line.Command->Options.end(),
                         [&](const QString& O) { return O.section(QLatin1Char(' '), 0, 0) == W; });
        if (Option == Line.Command->Options.end())
            return UsageError(QStringLiteral("unknown option %1 for \"%2\"")
                                  .arg(W, Line.Command->Words.join(QLatin1Char(' '))));
        if (Option->contains(QLatin1Char(' '))) {
            if (J + 1 >= Words.size()) return UsageError(QStringLiteral("%1 needs a value").arg(W));
            Line.Options.insert(W, Words[++J]);
        } else {
            Line.Options.insert(W, QString());
        }
    }
    const auto Expected =
        Line.Command->Arguments.isEmpty() ? 0 : Line.Command->Arguments.split(QLatin1Char(' ')).size();
    if (Line.Positional.size() != Expected)
        return UsageError(QStringLiteral("usage: orvo %1").arg(CommandLine(*Line.Command)));
    if (Line.Command->NeedsDatabase && Line.DatabaseURL.isEmpty() && Line.ConfigFile.isEmpty())
        return UsageError(QStringLiteral("give --db URL or --config FILE (or set ORVO_DB)"));
    if (!Line.ConfigFile.isEmpty() && Line.DatabaseGiven)
        return UsageError(QStringLiteral("--db and --config exclude each other"));
    return Line;
}

// SQLite cannot make a file in a folder that is not there, and says so without naming either.
void RequireExistingFolders(const TOrvoDataModule& Module) {
    for (QObject* Component : OwnedComponents(Module.Root())) {
        auto* Connection = qobject_cast<TSqlConnection*>(Component);
        if (!Connection || Connection->Engine() != TSqlConnection::ekSQLite) continue;
        const QString File = Connection->SQLiteFile();
        if (File.isEmpty() || File == QLatin1String(":memory:")) continue;
        const QFileInfo Folder(QFileInfo(File).absolutePath());
        if (!Folder.isDir())
            throw EDatabaseError(QStringLiteral("The folder %1 of the database file %2 does not exist")
                                     .arg(Folder.filePath(), File));
    }
}

// Only init makes a database: any other command on a SQLite file that is not there would leave an
// empty file behind and then fail on a missing table.
void RequireExistingFiles(const TOrvoDataModule& Module) {
    for (QObject* Component : OwnedComponents(Module.Root())) {
        auto* Connection = qobject_cast<TSqlConnection*>(Component);
        if (!Connection || Connection->Engine() != TSqlConnection::ekSQLite) continue;
        const QString File = Connection->SQLiteFile();
        if (File.isEmpty() || File == QLatin1String(":memory:") || QFileInfo::exists(File)) continue;
        throw EDatabaseError(
            QStringLiteral("The database file %1 does not exist; run 'orvo init' to create it").arg(File));
    }
}

} // namespace

void RegisterOrvoFormClasses() {
    RegisterOrvoClasses();
#ifndef ORVO_TOOL_CONSOLE
    RegisterVclClasses();
#endif
}

TOrvoDisplayNeed OrvoDisplayNeed(const QStringList& Arguments, QString* Command) {
    const TCommandLine Line = ParseCommandLine(Arguments);
    if (Line.Outcome != TCommandLine::coRun) return dnNone;
    if (Command) *Command = Line.Command->Words.join(QLatin1Char(' '));
    return Line.Command->Display;
}

bool ReadPasswordFromStdin(const QString& Prompt, bool Confirm, const TOrvoPasswordCheck& Check,
                           QString& Password, QTextStream& Err) {
    // Bytes that are not UTF-8 would all decode to the same replacement character, so that
    // different passwords shared one hash: such a line sets Invalid instead.
    auto ReadLine = [](QString& Line, bool& Invalid) {
        QByteArray Bytes;
        int Ch;
        while ((Ch = std::fgetc(stdin)) != EOF && Ch != '\n')
            Bytes.append(static_cast<char>(Ch));
        if (Ch == EOF && Bytes.isEmpty()) return false;
        if (Bytes.endsWith('\r')) Bytes.chop(1);
        // A leading byte order mark is dropped, as it always was.
        QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        Line = Decoder.decode(Bytes);
        Invalid = Decoder.hasError();
        return true;
    };
    bool Invalid = false;
    auto Checked = [&Invalid](bool Read) {
        if (Invalid) throw TRefused(QStringLiteral("The password is not valid UTF-8 text"));
        return Read;
    };
    if (!isatty(STDIN_FILENO)) return Checked(ReadLine(Password, Invalid));
    auto Ask = [&](const QString& Text, QString& Line) {
        // Echo goes off before the prompt shows, so nothing typed after the prompt is echoed.
        termios Old{};
        tcgetattr(STDIN_FILENO, &Old);
        termios Silent = Old;
        Silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &Silent);
        Err << Text;
        Err.flush();
        const bool Read = ReadLine(Line, Invalid);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &Old);
        Err << '\n';
        Err.flush();
        return Checked(Read);
    };
    if (!Confirm) return Ask(Prompt, Password);
    // A new password: asked again, three tries in all, for each entry that would not do.
    constexpr int Tries = 3;
    for (int Try = 1;; ++Try) {
        if (!Ask(Prompt, Password)) return false;
        QString Why;
        if (Password.isEmpty())
            Why = QStringLiteral("No password was typed.");
        else if (Check)
            Why = Check(Password);
        if (Why.isEmpty()) {
            QString Again;
            if (!Ask(QStringLiteral("Repeat the password: "), Again)) return false;
            if (Again != Password) Why = QStringLiteral("Passwords do not match.");
        }
        if (Why.isEmpty()) return true;
        Err << Why << '\n';
        if (Try == Tries) throw TRefused(QStringLiteral("No password was set after %1 tries").arg(Tries));
    }
}

int RunOrvo(const QStringList& Arguments, TOrvoIO& IO) {
    const TCommandLine Line = ParseCommandLine(Arguments);
    if (Line.Outcome == TCommandLine::coPrint) {
        IO.Out << Line.Text;
        return Line.Status;
    }
    if (Line.Outcome == TCommandLine::coUsageError) {
        IO.Err << "orvo: " << Line.Text << "\nTry 'orvo --help'.\n";
        return exUsage;
    }
    const TCommand* Command = Line.Command;
    try {
        std::unique_ptr<TOrvoDataModule> Module = Line.ConfigFile.isEmpty()
                                                      ? TOrvoDataModule::ForDatabase(Line.DatabaseURL)
                                                      : TOrvoDataModule::FromFile(Line.ConfigFile);
        for (const QString& S : Line.Settings) {
            const qsizetype Eq = S.indexOf(QLatin1Char('='));
            if (Eq <= 0) {
                IO.Err << "orvo: --set needs PATH=VALUE, not \"" << S << "\"\nTry 'orvo --help'.\n";
                return exUsage;
            }
            Module->Set(S.left(Eq), S.mid(Eq + 1));
        }
        RequireExistingFolders(*Module);
        if (Command->OpensTables) RequireExistingFiles(*Module);
        TzorAuditBindary* Audit = Module->Manager()->AuditBindary();
        Audit->SetActor(Line.Actor.isEmpty() ? TzorAuditBindary::SystemUser() : Line.Actor);
        Audit->SetOrigin(QStringLiteral("%1 orvo").arg(QSysInfo::machineHostName()));
        if (Command->OpensTables) Module->BindAuditTable();
        TContext Context{*Module, Module->Manager(), {}, IO, Line.Positional, Line.Options};
        // What a login could not record reaches the administrator as a warning.
        if (Context.Manager)
            Context.Manager->SetOnWarning([&Context](QObject*, const QString& Text) { Context.Warn(Text); });
        if (!Command->OpensTables) return Command->Run(Context);
        Context.Tables = Module->Tables();
        const TOrvoDataModule::TOpenTables Open(Context.Tables);
        return Command->Run(Context);
    } catch (const TRefused& E) {
        IO.Err << "orvo: " << E.Message() << '\n';
        return exRefused;
    } catch (const Exception& E) {
        IO.Err << "orvo: " << E.Message() << '\n';
        return exDatabase;
    }
}
