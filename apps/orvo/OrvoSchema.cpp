#include "OrvoSchema.h"

#include "OrvoDataModule.h"

#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

enum TColumnKind { ckText, ckInteger, ckBoolean, ckDate, ckTime, ckCount };

struct TColumnDef {
    QString Name;
    TColumnKind Kind;
};

// An index over columns, each compared exactly or with ASCII case folding. A unique index refuses
// a second row that the bindary's own look-up would take for the first; it is made only with its
// table, since an older table may hold such rows already.
struct TIndexDef {
    QList<QPair<QString, bool>> Columns; // (column, case-insensitive)
    bool Unique = false;
};

struct TTableDef {
    TSqlTable* Table;
    QList<TColumnDef> Columns;
    QList<TIndexDef> Indexes;
};

QString TypeName(TSqlConnection::TEngine Engine, TColumnKind Kind) {
    switch (Kind) {
    case ckText:
        return QStringLiteral("TEXT");
    case ckInteger:
        return QStringLiteral("INTEGER");
    case ckBoolean:
        return QStringLiteral("BOOLEAN");
    case ckDate:
        return QStringLiteral("DATE");
    case ckTime:
        return QStringLiteral("TIME");
    case ckCount: // 64 bits, as SQLite's INTEGER always is
        return Engine == TSqlConnection::ekPostgreSQL ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    }
    return QStringLiteral("TEXT");
}

TSqlTable* SqlTableOf(TDataSet* DS) {
    auto* Table = qobject_cast<TSqlTable*>(DS);
    if (!Table || !Table->Connection())
        throw EDatabaseError(
            QStringLiteral("init needs SQL tables on a connection; %1 is not one").arg(DS->Name()));
    return Table;
}

void CreateTable(TSqlConnection* Connection, const TTableDef& Def) {
    const auto Engine = Connection->Engine();
    QStringList Columns{Engine == TSqlConnection::ekSQLite ? QStringLiteral("\"ID\" INTEGER PRIMARY KEY")
                                                           : QStringLiteral("\"ID\" BIGSERIAL PRIMARY KEY")};
    QStringList Seen{QStringLiteral("id")};
    for (const TColumnDef& C : Def.Columns) {
        if (C.Name.trimmed().isEmpty() || Seen.contains(AsciiLowerCase(C.Name))) continue;
        Seen.append(AsciiLowerCase(C.Name));
        Columns.append(Connection->QuoteIdentifier(C.Name) + QLatin1Char(' ') + TypeName(Engine, C.Kind));
    }
    Connection->ExecSql(
        QStringLiteral("CREATE TABLE %1 (%2)")
            .arg(Connection->QuoteIdentifier(Def.Table->TableName()), Columns.join(QStringLiteral(", "))));
}

void CreateIndexes(TSqlConnection* Connection, const TTableDef& Def, bool NewTable) {
    const QString TableName = Def.Table->TableName();
    for (const TIndexDef& Index : Def.Indexes) {
        QStringList Parts, NameParts;
        bool Usable = true;
        for (const auto& [Column, CaseInsensitive] : Index.Columns) {
            if (Column.trimmed().isEmpty()) {
                Usable = false;
                break;
            }
            const QString Quoted = Connection->QuoteIdentifier(Column);
            Parts.append(CaseInsensitive
                             ? TSqlTable::CaseInsensitiveKeyExpression(Connection->Engine(), Quoted)
                             : Quoted);
            NameParts.append(Column + (CaseInsensitive ? QStringLiteral("_ci") : QString()));
        }
        if (!Usable) continue;
        const QString IndexName = QStringLiteral("ix_%1_%2").arg(TableName, NameParts.join(QLatin1Char('_')));
        Connection->ExecSql(QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                                .arg(Index.Unique && NewTable ? QStringLiteral("UNIQUE ") : QString(),
                                     Connection->QuoteIdentifier(IndexName.left(63)),
                                     Connection->QuoteIdentifier(TableName),
                                     Parts.join(QStringLiteral(", "))));
    }
}

// A SQLite file still to be made (missing, or empty as a first open leaves it) gets write-ahead
// logging, which lets readers go on while another process writes. The mode stays with the file;
// an existing database keeps the one it has.
void UseWriteAheadLogIfNew(TSqlConnection* Connection) {
    if (Connection->Engine() != TSqlConnection::ekSQLite) return;
    const QFileInfo File(Connection->SQLiteFile());
    if (File.exists() && File.size() > 0) return;
    Connection->ExecSql(QStringLiteral("PRAGMA journal_mode=WAL"));
}

} // namespace

QStringList CreateSecuritySchema(TOrvoDataModule& Module) {
    TzorSecurityManager* M = Module.Manager();
    const TSecurityTables T = Module.Tables();
    TzorUserBindary* U = M->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TzorGroupBindary* G = M->GroupBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    TzorPermissionBindary* P = M->PermissionBindary();

    const QList<TTableDef> Defs{
        {SqlTableOf(T.Users),
         {{U->GetUserNameField(), ckText},
          {U->FullNameField(), ckText},
          {U->PasswordField(), ckText},
          {U->AccessCountField(), ckCount},
          {U->CreatedDateField(), ckDate},
          {U->CreatedTimeField(), ckTime},
          {U->EnabledField(), ckBoolean},
          {U->LastAccessField(), ckDate},
          {U->LastAccessTimeField(), ckTime}},
         // One user per name under the login's matching rule.
         {{{{U->GetUserNameField(), true}}, !U->CaseSensitiveUsername()},
          {{{U->GetUserNameField(), false}}, U->CaseSensitiveUsername()}}},
        // Grants and memberships are found ignoring letter case, whatever the user names' rule. The
        // look-ups of a login hold what they read (the permission, the group's name), so the engine
        // answers them from the index alone.
        {SqlTableOf(T.UserPermissions),
         {{UP->GetPermissionField(), ckText}, {UP->UserNameField(), ckText}},
         {{{{UP->UserNameField(), true}, {UP->GetPermissionField(), false}}},
          {{{UP->UserNameField(), false}}},
          {{{UP->GetPermissionField(), true}, {UP->UserNameField(), true}}, true}}},
        {SqlTableOf(T.Groups),
         {{G->GetGroupNameField(), ckText}, {G->GroupDescriptionField(), ckText}},
         {{{{G->GetGroupNameField(), true}}, true}}},
        {SqlTableOf(T.GroupPermissions),
         {{GP->GetPermissionField(), ckText}, {GP->GroupNameField(), ckText}},
         {{{{GP->GroupNameField(), false}, {GP->GetPermissionField(), false}}},
          {{{GP->GetPermissionField(), true}, {GP->GroupNameField(), true}}, true}}},
        // The members of a group are looked up by the group's name alone (the administration pages).
        {SqlTableOf(T.GroupMembership),
         {{GM->UserNameField(), ckText}, {GM->GetGroupNameField(), ckText}},
         {{{{GM->UserNameField(), true}, {GM->GetGroupNameField(), true}}, true},
          {{{GM->UserNameField(), true}, {GM->GetGroupNameField(), false}}},
          {{{GM->GetGroupNameField(), true}, {GM->UserNameField(), false}}}}},
        // The catalogue gets none: form storage finds a row by its name alone, table storage by
        // name and form, and the storage is a setting that may change after the table is made.
        {SqlTableOf(T.Permissions),
         {{P->GetPermissionField(), ckText},
          {P->ItemField(), ckText},
          {P->ActionField(), ckInteger},
          {P->FormNameField(), ckText}},
         {{{{P->GetPermissionField(), true}}},
          {{{P->GetPermissionField(), false}, {P->FormNameField(), false}}}}},
    };

    QList<TTableDef> All = Defs;
    // The audit table: looked up by time (newest first) and by what a row concerns.
    if (TDataSet* Log = Module.AuditTable()) {
        TzorAuditBindary* A = M->AuditBindary();
        All.append({SqlTableOf(Log),
                    {{A->TimeField(), ckText},
                     {A->ActorField(), ckText},
                     {A->OriginField(), ckText},
                     {A->ActionField(), ckText},
                     {A->SubjectField(), ckText},
                     {A->ObjectField(), ckText},
                     {A->DetailsField(), ckText}},
                    {{{{A->TimeField(), false}}}, {{{A->SubjectField(), false}}}}});
    }
    QList<TSqlConnection*> Connections;
    for (const TTableDef& Def : All)
        if (!Connections.contains(Def.Table->Connection())) Connections.append(Def.Table->Connection());
    for (TSqlConnection* Connection : Connections)
        UseWriteAheadLogIfNew(Connection);

    QStringList Created;
    for (const TTableDef& Def : All) {
        TSqlConnection* Connection = Def.Table->Connection();
        const QStringList Existing = Connection->TableNames();
        const bool Exists = std::any_of(Existing.begin(), Existing.end(),
                                        [&](const QString& Name) { return Name == Def.Table->TableName(); });
        if (!Exists) {
            CreateTable(Connection, Def);
            Created.append(Def.Table->TableName());
        }
        CreateIndexes(Connection, Def, !Exists);
    }
    return Created;
}
