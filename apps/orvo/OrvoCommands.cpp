#include "OrvoCommands.h"

#include "OrvoDataModule.h"
#include "OrvoSchema.h"
#include "OrvoUiForm.h"

#include "uFormPolicy.h"
#include "uFormPolicyDesigner.h"
#include "uSecDlgForm.h"

#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "rtl/PropertyAccess.h"

#include <QJsonArray>
#include <QMetaEnum>
#include <QWidget>

#include <QFile>
#include <QHash>
#include <QStringDecoder>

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
    "  --set PATH=VALUE  writes a published property, e.g.\n"
    "                    --set SecurityManager.UserBindary.CaseSensitivePassword=false\n"
    "                    --set Users.TableName=AppUsers\n"
    "\n"
    "Commands:\n");
const auto SExitCodes = QStringLiteral(
    "\nExit status: 0 done, 1 refused, 2 user disabled, 3 usage error, 4 database or configuration error.\n"
    "Passwords are read from standard input, or asked for without echo on a terminal.\n");

struct TContext {
    TOrvoDataModule& Module;
    TzorSecurityManager* Manager;
    TSecurityTables Tables;
    TOrvoIO& IO;
    QStringList Args;
    QHash<QString, QString> Options;
};

struct TCommand {
    QStringList Words;
    QString Arguments;
    QString Summary;
    QStringList Options; // "--full-name TEXT", "--disabled"
    std::function<int(TContext&)> Run;
    bool OpensTables = true;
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
    if (!C.IO.ReadPassword(Prompt, Confirm, Password)) throw TRefused(QStringLiteral("No password given"));
    return Password;
}

// The user's name as the user table stores it. Grants and memberships are written with the stored
// names, as the dialogs write them from their trees: group grants match membership names exactly.
QString RequireUser(TContext& C, const QString& User) {
    TzorUserBindary* Users = C.Manager->UserBindary();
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

// ---------------------------------------------------------------------------------------------

int CmdInit(TContext& C) {
    const QStringList Created = CreateSecuritySchema(C.Module);
    for (const QString& Table : Created)
        C.IO.Out << "created table " << Table << '\n';
    if (Created.isEmpty()) C.IO.Out << "all six tables exist\n";
    return exDone;
}

int CmdLogin(TContext& C) {
    const QString User = C.Args[0];
    TzorUserBindary* Users = C.Manager->UserBindary();
    // The login's look-up takes a broken table for an unknown user; asked first, a database or
    // configuration error is reported as one, before a password is asked for.
    Users->CheckLookup(User);
    const QString Password = ReadPassword(C, QStringLiteral("Password for %1: ").arg(User), false);
    bool Disabled = false;
    C.Manager->SetOnDisabledLogin([&Disabled](QObject*, const QString&) { Disabled = true; });
    if (!C.Manager->Login(User, Password)) {
        if (Disabled) {
            C.IO.Err << "orvo: user \"" << User << "\" is disabled\n";
            return exDisabled;
        }
        if (!Users->PasswordRefusal().isEmpty())
            throw TRefused(QStringLiteral("Login of \"%1\" refused: %2").arg(User, Users->PasswordRefusal()));
        throw TRefused(QStringLiteral("Wrong user name or password"));
    }
    for (const QString& Permission : C.Manager->CurrentPermissions()->ToStringList())
        C.IO.Out << Permission << '\n';
    return exDone;
}

int CmdPermissions(TContext& C) {
    RequireUser(C, C.Args[0]);
    for (const QString& Permission : C.Manager->ResolvePermissions(C.Args[0]))
        C.IO.Out << Permission << '\n';
    return exDone;
}

int CmdUserAdd(TContext& C) {
    const QString User = C.Args[0];
    TzorUserBindary* Users = C.Manager->UserBindary();
    if (!IsValidSecurityName(User))
        throw TRefused(QStringLiteral("A user name cannot be empty or blanks only, nor hold a line break or "
                                      "another control character"));
    if (Users->Locate(User)) throw TRefused(QStringLiteral("User \"%1\" exists already").arg(User));
    const QString Password = ReadPassword(C, QStringLiteral("Password for %1: ").arg(User), true);
    const bool Enabled = !C.Options.contains(QStringLiteral("--disabled"));
    const QString Stored = Users->StoredPassword(Password); // hashed before the table is locked
    // The name is looked up again with the append: another process may have added it meanwhile.
    const bool Added = Users->AppendIfMissing(User, [&](TDataSet* DS) {
        Users->FieldByName(Users->GetUserNameField())->SetAsString(User);
        if (C.Options.contains(QStringLiteral("--full-name")))
            Users->FieldByName(Users->FullNameField())
                ->SetAsString(C.Options.value(QStringLiteral("--full-name")));
        Users->FieldByName(Users->PasswordField())->SetAsString(Stored);
        // The defaults the administration dialogs give a new user.
        if (TField* F = OptionalField(DS, Users->AccessCountField())) F->SetAsInteger(0);
        if (TField* F = OptionalField(DS, Users->CreatedDateField())) F->SetAsDateTime(CurrentDate());
        if (TField* F = OptionalField(DS, Users->CreatedTimeField())) F->SetAsDateTime(CurrentTime());
        if (TField* F = OptionalField(DS, Users->EnabledField())) {
            if (F->DataType() == ftBoolean)
                F->SetAsBoolean(Enabled);
            else
                F->SetAsInteger(Enabled ? 1 : 0);
        }
    });
    return Refuse(Added, QStringLiteral("User \"%1\" exists already").arg(User));
}

int CmdUserPasswd(TContext& C) {
    const QString User = C.Args[0];
    TzorUserBindary* Users = C.Manager->UserBindary();
    RequireUser(C, User);
    const QString Stored =
        Users->StoredPassword(ReadPassword(C, QStringLiteral("New password for %1: ").arg(User), true));
    RequireUser(C, User); // the row may have moved while the password was typed
    C.Tables.Users->Edit();
    try {
        Users->FieldByName(Users->PasswordField())->SetAsString(Stored);
        C.Tables.Users->Post();
    } catch (...) {
        C.Tables.Users->Cancel();
        throw;
    }
    return exDone;
}

// Every row the name finds goes: a user left behind could still log in.
int CmdUserRemove(TContext& C) {
    return Refuse(C.Manager->UserBindary()->DeleteAll(C.Args[0]),
                  QStringLiteral("Unknown user \"%1\"").arg(C.Args[0]));
}

// Which form the stored password is in, never the value itself.
QString StoredForm(TField* Password) {
    if (!Password || Password->AsString().isEmpty()) return QStringLiteral("none");
    return Password->AsString().startsWith(QLatin1String("$argon2id$")) ? QStringLiteral("argon2id")
                                                                        : QStringLiteral("old encoding");
}

int CmdUserList(TContext& C) {
    TzorUserBindary* Users = C.Manager->UserBindary();
    TDataSet* DS = C.Tables.Users;
    TField* Name = DS->FieldByName(Users->GetUserNameField());
    TField* FullName = OptionalField(DS, Users->FullNameField());
    TField* Enabled = OptionalField(DS, Users->EnabledField());
    TField* Count = OptionalField(DS, Users->AccessCountField());
    TField* Last = OptionalField(DS, Users->LastAccessField());
    TField* Password = OptionalField(DS, Users->PasswordField());
    QList<QStringList> Rows{{QStringLiteral("USER"), QStringLiteral("FULL NAME"), QStringLiteral("STATE"),
                             QStringLiteral("LOGINS"), QStringLiteral("LAST LOGIN"),
                             QStringLiteral("PASSWORD")}};
    for (DS->First(); !DS->Eof(); DS->Next()) {
        const bool IsEnabled =
            Enabled && (Enabled->DataType() == ftBoolean ? Enabled->AsBoolean() : Enabled->AsInteger() == 1);
        Rows.append(
            {Name->AsString(), FullName ? FullName->AsString() : QString(),
             IsEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
             Count ? QString::number(Count->AsLargeInt()) : QString(),
             Last && !Last->IsNull() ? Last->AsDateTime().date().toString(Qt::ISODate) : QStringLiteral("-"),
             StoredForm(Password)});
    }
    PrintTable(C.IO.Out, Rows);
    return exDone;
}

int CmdGroupAdd(TContext& C) {
    const QString Group = C.Args[0];
    TzorGroupBindary* Groups = C.Manager->GroupBindary();
    if (!IsValidSecurityName(Group))
        throw TRefused(QStringLiteral("A group name cannot be empty or blanks only, nor hold a line break or "
                                      "another control character"));
    if (Groups->Locate(Group)) throw TRefused(QStringLiteral("Group \"%1\" exists already").arg(Group));
    const bool Added = Groups->AppendIfMissing(Group, [&](TDataSet*) {
        Groups->FieldByName(Groups->GetGroupNameField())->SetAsString(Group);
        if (C.Options.contains(QStringLiteral("--description")))
            Groups->FieldByName(Groups->GroupDescriptionField())
                ->SetAsString(C.Options.value(QStringLiteral("--description")));
    });
    return Refuse(Added, QStringLiteral("Group \"%1\" exists already").arg(Group));
}

int CmdGroupRemove(TContext& C) {
    return Refuse(C.Manager->GroupBindary()->DeleteAll(C.Args[0]),
                  QStringLiteral("Unknown group \"%1\"").arg(C.Args[0]));
}

int CmdGroupList(TContext& C) {
    TzorGroupBindary* Groups = C.Manager->GroupBindary();
    TDataSet* DS = C.Tables.Groups;
    TField* Name = DS->FieldByName(Groups->GetGroupNameField());
    TField* Description = OptionalField(DS, Groups->GroupDescriptionField());
    QList<QStringList> Rows{{QStringLiteral("GROUP"), QStringLiteral("DESCRIPTION")}};
    for (DS->First(); !DS->Eof(); DS->Next())
        Rows.append({Name->AsString(), Description ? Description->AsString() : QString()});
    PrintTable(C.IO.Out, Rows);
    return exDone;
}

int CmdGrantUser(TContext& C) {
    const QString User = RequireUser(C, C.Args[0]);
    return Refuse(C.Manager->UserBindary()->UserPermissions()->AddUserAccess(User, C.Args[1]),
                  QStringLiteral("User \"%1\" holds \"%2\" already").arg(C.Args[0], C.Args[1]));
}

int CmdRevokeUser(TContext& C) {
    return Refuse(C.Manager->UserBindary()->UserPermissions()->RemoveUserAccess(C.Args[0], C.Args[1]),
                  QStringLiteral("User \"%1\" does not hold \"%2\"").arg(C.Args[0], C.Args[1]));
}

int CmdGrantGroup(TContext& C) {
    const QString Group = RequireGroup(C, C.Args[0]);
    return Refuse(C.Manager->GroupBindary()->GroupPermissions()->AddGroupAccess(Group, C.Args[1]),
                  QStringLiteral("Group \"%1\" holds \"%2\" already").arg(C.Args[0], C.Args[1]));
}

int CmdRevokeGroup(TContext& C) {
    return Refuse(C.Manager->GroupBindary()->GroupPermissions()->RemoveGroupAccess(C.Args[0], C.Args[1]),
                  QStringLiteral("Group \"%1\" does not hold \"%2\"").arg(C.Args[0], C.Args[1]));
}

int CmdMemberAdd(TContext& C) {
    const QString User = RequireUser(C, C.Args[0]);
    const QString Group = RequireGroup(C, C.Args[1]);
    return Refuse(C.Manager->GroupBindary()->GroupMembershipBindary()->AddUserToGroup(User, Group),
                  QStringLiteral("User \"%1\" is a member of \"%2\" already").arg(C.Args[0], C.Args[1]));
}

int CmdMemberRemove(TContext& C) {
    return Refuse(
        C.Manager->GroupBindary()->GroupMembershipBindary()->RemoveUserFromGroup(C.Args[0], C.Args[1]),
        QStringLiteral("User \"%1\" is not a member of \"%2\"").arg(C.Args[0], C.Args[1]));
}

int CmdPermissionAdd(TContext& C) {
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
    for (DS->First(); !DS->Eof(); DS->Next())
        C.IO.Out << Name->AsString() << '\n';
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
        if (C.Manager->PermissionBindary()->Storage() != psTable)
            throw EPropertyError(QStringLiteral("Policies are stored with their forms here; set "
                                                "SecurityManager.PermissionBindary.Storage=psTable"));
        Form.setObjectName(FormName);
        Policy->SetSecurityManager(C.Manager);
        Policy->LoadFromDataBase(FormName);
    }
};

int CmdPolicyList(TContext& C) {
    TStoredPolicies Stored(C, C.Args[0]);
    TzorPolicy* Policies = Stored.Policy->GetPolicies();
    QList<QStringList> Rows{{QStringLiteral("POLICY"), QStringLiteral("ACTION"), QStringLiteral("ITEMS")}};
    for (int I = 0; I < Policies->Count(); ++I) {
        TzorPolicyItem* Item = Policies->Items(I);
        Rows.append({Item->GetName(), ActionName(Item->PolicyAction()), Item->Items()->DelimitedText()});
    }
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
    for (const QString& Name : DocumentComponentNames(WriteComponentJson(Form.get()))) {
        QObject* Component = FindOwnedComponent(Form.get(), Name);
        if (!Component) continue;
        QStringList Row{Name, QString::fromLatin1(Component->metaObject()->className())};
        for (const QString& Name : SPreviewProperties) {
            const QVariant Value = GetPropValue(Component, Name);
            if (Value.isValid() && Value.metaType().id() == QMetaType::Bool)
                Row.append(QStringLiteral("%1=%2").arg(Name, Value.toBool() ? QStringLiteral("true")
                                                                            : QStringLiteral("false")));
        }
        Rows.append(Row);
    }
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
int CmdAdmin(TContext& C) {
    TfrmPermissionsDlg Dialog;
    Dialog.SecurityManager = C.Manager;
    Dialog.ShowModal();
    return exDone;
}

const QList<TCommand>& Commands() {
    static const QList<TCommand> List{
        {{"init"}, "", "create the six security tables and their indexes when missing", {}, CmdInit, false},
        {{"login"}, "USER", "log USER in (recorded) and print the permissions, one per line", {}, CmdLogin},
        {{"permissions"},
         "USER",
         "print the permissions a login of USER would give, recording nothing",
         {},
         CmdPermissions},
        {{"user", "add"},
         "USER",
         "add a user; the password is read",
         {"--full-name TEXT", "--disabled"},
         CmdUserAdd},
        {{"user", "passwd"}, "USER", "set the password of a user", {}, CmdUserPasswd},
        {{"user", "remove"}, "USER", "remove a user's row (grants and memberships stay)", {}, CmdUserRemove},
        {{"user", "list"}, "", "list the users", {}, CmdUserList},
        {{"group", "add"}, "GROUP", "add a group", {"--description TEXT"}, CmdGroupAdd},
        {{"group", "remove"},
         "GROUP",
         "remove a group's row (grants and memberships stay)",
         {},
         CmdGroupRemove},
        {{"group", "list"}, "", "list the groups", {}, CmdGroupList},
        {{"grant", "user"}, "USER PERMISSION", "grant a permission to a user", {}, CmdGrantUser},
        {{"revoke", "user"}, "USER PERMISSION", "withdraw a permission from a user", {}, CmdRevokeUser},
        {{"grant", "group"}, "GROUP PERMISSION", "grant a permission to a group", {}, CmdGrantGroup},
        {{"revoke", "group"}, "GROUP PERMISSION", "withdraw a permission from a group", {}, CmdRevokeGroup},
        {{"member", "add"}, "USER GROUP", "make a user a member of a group", {}, CmdMemberAdd},
        {{"member", "remove"}, "USER GROUP", "end a user's membership of a group", {}, CmdMemberRemove},
        {{"permission", "add"}, "NAME", "add a permission to the catalogue", {}, CmdPermissionAdd},
        {{"permission", "remove"}, "NAME", "remove a permission from the catalogue", {}, CmdPermissionRemove},
        {{"permission", "list"}, "", "list the permission catalogue", {}, CmdPermissionList},
        {{"preview"},
         "FORM.json|FORM.ui USER",
         "show a form document (or a Qt Designer form) as USER would see it, recording nothing",
         {},
         CmdPreview},
        {{"policies"},
         "FORM.json|FORM.ui",
         "edit the form policy of a form document in the designer; OK stores the policies",
         {},
         CmdPolicies},
        {{"admin"},
         "",
         "administer users, groups, grants and memberships in the desktop dialog",
         {},
         CmdAdmin},
        {{"policy", "list"}, "FORM", "list the stored policies of a form (table storage)", {}, CmdPolicyList},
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

void PrintHelp(QTextStream& Out, const QStringList& Prefix) {
    if (Prefix.isEmpty())
        Out << SUsage;
    else
        Out << "Usage: orvo [OPTIONS] " << Prefix.join(QLatin1Char(' ')) << " ...\n\nCommands:\n";
    for (const TCommand& C : Commands())
        if (C.Words.mid(0, Prefix.size()) == Prefix)
            Out << "  " << CommandLine(C).leftJustified(46) << ' ' << C.Summary << '\n';
    Out << SExitCodes;
}

int UsageError(TOrvoIO& IO, const QString& Message) {
    IO.Err << "orvo: " << Message << "\nTry 'orvo --help'.\n";
    return exUsage;
}

} // namespace

bool ReadPasswordFromStdin(const QString& Prompt, bool Confirm, QString& Password, QTextStream& Err) {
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
        Err << Text;
        Err.flush();
        termios Old{};
        tcgetattr(STDIN_FILENO, &Old);
        termios Silent = Old;
        Silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &Silent);
        const bool Read = ReadLine(Line, Invalid);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &Old);
        Err << '\n';
        Err.flush();
        return Checked(Read);
    };
    if (!Ask(Prompt, Password)) return false;
    if (!Confirm) return true;
    QString Again;
    if (!Ask(QStringLiteral("Repeat the password: "), Again)) return false;
    if (Again != Password) {
        Err << "Passwords do not match.\n";
        return false;
    }
    return true;
}

int RunOrvo(const QStringList& Arguments, TOrvoIO& IO) {
    QString DatabaseURL = qEnvironmentVariable("ORVO_DB");
    QString ConfigFile;
    QStringList Settings;
    int I = 0;
    for (; I < Arguments.size() && Arguments[I].startsWith(QLatin1String("--")); ++I) {
        const QString& A = Arguments[I];
        if (A == QLatin1String("--help")) {
            PrintHelp(IO.Out, {});
            return exDone;
        }
        if (I + 1 >= Arguments.size()) return UsageError(IO, QStringLiteral("%1 needs a value").arg(A));
        if (A == QLatin1String("--db"))
            DatabaseURL = Arguments[++I];
        else if (A == QLatin1String("--config"))
            ConfigFile = Arguments[++I];
        else if (A == QLatin1String("--set"))
            Settings.append(Arguments[++I]);
        else
            return UsageError(IO, QStringLiteral("unknown option %1").arg(A));
    }
    const QStringList Rest = Arguments.mid(I);
    if (Rest.isEmpty()) return UsageError(IO, QStringLiteral("no command given"));

    // The longest command whose words start the rest of the line.
    const TCommand* Command = nullptr;
    for (const TCommand& C : Commands())
        if (Rest.mid(0, C.Words.size()) == C.Words && (!Command || C.Words.size() > Command->Words.size()))
            Command = &C;
    if (!Command) {
        const bool IsGroup = std::any_of(Commands().begin(), Commands().end(), [&](const TCommand& C) {
            return C.Words.size() > 1 && C.Words[0] == Rest[0];
        });
        if (IsGroup && (Rest.size() == 1 || Rest.contains(QStringLiteral("--help")))) {
            PrintHelp(IO.Out, {Rest[0]});
            return Rest.size() == 1 ? exUsage : exDone;
        }
        return UsageError(IO, QStringLiteral("unknown command \"%1\"").arg(Rest.join(QLatin1Char(' '))));
    }

    QStringList Positional;
    QHash<QString, QString> Options;
    const QStringList Words = Rest.mid(Command->Words.size());
    for (int J = 0; J < Words.size(); ++J) {
        const QString& W = Words[J];
        if (W == QLatin1String("--help")) {
            IO.Out << "Usage: orvo [OPTIONS] " << CommandLine(*Command) << "\n  " << Command->Summary << '\n';
            return exDone;
        }
        if (!W.startsWith(QLatin1String("--"))) {
            Positional.append(W);
            continue;
        }
        const auto Option =
            std::find_if(Command->Options.begin(), Command->Options.end(),
                         [&](const QString& O) { return O.section(QLatin1Char(' '), 0, 0) == W; });
        if (Option == Command->Options.end())
            return UsageError(
                IO, QStringLiteral("unknown option %1 for \"%2\"").arg(W, Command->Words.join(' ')));
        if (Option->contains(QLatin1Char(' '))) {
            if (J + 1 >= Words.size()) return UsageError(IO, QStringLiteral("%1 needs a value").arg(W));
            Options.insert(W, Words[++J]);
        } else {
            Options.insert(W, QString());
        }
    }
    const auto Expected =
        Command->Arguments.isEmpty() ? 0 : Command->Arguments.split(QLatin1Char(' ')).size();
    if (Positional.size() != Expected)
        return UsageError(IO, QStringLiteral("usage: orvo %1").arg(CommandLine(*Command)));
    if (DatabaseURL.isEmpty() && ConfigFile.isEmpty())
        return UsageError(IO, QStringLiteral("give --db URL or --config FILE (or set ORVO_DB)"));
    if (!ConfigFile.isEmpty() && Arguments.mid(0, I).contains(QStringLiteral("--db")))
        return UsageError(IO, QStringLiteral("--db and --config exclude each other"));

    try {
        std::unique_ptr<TOrvoDataModule> Module = ConfigFile.isEmpty()
                                                      ? TOrvoDataModule::ForDatabase(DatabaseURL)
                                                      : TOrvoDataModule::FromFile(ConfigFile);
        for (const QString& S : Settings) {
            const qsizetype Eq = S.indexOf(QLatin1Char('='));
            if (Eq <= 0) return UsageError(IO, QStringLiteral("--set needs PATH=VALUE, not \"%1\"").arg(S));
            Module->Set(S.left(Eq), S.mid(Eq + 1));
        }
        TContext Context{*Module, Module->Manager(), {}, IO, Positional, Options};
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
