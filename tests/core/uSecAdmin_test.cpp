#include "SecurityFixture.h"

#include "uSecAdmin.h"

#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/Exception.h"

#include <QDateTime>

namespace {

const QStringList SLogColumns{"LoggedAt", "Actor", "Origin", "Action", "Subject", "Object", "Details"};

// alice (Staff, Admins) and bob (Staff), each with grants; erin's rows were left behind by another
// program: a grant and a membership under a name no user has.
TSecurityRows AdminRows() {
    TSecurityRows R;
    R.Users = {UserRow("alice", "a"), UserRow("bob", "b")};
    R.UserPermissions = {
        {"Orders.Edit", "alice"}, {"Orders.View", "bob"}, {"orders.edit", "erin"}, {"Reports.View", "erin"}};
    R.Groups = {{"Staff", "Everybody"}, {"Admins", QVariant()}};
    R.GroupPermissions = {{"Orders.View", "Staff"}, {"Reports.View", "Staff"}, {"Security.Admin", "Admins"}};
    R.Membership = {{"alice", "Staff"}, {"alice", "Admins"}, {"bob", "Staff"}, {"erin", "Staff"}};
    return R;
}

// The manager on the six tables and an audit table, actor and origin fixed.
class SecurityAdminTest : public TSecurityFixture {
protected:
    void SetUp() override {
        TSecurityFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        Build(AdminRows());
        QList<TColumn> Columns;
        for (const QString& C : SLogColumns)
            Columns.append({C, ftString});
        Log = Db->CreateTable("SecurityLog", Columns, {}, Root.get());
        TzorAuditBindary* A = Manager->AuditBindary();
        A->SetDataSource(Source(Log));
        A->SetActor("admin");
        A->SetOrigin("10.0.0.7");
        OpenAll();
        Log->Open();
    }
    QList<QStringList> LogRows() { return Rows(Log, SLogColumns); }
    // Everything the six tables hold, to show that a refused change left them as they were.
    QList<QList<QStringList>> Everything() {
        return {Rows(Users, {"UserName", "FullName", "Password", "Enabled"}),
                Rows(UserPermissions, {"Permission", "UserName"}),
                Rows(Groups, {"GroupName", "Description"}),
                Rows(GroupPermissions, {"Permission", "UserName"}),
                Rows(Membership, {"UserName", "GroupName"}),
                Rows(Permissions, {"Permission", "FormName"})};
    }
    // Renames the user in the row as an editor does: the row in edit state, then PostUser.
    TzorCarried EditUser(const QString& Name, const QString& NewName, const QString& FullName = {}) {
        EXPECT_TRUE(Manager->UserBindary()->Locate(Name));
        const TzorRowImage Before = TzorRowImage::Of(Users);
        Users->Edit();
        Users->FieldByName("UserName")->SetAsString(NewName);
        if (!FullName.isEmpty()) Users->FieldByName("FullName")->SetAsString(FullName);
        return TzorSecurityAdmin(Manager).PostUser(Before, false);
    }

    TDataSet* Log = nullptr;
};

TEST_P(SecurityAdminTest, RenamesCarryGrantsAndMembershipsMergingWhatTheNewNameHolds) {
    TzorSecurityAdmin Admin(Manager);
    // alice becomes erin: erin's leftover orders.edit repeats alice's Orders.Edit and her Staff
    // membership alice's, so those are merged, not doubled.
    const TzorCarried Carried = EditUser("alice", "erin");
    EXPECT_EQ(Carried.Grants, 1);
    EXPECT_EQ(Carried.Memberships, 2);
    EXPECT_EQ(
        Rows(UserPermissions, {"Permission", "UserName"}),
        (QList<QStringList>{{"Orders.View", "bob"}, {"orders.edit", "erin"}, {"Reports.View", "erin"}}));
    EXPECT_EQ(Rows(Membership, {"UserName", "GroupName"}),
              (QList<QStringList>{{"erin", "Admins"}, {"bob", "Staff"}, {"erin", "Staff"}}));
    EXPECT_EQ(Manager->ResolvePermissions("erin"),
              (QStringList{"orders.edit", "Reports.View", "Orders.View", "Security.Admin"}));

    // A group editor's rename, and one by name; NameOnly leaves the rows under the old name.
    ASSERT_TRUE(Manager->GroupBindary()->Locate("Staff"));
    const TzorRowImage Before = TzorRowImage::Of(Groups);
    Groups->Edit();
    Groups->FieldByName("GroupName")->SetAsString("Team");
    const TzorCarried Group = Admin.PostGroup(Before);
    EXPECT_EQ(Group.Grants, 2);
    EXPECT_EQ(Group.Memberships, 2);
    EXPECT_EQ(WithCarried("Saved the group Team.", Group),
              "Saved the group Team; its 2 grants and 2 memberships went with it.");
    EXPECT_EQ(Manager->ResolvePermissions("bob"), (QStringList{"Orders.View", "Reports.View"}));
    TzorCarried None;
    ASSERT_TRUE(Admin.RenameGroup("admins", "Root", true, None));
    EXPECT_FALSE(None.Any());
    EXPECT_EQ(Admin.RowsOfGroup("Admins").Memberships, 1) << "left under the old name";
    EXPECT_FALSE(Admin.RenameGroup("nobody", "x", false, None));
}

TEST_P(SecurityAdminTest, RemovalsTakeGrantsAndMembershipsSoANewHolderStartsEmpty) {
    TzorSecurityAdmin Admin(Manager);
    EXPECT_EQ(CarriedText(Admin.RowsOfUser("alice")), "1 grant and 2 memberships");
    TzorCarried Took;
    ASSERT_TRUE(Admin.RemoveUser("ALICE", &Took));
    EXPECT_EQ(CarriedText(Took), "1 grant and 2 memberships");
    ASSERT_TRUE(Admin.RemoveGroup("staff", &Took));
    EXPECT_EQ(CarriedText(Took), "2 grants and 2 memberships") << "bob's and erin's memberships";
    EXPECT_FALSE(Admin.RemoveUser("alice"));
    EXPECT_EQ(
        Rows(UserPermissions, {"Permission", "UserName"}),
        (QList<QStringList>{{"Orders.View", "bob"}, {"orders.edit", "erin"}, {"Reports.View", "erin"}}));
    EXPECT_EQ(Rows(Membership, {"UserName", "GroupName"}), QList<QStringList>{});
    // A new alice inherits nothing.
    EXPECT_TRUE(Manager->UserBindary()->AppendIfMissing(
        "alice", [&](TDataSet*) { Users->FieldByName("UserName")->SetAsString("alice"); }));
    EXPECT_EQ(Manager->ResolvePermissions("alice"), QStringList{});
}

// Every path of a change writes exactly one row, with who, where, what, about whom; an edit says
// what changed, and no row ever holds a password or its stored form.
TEST_P(SecurityAdminTest, EachChangeWritesOneAuditRowAndNoSecret) {
    TzorSecurityAdmin Admin(Manager);
    TzorUserBindary* U = Manager->UserBindary();
    const QString Secret = "Tr0ub4dor&3-secret";
    const struct {
        const char* Step;
        std::function<void()> Change;
        QStringList Row; // action, subject, object, details (empty: not checked)
    } Steps[] = {
        {"grant",
         [&] { EXPECT_EQ(Admin.GrantUser("BOB", "Reports.View"), arDone); },
         {"permission-granted", "user bob", "permission Reports.View", ""}},
        {"the same grant again", [&] { EXPECT_EQ(Admin.GrantUser("bob", "reports.view"), arUnchanged); }, {}},
        {"withdraw",
         [&] { EXPECT_EQ(Admin.RevokeUser("bob", "Reports.View"), arDone); },
         {"permission-withdrawn", "user bob", "permission Reports.View", ""}},
        {"group grant",
         [&] { EXPECT_EQ(Admin.GrantGroup("admins", "Audit.View"), arDone); },
         {"permission-granted", "group Admins", "permission Audit.View", ""}},
        {"member",
         [&] { EXPECT_EQ(Admin.AddMember("bob", "admins"), arDone); },
         {"member-added", "user bob", "group Admins", ""}},
        {"member again", [&] { EXPECT_EQ(Admin.AddMember("bob", "Admins"), arUnchanged); }, {}},
        {"member removed",
         [&] { EXPECT_EQ(Admin.RemoveMember("bob", "Admins"), arDone); },
         {"member-removed", "user bob", "group Admins", ""}},
        {"catalogue",
         [&] { EXPECT_TRUE(Manager->PermissionBindary()->AddAccess("Audit.View")); },
         {"permission-added", "permission Audit.View", "", ""}},
        {"policy",
         [&] { Manager->PermissionBindary()->AddPermission("Orders.Edit", "btnSave", "frmOrders", 1); },
         {"policy-saved", "policy frmOrders/Orders.Edit", "", "Items: \"btnSave\", Action: 1"}},
        {"policy stored again unchanged",
         [&] { Manager->PermissionBindary()->AddPermission("Orders.Edit", "btnSave", "frmOrders", 1); },
         {}},
        {"new user",
         [&] {
             Users->Append();
             Users->FieldByName("UserName")->SetAsString("carol");
             Users->FieldByName("Password")->SetAsString(U->StoredPassword(Secret));
             Admin.PostUser({}, true);
         },
         {"user-added", "user carol", "", ""}},
        {"edit with a new password",
         [&] {
             ASSERT_TRUE(U->Locate("carol"));
             const TzorRowImage Before = TzorRowImage::Of(Users);
             Users->Edit();
             Users->FieldByName("FullName")->SetAsString("Carol C.");
             Users->FieldByName("Password")->SetAsString(U->StoredPassword(Secret + "2"));
             Admin.PostUser(Before, true);
         },
         {"user-edited", "user carol", "", "FullName: \"\" -> \"Carol C.\"; password changed"}},
        {"rename",
         [&] { EditUser("alice", "alicia"); },
         {"user-renamed", "user alice", "user alicia",
          "UserName: \"alice\" -> \"alicia\"; 1 grant and 2 memberships went with it"}},
        {"removal",
         [&] { EXPECT_TRUE(Admin.RemoveUser("bob")); },
         {"user-removed", "user bob", "", "1 grant and 1 membership removed with it"}},
        {"group removal",
         [&] { EXPECT_TRUE(Admin.RemoveGroup("Admins")); },
         {"group-removed", "group Admins", "", "2 grants and 1 membership removed with it"}},
    };
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Step);
        const qsizetype Before = LogRows().size();
        const QString Start = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        S.Change();
        const QList<QStringList> Now = LogRows();
        ASSERT_EQ(Now.size(), Before + (S.Row.isEmpty() ? 0 : 1));
        if (S.Row.isEmpty()) continue;
        const QStringList& Row = Now.constLast();
        EXPECT_GE(Row[0], Start);
        EXPECT_TRUE(Row[0].endsWith('Z')) << Row[0].toStdString();
        EXPECT_EQ(Row.mid(1, 2), (QStringList{"admin", "10.0.0.7"}));
        EXPECT_EQ(Row.mid(3, 3), S.Row.mid(0, 3));
        if (!S.Row[3].isEmpty()) {
            EXPECT_EQ(Row[6], S.Row[3]);
        }
    }
    const QString Stored = Rows(Users, {"Password"}).constLast()[0];
    for (const QStringList& Row : LogRows())
        for (const QString& Cell : Row) {
            EXPECT_FALSE(Cell.contains(Secret)) << Cell.toStdString();
            EXPECT_FALSE(Cell.contains("$argon2id$")) << Cell.toStdString();
            EXPECT_FALSE(Cell.contains(Stored)) << Cell.toStdString();
        }
    // The reader: newest first, by subject (also as the object), by action.
    TzorAuditBindary* A = Manager->AuditBindary();
    TzorAuditQuery ByBob;
    ByBob.Subjects = {"user bob"};
    const QList<TzorAuditRecord> Bob = A->Read(ByBob);
    ASSERT_EQ(Bob.size(), 5);
    EXPECT_EQ(Bob[0].Action, "user-removed");
    TzorAuditQuery Members;
    Members.Action = "member-";
    EXPECT_EQ(A->Read(Members).size(), 2);
    EXPECT_EQ(A->FormerNames("user alicia"), (QStringList{"user alicia", "user alice"}));
}

// No audit row, no change: a table that lacks a column, or refuses the insert, leaves the six
// tables exactly as they were, on every path.
TEST_P(SecurityAdminTest, AChangeWhoseAuditRowCannotBeWrittenDoesNotHappen) {
    QList<TColumn> Short;
    for (const QString& C : SLogColumns.mid(0, 6))
        Short.append({C, ftString});
    QList<TDataSet*> Broken{Db->CreateTable("ShortLog", Short, {}, Root.get())};
    if (TSqlConnection* C = Db->Connection()) {
        // Refuses every insert: a column the bindary never writes may not be null.
        const bool PG = C->Engine() == TSqlConnection::ekPostgreSQL;
        QStringList Columns{PG ? "\"ID\" BIGSERIAL PRIMARY KEY" : "\"ID\" INTEGER PRIMARY KEY"};
        for (const QString& Name : SLogColumns)
            Columns.append(C->QuoteIdentifier(Name) + " TEXT");
        Columns.append("\"Signature\" TEXT NOT NULL");
        C->ExecSql(QStringLiteral("CREATE TABLE \"StrictLog\" (%1)").arg(Columns.join(", ")));
        auto* Strict = new TSqlTable(Root.get());
        Strict->SetConnection(C);
        Strict->SetTableName("StrictLog");
        Broken.append(Strict);
    }
    TzorUserBindary* U = Manager->UserBindary();
    for (TDataSet* BrokenLog : Broken) {
        SCOPED_TRACE(qobject_cast<TSqlTable*>(BrokenLog)
                         ? qobject_cast<TSqlTable*>(BrokenLog)->TableName().toStdString()
                         : std::string("memory"));
        Manager->AuditBindary()->SetDataSource(Source(BrokenLog));
        TzorSecurityAdmin Admin(Manager);
        const auto Unchanged = Everything();
        const std::function<void()> Changes[] = {
            [&] { Admin.GrantUser("bob", "Reports.View"); },
            [&] { Admin.AddMember("bob", "Admins"); },
            [&] { Admin.RemoveUser("alice"); },
            [&] { Admin.RemoveGroup("Staff"); },
            [&] {
                TzorCarried C;
                Admin.RenameUser("alice", "alicia", false, C);
            },
            [&] { EditUser("alice", "alicia"); },
            [&] { U->UserPermissions()->AddUserAccess("bob", "Audit.View"); },
            [&] { Manager->PermissionBindary()->AddAccess("Audit.View"); },
            [&] { Manager->PermissionBindary()->AddPermission("Orders.Edit", "btnSave", "frmOrders", 1); },
        };
        for (const auto& Change : Changes) {
            EXPECT_THROW(Change(), EDatabaseError);
            if (Users->State() != dsBrowse) Users->Cancel();
            EXPECT_EQ(Everything(), Unchanged);
        }
    }
}

// Logins go to the audit table only with LogLogins: each outcome once, never the password typed.
TEST_P(SecurityAdminTest, LoginsAreRecordedWithLogLoginsOnly) {
    TzorUserBindary* U = Manager->UserBindary();
    ASSERT_TRUE(U->Locate("bob"));
    Users->Edit();
    Users->FieldByName("Password")->SetAsString(U->StoredPassword("bob-Secret-pw"));
    Users->Post();
    Manager->AuditBindary()->SetActor(QString()); // the logged-in user, or nobody
    EXPECT_TRUE(Manager->Login("bob", "bob-Secret-pw"));
    EXPECT_EQ(LogRows().size(), 0) << "off by default";
    Manager->AuditBindary()->SetLogLogins(true);
    EXPECT_TRUE(Manager->Login("BOB", "bob-Secret-pw"));
    EXPECT_FALSE(Manager->Login("bob", "wrong-Secret-pw"));
    EXPECT_FALSE(Manager->Login("nobody", "nobody-Secret-pw"));
    ASSERT_TRUE(U->Locate("bob"));
    Users->Edit();
    Users->FieldByName("Enabled")->SetAsBoolean(false);
    Users->Post();
    EXPECT_FALSE(Manager->Login("bob", "bob-Secret-pw"));
    Manager->RecordLogin("bob", "login-throttled");
    QList<QStringList> Seen;
    for (const QStringList& Row : LogRows()) {
        Seen.append({Row[1], Row[3], Row[4]});
        for (const QString& Cell : Row)
            EXPECT_FALSE(Cell.contains("Secret")) << Cell.toStdString();
    }
    EXPECT_EQ(Seen, (QList<QStringList>{{"BOB", "login-success", "user BOB"},
                                        {"", "login-refused", "user bob"},
                                        {"", "login-refused", "user nobody"},
                                        {"", "login-disabled", "user bob"},
                                        {"", "login-throttled", "user bob"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SecurityAdminTest, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
