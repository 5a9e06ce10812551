#include "SecurityFixture.h"

#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <sodium.h>

#include <QHash>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>

#include <limits>

namespace {

// ---------------------------------------------------------------------------------------------
// The built-in password encoding, on hand-computed values.

struct TEncryptCase {
    const char* Name;
    QString Key;
    QString Plain;
    QString Expected;
};

class EncryptTest : public ::testing::TestWithParam<TEncryptCase> {};

TEST_P(EncryptTest, EncodesAsStoredTablesExpect) {
    TzorSecurityManager Manager;
    Manager.UserBindary()->SetPassword(GetParam().Key);
    const QString Result = Manager.UserBindary()->Encrypt(GetParam().Plain);
    EXPECT_EQ(Result, GetParam().Expected);
    EXPECT_EQ(Result.size(), GetParam().Plain.size());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EncryptTest,
    ::testing::Values(
        TEncryptCase{"EmptyText", QStringLiteral("key"), QString(), QString()},
        TEncryptCase{"EmptyKeyKeepsText", QString(), QStringLiteral("Secret\u0142"),
                     QStringLiteral("Secret\u0142")},
        // One character: every position is a multiple of the key length, so only the low bytes remain.
        TEncryptCase{"OneCharacterKey", QStringLiteral("Z"), QStringLiteral("a\u0142\u20ACb"),
                     QString(QStringLiteral("a")) + QChar(0x42) + QChar(0xAC) + QStringLiteral("b")},
        // "AB": odd positions use 'A' >> 4 = 4, even positions contribute 0.
        TEncryptCase{"TwoCharacterKey", QStringLiteral("AB"), QStringLiteral("abcd"), QStringLiteral("ebgd")},
        // "abc": 'a' >> 4 = 6 and 'b' >> 4 = 6 at positions 1 and 2, 0 at the multiple 3.
        TEncryptCase{"ThreeCharacterKey", QStringLiteral("abc"), QStringLiteral("xxxx"),
                     QStringLiteral("~~x~")},
        // A key unit above 0xFF shifts its whole value: 0x0142 >> 4 = 0x14.
        TEncryptCase{"WideKeyUnit", QStringLiteral("\u0142!"), QStringLiteral("\u0100A"),
                     QString(QChar(0x14)) + QStringLiteral("A")}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(EncryptEvent, DecidesAloneEvenWithAKey) {
    TzorSecurityManager Manager;
    TzorUserBindary* Users = Manager.UserBindary();
    Users->SetPassword(QStringLiteral("AB"));
    Users->SetOnEncrypt(
        [](QObject*, const QString& Plain, QString& Encrypted) { Encrypted = Plain + QStringLiteral("!"); });
    EXPECT_EQ(Users->Encrypt(QStringLiteral("abcd")), QStringLiteral("abcd!"));
    Users->SetOnEncrypt([](QObject*, const QString&, QString&) {});
    EXPECT_EQ(Users->Encrypt(QStringLiteral("abcd")), QStringLiteral("abcd"));
}

// ---------------------------------------------------------------------------------------------
// Published properties: the order the designers and documents rely on, and the defaults.

struct TPublished {
    const QObject* Object;
    QStringList Expected; // "Name=default", or just "Name" for non-string properties
};

QStringList Published(const QObject* Object) {
    QStringList Result;
    const QMetaObject* Meta = Object->metaObject();
    for (int I = QObject::staticMetaObject.propertyCount(); I < Meta->propertyCount(); ++I) {
        const QMetaProperty P = Meta->property(I);
        const QVariant V = P.read(Object);
        if (V.metaType().id() == QMetaType::QString || V.metaType().id() == QMetaType::Bool)
            Result.append(QStringLiteral("%1=%2").arg(QLatin1String(P.name()), V.toString()));
        else
            Result.append(QLatin1String(P.name()));
    }
    return Result;
}

TEST(BindaryProperties, PublishedInOrderWithDefaults) {
    TzorSecurityManager M;
    const QStringList Base{"DataSource", "Password=", "OnEncrypt"};
    const QList<TPublished> Cases{
        {M.UserBindary(), Base + QStringList{"CaseSensitiveUsername=false",
                                             "CaseSensitivePassword=true",
                                             "UserNameField=UserName",
                                             "FullNameField=FullName",
                                             "PasswordField=Password",
                                             "AccessCountField=AccessCount",
                                             "CreatedDateField=CreatedDate",
                                             "CreatedTimeField=CreatedTime",
                                             "EnabledField=Enabled",
                                             "LastAccessField=LastAccess",
                                             "LastAccessTimeField=LastAccTime",
                                             "UserPermissions",
                                             "PasswordFormat",
                                             "HashOpsLimit",
                                             "HashMemLimitKiB",
                                             "HashCostCeiling",
                                             "MinPasswordLength",
                                             "MaxPasswordLength",
                                             "PasswordNameCheckLength",
                                             "MinPasswordScore"}},
        {M.UserBindary()->UserPermissions(),
         Base + QStringList{"PermissionField=Permission", "UserNameField=UserName"}},
        {M.GroupBindary(), Base + QStringList{"GroupNameField=GroupName", "GroupDescriptionField=Description",
                                              "GroupPermissions", "GroupMembershipBindary"}},
        {M.GroupBindary()->GroupPermissions(),
         Base + QStringList{"PermissionField=Permission", "GroupNameField=UserName"}},
        {M.GroupBindary()->GroupMembershipBindary(),
         Base + QStringList{"GroupNameField=GroupName", "UserNameField=UserName"}},
        {M.PermissionBindary(), Base + QStringList{"PermissionField=Permission", "ActionField=", "ItemField=",
                                                   "FormNameField=", "Storage"}},
        {M.AuditBindary(),
         Base + QStringList{"TimeField=LoggedAt", "ActorField=Actor", "OriginField=Origin", "ActionField=Action",
                            "SubjectField=Subject", "ObjectField=Object", "DetailsField=Details",
                            "LogLogins=false"}},
        {&M,
         {"Name=", "Active=true", "UserBindary", "GroupBindary", "PermissionBindary", "AuditBindary",
          "Version=2.4.2.2",
          "OnEncrypt", "OnBeforeLogin", "OnFailedLogin", "OnFailedLoginDetail", "OnSuccessfulLogin",
          "OnDisabledLogin", "OnWarning"}},
    };
    for (const TPublished& C : Cases)
        EXPECT_EQ(Published(C.Object), C.Expected) << C.Object->metaObject()->className();
    EXPECT_EQ(M.PermissionBindary()->Storage(), psForm);
    EXPECT_EQ(M.UserBindary()->PasswordFormat(), TzorUserBindary::pfArgon2id);
    EXPECT_TRUE(M.PermissionBindary()->FormName().isEmpty());
}

TEST(BindaryProperties, HashSettingsRefuseLessThanTheInteractiveLevel) {
    struct TCase {
        void (TzorUserBindary::*Set)(int);
        int (TzorUserBindary::*Get)() const;
        int Default, Floor, TestFloor;
        const char* Message;
    };
    const QList<TCase> Cases{
        {&TzorUserBindary::SetHashOpsLimit, &TzorUserBindary::HashOpsLimit, 2, 2, 1,
         "HashOpsLimit must be at least %1"},
        {&TzorUserBindary::SetHashMemLimitKiB, &TzorUserBindary::HashMemLimitKiB, 65536, 65536, 8,
         "HashMemLimitKiB must be at least %1"},
        {&TzorUserBindary::SetHashCostCeiling, &TzorUserBindary::HashCostCeiling, 4, 1, 1,
         "HashCostCeiling must be at least %1"},
    };
    for (const bool TestCosts : {false, true}) {
        TzorUserBindary::PermitTestHashCosts(TestCosts);
        for (const TCase& C : Cases) {
            TzorSecurityManager M;
            TzorUserBindary* U = M.UserBindary();
            const int Floor = TestCosts ? C.TestFloor : C.Floor;
            EXPECT_EQ((U->*C.Get)(), C.Default);
            try {
                (U->*C.Set)(Floor - 1);
                ADD_FAILURE() << C.Message << " " << Floor;
            } catch (const EPropertyError& E) {
                EXPECT_EQ(E.Message(), QString::fromLatin1(C.Message).arg(Floor));
            }
            EXPECT_EQ((U->*C.Get)(), C.Default) << "a refused value changes nothing";
            (U->*C.Set)(Floor);
            EXPECT_EQ((U->*C.Get)(), Floor);
        }
    }
    TzorUserBindary::PermitTestHashCosts(false);
}

// ---------------------------------------------------------------------------------------------
// Password hashes: the bindary hashes with libargon2 and writes libsodium's strings.

QByteArray SodiumHash(const QString& Password, unsigned long long Ops, size_t MemKiB) {
    const QByteArray Bytes = Password.toUtf8();
    char Out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(crypto_pwhash_str(Out, Bytes.constData(), static_cast<unsigned long long>(Bytes.size()), Ops,
                                MemKiB * 1024),
              0);
    return QByteArray(Out);
}

bool SodiumVerifies(const QByteArray& Stored, const QString& Password) {
    const QByteArray Bytes = Password.toUtf8();
    return crypto_pwhash_str_verify(Stored.constData(), Bytes.constData(),
                                    static_cast<unsigned long long>(Bytes.size())) == 0;
}

// Each library verifies the other's strings, at test and at real costs, with letter case heeded
// and ignored (the string is then made from the password upper-cased in ASCII).
TEST(PasswordHashes, EachLibraryVerifiesTheOthersStrings) {
    ASSERT_GE(sodium_init(), 0);
    TzorUserBindary::PermitTestHashCosts(true);
    const QString Password = QStringLiteral("Pa\u00e9ss w\u00f6rd \U0001F600");
    const QString OtherCase = QStringLiteral("pA\u00e9SS W\u00f6RD \U0001F600");
    for (const auto& [Ops, MemKiB] : {std::pair{1, 8}, std::pair{3, 200}, std::pair{2, 65536}}) {
        for (const bool CaseSensitive : {true, false}) {
            SCOPED_TRACE(
                QStringLiteral("t=%1 m=%2 %3").arg(Ops).arg(MemKiB).arg(CaseSensitive).toStdString());
            TzorSecurityManager M;
            TzorUserBindary* U = M.UserBindary();
            U->SetHashOpsLimit(Ops);
            U->SetHashMemLimitKiB(MemKiB);
            U->SetCaseSensitivePassword(CaseSensitive);
            const QString Hashed = CaseSensitive ? Password : AsciiUpperCase(Password);

            const QString Ours = U->StoredPassword(Password);
            EXPECT_TRUE(
                Ours.startsWith(QStringLiteral("$argon2id$v=19$m=%1,t=%2,p=1$").arg(MemKiB).arg(Ops)));
            EXPECT_TRUE(SodiumVerifies(Ours.toLatin1(), Hashed));
            EXPECT_FALSE(SodiumVerifies(Ours.toLatin1(), Hashed + QLatin1Char('x')));
            EXPECT_EQ(crypto_pwhash_str_needs_rehash(Ours.toLatin1().constData(),
                                                     static_cast<unsigned long long>(Ops),
                                                     static_cast<size_t>(MemKiB) * 1024),
                      0)
                << "libsodium reads the parameters it would write";

            const QString Theirs = QString::fromLatin1(SodiumHash(Hashed, Ops, MemKiB));
            EXPECT_TRUE(U->PasswordMatches(Theirs, Password));
            EXPECT_EQ(U->PasswordMatches(Theirs, OtherCase), !CaseSensitive);
            EXPECT_FALSE(U->PasswordMatches(Theirs, Password + QLatin1Char('x')));
            EXPECT_FALSE(U->PasswordNeedsUpgrade(Theirs));
        }
    }
    TzorUserBindary::PermitTestHashCosts(false);
}

// A stored string is read as libsodium reads it: every change to a valid one is accepted or
// refused by both alike.
TEST(PasswordHashes, StringsAreReadAsLibsodiumReadsThem) {
    ASSERT_GE(sodium_init(), 0);
    TzorUserBindary::PermitTestHashCosts(true);
    TzorSecurityManager M;
    TzorUserBindary* U = M.UserBindary();
    U->SetHashOpsLimit(1);
    U->SetHashMemLimitKiB(8);
    const QString Password = QStringLiteral("pw");
    const QByteArray Valid = SodiumHash(Password, 1, 8);
    const qsizetype Salt = Valid.indexOf("$", Valid.indexOf(",p=")) + 1;
    const qsizetype Hash = Valid.lastIndexOf('$') + 1;
    auto Replace = [&](qsizetype At, qsizetype Length, const QByteArray& With) {
        return QByteArray(Valid).replace(At, Length, With);
    };
    const QList<std::pair<const char*, QByteArray>> Cases{
        {"valid", Valid},
        {"padding", Valid + "="},
        {"trailing character", Valid + "A"},
        {"trailing dollar", Valid + "$"},
        {"stray bits in the hash's last character",
         Replace(Valid.size() - 1, 1, Valid.endsWith('A') ? "B" : "A")},
        {"short hash", Valid.left(Hash + 16)},
        {"short salt", Replace(Salt, Hash - 1 - Salt, "c2FsdA")},
        {"no salt", Replace(Salt, Hash - 1 - Salt, "")},
        {"character outside the alphabet", Replace(Salt, 1, "-")},
        {"version 16", QByteArray(Valid).replace("v=19", "v=16")},
        {"no version", QByteArray(Valid).replace("v=19$", "")},
        {"two lanes", QByteArray(Valid).replace("p=1", "p=2")},
        {"leading zero", QByteArray(Valid).replace("t=1", "t=01")},
        {"no passes", QByteArray(Valid).replace("t=1", "t=0")},
        {"too little memory", QByteArray(Valid).replace("m=8", "m=7")},
        {"argon2i", QByteArray(Valid).replace("argon2id", "argon2i")},
        {"longer than libsodium's strings", Valid.left(Hash) + QByteArray(130, 'A')},
    };
    for (const auto& [Name, Stored] : Cases) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(U->PasswordMatches(QString::fromLatin1(Stored), Password), SodiumVerifies(Stored, Password))
            << Stored.constData();
    }
    EXPECT_TRUE(U->PasswordMatches(QString::fromLatin1(Valid), Password));
    TzorUserBindary::PermitTestHashCosts(false);
}

// ---------------------------------------------------------------------------------------------
// Bindaries on real tables.

using BindaryTest = TSecurityFixture;

TEST_P(BindaryTest, LocateReportsAMissingKeyColumnAsNotFound) {
    Build({{UserRow("alice", "x")}});
    OpenAll();
    TzorUserBindary* U = Manager->UserBindary();
    EXPECT_TRUE(U->Locate(QStringLiteral("ALICE")));
    U->SetCaseSensitiveUsername(true);
    EXPECT_FALSE(U->Locate(QStringLiteral("ALICE")));
    EXPECT_TRUE(U->Locate(QStringLiteral("alice")));
    U->SetUserNameField(QStringLiteral("Login"));
    EXPECT_FALSE(U->Locate(QStringLiteral("alice")));
    EXPECT_FALSE(Manager->GroupBindary()->Locate(QStringLiteral("x"))); // empty table
    EXPECT_THROW(U->FieldByName(QStringLiteral("Login")), EDatabaseError);
}

TEST_P(BindaryTest, CheckLookupRaisesWhatLocateTakesForNotFound) {
    Build({{UserRow("alice", "x")}});
    TzorUserBindary* U = Manager->UserBindary();
    EXPECT_NO_THROW(U->CheckLookup(QStringLiteral("nobody")));
    EXPECT_FALSE(Users->Active()) << "a table it opened is closed again";
    struct TCase {
        void (TzorUserBindary::*Set)(const QString&);
        QString Default;
    };
    const QList<TCase> Cases{{&TzorUserBindary::SetUserNameField, QStringLiteral("UserName")},
                             {&TzorUserBindary::SetPasswordField, QStringLiteral("Password")},
                             {&TzorUserBindary::SetEnabledField, QStringLiteral("Enabled")}};
    for (const TCase& C : Cases) {
        (U->*C.Set)(QStringLiteral("Misspelt"));
        for (const char* Name : {"alice", "nobody"}) {
            try {
                U->CheckLookup(QLatin1String(Name));
                ADD_FAILURE() << "no error for " << Name;
            } catch (const EDatabaseError& E) {
                EXPECT_TRUE(E.Message().contains(QStringLiteral("Misspelt"))) << E.Message().toStdString();
            }
        }
        EXPECT_FALSE(Users->Active());
        (U->*C.Set)(C.Default);
    }
    if (TSqlConnection* Connection = Db->Connection()) {
        Users->Open();
        Connection->ExecSql(QStringLiteral("DROP TABLE ") +
                            Connection->QuoteIdentifier(QStringLiteral("Users")));
        EXPECT_FALSE(U->Locate(QStringLiteral("alice"))) << "the look-up itself says only \"not found\"";
        EXPECT_THROW(U->CheckLookup(QStringLiteral("alice")), EDatabaseError);
    }
}

TEST_P(BindaryTest, WithoutDataSourceLookupsAnswerNothing) {
    TzorSecurityManager M;
    EXPECT_EQ(M.UserBindary()->FieldByName(QStringLiteral("UserName")), nullptr);
    EXPECT_FALSE(M.UserBindary()->Locate(QStringLiteral("alice")));
    EXPECT_FALSE(M.GroupBindary()->GroupMembershipBindary()->Locate(QVariantList{"a", "b"}));
    EXPECT_FALSE(M.UserBindary()->UserPermissions()->HasUserAccess(QStringLiteral("a"), QStringLiteral("p")));
    EXPECT_THROW(
        M.GroupBindary()->GroupMembershipBindary()->AddUserToGroup(QStringLiteral("a"), QStringLiteral("b")),
        EDatabaseError);
}

TEST_P(BindaryTest, UpdateLoginRecordsTheLoginOrChangesNothing) {
    struct TCase {
        const char* Name;
        QString AccessCountField, LastAccessField, LastAccessTimeField;
        QStringList Expected; // AccessCount, LastAccess set?, LastAccTime set?
    };
    const QList<TCase> Cases{
        {"AllColumns", "AccessCount", "LastAccess", "LastAccTime", {"1", "set", "set"}},
        {"NoCountColumn", "  ", "LastAccess", "LastAccTime", {"<null>", "set", "set"}},
        {"NothingToRecord", "", "", "\t", {"<null>", "<null>", "<null>"}},
        {"MissingColumnChangesNothing",
         "AccessCount",
         "NoSuchColumn",
         "LastAccTime",
         {"<null>", "<null>", "<null>"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Build({{UserRow("alice", "x")}});
        OpenAll();
        TzorUserBindary* U = Manager->UserBindary();
        U->SetAccessCountField(C.AccessCountField);
        U->SetLastAccessField(C.LastAccessField);
        U->SetLastAccessTimeField(C.LastAccessTimeField);
        ASSERT_TRUE(U->Locate(QStringLiteral("alice")));
        QStringList Warnings;
        Manager->SetOnWarning([&](QObject*, const QString& Text) { Warnings.append(Text); });
        U->UpdateLogin();
        EXPECT_EQ(Users->State(), dsBrowse);
        // A failure is not passed on, but the application is told.
        if (C.LastAccessField == QLatin1String("NoSuchColumn")) {
            ASSERT_EQ(Warnings.size(), 1);
            EXPECT_TRUE(Warnings[0].startsWith(
                QStringLiteral("The login of \"\" was not recorded in the user table: ")));
            EXPECT_TRUE(Warnings[0].contains(QStringLiteral("NoSuchColumn")));
        } else {
            EXPECT_TRUE(Warnings.isEmpty());
        }
        QStringList Row = UserColumns("alice", {"AccessCount", "LastAccess", "LastAccTime"});
        for (int I = 1; I < 3; ++I)
            if (Row[I] != "<null>") Row[I] = "set";
        EXPECT_EQ(Row, C.Expected);
    }
}

TEST_P(BindaryTest, UpdateLoginWritesTodayAndCounts) {
    Build({{QVariantList{"alice", "", "x", 41, QVariant(), QVariant(), true, QVariant(), QVariant()}}});
    OpenAll();
    ASSERT_TRUE(Manager->UserBindary()->Locate(QStringLiteral("alice")));
    Manager->UserBindary()->UpdateLogin();
    ASSERT_TRUE(Manager->UserBindary()->Locate(QStringLiteral("alice")));
    EXPECT_EQ(Users->FieldByName("AccessCount")->AsInteger(), 42);
    EXPECT_EQ(Users->FieldByName("LastAccess")->AsDateTime().date(), QDate::currentDate());
}

// The access count is 64-bit and stops at the largest value its column holds; it never wraps,
// and the dates are recorded all the same.
TEST_P(BindaryTest, UpdateLoginCountsIn64BitsAndStopsAtTheMaximum) {
    const qint64 IntMax = std::numeric_limits<qint32>::max();
    const qint64 Max = std::numeric_limits<qint64>::max();
    const struct {
        qint64 Stored, Expected;
        bool Narrow; // PostgreSQL's 32-bit integer column; the other engines have none
    } Cases[] = {{IntMax, IntMax + 1, false},
                 {Max - 1, Max, false},
                 {Max, Max, false},
                 {IntMax - 1, IntMax, true},
                 {IntMax, IntMax, true}};
    const bool PostgreSQL = GetParam() == TBackend::PostgreSQL;
    for (const auto& [Stored, Expected, Narrow] : Cases) {
        if (Narrow && !PostgreSQL) continue;
        SCOPED_TRACE(Stored);
        Build({{UserRow("alice", "x")}});
        if (PostgreSQL && !Narrow)
            Db->Connection()->ExecSql(
                QStringLiteral("ALTER TABLE \"Users\" ALTER COLUMN \"AccessCount\" TYPE BIGINT"));
        OpenAll();
        TzorUserBindary* U = Manager->UserBindary();
        ASSERT_TRUE(U->Locate(QStringLiteral("alice")));
        Users->Edit();
        Users->FieldByName("AccessCount")->SetAsLargeInt(Stored);
        Users->Post();
        U->UpdateLogin();
        ASSERT_TRUE(U->Locate(QStringLiteral("alice")));
        EXPECT_EQ(Users->FieldByName("AccessCount")->AsLargeInt(), Expected);
        EXPECT_FALSE(Users->FieldByName("LastAccess")->IsNull());
    }
}

// Text columns get the date as YYYY-MM-DD and the time of day as HH:MM:SS, nothing invented.
TEST_P(BindaryTest, UpdateLoginWritesPlainDatesAndTimesIntoTextColumns) {
    Build({});
    TDataSet* Texts = Db->CreateTable(QStringLiteral("TextUsers"),
                                      {{QStringLiteral("UserName"), ftString},
                                       {QStringLiteral("AccessCount"), ftInteger},
                                       {QStringLiteral("LastAccess"), ftString},
                                       {QStringLiteral("LastAccTime"), ftString}},
                                      {{QStringLiteral("alice"), 0, QVariant(), QVariant()}}, Root.get());
    TzorUserBindary* U = Manager->UserBindary();
    U->SetDataSource(Source(Texts));
    Texts->Open();
    ASSERT_TRUE(U->Locate(QStringLiteral("alice")));
    const QDate Before = QDate::currentDate();
    U->UpdateLogin();
    const QDate After = QDate::currentDate();
    Texts->Close();
    Texts->Open();
    TField* Day = Texts->FieldByName(QStringLiteral("LastAccess"));
    TField* Clock = Texts->FieldByName(QStringLiteral("LastAccTime"));
    EXPECT_TRUE(Day->AsString() == Before.toString(Qt::ISODate) ||
                Day->AsString() == After.toString(Qt::ISODate))
        << Day->AsString().toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(Clock->AsString()).hasMatch())
        << Clock->AsString().toStdString();
    EXPECT_EQ(Day->AsDateTime().time(), QTime(0, 0));
    EXPECT_EQ(Clock->AsDateTime().date(), QDate(1899, 12, 30));
    EXPECT_EQ(Texts->FieldByName(QStringLiteral("AccessCount"))->AsInteger(), 1);
}

TEST_P(BindaryTest, MembershipsAreOnePerPairIgnoringCase) {
    Build({});
    OpenAll();
    TzorGroupMembershipBindary* B = Manager->GroupBindary()->GroupMembershipBindary();
    EXPECT_TRUE(B->AddUserToGroup(QStringLiteral("alice"), QStringLiteral("Admins")));
    EXPECT_FALSE(B->AddUserToGroup(QStringLiteral("ALICE"), QStringLiteral("admins")));
    EXPECT_FALSE(B->RemoveUserFromGroup(QStringLiteral("bob"), QStringLiteral("Admins")));
    EXPECT_EQ(Rows(Membership, {"UserName", "GroupName"}), (QList<QStringList>{{"alice", "Admins"}}));
    EXPECT_TRUE(B->Locate(QVariantList{"Alice", "ADMINS"}));
    EXPECT_TRUE(B->RemoveUserFromGroup(QStringLiteral("Alice"), QStringLiteral("ADMINS")));
    EXPECT_TRUE(Rows(Membership, {"UserName"}).isEmpty());
    // Unlike the other look-ups, a missing membership column is an error the caller sees.
    B->SetUserNameField(QStringLiteral("Member"));
    EXPECT_THROW(B->Locate(QVariantList{"alice", "Admins"}), EDatabaseError);
}

TEST_P(BindaryTest, UserGrantsAreOnePerPairAndAddAccessLooksAtEveryUser) {
    Build({{UserRow("alice", "x"), UserRow("bob", "x")}});
    OpenAll();
    TzorUserAccessBindary* B = Manager->UserBindary()->UserPermissions();
    EXPECT_TRUE(B->AddUserAccess(QStringLiteral("bob"), QStringLiteral("Orders")));
    EXPECT_TRUE(B->AddUserAccess(QStringLiteral("alice"), QStringLiteral("Orders")));
    EXPECT_FALSE(B->AddUserAccess(QStringLiteral("ALICE"), QStringLiteral("orders")));
    EXPECT_FALSE(B->RemoveUserAccess(QStringLiteral("carol"), QStringLiteral("Orders")));
    // AddAccess grants to the user table's current row, unless anybody holds the permission.
    ASSERT_TRUE(Manager->UserBindary()->Locate(QStringLiteral("alice")));
    EXPECT_FALSE(B->AddAccess(QStringLiteral("ORDERS")));
    EXPECT_TRUE(B->AddAccess(QStringLiteral("Reports")));
    // RemoveAccess takes the first row holding the permission, whoever holds it.
    EXPECT_TRUE(B->RemoveAccess(QStringLiteral("orders")));
    EXPECT_EQ(Rows(UserPermissions, {"Permission", "UserName"}),
              (QList<QStringList>{{"Orders", "alice"}, {"Reports", "alice"}}));
}

// A grant that fails on a misconfigured column leaves its table as it was, also after the next
// look-up moves the cursor.
TEST_P(BindaryTest, AFailedGrantLeavesNoRowBehind) {
    Build({{UserRow("alice", "x")}});
    OpenAll();
    TzorUserAccessBindary* B = Manager->UserBindary()->UserPermissions();
    B->SetPermissionField(QStringLiteral("Perm"));
    EXPECT_THROW(B->AddUserAccess(QStringLiteral("alice"), QStringLiteral("Orders")), EDatabaseError);
    B->SetPermissionField(QStringLiteral("Permission"));
    EXPECT_FALSE(B->HasUserAccess(QStringLiteral("alice"), QStringLiteral("Orders")));
    EXPECT_EQ(UserPermissions->State(), dsBrowse);
    EXPECT_TRUE(Rows(UserPermissions, {"Permission", "UserName"}).isEmpty());
}

TEST_P(BindaryTest, GroupGrantsWriteIntoTheUserNameColumnByDefault) {
    Build({{}, {}, {{"Admins", "All"}}});
    OpenAll();
    TzorGroupAccessBindary* B = Manager->GroupBindary()->GroupPermissions();
    EXPECT_TRUE(B->AddGroupAccess(QStringLiteral("Admins"), QStringLiteral("Orders")));
    EXPECT_FALSE(B->AddGroupAccess(QStringLiteral("admins"), QStringLiteral("ORDERS")));
    ASSERT_TRUE(Manager->GroupBindary()->Locate(QStringLiteral("admins")));
    EXPECT_TRUE(B->AddAccess(QStringLiteral("Reports")));
    EXPECT_EQ(Rows(GroupPermissions, {"Permission", "UserName"}),
              (QList<QStringList>{{"Orders", "Admins"}, {"Reports", "Admins"}}));
    EXPECT_TRUE(B->RemoveGroupAccess(QStringLiteral("ADMINS"), QStringLiteral("reports")));
    EXPECT_EQ(Rows(GroupPermissions, {"Permission"}).size(), 1);
}

TEST_P(BindaryTest, HolderBindariesRefuseAnOwnerThatIsNoManager) {
    Build({});
    OpenAll();
    TComponent NotAManager;
    TzorUserAccessBindary UserGrants(&NotAManager);
    TzorGroupAccessBindary GroupGrants(&NotAManager);
    UserGrants.SetDataSource(Manager->UserBindary()->UserPermissions()->DataSource());
    GroupGrants.SetDataSource(Manager->GroupBindary()->GroupPermissions()->DataSource());
    EXPECT_THROW(UserGrants.AddUserAccess(QStringLiteral("a"), QStringLiteral("p")), EInvalidCast);
    EXPECT_THROW(UserGrants.AddAccess(QStringLiteral("p")), EInvalidCast);
    EXPECT_THROW(GroupGrants.AddGroupAccess(QStringLiteral("g"), QStringLiteral("p")), EInvalidCast);
    EXPECT_THROW(GroupGrants.AddAccess(QStringLiteral("p")), EInvalidCast);
    EXPECT_TRUE(Rows(UserPermissions, {"Permission"}).isEmpty());
    EXPECT_TRUE(Rows(GroupPermissions, {"Permission"}).isEmpty());
}

TEST_P(BindaryTest, StoredPoliciesArePerFormUnderTableStorage) {
    Build({});
    OpenAll();
    TzorPermissionBindary* P = Manager->PermissionBindary();
    const QStringList Columns{"Permission", "Items", "Action", "FormName"};

    EXPECT_TRUE(P->AddPermission(QStringLiteral("Edit"), QStringLiteral("a,b"), QStringLiteral("Orders"), 0));
    EXPECT_TRUE(
        P->AddPermission(QStringLiteral("Edit"), QStringLiteral("c"), QStringLiteral("Customers"), 1));
    EXPECT_EQ(Rows(Permissions, Columns), (QList<QStringList>{{"Edit", "c", "1", "Customers"}}));
    EXPECT_TRUE(P->HasAccess(QStringLiteral("EDIT"))); // the catalogue ignores case under form storage

    P->SetStorage(psTable);
    EXPECT_TRUE(P->AddPermission(QStringLiteral("Edit"), QStringLiteral("d"), QStringLiteral("Orders"), 3));
    EXPECT_TRUE(P->AddPermission(QStringLiteral("Edit"), QStringLiteral("e,f"), QStringLiteral("Orders"), 2));
    EXPECT_TRUE(P->AddPermission(QStringLiteral("EDIT"), QStringLiteral("g"), QStringLiteral("Orders"), 0));
    EXPECT_EQ(Rows(Permissions, Columns), (QList<QStringList>{{"Edit", "c", "1", "Customers"},
                                                              {"Edit", "e,f", "2", "Orders"},
                                                              {"EDIT", "g", "0", "Orders"}}));
    EXPECT_EQ(P->FormName(), QStringLiteral("Orders"));
    EXPECT_FALSE(
        P->UpdatePermission(QStringLiteral("View"), QStringLiteral("x"), QStringLiteral("Orders"), 0));
    EXPECT_TRUE(
        P->UpdatePermission(QStringLiteral("Edit"), QStringLiteral("x"), QStringLiteral("Customers"), 0));
    EXPECT_EQ(Rows(Permissions, Columns).size(), 3);
    EXPECT_EQ(Rows(Permissions, Columns).first(), (QStringList{"Edit", "x", "0", "Customers"}));
}

TEST_P(BindaryTest, PlainPermissionsWriteOnlyTheirName) {
    Build({});
    OpenAll();
    TzorPermissionBindary* P = Manager->PermissionBindary();
    P->SetItemField(QString());
    P->SetActionField(QString());
    P->SetFormNameField(QString());
    EXPECT_TRUE(P->AddPermission(QStringLiteral("Reports"), QStringLiteral("a"), QStringLiteral("F"), 2));
    EXPECT_TRUE(P->AddAccess(QStringLiteral("Orders")));
    EXPECT_FALSE(P->AddAccess(QStringLiteral("orders")));
    EXPECT_EQ(Rows(Permissions, {"Permission", "Items", "Action", "FormName"}),
              (QList<QStringList>{{"Reports", "<null>", "<null>", "<null>"},
                                  {"Orders", "<null>", "<null>", "<null>"}}));
    EXPECT_TRUE(P->RemoveAccess(QStringLiteral("REPORTS")));
    EXPECT_EQ(Rows(Permissions, {"Permission"}), (QList<QStringList>{{"Orders"}}));
}

TEST_P(BindaryTest, DestroyingADataSourceClearsEveryBindaryUsingIt) {
    Build({});
    auto* Shared = Source(Users);
    Manager->UserBindary()->SetDataSource(Shared);
    Manager->UserBindary()->UserPermissions()->SetDataSource(Shared);
    Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Shared);
    Manager->PermissionBindary()->SetDataSource(Shared);
    TDataSource* Other = Manager->GroupBindary()->DataSource();
    delete Shared;
    EXPECT_EQ(Manager->UserBindary()->DataSource(), nullptr);
    EXPECT_EQ(Manager->UserBindary()->UserPermissions()->DataSource(), nullptr);
    EXPECT_EQ(Manager->GroupBindary()->GroupMembershipBindary()->DataSource(), nullptr);
    EXPECT_EQ(Manager->PermissionBindary()->DataSource(), nullptr);
    EXPECT_EQ(Manager->GroupBindary()->DataSource(), Other);
}

// ---------------------------------------------------------------------------------------------
// Concurrent writers, duplicate rows and the catalogue's form names.

// The cases that need an SQL engine: other connections, rules, indexes, transactions.
class SqlBindaryTest : public TSecurityFixture {};

// The fixture's six tables seen through a connection of its own, with a manager bound to them the
// way the fixture binds its own: what another process holds. Built and used on one thread.
struct TOtherWriter {
    explicit TOtherWriter(const QString& URL) {
        auto* Connection = new TSqlConnection(&Root);
        Connection->SetDatabaseURL(URL);
        Manager = new TzorSecurityManager(&Root);
        auto Bind = [&](TzorBindary* Bindary, const char* Table) {
            auto* DS = new TSqlTable(&Root);
            DS->SetConnection(Connection);
            DS->SetTableName(QLatin1String(Table));
            DS->Open();
            auto* Source = new TDataSource(&Root);
            Source->SetDataSet(DS);
            Bindary->SetDataSource(Source);
        };
        Bind(Manager->UserBindary(), "Users");
        Bind(Manager->UserBindary()->UserPermissions(), "UserPermissions");
        Bind(Manager->GroupBindary(), "Groups");
        Bind(Manager->GroupBindary()->GroupPermissions(), "GroupPermissions");
        Bind(Manager->GroupBindary()->GroupMembershipBindary(), "GroupMembership");
        Bind(Manager->PermissionBindary(), "Permissions");
        Manager->PermissionBindary()->SetItemField(QStringLiteral("Items"));
        Manager->PermissionBindary()->SetActionField(QStringLiteral("Action"));
        Manager->PermissionBindary()->SetFormNameField(QStringLiteral("FormName"));
    }
    TDataModule Root;
    TzorSecurityManager* Manager = nullptr;
};

// Each add looks the row up and then appends it. Here a second writer makes the same add in the
// gap between the two: at the moment this process is about to insert, the other one starts and
// is given half a second. Made as one step, the other writer waits, finds this row and adds none.
TEST_P(SqlBindaryTest, AConcurrentIdenticalAddWaitsAndAddsNothing) {
    using TAdd = std::function<bool(TzorSecurityManager*)>;
    struct TCase {
        const char* Name;
        const char* Table;
        TAdd Add;
        bool OneReportsTheAdd = true; // AddPermission stores, or overwrites, and says true alike
    };
    const QString Alice = QStringLiteral("alice"), Admins = QStringLiteral("Admins");
    const QString Orders = QStringLiteral("Orders");
    const QList<TCase> Cases{
        {"UserGrant", "UserPermissions",
         [&](TzorSecurityManager* M) {
             return M->UserBindary()->UserPermissions()->AddUserAccess(Alice, Orders);
         }},
        {"GrantToTheCurrentUser", "UserPermissions",
         [&](TzorSecurityManager* M) {
             return M->UserBindary()->Locate(Alice) && M->UserBindary()->UserPermissions()->AddAccess(Orders);
         }},
        {"Membership", "GroupMembership",
         [&](TzorSecurityManager* M) {
             return M->GroupBindary()->GroupMembershipBindary()->AddUserToGroup(Alice, Admins);
         }},
        {"CatalogueEntry", "Permissions",
         [&](TzorSecurityManager* M) { return M->PermissionBindary()->AddAccess(Orders); }},
        {"StoredPolicy", "Permissions",
         [&](TzorSecurityManager* M) {
             M->PermissionBindary()->SetStorage(psTable);
             return M->PermissionBindary()->AddPermission(Orders, QStringLiteral("a,b"),
                                                          QStringLiteral("frm"), 0);
         },
         false},
        {"User", "Users",
         [&](TzorSecurityManager* M) {
             TzorUserBindary* U = M->UserBindary();
             return U->AppendIfMissing(QStringLiteral("mallory"), [U](TDataSet*) {
                 U->FieldByName(U->GetUserNameField())->SetAsString(QStringLiteral("mallory"));
             });
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Build({{UserRow("alice", "x")}, {}, {{"Admins", ""}}});
        OpenAll();
        const QHash<QString, TDataSet*> Tables{{"Users", Users},
                                               {"UserPermissions", UserPermissions},
                                               {"GroupMembership", Membership},
                                               {"Permissions", Permissions}};
        const int RowsBefore = int(Rows(Tables[C.Table], {"ID"}).size());

        QSemaphore Ready, Go, Done;
        bool OtherAdded = false;
        std::string OtherError;
        QThread* Other = QThread::create([&] {
            try {
                TOtherWriter Writer(Db->DatabaseURL());
                Ready.release();
                if (!Go.tryAcquire(1, 30000)) return;
                OtherAdded = C.Add(Writer.Manager);
            } catch (const Exception& E) {
                OtherError = E.Message().toStdString();
                Ready.release();
            }
            Done.release();
        });
        Other->start();
        ASSERT_TRUE(Ready.tryAcquire(1, 30000));
        QThread* Main = QThread::currentThread();
        bool Paused = false;
        Db->Connection()->SetTrace([&](const QString& Sql) {
            if (QThread::currentThread() != Main || Paused || !Sql.startsWith(QLatin1String("INSERT")))
                return;
            Paused = true;
            Go.release();
            Done.tryAcquire(1, 500);
        });
        const bool Added = C.Add(Manager);
        Db->Connection()->SetTrace({});
        if (!Paused) Go.release();
        ASSERT_TRUE(Other->wait(30000));
        delete Other;

        EXPECT_EQ(OtherError, "");
        EXPECT_TRUE(Paused) << "the add never inserted";
        if (C.OneReportsTheAdd) {
            EXPECT_NE(Added, OtherAdded) << "exactly one adds";
        }
        EXPECT_EQ(Rows(Tables[C.Table], {"ID"}).size(), RowsBefore + 1);
    }
}

// Rows that older software or a race left twice: a withdrawal takes every row it finds, so that
// success never leaves the grant, the membership or the user in place.
TEST_P(BindaryTest, RemovalsTakeEveryRowTheLookUpFinds) {
    using TRemove = std::function<bool(TzorSecurityManager*)>;
    struct TCase {
        const char* Name;
        const char* Table;
        TRemove Remove;
        QList<QStringList> Left; // ID and name columns of the rows left
        bool NoneLeft = true;    // a second call finds nothing
    };
    const QList<TCase> Cases{
        {"UserGrant",
         "UserPermissions",
         [](TzorSecurityManager* M) {
             return M->UserBindary()->UserPermissions()->RemoveUserAccess("alice", "Orders");
         },
         {{"1", "Orders", "bob"}, {"3", "ORDERS", "Bob"}, {"4", "Reports", "alice"}}},
        // The first row's holder (bob) loses the permission; alice keeps hers.
        {"FirstHolderOfAPermission",
         "UserPermissions",
         [](TzorSecurityManager* M) { return M->UserBindary()->UserPermissions()->RemoveAccess("ORDERS"); },
         {{"2", "Orders", "alice"}, {"4", "Reports", "alice"}, {"5", "orders", "ALICE"}},
         false},
        {"GroupGrant",
         "GroupPermissions",
         [](TzorSecurityManager* M) {
             return M->GroupBindary()->GroupPermissions()->RemoveGroupAccess("admins", "orders");
         },
         {{"3", "Reports", "Admins"}}},
        {"Membership",
         "GroupMembership",
         [](TzorSecurityManager* M) {
             return M->GroupBindary()->GroupMembershipBindary()->RemoveUserFromGroup("Alice", "ADMINS");
         },
         {{"2", "bob", "Admins"}}},
        {"CatalogueEntry",
         "Permissions",
         [](TzorSecurityManager* M) { return M->PermissionBindary()->RemoveAccess("reports"); },
         {{"2", "Orders", "<null>"}}},
        {"User",
         "Users",
         [](TzorSecurityManager* M) { return M->UserBindary()->DeleteAll("ALICE"); },
         {{"2", "bob", "<null>"}}},
    };
    const QHash<QString, QStringList> Columns{{"UserPermissions", {"ID", "Permission", "UserName"}},
                                              {"GroupPermissions", {"ID", "Permission", "UserName"}},
                                              {"GroupMembership", {"ID", "UserName", "GroupName"}},
                                              {"Permissions", {"ID", "Permission", "FormName"}},
                                              {"Users", {"ID", "UserName", "FullName"}}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TSecurityRows Fixture;
        Fixture.Users = {UserRow("alice", "x"), UserRow("bob", "x"), UserRow("Alice", "y")};
        // bob's grant of Orders and alice's stand twice each, in letter cases of their own.
        Fixture.UserPermissions = {{"Orders", "bob"},
                                   {"Orders", "alice"},
                                   {"ORDERS", "Bob"},
                                   {"Reports", "alice"},
                                   {"orders", "ALICE"}};
        Fixture.GroupPermissions = {{"Orders", "Admins"}, {"ORDERS", "ADMINS"}, {"Reports", "Admins"}};
        Fixture.Membership = {{"alice", "Admins"}, {"bob", "Admins"}, {"ALICE", "admins"}};
        Fixture.Permissions = {{"Reports", QVariant(), QVariant(), QVariant()},
                               {"Orders", QVariant(), QVariant(), QVariant()},
                               {"REPORTS", QVariant(), QVariant(), QVariant()}};
        Build(Fixture);
        OpenAll();
        const QHash<QString, TDataSet*> Tables{{"Users", Users},
                                               {"UserPermissions", UserPermissions},
                                               {"GroupPermissions", GroupPermissions},
                                               {"GroupMembership", Membership},
                                               {"Permissions", Permissions}};
        EXPECT_TRUE(C.Remove(Manager));
        EXPECT_EQ(Rows(Tables[C.Table], Columns[C.Table]), C.Left);
        if (C.NoneLeft) {
            EXPECT_FALSE(C.Remove(Manager)) << "nothing is left to remove";
        }
    }
}

// Under table storage a plain permission leaves its form name null; the catalogue's look-up
// takes that for the empty form name, so such a permission is found, refused twice and removed.
TEST_P(BindaryTest, PlainPermissionsUnderTableStorageAreFoundByTheEmptyFormName) {
    Build({{}, {}, {}, {}, {}, {{"Edit", "a", 0, "Orders"}, {"Legacy", QVariant(), QVariant(), ""}}});
    OpenAll();
    TzorPermissionBindary* P = Manager->PermissionBindary();
    P->SetStorage(psTable);
    EXPECT_TRUE(P->AddAccess(QStringLiteral("Reports")));
    EXPECT_FALSE(P->AddAccess(QStringLiteral("Reports")));
    EXPECT_FALSE(P->AddAccess(QStringLiteral("Legacy"))) << "an empty form name is the same";
    EXPECT_TRUE(P->AddAccess(QStringLiteral("Edit"))) << "Edit is stored for Orders only";
    EXPECT_TRUE(P->RemoveAccess(QStringLiteral("Reports")));
    EXPECT_FALSE(P->RemoveAccess(QStringLiteral("Reports")));
    EXPECT_TRUE(P->RemoveAccess(QStringLiteral("Legacy")));
    EXPECT_EQ(Rows(Permissions, {"Permission", "FormName"}),
              (QList<QStringList>{{"Edit", "Orders"}, {"Edit", "<null>"}}));
}

TEST_P(BindaryTest, HolderGrantsRaiseWithoutAUserOrGroupDataSource) {
    Build({});
    OpenAll();
    Manager->UserBindary()->SetDataSource(nullptr);
    Manager->GroupBindary()->SetDataSource(nullptr);
    auto ErrorOf = [](const std::function<void()>& Action) {
        try {
            Action();
        } catch (const EDatabaseError& E) {
            return E.Message().toStdString();
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(
        ErrorOf([&] { Manager->UserBindary()->UserPermissions()->AddAccess(QStringLiteral("Orders")); }),
        "TzorUserBindary has no data source with a dataset");
    EXPECT_EQ(
        ErrorOf([&] { Manager->GroupBindary()->GroupPermissions()->AddAccess(QStringLiteral("Orders")); }),
        "TzorGroupBindary has no data source with a dataset");
    EXPECT_TRUE(Rows(UserPermissions, {"Permission"}).isEmpty());
    EXPECT_TRUE(Rows(GroupPermissions, {"Permission"}).isEmpty());
}

// A table that keeps one of the rows (a rule or trigger of the application): the withdrawal
// reports the error, and the rows it had deleted before come back with the rest of the step.
TEST_P(SqlBindaryTest, AWithdrawalTheTableStopsHalfWayChangesNothing) {
    Build({{}, {{"Orders", "alice"}, {"orders", "ALICE"}}});
    Db->Connection()->ExecSql(
        GetParam() == TBackend::SQLite
            ? QStringLiteral("CREATE TRIGGER \"Keep\" BEFORE DELETE ON \"UserPermissions\" "
                             "WHEN old.\"ID\" = 2 BEGIN SELECT RAISE(IGNORE); END")
            : QStringLiteral("CREATE RULE \"Keep\" AS ON DELETE TO \"UserPermissions\" "
                             "WHERE old.\"ID\" = 2 DO INSTEAD NOTHING"));
    OpenAll();
    EXPECT_THROW(Manager->UserBindary()->UserPermissions()->RemoveUserAccess(QStringLiteral("alice"),
                                                                             QStringLiteral("Orders")),
                 EDatabaseError);
    EXPECT_EQ(Rows(UserPermissions, {"ID"}), (QList<QStringList>{{"1"}, {"2"}}));
}

// An add that the table itself refuses (here an index of the application's, on the permission
// alone) reports the table's error; the step is rolled back quietly and the next add works.
TEST_P(SqlBindaryTest, AnAddTheTableRefusesLeavesTheConnectionReady) {
    Build({{}, {{"Orders", "bob"}}});
    Db->Connection()->ExecSql(
        QStringLiteral("CREATE UNIQUE INDEX \"OnePermission\" ON \"UserPermissions\" (\"Permission\")"));
    OpenAll();
    static QStringList Warnings;
    Warnings.clear();
    const QtMessageHandler Previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& Message) { Warnings.append(Message); });
    TzorUserAccessBindary* Grants = Manager->UserBindary()->UserPermissions();
    EXPECT_THROW(Grants->AddUserAccess(QStringLiteral("alice"), QStringLiteral("Orders")), EDatabaseError);
    UserPermissions->Cancel();
    EXPECT_TRUE(Grants->AddUserAccess(QStringLiteral("alice"), QStringLiteral("Reports")));
    qInstallMessageHandler(Previous);
    EXPECT_EQ(Warnings, QStringList()) << "the driver could not free the failed statement";
    EXPECT_EQ(Rows(UserPermissions, {"Permission", "UserName"}),
              (QList<QStringList>{{"Orders", "bob"}, {"Reports", "alice"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, BindaryTest, ::testing::ValuesIn(AllBackends()), BackendName);
INSTANTIATE_TEST_SUITE_P(Engines, SqlBindaryTest, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

} // namespace

// The password rule: each part says why and what would do, 0 switches it off, an assigned
// OnEncrypt changes nothing.
TEST(PasswordRule, EachPartRefusesWithItsReasonAndZeroSwitchesItOff) {
    TzorSecurityManager M;
    TzorUserBindary* U = M.UserBindary();
    const QString Strong = QStringLiteral(" a few unrelated words make a strong password.");
    struct TCase {
        const char* Setting; // switched off for the second check; null: none
        QString User, Password;
        QString Refusal;
    };
    const QList<TCase> Cases{
        {"MinPasswordLength", "gina", "", "The password is too short. Use at least 8 characters;" + Strong},
        {"MinPasswordLength", "gina", "Tr0ub4d",
         "The password is too short. Use at least 8 characters;" + Strong},
        {"MaxPasswordLength", "gina", QString(129, 'x') + "q7!",
         "The password is too long. Use at most 128 characters;" + Strong},
        {"PasswordNameCheckLength", "ginamartinez", "GINAMARTINEZ",
         "The password is the user name. Choose one that has nothing of "
         "the name;" +
             Strong},
        {"PasswordNameCheckLength", "Gina", "river-gina-candle-orbit",
         "The password contains the user name. "
         "Choose one that does not;" +
             Strong},
        {"MinPasswordScore", "gina", "password1",
         "The password is too easy to guess: it is built on a common "
         "password or word. Add a word or two;" +
             Strong},
        {nullptr, "al", "al-river-candle", ""}, // a name of 2 characters may appear
        {nullptr, "gina", QString(64, QLatin1Char('k')) + "river candle orbit", ""},
        {nullptr, "gina", "river candle orbit", ""},
    };
    U->SetOnEncrypt([](QObject*, const QString& Plain, QString& Encrypted) { Encrypted = Plain; });
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Password.left(30).toStdString());
        EXPECT_EQ(U->NewPasswordRefusal(C.User, C.Password), C.Refusal);
        if (!C.Setting) continue;
        TzorUserBindary Off(&M);
        Off.setProperty(C.Setting, 0);
        // The other parts may still refuse it, but never for this part's reason.
        EXPECT_NE(Off.NewPasswordRefusal(C.User, C.Password), C.Refusal);
    }
    EXPECT_EQ(PasswordScore(QStringLiteral("alice-pw")), 2) << "the demo passwords score 2 or more";
    EXPECT_EQ(PasswordScore(QStringLiteral("alice-pw"), {QStringLiteral("alice")}), 1) << "the name counts";
    EXPECT_THROW(U->SetMaxPasswordLength(63), Exception);
    EXPECT_THROW(U->SetMinPasswordScore(5), Exception);
    U->SetMaxPasswordLength(0);
    EXPECT_EQ(U->MaxPasswordLength(), 0);
}
