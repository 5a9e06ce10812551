#include "OrvoTestTool.h"
#include "support/NameRuleCases.h"

#include "db/SqlConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>

#include <memory>
#include <vector>

namespace {

class OrvoWrites : public OrvoTool {
protected:
    void Run(TOrvo& Orvo, const QList<QStringList>& Steps) {
        for (const QStringList& Step : Steps)
            ASSERT_EQ(Orvo(Step, {"pw"}), exDone) << Step.join(' ').toStdString() << Orvo.Err.toStdString();
    }
    int Count(const QString& Table) {
        TSqlConnection Direct;
        Direct.SetDatabaseURL(URL);
        QSqlQuery Query(Direct.Database());
        Query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + Direct.QuoteIdentifier(Table));
        return Query.next() ? Query.value(0).toInt() : -1;
    }
    // The tables' rows as orvo orphans reports them: "table: why".
    QStringList Orphans(TOrvo& Orvo) {
        EXPECT_EQ(Orvo({"orphans", "--json"}), exDone) << Orvo.Err.toStdString();
        QStringList Result;
        for (const QJsonValue& O : Orvo.Json().array())
            Result.append(O["table"].toString() + QStringLiteral(": ") + O["why"].toString());
        return Result;
    }
};

TEST_P(OrvoWrites, RenameCarriesGrantsAndMembershipsUnlessNameOnly) {
    TOrvo Orvo(URL);
    Run(Orvo, {{"init"},
               {"user", "add", "alice"},
               {"user", "add", "bob"},
               {"user", "add", "erin"},
               {"group", "add", "Staff"},
               {"grant", "user", "alice", "Orders.Edit"},
               {"member", "add", "alice", "Staff"},
               {"grant", "user", "erin", "orders.edit"},
               {"grant", "user", "erin", "Reports.View"},
               {"member", "add", "erin", "Staff"},
               // erin's rows stay behind for whoever is called erin next.
               {"user", "rename", "erin", "gone", "--name-only"},
               {"user", "remove", "gone"}});

    // By default the grants and memberships go with the name.
    ASSERT_EQ(Orvo({"user", "rename", "alice", "alicia"}), exDone) << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Lines(), QStringList{"moved 1 grant row and 1 membership row"});
    ASSERT_EQ(Orvo({"permissions", "alicia"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"Orders.Edit"});
    // --name-only leaves them under the old name, and says so when the new name finds rows.
    ASSERT_EQ(Orvo({"user", "rename", "alicia", "alice", "--name-only"}), exDone);
    EXPECT_EQ(Orvo.Out, "");
    ASSERT_EQ(Orvo({"permissions", "alice"}), exDone);
    EXPECT_TRUE(Orvo.Lines().isEmpty()) << "the grants stayed under alicia";
    EXPECT_EQ(Orphans(Orvo).count("UserPermissions: no user \"alicia\""), 1);
    ASSERT_EQ(Orvo({"user", "rename", "alice", "alicia", "--name-only"}), exDone);
    EXPECT_EQ(Orvo.Err.trimmed(), "orvo: warning: user \"alicia\" takes over 1 grant row and 1 membership row "
                                  "left under that name (orvo user show alicia lists them)");

    // erin's old rows hold the same grant and membership: moved, alicia's would repeat them, which
    // the unique indexes of init refuse. They are merged instead; --with-grants is the default.
    ASSERT_EQ(Orvo({"user", "rename", "alicia", "Erin", "--with-grants"}), exDone) << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Lines(), QStringList{"moved 1 grant row and 1 membership row"});
    EXPECT_EQ(Orphans(Orvo), QStringList{});
    EXPECT_EQ(Count("UserPermissions"), 2);
    EXPECT_EQ(Count("GroupMembership"), 1);
    ASSERT_EQ(Orvo({"permissions", "erin"}), exDone);
    EXPECT_EQ(Orvo.Lines(), (QStringList{"orders.edit", "Reports.View"}));

    struct TRefusal {
        QStringList Args;
        QString Said;
    };
    const QList<TRefusal> Refusals{
        {{"user", "rename", "Erin", "BOB"}, "orvo: User \"BOB\" exists already"},
        {{"user", "rename", "nobody", "zed"}, "orvo: Unknown user \"nobody\""},
        {{"user", "rename", "erin", "Erin"}, "orvo: User \"Erin\" has that name already"},
        {{"group", "rename", "Staff", "staff"}, ""},
        {{"group", "rename", "nothing", "Team"}, "orvo: Unknown group \"nothing\""},
    };
    for (const TRefusal& R : Refusals) {
        SCOPED_TRACE(R.Args.join(' ').toStdString());
        EXPECT_EQ(Orvo(R.Args), R.Said.isEmpty() ? exDone : exRefused);
        EXPECT_EQ(Orvo.Err.trimmed(), R.Said);
    }

    ASSERT_EQ(Orvo({"grant", "group", "staff", "Orders.View"}), exDone);
    ASSERT_EQ(Orvo({"group", "rename", "staff", "Team"}), exDone) << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Lines(), QStringList{"moved 1 grant row and 1 membership row"});
    ASSERT_EQ(Orvo({"permissions", "ERIN"}), exDone);
    EXPECT_EQ(Orvo.Lines(), (QStringList{"orders.edit", "Reports.View", "Orders.View"}));
    EXPECT_EQ(Orphans(Orvo), QStringList{});

    // A removal takes the grants and memberships along: a new user of the name starts empty.
    ASSERT_EQ(Orvo({"user", "remove", "erin"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"removed 2 grant rows and 1 membership row"});
    ASSERT_EQ(Orvo({"user", "add", "ERIN"}, {"pw"}), exDone);
    EXPECT_EQ(Orvo.Err, "");
    EXPECT_EQ(Orphans(Orvo), QStringList{});
    ASSERT_EQ(Orvo({"user", "rename", "--help"}), exDone);
    EXPECT_TRUE(Orvo.Out.contains("--name-only renames the row alone and leaves its grants and memberships under OLD"))
        << Orvo.Out.toStdString();
}

TEST_P(OrvoWrites, EnableAndDisableDecideTheLogin) {
    TOrvo Orvo(URL);
    Run(Orvo, {{"init"}, {"user", "add", "alice"}});
    struct TStep {
        QStringList Args;
        int Status;
        int Login;
    };
    const QList<TStep> Steps{
        {{"user", "disable", "ALICE"}, exDone, exDisabled},
        {{"user", "disable", "alice"}, exRefused, exDisabled},
        {{"user", "enable", "alice"}, exDone, exDone},
        {{"user", "enable", "alice"}, exRefused, exDone},
        {{"user", "enable", "nobody"}, exRefused, exDone},
    };
    for (const TStep& S : Steps) {
        SCOPED_TRACE(S.Args.join(' ').toStdString());
        EXPECT_EQ(Orvo(S.Args), S.Status) << Orvo.Err.toStdString();
        EXPECT_EQ(Orvo({"login", "alice"}, {"pw"}), S.Login);
    }
    EXPECT_EQ(Orvo({"user", "enable", "alice"}), exRefused);
    EXPECT_EQ(Orvo.Err.trimmed(), "orvo: User \"alice\" is enabled already");
}

// --purge takes the grants and memberships that no user names once the user is gone; rows that
// another user's look-ups read stay, as do other users' rows and older orphans.
TEST_P(OrvoWrites, RemovePurgeTakesOnlyTheRowsNoUserNamesAnyMore) {
    TOrvo Orvo(URL);
    const QStringList Exact{"--set", "SecurityManager.UserBindary.CaseSensitiveUsername=true"};
    Run(Orvo, {Exact + QStringList{"init"},
               Exact + QStringList{"user", "add", "alice"},
               Exact + QStringList{"user", "add", "Alice"},
               Exact + QStringList{"user", "add", "bob"},
               Exact + QStringList{"user", "add", "zed"},
               {"group", "add", "Staff"},
               Exact + QStringList{"grant", "user", "alice", "Orders.Edit"},
               Exact + QStringList{"grant", "user", "bob", "Orders.Edit"},
               Exact + QStringList{"grant", "user", "zed", "Orders.Edit"},
               Exact + QStringList{"member", "add", "alice", "Staff"},
               Exact + QStringList{"member", "add", "bob", "Staff"},
               Exact + QStringList{"user", "rename", "zed", "zorro", "--name-only"},
               Exact + QStringList{"user", "remove", "zorro"}});
    EXPECT_EQ(Orphans(Orvo), QStringList{"UserPermissions: no user \"zed\""});

    ASSERT_EQ(Orvo(Exact + QStringList{"user", "remove", "alice", "--purge"}), exDone)
        << Orvo.Err.toStdString();
    // Memberships are found ignoring letter case, so alice's is Alice's as well.
    EXPECT_EQ(Orvo.Lines(), QStringList{"removed 1 grant row and 0 membership rows"});
    EXPECT_EQ(Orphans(Orvo), QStringList{"UserPermissions: no user \"zed\""});
    EXPECT_EQ(Count("UserPermissions"), 2);
    EXPECT_EQ(Count("GroupMembership"), 2);

    ASSERT_EQ(Orvo(Exact + QStringList{"user", "remove", "Alice"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"removed 0 grant rows and 1 membership row"});
    ASSERT_EQ(Orvo({"group", "remove", "staff"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"removed 0 grant rows and 1 membership row"});
    EXPECT_EQ(Orvo({"user", "remove", "alice", "--purge"}), exRefused);
    ASSERT_EQ(Orvo({"orphans", "--remove"}), exDone);
    EXPECT_EQ(Orvo.Lines().constLast(), "removed 1 row");
    EXPECT_EQ(Count("UserPermissions"), 1) << "bob's";
    ASSERT_EQ(Orvo({"orphans"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"no grant or membership row names a missing user or group"});
}

// One rule for every name a command writes: the content rule, and the length the columns allow
// (255 characters where none declares a length), counted in characters, not in UTF-16 units.
TEST_P(OrvoWrites, NamesTooLongForTheColumnsAreRefused) {
    TOrvo Orvo(URL);
    TSqlConnection Direct;
    Direct.SetDatabaseURL(URL);
    Direct.ExecSql(QStringLiteral("CREATE TABLE \"ShortGroups\" (\"ID\" %1 PRIMARY KEY, \"GroupName\" "
                                  "VARCHAR(20), \"Description\" TEXT)")
                       .arg(GetParam() == TBackend::SQLite ? "INTEGER" : "BIGSERIAL"));
    const QStringList Short{"--set", "Groups.TableName=ShortGroups"};
    Run(Orvo, {{"init"}, {"user", "add", "alice"}, {"group", "add", "Staff"}});
    const QString Emoji = QString::fromUcs4(U"\U0001F600");
    struct TCase {
        QStringList Args;
        QString Said; // empty: done
    };
    const QString Content =
        "orvo: A %1 name cannot be empty or blanks only, nor hold a line break or another "
        "control character";
    const QString Long = "orvo: A %1 name cannot be longer than 255 characters";
    const QList<TCase> Cases{
        {{"user", "add", QString(255, 'u')}, ""},
        {{"user", "add", QString(256, 'v')}, Long.arg("user")},
        {{"user", "add", Emoji.repeated(255)}, ""},
        {{"user", "add", Emoji.repeated(256)}, Long.arg("user")},
        {{"user", "rename", "alice", QString(256, 'a')}, Long.arg("user")},
        {{"user", "rename", "alice", " "}, Content.arg("user")},
        {{"group", "add", QString(256, 'g')}, Long.arg("group")},
        {{"group", "rename", "Staff", "a\tb"}, Content.arg("group")},
        {{"permission", "add", QString(256, 'p')}, Long.arg("permission")},
        {{"grant", "user", "alice", QString(256, 'p')}, Long.arg("permission")},
        {{"grant", "group", "Staff", "two\nlines"}, Content.arg("permission")},
        {Short + QStringList{"init"}, ""},
        {Short + QStringList{"group", "add", QString(20, 's')}, ""},
        {Short + QStringList{"group", "add", QString(21, 't')},
         "orvo: A group name cannot be longer than 20 characters, the length of the column "
         "ShortGroups.GroupName"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.join(' ').left(60).toStdString());
        EXPECT_EQ(Orvo(C.Args, {"pw"}), C.Said.isEmpty() ? exDone : exRefused) << Orvo.Err.toStdString();
        EXPECT_EQ(Orvo.Err.trimmed(), C.Said);
    }
    EXPECT_EQ(Count("Users"), 3);
    EXPECT_EQ(Count("Groups"), 1);
    EXPECT_EQ(Count("ShortGroups"), 1);
    EXPECT_EQ(Count("Permissions"), 0);
}

// The one name rule of the editors and designers, on every command that writes a name.
TEST_P(OrvoWrites, EveryNameFollowsTheOneNameRule) {
    TOrvo Orvo(URL);
    Run(Orvo, {{"init"}, {"user", "add", "alice"}, {"group", "add", "Staff"}});
    const QList<QPair<QStringList, QString>> Commands{{{"user", "add"}, "user"},
                                                      {{"group", "add"}, "group"},
                                                      {{"permission", "add"}, "permission"},
                                                      {{"grant", "user", "alice"}, "permission"},
                                                      {{"user", "rename", "alice"}, "user"}};
    for (const TNameRuleCase& C : NameRuleCases())
        for (const auto& [Words, Kind] : Commands) {
            SCOPED_TRACE((Words.join(' ') + " / " + C.Why).toStdString());
            if (C.Refusal.isEmpty() && Words.contains("rename")) continue; // would rename alice away
            EXPECT_EQ(Orvo(Words + QStringList{C.Name}, {"pw"}), C.Refusal.isEmpty() ? exDone : exRefused)
                << Orvo.Err.toStdString();
            EXPECT_EQ(Orvo.Err.trimmed(), C.Refusal.isEmpty() ? QString() : "orvo: " + C.Refusal.arg(Kind));
        }
}

// The password rule on user add and user passwd, with what it says; 0 switches each part off.
TEST_P(OrvoWrites, NewPasswordsFollowThePasswordRule) {
    TOrvo Orvo(URL);
    Orvo.PasswordRule = true;
    Run(Orvo, {{"init"}});
    const QString Strong = " a few unrelated words make a strong password.";
    struct TCase {
        QStringList Args;
        QString Password;
        QString Said; // empty: done
    };
    const QList<TCase> Cases{
        {{"user", "add", "gina"}, "", "orvo: The password is too short. Use at least 8 characters;" + Strong},
        {{"user", "add", "gina"},
         "gina-2027-x",
         "orvo: The password contains the user name. Choose one that does not;" + Strong},
        {{"user", "add", "gina", "--full-name", "Gina Martinez"},
         "martinez1",
         "orvo: The password is too easy to guess: it is built on the user's own name. Add a word or two;" +
             Strong},
        {{"user", "add", "gina"},
         "password1",
         "orvo: The password is too easy to guess: it is built on a common password or word. Add a word or "
         "two;" +
             Strong},
        {{"--set", "SecurityManager.UserBindary.MinPasswordLength=0", "user", "add", "gina"},
         "pw",
         "orvo: The password is too easy to guess: it is short and simple. Add a word or two;" + Strong},
        {{"user", "add", "gina"}, "river candle orbit", ""},
        {{"user", "passwd", "gina"},
         "abcdefghij",
         "orvo: The password is too easy to guess: it is a sequence such as abc or 123. Add a word or two;" +
             Strong},
        {TOrvo::PasswordRuleOff() + QStringList{"user", "passwd", "gina"}, "pw", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.join(' ').toStdString() + " / " + C.Password.toStdString());
        EXPECT_EQ(Orvo(C.Args, {C.Password}), C.Said.isEmpty() ? exDone : exRefused)
            << Orvo.Err.toStdString();
        EXPECT_EQ(Orvo.Err.trimmed(), C.Said);
    }
    EXPECT_EQ(Orvo({"login", "gina"}, {"pw"}), exDone) << "logins never apply the rule";
    EXPECT_EQ(Count("Users"), 1);
}

TEST_P(OrvoWrites, AGrantOutsideTheCatalogueWorksButWarns) {
    TOrvo Orvo(URL);
    Run(Orvo,
        {{"init"}, {"user", "add", "alice"}, {"group", "add", "Staff"}, {"permission", "add", "Orders"}});
    const QString Warning =
        "orvo: warning: \"Ordres\" is not in the permission catalogue (orvo permission add Ordres adds it)";
    EXPECT_EQ(Orvo({"grant", "user", "alice", "Ordres"}), exDone);
    EXPECT_EQ(Orvo.Err.trimmed(), Warning);
    EXPECT_EQ(Orvo({"grant", "group", "Staff", "Ordres"}), exDone);
    EXPECT_EQ(Orvo.Err.trimmed(), Warning);
    EXPECT_EQ(Orvo({"grant", "user", "alice", "ORDERS"}), exDone);
    EXPECT_EQ(Orvo.Err, "");
    ASSERT_EQ(Orvo({"permissions", "alice"}), exDone);
    EXPECT_EQ(Orvo.Lines(), (QStringList{"Ordres", "ORDERS"}));
}

// Every command that changes the tables writes one audit row, as --as names the administrator;
// log reads them back newest first, a user's history across its renames, and no row holds a
// password.
TEST_P(OrvoWrites, LogShowsEachChangeWithWhoAndWhatAndNoSecret) {
    TOrvo Orvo(URL);
    const QStringList As{"--as", "ann"};
    ASSERT_EQ(Orvo({"init"}), exDone);
    const QList<QStringList> Steps{
        {"user", "add", "alice"},       {"group", "add", "Staff"},          {"permission", "add", "Orders.Edit"},
        {"grant", "user", "alice", "Orders.Edit"}, {"member", "add", "alice", "Staff"},
        {"user", "passwd", "alice"},    {"user", "disable", "alice"},       {"user", "rename", "alice", "alicia"},
        {"grant", "group", "Staff", "Orders.Edit"}, {"group", "rename", "Staff", "Team"},
        {"user", "remove", "alicia"},
    };
    for (const QStringList& Step : Steps)
        ASSERT_EQ(Orvo(As + Step, {"first-Secret-pw", "first-Secret-pw"}), exDone)
            << Step.join(' ').toStdString() << Orvo.Err.toStdString();
    ASSERT_EQ(Orvo({"log", "--json"}), exDone);
    const QJsonArray All = Orvo.Json().array();
    ASSERT_EQ(All.size(), Steps.size());
    EXPECT_EQ(All[0]["action"].toString(), "user-removed");
    EXPECT_EQ(All[0]["details"].toString(), "1 grant and 1 membership removed with it");
    EXPECT_EQ(All[0]["who"].toString(), "ann");
    EXPECT_TRUE(All[0]["where"].toString().endsWith(" orvo"));
    EXPECT_EQ(All[3]["details"].toString(), "1 grant and 1 membership went with it")
        << QJsonDocument(All).toJson().toStdString();
    EXPECT_EQ(All[5]["details"].toString(), "password changed");
    for (const QJsonValue& Row : All)
        EXPECT_FALSE(QJsonDocument(Row.toObject()).toJson().contains("Secret")) << "no password in any row";

    // alicia's history goes back to when she was alice; the group's to Staff.
    ASSERT_EQ(Orvo({"log", "--user", "alicia", "--json"}), exDone);
    EXPECT_EQ(Orvo.Json().array().size(), 7);
    ASSERT_EQ(Orvo({"log", "--group", "Team", "--action", "group-renamed", "--json"}), exDone);
    EXPECT_EQ(Orvo.Json().array().size(), 1);
    ASSERT_EQ(Orvo({"log", "--since", "2100-01-01"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"no audit rows match"});
    EXPECT_EQ(Orvo({"log", "--since", "yesterday"}), exRefused);
}

// Whether another connection holds the write step of the tables now: SQLite's write lock, or a
// PostgreSQL advisory lock of the tables' steps.
bool StepHeldElsewhere(const QString& URL) {
    TSqlConnection Direct;
    Direct.SetDatabaseURL(URL);
    if (Direct.Engine() == TSqlConnection::ekPostgreSQL) {
        QSqlQuery Query(Direct.Database());
        return Query.exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND granted")) &&
               Query.next() && Query.value(0).toInt() > 0;
    }
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
    Db.setDatabaseName(Direct.SQLiteFile());
    Db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    bool Held = false;
    if (Db.open()) {
        QSqlQuery Query(Db);
        Held = !Query.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!Held) Query.exec(QStringLiteral("ROLLBACK"));
    }
    Db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return Held;
}

// Grants and memberships racing a rename or a removal of their holder, in 20 processes: the
// rename (removal) is let go first, and the 19 others once it holds its step, so that they look
// the holder up while it moves (deletes) the rows. Each lands under a name someone has, or is
// refused; none is left behind, and each change that was made wrote exactly one audit row.
TEST_P(OrvoWrites, GrantsRacingARenameOrARemovalNeverLandUnderANameNoOneHas) {
    TOrvo Orvo(URL);
    Run(Orvo, {{"init"}, {"group", "add", "Staff"}});
    constexpr int Processes = 20;
    int Raced = 0;
    for (int Round = 0; Round < 4; ++Round) {
        SCOPED_TRACE(Round);
        const bool Rename = Round % 2 == 0;
        const QString Old = QStringLiteral("bob%1").arg(Round), New = QStringLiteral("robert%1").arg(Round);
        Run(Orvo, {{"user", "add", Old}});
        {
            // Many grants, so that the rename or removal holds its step a while (a removal deletes
            // them one by one, a rename moves them in pages).
            TSqlConnection Direct;
            Direct.SetDatabaseURL(URL);
            Direct.ExecSql(QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < "
                                          "%1) INSERT INTO \"UserPermissions\" (\"Permission\", \"UserName\") "
                                          "SELECT 'Bulk' || I, ? FROM N")
                               .arg(Rename ? 20000 : 500),
                           {Old});
        }
        ASSERT_EQ(Orvo({"log", "--json"}), exDone) << Orvo.Err.toStdString();
        const qsizetype LogBefore = Orvo.Json().array().size();
        QList<QStringList> Commands;
        Commands.append(Rename ? QStringList{"user", "rename", Old, New} : QStringList{"user", "remove", Old});
        for (int I = 1; I < Processes; ++I)
            Commands.append(I % 4 == 0 ? QStringList{"member", "add", Old, "Staff"}
                                       : QStringList{"grant", "user", Old, QStringLiteral("P%1").arg(I)});
        // Each process waits for a line on its standard input before it runs.
        std::vector<std::unique_ptr<QProcess>> Running;
        for (const QStringList& Command : Commands) {
            auto P = std::make_unique<QProcess>();
            P->start(QStringLiteral("/bin/sh"),
                     QStringList{"-c", "read _ && exec \"$0\" \"$@\"", QStringLiteral(ORVO_BINARY), "--db", URL} +
                         Command);
            ASSERT_TRUE(P->waitForStarted());
            Running.push_back(std::move(P));
        }
        const auto Release = [](QProcess& P) {
            P.write("\n");
            P.waitForBytesWritten(); // without an event loop the line would wait in the buffer
            P.closeWriteChannel();
        };
        Release(*Running[0]);
        bool Held = false;
        while (!(Held = StepHeldElsewhere(URL)) && !Running[0]->waitForFinished(2))
            ;
        Raced += Held;
        for (size_t I = 1; I < Running.size(); ++I)
            Release(*Running[I]);
        int Done = 0;
        for (size_t I = 0; I < Running.size(); ++I) {
            ASSERT_TRUE(Running[I]->waitForFinished(60000));
            const int Status = Running[I]->exitCode();
            const QString Err = QString::fromUtf8(Running[I]->readAllStandardError());
            // Refused: the holder had gone, or another process made the same membership first.
            EXPECT_TRUE(Status == exDone ||
                        (Status == exRefused && (Err.contains("Unknown user") || Err.contains("already"))))
                << Commands[int(I)].join(' ').toStdString() << ": " << Err.toStdString();
            if (Status == exDone) ++Done;
        }
        EXPECT_EQ(Orphans(Orvo), QStringList{}) << "every grant and membership names a user";
        ASSERT_EQ(Orvo({"log", "--json"}), exDone);
        EXPECT_EQ(Orvo.Json().array().size() - LogBefore, Done) << "one audit row per change made";
    }
    EXPECT_GT(Raced, 0) << "no round met the rename or removal in its step: the test raced nothing";
}

INSTANTIATE_TEST_SUITE_P(Backends, OrvoWrites, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

// Any command but init on a SQLite file that is not there: refused, and no file is left behind.
TEST(OrvoToolSQLite, OnlyInitCreatesTheDatabaseFile) {
    QTemporaryDir Dir;
    const QString File = Dir.filePath("missing.db");
    TOrvo Orvo("sqlite:" + File);
    for (const QStringList& Args : QList<QStringList>{{"user", "list"}, {"login", "alice"}, {"orphans"}}) {
        SCOPED_TRACE(Args.join(' ').toStdString());
        EXPECT_EQ(Orvo(Args, {"pw"}), exDatabase);
        EXPECT_EQ(Orvo.Err.trimmed(),
                  QStringLiteral("orvo: The database file %1 does not exist; run 'orvo init' to create it")
                      .arg(File));
        EXPECT_FALSE(QFile::exists(File));
    }
    EXPECT_EQ(Orvo({"init"}), exDone);
    EXPECT_EQ(Orvo({"user", "list"}), exDone);
}

// SQLite cannot make a file in a missing folder; the error names the folder instead of saying only
// that the database could not be opened.
TEST(OrvoToolSQLite, InitInAMissingFolderNamesIt) {
    QTemporaryDir Dir;
    const QString Folder = Dir.filePath("no/such");
    const QString File = Folder + "/app.db";
    TOrvo Orvo("sqlite:" + File);
    EXPECT_EQ(Orvo({"init"}), exDatabase);
    EXPECT_EQ(Orvo.Err.trimmed(),
              QStringLiteral("orvo: The folder %1 of the database file %2 does not exist").arg(Folder, File));
    EXPECT_FALSE(QFileInfo::exists(Folder));
}

// The real program without any display: help of the commands that open windows still prints.
TEST(OrvoProgram, HelpOfTheWindowCommandsNeedsNoDisplay) {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ORVO_DB"})
        Environment.remove(QLatin1String(Name));
    auto Run = [&](const QStringList& Args) {
        QProcess P;
        P.setProcessEnvironment(Environment);
        P.start(QStringLiteral(ORVO_BINARY), Args);
        P.waitForFinished(30000);
        return std::make_pair(P.exitCode(),
                              QString::fromUtf8(P.readAllStandardOutput() + P.readAllStandardError()));
    };
    for (const QStringList& Args : QList<QStringList>{{"admin", "--help"},
                                                      {"policies", "-h"},
                                                      {"help", "admin"},
                                                      {"design", "--help"},
                                                      {"--db", "sqlite:x", "admin", "-h"}}) {
        SCOPED_TRACE(Args.join(' ').toStdString());
        const auto [Status, Said] = Run(Args);
        EXPECT_EQ(Status, exDone);
        EXPECT_TRUE(Said.startsWith("Usage: orvo [OPTIONS] ")) << Said.toStdString();
    }
    for (const QStringList& Args :
         QList<QStringList>{{"--db", "sqlite:x", "admin"}, {"design", "form.json"}}) {
        SCOPED_TRACE(Args.join(' ').toStdString());
        const auto [Status, Said] = Run(Args);
        EXPECT_EQ(Status, exUsage);
        EXPECT_TRUE(Said.contains("needs a display")) << Said.toStdString();
    }
    EXPECT_EQ(Run({"--version"}),
              std::make_pair(int(exDone), QStringLiteral("orvo 2.4.2.2 (Orvo Security for C++)\n")));
}

} // namespace
