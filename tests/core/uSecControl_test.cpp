#include "SecurityFixture.h"

#include "db/ReadBatch.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <gmock/gmock.h>

#include <QRandomGenerator>
#include <QScopeGuard>

#include <functional>

namespace {

using LoginTest = TSecurityFixture;

// The events of one Login call, in order.
struct TEventLog {
    QStringList Events;
    void Watch(TzorSecurityManager* M) {
        M->SetOnBeforeLogin([this](QObject*) { Events << "before"; });
        M->SetOnSuccessfulLogin([this](QObject*) { Events << "success"; });
        M->SetOnFailedLogin([this](QObject*) { Events << "failed"; });
        M->SetOnFailedLoginDetail([this](QObject*, const QString& U, const QString& P) {
            Events << QStringLiteral("detail %1 %2").arg(U, P);
        });
        M->SetOnDisabledLogin(
            [this](QObject*, const QString& U) { Events << QStringLiteral("disabled %1").arg(U); });
    }
    QStringList Take() { return std::exchange(Events, {}); }
};

TEST_P(LoginTest, SuccessRecordsTheLoginAndRaisesTheEventsInOrder) {
    Build({{UserRow("Alice", "secret")}, {{"Orders", "alice"}}});
    for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
        DS->Open();
    TEventLog Log;
    Log.Watch(Manager);
    EXPECT_TRUE(Manager->Login(QStringLiteral("ALICE"), QStringLiteral("secret")));
    EXPECT_EQ(Log.Take(), (QStringList{"before", "success"}));
    EXPECT_TRUE(Manager->LoggedIn());
    EXPECT_EQ(Manager->CurrentUser(), QStringLiteral("ALICE")); // as typed, not as stored
    EXPECT_TRUE(Manager->HasPermission(QStringLiteral("orders")));
    EXPECT_FALSE(Users->Active()) << "Login closes the table it opened";
    const QStringList Row = UserColumns("Alice", {"AccessCount", "LastAccess"});
    EXPECT_EQ(Row[0], "1");
    EXPECT_EQ(Row[1], QDate::currentDate().toString(Qt::ISODate));

    // A second login with a wrong password ends the first one.
    EXPECT_FALSE(Manager->Login(QStringLiteral("Alice"), QStringLiteral("wrong")));
    EXPECT_EQ(Log.Take(), (QStringList{"before", "failed", "detail Alice wrong"}));
    EXPECT_FALSE(Manager->LoggedIn());
    EXPECT_EQ(Manager->CurrentPermissions()->Count(), 0);
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Orders")));
    EXPECT_EQ(Manager->CurrentUser(), QStringLiteral("ALICE"));
}

TEST_P(LoginTest, FailedLoginDetailGetsThePasswordAsCompared) {
    Build({{UserRow("alice", "secret")}});
    Manager->UserBindary()->SetCaseSensitivePassword(false);
    TEventLog Log;
    Log.Watch(Manager);
    EXPECT_FALSE(Manager->Login(QStringLiteral("alice"), QStringLiteral("wrong\u00e9")));
    EXPECT_EQ(Log.Take(), (QStringList{"before", "failed", QStringLiteral("detail alice WRONG\u00e9")}));
    EXPECT_FALSE(Manager->Login(QStringLiteral("nobody"), QStringLiteral("wrong")));
    EXPECT_EQ(Log.Take(), (QStringList{"before", "failed", "detail nobody wrong"}));
}

TEST_P(LoginTest, CaseRulesForNamesAndPasswords) {
    struct TCase {
        const char* Name;
        bool CaseSensitiveUsername, CaseSensitivePassword;
        QString User, Password;
        bool Expected;
    };
    const QList<TCase> Cases{
        {"ExactMatch", true, true, "Alice", "Pa\u00e9ss", true},
        {"NameCaseIgnored", false, true, "ALICE", "Pa\u00e9ss", true},
        {"NameCaseMatters", true, true, "alice", "Pa\u00e9ss", false},
        {"PasswordCaseMatters", false, true, "Alice", "pa\u00e9ss", false},
        {"PasswordAsciiCaseIgnored", false, false, "Alice", "pA\u00e9SS", true},
        {"OnlyAsciiLettersFold", false, false, "Alice", "PA\u00c9SS", false},
    };
    // Stored in the old encoding without a key (the typed text itself), and as Argon2id.
    for (const bool Hashed : {false, true}) {
        for (const TCase& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + (Hashed ? " hashed" : " old encoding"));
            Build({});
            TzorUserBindary* U = Manager->UserBindary();
            U->SetCaseSensitivePassword(C.CaseSensitivePassword);
            const QString Stored =
                Hashed ? U->StoredPassword(QStringLiteral("Pa\u00e9ss")) : QStringLiteral("Pa\u00e9ss");
            Users->Open();
            Users->Append();
            Users->FieldByName("UserName")->SetAsString("Alice");
            Users->FieldByName("Password")->SetAsString(Stored);
            Users->FieldByName("Enabled")->SetAsBoolean(true);
            Users->Post();
            Users->Close();
            for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
                DS->Open();
            U->SetCaseSensitiveUsername(C.CaseSensitiveUsername);
            EXPECT_EQ(Manager->Login(C.User, C.Password), C.Expected);
        }
    }
}

TEST_P(LoginTest, EnabledColumnOfIntegerType) {
    struct TCase {
        QVariant Enabled;
        bool Allowed;
    };
    for (const TCase& C : {TCase{0, false}, TCase{2, false}, TCase{QVariant(), false}, TCase{1, true}}) {
        SCOPED_TRACE(C.Enabled.toString().toStdString());
        Build({{UserRow("alice", "pw", C.Enabled)}}, ftInteger);
        for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
            DS->Open();
        TEventLog Log;
        Log.Watch(Manager);
        EXPECT_EQ(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")), C.Allowed);
        const QStringList Expected =
            C.Allowed ? QStringList{"before", "success"} : QStringList{"before", "disabled alice"};
        EXPECT_EQ(Log.Take(), Expected);
        EXPECT_FALSE(Users->Active());
    }
}

// The outcome tells a disabled user from a refused login without an event, and the events are
// raised as by Login; a refusal after a disabled login is a refusal again.
TEST_P(LoginTest, TheLoginResultTellsRefusedFromDisabled) {
    Build({{UserRow("alice", "pw"), UserRow("carol", "pw", false)}});
    for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
        DS->Open();
    TEventLog Log;
    Log.Watch(Manager);
    struct TCase {
        const char* User;
        const char* Password;
        TzorLoginResult Result;
        QStringList Events;
    };
    const QList<TCase> Cases{
        {"carol", "pw", lrDisabled, {"before", "disabled carol"}},
        {"carol", "wrong", lrRefused, {"before", "failed", "detail carol wrong"}},
        {"carol", "pw", lrDisabled, {"before", "disabled carol"}},
        {"nobody", "pw", lrRefused, {"before", "failed", "detail nobody pw"}},
        {"alice", "pw", lrLoggedIn, {"before", "success"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.User) + " " + C.Password);
        EXPECT_EQ(Manager->LoginResult(QLatin1String(C.User), QLatin1String(C.Password)), C.Result);
        EXPECT_EQ(Log.Take(), C.Events);
        EXPECT_EQ(Manager->LoggedIn(), C.Result == lrLoggedIn);
    }
}

TEST_P(LoginTest, AMissingPasswordColumnReachesTheCaller) {
    Build({{UserRow("alice", "pw")}});
    Manager->UserBindary()->SetPasswordField(QStringLiteral("Pwd"));
    try {
        Manager->Login(QStringLiteral("alice"), QStringLiteral("pw-typed"));
        FAIL() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("Pwd")));
        EXPECT_FALSE(E.Message().contains(QStringLiteral("pw-typed")));
    }
    EXPECT_FALSE(Manager->LoggedIn());
    EXPECT_FALSE(Users->Active());
}

TEST_P(LoginTest, AClosedPermissionTableFailsTheLoginAfterItIsMade) {
    Build({{UserRow("alice", "pw")}});
    EXPECT_THROW(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")), EDatabaseError);
    EXPECT_TRUE(Manager->LoggedIn());
    EXPECT_EQ(UserColumns("alice", {"AccessCount"}), QStringList{"<null>"}) << "accounting does not run";
}

// Each table of the resolution broken in each way it can be breaks every login alike, whoever the
// user and whatever the other tables hold: the error comes after the login is made (LoggedIn and
// CurrentUser set), before it is recorded, with the permissions found until then.
TEST_P(LoginTest, ABrokenResolutionTableFailsEveryLoginAlike) {
    using TMend = std::function<void()>;
    auto Close = [](TDataSet* DS) -> TMend {
        DS->Close();
        return [DS] { DS->Open(); };
    };
    auto Unbind = [](TzorBindary* B) -> TMend {
        TDataSource* Old = B->DataSource();
        B->SetDataSource(nullptr);
        return [B, Old] { B->SetDataSource(Old); };
    };
    auto Misname = [](QObject* B, const char* Property) -> TMend {
        const QVariant Old = B->property(Property);
        EXPECT_TRUE(B->setProperty(Property, QStringLiteral("Nope")));
        return [B, Property, Old] { B->setProperty(Property, Old); };
    };
    const std::string Closed = "Cannot perform this operation on a closed dataset";
    const std::string Missing = "Field 'Nope' not found";
    const std::string NoData = "has no data source with a dataset";

    // alice holds a direct grant and is a member of Staff; carol holds nothing and belongs nowhere;
    // dave belongs to a group that the group table does not hold.
    for (const bool WithGroups : {true, false}) {
        SCOPED_TRACE(WithGroups ? "with a group row" : "with an empty group table");
        TSecurityRows R;
        R.Users = {UserRow("alice", "pw"), UserRow("carol", "pw"), UserRow("dave", "pw")};
        R.UserPermissions = {{"Orders", "alice"}};
        if (WithGroups) R.Groups = {{"Staff", ""}};
        R.Membership = {{"alice", "Staff"}, {"dave", "Phantom"}};
        R.GroupPermissions = {{"Staff.Read", "Staff"}};
        Build(R);
        OpenAll();
        TzorUserAccessBindary* UP = Manager->UserBindary()->UserPermissions();
        TzorGroupBindary* G = Manager->GroupBindary();
        TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
        TzorGroupAccessBindary* GP = G->GroupPermissions();
        const struct {
            const char* Name;
            std::function<TMend()> Break;
            std::string Message;
            bool DirectGrantsFound;
        } Cases[] = {
            {"user grants closed", [&] { return Close(UserPermissions); }, Closed, false},
            {"user grants unbound", [&] { return Unbind(UP); }, NoData, false},
            {"user grants' user column", [&] { return Misname(UP, "UserNameField"); }, Missing, false},
            {"user grants' permission column", [&] { return Misname(UP, "PermissionField"); }, Missing,
             false},
            {"groups closed", [&] { return Close(Groups); }, Closed, true},
            {"groups unbound", [&] { return Unbind(G); }, NoData, true},
            {"groups' name column", [&] { return Misname(G, "GroupNameField"); }, Missing, true},
            {"memberships closed", [&] { return Close(Membership); }, Closed, true},
            {"memberships unbound", [&] { return Unbind(GM); }, NoData, true},
            {"memberships' user column", [&] { return Misname(GM, "UserNameField"); }, Missing, true},
            {"memberships' group column", [&] { return Misname(GM, "GroupNameField"); }, Missing, true},
            {"group grants closed", [&] { return Close(GroupPermissions); }, Closed, true},
            {"group grants unbound", [&] { return Unbind(GP); }, NoData, true},
            {"group grants' group column", [&] { return Misname(GP, "GroupNameField"); }, Missing, true},
            {"group grants' permission column", [&] { return Misname(GP, "PermissionField"); }, Missing,
             true},
        };
        for (const auto& C : Cases) {
            for (const QString User : {"alice", "carol", "dave"}) {
                SCOPED_TRACE(std::string(C.Name) + ", " + User.toStdString());
                const TMend Mend = C.Break();
                try {
                    Manager->Login(User, QStringLiteral("pw"));
                    ADD_FAILURE() << "no error";
                } catch (const EDatabaseError& E) {
                    EXPECT_THAT(E.Message().toStdString(), ::testing::HasSubstr(C.Message));
                }
                EXPECT_TRUE(Manager->LoggedIn());
                EXPECT_EQ(Manager->CurrentUser(), User);
                const QStringList Found =
                    C.DirectGrantsFound && User == "alice" ? QStringList{"Orders"} : QStringList{};
                EXPECT_EQ(Manager->CurrentPermissions()->ToStringList(), Found);
                Mend();
            }
        }
        EXPECT_EQ(UserColumns("alice", {"AccessCount"}), QStringList{"<null>"})
            << "no failed login is recorded";
        ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
        const QStringList Held = WithGroups ? QStringList{"Orders", "Staff.Read"} : QStringList{"Orders"};
        EXPECT_EQ(Manager->CurrentPermissions()->ToStringList(), Held);
        ASSERT_TRUE(Manager->Login(QStringLiteral("carol"), QStringLiteral("pw")));
        EXPECT_EQ(Manager->CurrentPermissions()->Count(), 0);
    }
}

// A NUL names nobody: an ordinary failed login, and the look-up that tells an outage from a wrong
// password does not take PostgreSQL's refusal of the byte for a broken database.
TEST_P(LoginTest, ANameWithANulIsAnOrdinaryFailedLogin) {
    Build({{UserRow("alice", "pw")}});
    OpenAll();
    TEventLog Log;
    Log.Watch(Manager);
    for (const QString& Name :
         {QStringLiteral("alice") + QChar(0), QStringLiteral("al") + QChar(0) + "ice", QString(QChar(0))}) {
        SCOPED_TRACE(Name.toUtf8().toHex().toStdString());
        EXPECT_NO_THROW(Manager->UserBindary()->CheckLookup(Name));
        EXPECT_EQ(Manager->LoginResult(Name, QStringLiteral("pw")), lrRefused);
        EXPECT_EQ(Log.Take(), (QStringList{"before", "failed", QStringLiteral("detail %1 pw").arg(Name)}));
    }
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
}

TEST_P(LoginTest, ModifyPasswordOnlyForTheLoggedInUser) {
    Build({{UserRow("alice", "pw")}});
    for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
        DS->Open();
    Manager->ModifyPassword(QStringLiteral("new"));
    Manager->UserBindary()->ChangePassword(QStringLiteral("new"));
    EXPECT_EQ(UserColumns("alice", {"Password"}), QStringList{"pw"});
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    Manager->Logout();
    Manager->ModifyPassword(QStringLiteral("new"));
    Manager->UserBindary()->ChangePassword(QStringLiteral("new"));
    EXPECT_FALSE(Manager->Login(QStringLiteral("alice"), QStringLiteral("new")));
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    Manager->ModifyPassword(QStringLiteral("New One"));
    EXPECT_FALSE(Users->Active());
    EXPECT_TRUE(UserColumns("alice", {"Password"})[0].startsWith("$argon2id$"));
    EXPECT_FALSE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("New One")));
}

TEST(SecurityManager, VersionAndTheSharedEncryptEvent) {
    TzorSecurityManager M;
    M.SetVersion(QStringLiteral("9.9"));
    EXPECT_EQ(M.GetVersion(), QStringLiteral("2.4.2.2"));
    EXPECT_TRUE(M.setProperty("Version", QStringLiteral("1.0")));
    EXPECT_EQ(M.property("Version").toString(), QStringLiteral("2.4.2.2"));
    M.SetOnEncrypt([](QObject*, const QString&, QString& E) { E = QStringLiteral("A"); });
    EXPECT_EQ(M.UserBindary()->Encrypt(QStringLiteral("x")), QStringLiteral("A"));
    M.UserBindary()->SetOnEncrypt([](QObject*, const QString&, QString& E) { E = QStringLiteral("B"); });
    QString Out;
    M.GetOnEncrypt()(nullptr, QStringLiteral("x"), Out);
    EXPECT_EQ(Out, QStringLiteral("B"));
}

TEST(SecurityManager, AttachAndDetachKeepTheList) {
    TzorSecurityManager M;
    TComponent A, B;
    M.Attach(nullptr);
    M.Attach(&A);
    M.Attach(&B);
    M.Attach(&A);
    M.Detach(&B);
    M.Detach(nullptr);
    TComponent NotAttached;
    M.Detach(&NotAttached);
    ASSERT_EQ(M.Policies().size(), 2);
    EXPECT_EQ(M.Policies()[0], &A);
    EXPECT_EQ(M.Policies()[1], &A);
    M.Detach(&A);
    EXPECT_EQ(M.Policies().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Stored passwords.

using PasswordTest = TSecurityFixture;

TEST_P(PasswordTest, AnOldFormTableLogsInIsUpgradedAndKeepsLoggingIn) {
    // Rows another program wrote with the key "kx": odd positions carry 'k' >> 4 = 6, even ones
    // 0, so "abc" is stored as "gbe".
    Build({{UserRow("dave", "gbe"), UserRow("erin", "gbe")}});
    for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
        DS->Open();
    TzorUserBindary* U = Manager->UserBindary();
    U->SetPassword(QStringLiteral("kx"));
    EXPECT_FALSE(Manager->Login(QStringLiteral("dave"), QStringLiteral("abd")));
    EXPECT_EQ(UserColumns("dave", {"Password"}), QStringList{"gbe"}) << "a failed login upgrades nothing";
    EXPECT_TRUE(Manager->Login(QStringLiteral("dave"), QStringLiteral("abc")));
    const QString Upgraded = UserColumns("dave", {"Password"})[0];
    EXPECT_TRUE(Upgraded.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_EQ(UserColumns("erin", {"Password"}), QStringList{"gbe"});
    EXPECT_TRUE(Manager->Login(QStringLiteral("dave"), QStringLiteral("abc")));
    EXPECT_FALSE(Manager->Login(QStringLiteral("dave"), QStringLiteral("gbe")));
    EXPECT_EQ(UserColumns("dave", {"AccessCount"}), QStringList{"2"});
    EXPECT_EQ(UserColumns("dave", {"Password"})[0], Upgraded) << "a current hash is not rewritten";

    // Writing the old form for tables shared with older software.
    U->SetPasswordFormat(TzorUserBindary::pfEncrypt);
    EXPECT_TRUE(Manager->Login(QStringLiteral("erin"), QStringLiteral("abc")));
    EXPECT_EQ(UserColumns("erin", {"Password"}), QStringList{"gbe"});
    Manager->ModifyPassword(QStringLiteral("abd"));
    EXPECT_EQ(UserColumns("erin", {"Password"}), QStringList{"gbb"});
}

TEST_P(PasswordTest, CaseInsensitivePasswordsAreHashedUpperCased) {
    Build({{UserRow("alice", "Secret")}});
    for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
        DS->Open();
    Manager->UserBindary()->SetCaseSensitivePassword(false);
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("sEcReT")));
    EXPECT_TRUE(UserColumns("alice", {"Password"})[0].startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("SECRET")));
    Manager->UserBindary()->SetCaseSensitivePassword(true);
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("SECRET")));
    EXPECT_FALSE(Manager->Login(QStringLiteral("alice"), QStringLiteral("secret")));
}

TEST_P(PasswordTest, AnAssignedEncodingDecidesAlone) {
    Build({{UserRow("alice", "rev:terces")}});
    for (TDataSet* DS : {UserPermissions, Groups, GroupPermissions, Membership})
        DS->Open();
    Manager->SetOnEncrypt([](QObject*, const QString& Plain, QString& Encrypted) {
        QString R = Plain;
        std::reverse(R.begin(), R.end());
        Encrypted = QStringLiteral("rev:") + R;
    });
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("secret")));
    EXPECT_EQ(UserColumns("alice", {"Password"}), QStringList{"rev:terces"}) << "no hashing on top";
    Manager->ModifyPassword(QStringLiteral("abc"));
    EXPECT_EQ(UserColumns("alice", {"Password"}), QStringList{"rev:cba"});
}

// A hash of Password made with the given cost (libsodium's minimum allowed, as in every test).
QString HashWithCost(const QString& Password, int Ops, int MemKiB) {
    TzorUserBindary::PermitTestHashCosts(true);
    TzorSecurityManager Maker;
    Maker.UserBindary()->SetHashOpsLimit(Ops);
    Maker.UserBindary()->SetHashMemLimitKiB(MemKiB);
    return Maker.UserBindary()->StoredPassword(Password);
}

TEST_P(PasswordTest, AHashIsMadeStrongerAtLoginNeverWeaker) {
    struct TCase {
        int Ops, MemKiB; // the settings at the login
        bool Rewritten;
    };
    // The stored hash has t=2, m=16 KiB.
    const QList<TCase> Cases{
        {1, 8, false}, {2, 16, false}, {1, 32, false}, // weaker, equal, fewer passes for more memory
        {3, 8, false}, {3, 16, true},  {2, 32, true},  {4, 64, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "t=" << C.Ops << " m=" << C.MemKiB);
        const QString Stored = HashWithCost(QStringLiteral("pw"), 2, 16);
        Build({{UserRow("alice", Stored)}});
        OpenAll();
        TzorUserBindary* U = Manager->UserBindary();
        U->SetHashOpsLimit(C.Ops);
        U->SetHashMemLimitKiB(C.MemKiB);
        ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
        const QString Now = UserColumns("alice", {"Password"}).value(0);
        if (C.Rewritten) {
            EXPECT_TRUE(Now.contains(QStringLiteral("$m=%1,t=%2,").arg(C.MemKiB).arg(C.Ops)))
                << Now.toStdString();
            EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
        } else {
            EXPECT_EQ(Now, Stored);
        }
    }
}

TEST_P(PasswordTest, AStoredHashBeyondTheCeilingIsNotChecked) {
    const QString Fake = QStringLiteral("$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA");
    struct TCase {
        QString Stored;
        int Ceiling;
        QString Refusal; // empty: checked, and the password matches
    };
    // The settings are t=1, m=8 KiB: with the ceiling 4, at most 32 KiB and 32 KiB-passes.
    const QList<TCase> Cases{
        {HashWithCost(QStringLiteral("pw"), 1, 32), 4, {}},
        {HashWithCost(QStringLiteral("pw"), 2, 16), 4, {}},
        {HashWithCost(QStringLiteral("pw"), 1, 64), 4, QStringLiteral("m=64 KiB, t=1, more than")},
        {HashWithCost(QStringLiteral("pw"), 5, 8), 4, QStringLiteral("m=8 KiB, t=5, more than")},
        {HashWithCost(QStringLiteral("pw"), 1, 64), 8, {}},
        {QStringLiteral("$argon2id$v=19$m=4294967295,t=4294967295,p=1") + Fake, 4,
         QStringLiteral("m=4294967295 KiB, t=4294967295, more than HashCostCeiling (4) times the "
                        "configured m=8 KiB, t=1")},
        {QStringLiteral("$argon2id$v=19$m=08,t=1,p=1") + Fake, 4, QStringLiteral("cannot be read")},
        {QStringLiteral("$argon2id$v=19$m=99999999999,t=1,p=1") + Fake, 4, QStringLiteral("cannot be read")},
        {QStringLiteral("$argon2id$m=8,t=1,p=1") + Fake, 4, QStringLiteral("cannot be read")},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Stored.toStdString());
        Build({{UserRow("alice", C.Stored)}});
        OpenAll();
        TzorUserBindary* U = Manager->UserBindary();
        U->SetHashCostCeiling(C.Ceiling);
        TEventLog Log;
        Log.Watch(Manager);
        const bool LoggedIn = Manager->Login(QStringLiteral("alice"), QStringLiteral("pw"));
        if (C.Refusal.isEmpty()) {
            EXPECT_TRUE(LoggedIn);
            EXPECT_TRUE(U->PasswordRefusal().isEmpty());
            continue;
        }
        EXPECT_FALSE(LoggedIn);
        EXPECT_TRUE(U->PasswordRefusal().contains(C.Refusal)) << U->PasswordRefusal().toStdString();
        EXPECT_TRUE(U->PasswordRefusal().endsWith(QStringLiteral("it was not checked")));
        EXPECT_EQ(Log.Take(), (QStringList{"before", "failed", "detail alice pw"})) << "a failed login";
        EXPECT_EQ(UserColumns("alice", {"Password", "AccessCount"}), (QStringList{C.Stored, "<null>"}));
        EXPECT_FALSE(Manager->Login(QStringLiteral("nobody"), QStringLiteral("pw")));
        EXPECT_TRUE(U->PasswordRefusal().isEmpty()) << "the reason is that of the last check only";
    }
}

TEST_P(PasswordTest, PasswordsThatAreNotValidTextAreRefused) {
    // Lone surrogates all reach the hash as the same bytes; this is the text they became.
    const QString LoneHigh(QChar(0xD800)), LoneLow(QChar(0xDC00));
    const QString Lossy = QString::fromUtf8(LoneHigh.toUtf8());
    Build({{UserRow("alice", HashWithCost(Lossy, 1, 8))}});
    OpenAll();
    TzorUserBindary* U = Manager->UserBindary();
    EXPECT_FALSE(Manager->Login(QStringLiteral("alice"), LoneLow));
    EXPECT_EQ(U->PasswordRefusal(), QStringLiteral("The password is not valid text"));
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), Lossy));
    try {
        U->StoredPassword(QStringLiteral("ab") + LoneHigh);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("The password is not valid text"));
    }
    EXPECT_TRUE(
        U->PasswordMatches(U->StoredPassword(QStringLiteral("\U0001F600")), QStringLiteral("\U0001F600")))
        << "a pair of surrogates is text";
}

TEST(PasswordUpgrade, AFailedUpgradeWriteKeepsTheLoginAndTheOldValue) {
    TTestDatabase Db(TBackend::SQLite);
    TDataModule Root;
    auto* Users = Db.CreateTable(QStringLiteral("Users"),
                                 {{QStringLiteral("UserName"), ftString},
                                  {QStringLiteral("Password"), ftString},
                                  {QStringLiteral("AccessCount"), ftInteger},
                                  {QStringLiteral("Enabled"), ftBoolean},
                                  {QStringLiteral("LastAccess"), ftDate},
                                  {QStringLiteral("LastAccTime"), ftTime}},
                                 {{"alice", "pw", 0, true}}, &Root);
    Db.Connection()->ExecSql(
        QStringLiteral("CREATE TRIGGER KeepPassword BEFORE UPDATE OF \"Password\" ON \"Users\" "
                       "BEGIN SELECT RAISE(ABORT, 'passwords are read-only here'); END"));
    auto* Empty = Db.CreateTable(QStringLiteral("Grants"),
                                 {{QStringLiteral("Permission"), ftString},
                                  {QStringLiteral("UserName"), ftString},
                                  {QStringLiteral("GroupName"), ftString}},
                                 {}, &Root);
    Empty->Open();
    auto* UsersSource = new TDataSource(&Root);
    UsersSource->SetDataSet(Users);
    auto* EmptySource = new TDataSource(&Root);
    EmptySource->SetDataSet(Empty);
    auto* M = new TzorSecurityManager(&Root);
    TzorUserBindary::PermitTestHashCosts(true);
    M->UserBindary()->SetHashOpsLimit(1);
    M->UserBindary()->SetHashMemLimitKiB(8);
    M->UserBindary()->SetDataSource(UsersSource);
    M->UserBindary()->UserPermissions()->SetDataSource(EmptySource);
    M->GroupBindary()->SetDataSource(EmptySource);
    M->GroupBindary()->GroupPermissions()->SetDataSource(EmptySource);
    M->GroupBindary()->GroupMembershipBindary()->SetDataSource(EmptySource);
    M->GroupBindary()->SetGroupNameField(QStringLiteral("GroupName"));

    QStringList Warnings;
    M->SetOnWarning([&](QObject* Sender, const QString& Text) {
        EXPECT_EQ(Sender, M);
        Warnings.append(Text);
    });
    EXPECT_TRUE(M->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    ASSERT_EQ(Warnings.size(), 1) << "the failed upgrade is told";
    EXPECT_TRUE(Warnings[0].startsWith(
        QStringLiteral("The password of \"alice\" was not stored in the safe form after the login: ")));
    EXPECT_TRUE(Warnings[0].contains(QStringLiteral("passwords are read-only here")));
    Users->Open();
    ASSERT_TRUE(Users->Locate(QStringLiteral("UserName"), QStringLiteral("alice")));
    EXPECT_EQ(Users->FieldByName(QStringLiteral("Password"))->AsString(), QStringLiteral("pw"));
    EXPECT_EQ(Users->FieldByName(QStringLiteral("AccessCount"))->AsInteger(), 1) << "accounting still runs";
    Users->Close();
    EXPECT_TRUE(M->Login(QStringLiteral("alice"), QStringLiteral("pw")));
}

// ---------------------------------------------------------------------------------------------
// Permission resolution.

using PermissionTest = TSecurityFixture;

TEST_P(PermissionTest, DirectGrantsFirstThenEachGroupsInTableOrder) {
    TSecurityRows R;
    R.Users = {UserRow("alice", "pw"), UserRow("bob", "pw")};
    R.UserPermissions = {{"Orders", "ALICE"}, {"Reports", "bob"}, {"orders", "alice"}, {"Audit", "alice"}};
    R.Groups = {{"Staff", ""}, {"Admins", ""}, {"Ghosts", ""}, {"Mixed", ""}};
    R.Membership = {{"alice", "ADMINS"}, {"Alice", "staff"}, {"alice", "Phantom"}, {"alice", "mixed"}};
    R.GroupPermissions = {{"Staff.Read", "staff"}, {"AUDIT", "ADMINS"},      {"Admin.All", "ADMINS"},
                          {"Ignored", "Admins"},   {"Phantom.P", "Phantom"}, {"admin.all", "mixed"},
                          {"Mixed.Own", "mixed"},  {"Staff.Other", "Staff"}};
    Build(R);
    OpenAll();
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    // Direct grants of alice in table order (letter case of the name ignored, first form kept);
    // then Staff (as "staff", the membership's spelling), Admins (as "ADMINS"), Mixed (as "mixed");
    // Phantom has no group row, and "Admins"/"Staff" rows do not match the stored spellings.
    EXPECT_EQ(Manager->CurrentPermissions()->ToStringList(),
              (QStringList{"Orders", "Audit", "Staff.Read", "Admin.All", "Mixed.Own"}));
    EXPECT_TRUE(Manager->HasPermission(QStringLiteral("ADMIN.ALL")));
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Ignored")));
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Phantom.P")));

    // Grants made while logged in count from the next login on.
    Manager->UserBindary()->UserPermissions()->AddUserAccess(QStringLiteral("alice"), QStringLiteral("Late"));
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Late")));
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    EXPECT_TRUE(Manager->HasPermission(QStringLiteral("late")));

    Manager->UserBindary()->SetCaseSensitiveUsername(true);
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    EXPECT_EQ(Manager->CurrentPermissions()->ToStringList().mid(0, 3),
              (QStringList{"orders", "Audit", "Late"}));

    ASSERT_TRUE(Manager->Login(QStringLiteral("bob"), QStringLiteral("pw")));
    EXPECT_EQ(Manager->CurrentPermissions()->ToStringList(), QStringList{"Reports"});
    Manager->Logout();
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Reports")));
    EXPECT_EQ(Manager->ResolvePermissions(QStringLiteral("bob")), QStringList{"Reports"});
    EXPECT_FALSE(Manager->LoggedIn());
    EXPECT_EQ(Manager->CurrentPermissions()->Count(), 0);
}

// A manager that also grants what a directory outside the tables says about the user.
class TDirectoryManager : public TzorSecurityManager {
public:
    using TzorSecurityManager::TzorSecurityManager;
    QStringList Directory;
    QList<bool> Added;
    void GetPermissions() override {
        TzorSecurityManager::GetPermissions();
        for (const QString& P : Directory)
            Added.append(AddPermission(P));
    }
};

TEST_P(PermissionTest, ASubclassAddsPermissionsFromElsewhere) {
    TDirectoryManager* Directory = nullptr;
    MakeManager = [&](QObject* Owner) { return Directory = new TDirectoryManager(Owner); };
    TSecurityRows R;
    R.Users = {UserRow("alice", "pw")};
    R.UserPermissions = {{"Orders", "alice"}};
    Build(R);
    OpenAll();
    Directory->Directory = {"ORDERS", "Vpn", "vpn"};
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    EXPECT_EQ(Manager->CurrentPermissions()->ToStringList(), (QStringList{"Orders", "Vpn"}));
    EXPECT_EQ(Directory->Added, (QList<bool>{false, true, false}));
    EXPECT_TRUE(Manager->HasPermission(QStringLiteral("VPN")));
    Manager->Logout();
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Vpn")));
    EXPECT_EQ(Manager->ResolvePermissions(QStringLiteral("alice")), (QStringList{"Orders", "Vpn"}));
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Vpn"))) << "the preview list is not kept";
}

// The loops exactly as written for a plain table scan: the oracle for the indexed resolution.
QStringList LiteralPermissions(TzorSecurityManager* M, const QString& User) {
    QStringList List;
    auto Add = [&](const QString& P) {
        for (const QString& E : List)
            if (AsciiSameText(E, P)) return;
        List.append(P);
    };
    TzorUserBindary* U = M->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TDataSet* UPs = UP->DataSet();
    for (UPs->First(); !UPs->Eof(); UPs->Next()) {
        const QString Name = UPs->FieldByName(UP->UserNameField())->AsString();
        if (U->CaseSensitiveUsername() ? Name == User : AsciiUpperCase(Name) == AsciiUpperCase(User))
            Add(UPs->FieldByName(UP->GetPermissionField())->AsString());
    }
    TzorGroupBindary* G = M->GroupBindary();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TDataSet *Gs = G->DataSet(), *GMs = GM->DataSet(), *GPs = GP->DataSet();
    for (Gs->First(); !Gs->Eof(); Gs->Next()) {
        const QString Group = Gs->FieldByName(G->GetGroupNameField())->AsString();
        if (!GM->Locate(QVariantList{User, Group})) continue;
        const QString Stored = GMs->FieldByName(GM->GetGroupNameField())->AsString();
        for (GPs->First(); !GPs->Eof(); GPs->Next())
            if (GPs->FieldByName(GP->GroupNameField())->AsString() == Stored)
                Add(GPs->FieldByName(GP->GetPermissionField())->AsString());
    }
    return List;
}

// Where a cursor stands as a caller sees it: past the end, or on the row with that ID.
QString Position(const TDataSet* DS) {
    return DS->Eof() ? QStringLiteral("end") : DS->FieldByName(QStringLiteral("ID"))->AsString();
}

// Puts a cursor past the end after a scan (Where -1), on the first row (0) or on the row with ID Where.
void Place(TDataSet* DS, int Where) {
    if (Where < 0)
        for (DS->First(); !DS->Eof(); DS->Next()) {
        }
    else if (Where == 0)
        DS->First();
    else
        DS->Locate(QStringLiteral("ID"), Where);
}

// Same list, and each table's cursor left where the literal scans leave it, from random starting
// points: "nobody" has no membership, "eve" only one of a group that the group table lacks.
TEST_P(PermissionTest, IndexedResolutionEqualsTheLiteralScans) {
    // With the engine ordering and attributing the grants on SQLite, and without (PostgreSQL always
    // orders them, memory tables never).
    const bool Default = TGrantChain::Enabled();
    const auto Restore = qScopeGuard([Default] { TGrantChain::SetEnabled(Default); });
    // A cursor past the end still shows a row, whose fields a caller reads: the last row found. The
    // loops scan whole tables, so there the two ways must agree with each other.
    QHash<QString, QStringList> Shown;
    for (const bool Chain : {false, true}) {
        SCOPED_TRACE(Chain ? "one ordered statement on SQLite" : "read batch on SQLite");
        TGrantChain::SetEnabled(Chain);
        QRandomGenerator Random(20261224);
        const QStringList Names{"ann", "Ann", "ANN", "bo", "Bo", "cy", "", "dee"};
        const QStringList GroupNames{"g1", "G1", "g2", "G2", "g3", "gX", "", "g4"};
        const QStringList Perms{"p1", "P1", "p2", "p3", "P3", "p4", "p5", "P5", "p6"};
        auto Pick = [&](const QStringList& L) -> QVariant {
            const int I = Random.bounded(static_cast<int>(L.size()) + 1);
            return I == L.size() ? QVariant() : QVariant(L[I]); // now and then a null cell
        };
        for (int Round = 0; Round < 6; ++Round) {
            SCOPED_TRACE(Round);
            TSecurityRows R;
            for (const QString& N : Names)
                R.Users.append(UserRow(N, "pw"));
            for (int I = 0; I < 40; ++I)
                R.UserPermissions.append({Pick(Perms), Pick(Names)});
            for (int I = 0; I < 8; ++I)
                R.Groups.append({Pick(GroupNames), Random.bounded(3) == 0 ? "e" : "d"});
            for (int I = 0; I < 25; ++I)
                R.Membership.append({Pick(Names), Pick(GroupNames)});
            R.Membership.insert(Random.bounded(static_cast<int>(R.Membership.size())), {"eve", "gPhantom"});
            for (int I = 0; I < 40; ++I)
                R.GroupPermissions.append({Pick(Perms), Pick(GroupNames)});
            Build(R);
            OpenAll();
            const QList<TDataSet*> Tables{UserPermissions, Groups, Membership, GroupPermissions};
            const QList<int> Sizes{40, 8, 26, 40};
            auto Positions = [&] {
                QStringList P;
                for (const TDataSet* DS : Tables)
                    P.append(Position(DS));
                return P;
            };
            // Then with a filter on each table, which every look-up must apply where the scans do
            // (a group row or grant hidden by one is not there for any membership).
            const QStringList Filters{"Permission='p1'", "Description='d'", "GroupName='g1'",
                                      "Permission='P3'"};
            for (const bool Filtered : {false, true})
                for (const bool CaseSensitive : {false, true}) {
                    for (int T = 0; T < Tables.size(); ++T) {
                        Tables[T]->SetFilter(Filtered ? Filters[T] : QString());
                        Tables[T]->SetFiltered(Filtered);
                    }
                    Manager->UserBindary()->SetCaseSensitiveUsername(CaseSensitive);
                    for (const QString& User : Names + QStringList{"nobody", "eve"}) {
                        SCOPED_TRACE("user '" + User.toStdString() + "' case-sensitive " +
                                     std::to_string(CaseSensitive) + " filtered " + std::to_string(Filtered));
                        QList<int> Start;
                        for (const int Size : Sizes)
                            Start.append(Random.bounded(-1, Size + 1));
                        auto PlaceAll = [&] {
                            for (int T = 0; T < Tables.size(); ++T)
                                Place(Tables[T], Start[T]);
                        };
                        PlaceAll();
                        const QStringList Expected = LiteralPermissions(Manager, User);
                        const QStringList ExpectedPositions = Positions();
                        PlaceAll();
                        EXPECT_EQ(Manager->ResolvePermissions(User), Expected);
                        EXPECT_EQ(Positions(), ExpectedPositions)
                            << "user grants, groups, memberships, group grants";
                        QStringList Rows;
                        for (const TDataSet* DS : Tables)
                            Rows.append(DS->FieldByName(QStringLiteral("ID"))->AsString());
                        const QString Case = QStringLiteral("%1 %2 %3 %4")
                                                 .arg(Round)
                                                 .arg(Filtered)
                                                 .arg(CaseSensitive)
                                                 .arg(User);
                        if (!Chain)
                            Shown.insert(Case, Rows);
                        else
                            EXPECT_EQ(Rows, Shown.value(Case))
                                << "the rows shown, as the read batch shows them";
                    }
                }
        }
    }
}

// Counts the statements a SQL back end runs while Work runs; -1 in memory.
int StatementsOf(TTestDatabase* Db, const std::function<void()>& Work) {
    TSqlConnection* C = Db->Connection();
    int Count = 0;
    if (C) C->SetTrace([&](const QString&) { ++Count; });
    Work();
    if (C) C->SetTrace({});
    return C ? Count : -1;
}

// The users' grants in memberships of 1 and of 30 groups (with a membership of a missing group and
// a second spelling of a group name): one statement each on a SQL engine.
TEST_P(PermissionTest, AResolutionSendsOneStatementWhateverTheGroups) {
    TSecurityRows R;
    R.Users = {UserRow("one", "pw"), UserRow("many", "pw")};
    R.UserPermissions = {{"Own", "one"}, {"Own", "MANY"}};
    for (int G = 0; G < 30; ++G) {
        const QString Name = QStringLiteral("g%1").arg(G);
        R.Groups.append({Name, ""});
        R.Membership.append({"many", Name});
        R.GroupPermissions.append({QStringLiteral("p%1").arg(G), Name});
    }
    R.Membership += QList<QVariantList>{{"one", "g7"}, {"many", "G3"}, {"many", "gone"}};
    R.GroupPermissions += QList<QVariantList>{{"Second", "G3"}, {"Gone", "gone"}};
    Build(R);
    OpenAll();
    QStringList Many{"Own"};
    for (int G = 0; G < 30; ++G)
        Many.append(QStringLiteral("p%1").arg(G));
    for (const auto& Case : {std::pair{QStringLiteral("one"), QStringList{"Own", "p7"}},
                             std::pair{QStringLiteral("many"), Many}}) {
        // Named, not bound: a lambda below captures the user (clang 14 captures no bindings).
        const QString& User = Case.first;
        const QStringList& Expected = Case.second;
        SCOPED_TRACE(User.toStdString());
        QStringList Found;
        const int Statements = StatementsOf(Db.get(), [&] { Found = Manager->ResolvePermissions(User); });
        EXPECT_EQ(Found, Expected);
        if (Statements >= 0) {
            EXPECT_EQ(Statements, 1);
        }
    }
}

using CheckUserTest = TSecurityFixture;

// What a logged-in session learns at each request: whether the user's row is still there and
// enabled, and the permissions as they stand now, read in one statement; nothing moves or changes.
TEST_P(CheckUserTest, ReadsTheUserAndThePermissionsAgainAndLeavesEverythingAsItWas) {
    TSecurityRows R;
    R.Users = {UserRow("alice", "pw"), UserRow("bob", "pw", false), UserRow("carol", "pw")};
    R.UserPermissions = {{"Orders", "alice"}, {"Audit", "bob"}};
    R.Groups = {{"Staff", ""}};
    R.Membership = {{"ALICE", "staff"}, {"carol", "Staff"}};
    R.GroupPermissions = {{"Staff.Read", "staff"}, {"orders", "staff"}, {"Staff.Other", "Staff"}};
    Build(R);
    OpenAll();
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    Manager->UserBindary()->UserPermissions()->AddUserAccess(QStringLiteral("alice"), QStringLiteral("Late"));
    Users->Open();
    Place(UserPermissions, 1);
    Place(Groups, -1);
    Place(Membership, 2);
    const QStringList Before{Position(UserPermissions), Position(Groups), Position(Membership),
                             Position(GroupPermissions)};

    struct TCase {
        const char* User;
        bool Exists, Enabled;
        QStringList Permissions;
    };
    const QList<TCase> Cases{
        {"Alice", true, true, {"Orders", "Late", "Staff.Read"}}, // name case ignored, the grant made since
        {"bob", true, false, {}},                                // disabled
        {"carol", true, true, {"Staff.Other"}},
        {"nobody", false, false, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.User);
        TzorUserCheck Check;
        const int Statements =
            StatementsOf(Db.get(), [&] { Check = Manager->CheckUser(QString::fromLatin1(C.User)); });
        EXPECT_EQ(Check.Exists, C.Exists);
        EXPECT_EQ(Check.Enabled, C.Enabled);
        EXPECT_EQ(Check.Permissions, C.Permissions);
        if (Statements >= 0) {
            EXPECT_EQ(Statements, 1);
        }
    }
    EXPECT_EQ((QStringList{Position(UserPermissions), Position(Groups), Position(Membership),
                           Position(GroupPermissions)}),
              Before);
    Users->Close();
    EXPECT_TRUE(Manager->CheckUser(QStringLiteral("carol")).Enabled);
    EXPECT_FALSE(Users->Active()) << "the user table it opened is closed again";
    EXPECT_TRUE(Manager->LoggedIn());
    EXPECT_EQ(Manager->CurrentPermissions()->ToStringList(), (QStringList{"Orders", "Staff.Read"}));

    Manager->UserBindary()->SetCaseSensitiveUsername(true);
    EXPECT_FALSE(Manager->CheckUser(QStringLiteral("Alice")).Exists);
    Manager->UserBindary()->SetCaseSensitiveUsername(false);
    Users->Open();
    ASSERT_TRUE(Users->Locate(QStringLiteral("UserName"), QStringLiteral("alice")));
    Users->Delete();
    EXPECT_FALSE(Manager->CheckUser(QStringLiteral("alice")).Exists) << "a deleted user";
}

// An integer enabled column counts only 1 as enabled, as at login.
TEST_P(CheckUserTest, AnIntegerEnabledColumnAsAtLogin) {
    Build({{UserRow("a", "pw", 1), UserRow("b", "pw", 2), UserRow("c", "pw", QVariant())}}, ftInteger);
    OpenAll();
    EXPECT_TRUE(Manager->CheckUser(QStringLiteral("a")).Enabled);
    EXPECT_FALSE(Manager->CheckUser(QStringLiteral("b")).Enabled);
    EXPECT_FALSE(Manager->CheckUser(QStringLiteral("c")).Enabled);
}

// The check of a logged-in session, applied: fresh grants in one statement, and the login ended for a
// user who has been disabled or removed.
TEST_P(CheckUserTest, RefreshLoginReplacesTheGrantsOrEndsTheLogin) {
    TSecurityRows R;
    R.Users = {UserRow("alice", "pw"), UserRow("bob", "pw")};
    R.UserPermissions = {{"Orders", "alice"}, {"Audit", "bob"}};
    Build(R);
    OpenAll();
    EXPECT_FALSE(Manager->RefreshLogin()) << "nobody is logged in";
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("pw")));
    TzorUserAccessBindary* Grants = Manager->UserBindary()->UserPermissions();
    Grants->AddUserAccess(QStringLiteral("alice"), QStringLiteral("Late"));
    ASSERT_TRUE(Grants->RemoveUserAccess(QStringLiteral("alice"), QStringLiteral("Orders")));
    bool Refreshed = false;
    const int Statements = StatementsOf(Db.get(), [&] { Refreshed = Manager->RefreshLogin(); });
    EXPECT_TRUE(Refreshed);
    if (Statements >= 0) {
        EXPECT_EQ(Statements, 1);
    }
    EXPECT_TRUE(Manager->HasPermission(QStringLiteral("late")));
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Orders")));
    EXPECT_EQ(Manager->CurrentPermissions()->ToStringList(), QStringList{"Late"});

    ASSERT_TRUE(Manager->Login(QStringLiteral("bob"), QStringLiteral("pw")));
    Users->Open();
    ASSERT_TRUE(Users->Locate(QStringLiteral("UserName"), QStringLiteral("bob")));
    Users->Edit();
    Users->FieldByName(QStringLiteral("Enabled"))->SetAsBoolean(false);
    Users->Post();
    EXPECT_FALSE(Manager->RefreshLogin());
    EXPECT_FALSE(Manager->LoggedIn());
    EXPECT_FALSE(Manager->HasPermission(QStringLiteral("Audit")));
}

INSTANTIATE_TEST_SUITE_P(Backends, LoginTest, ::testing::ValuesIn(AllBackends()), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, PasswordTest, ::testing::ValuesIn(AllBackends()), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, PermissionTest, ::testing::ValuesIn(AllBackends()), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, CheckUserTest, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
