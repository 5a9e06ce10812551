#include "SqlTable.h"

#include "DataSetBackend.h"
#include "FieldValue.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QSqlQuery>

#include <limits>

namespace V = OrvoDbValue;

namespace {

// Types from SQLite's declared column types, in the order of SQLite's own affinity rules.
TFieldType SQLiteFieldType(const QString& Declared) {
    const QString T = AsciiUpperCase(Declared);
    const auto Has = [&T](const char* Part) { return T.contains(QLatin1String(Part)); };
    if (Has("BOOL")) return ftBoolean;
    if (Has("INT")) return ftInteger;
    if ((Has("DATE") && Has("TIME")) || Has("TIMESTAMP")) return ftDateTime;
    if (Has("DATE")) return ftDate;
    if (Has("TIME")) return ftTime;
    if (Has("REAL") || Has("FLOA") || Has("DOUB") || Has("NUMERIC") || Has("DECIMAL")) return ftFloat;
    return ftString;
}

TFieldType PostgreSQLFieldType(const QString& TypeName) {
    if (TypeName == QLatin1String("bool")) return ftBoolean;
    if (TypeName == QLatin1String("int2") || TypeName == QLatin1String("int4") ||
        TypeName == QLatin1String("int8"))
        return ftInteger;
    if (TypeName == QLatin1String("float4") || TypeName == QLatin1String("float8") ||
        TypeName == QLatin1String("numeric"))
        return ftFloat;
    if (TypeName == QLatin1String("date")) return ftDate;
    if (TypeName == QLatin1String("time") || TypeName == QLatin1String("timetz")) return ftTime;
    if (TypeName == QLatin1String("timestamp") || TypeName == QLatin1String("timestamptz")) return ftDateTime;
    return ftString;
}

// The upper half of the advisory lock keys that the tables take on PostgreSQL; the lower half is
// the table's oid, so writers of different tables never wait for each other.
constexpr qint64 SWriteLockSpace = qint64(0x4F72766F) << 32;

// The largest value of PostgreSQL's narrower integer types; every other integer holds 64 bits.
qint64 PostgreSQLIntegerMax(const QString& TypeName) {
    if (TypeName == QLatin1String("int2")) return std::numeric_limits<qint16>::max();
    if (TypeName == QLatin1String("int4")) return std::numeric_limits<qint32>::max();
    return std::numeric_limits<qint64>::max();
}

const char* const SAsciiUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char* const SAsciiLower = "abcdefghijklmnopqrstuvwxyz";

} // namespace

// Rows of one SQL table, read and written with one bound statement each. Every name in a statement
// is one of the table's real columns, quoted; every value is a bound parameter.
class TSqlTable::TSqlBackend final : public TDataSet::TBackend {
public:
    explicit TSqlBackend(TSqlTable* Table)
        : FTable(Table) {}

    QString TableName() const override { return FTable->TableName(); }
    QList<TFieldDef> FieldDefs() override { return ReadSchema().Defs; }
    QList<TFieldDef> Open() override {
        FSchema = ReadSchema();
        return FSchema.Defs;
    }
    void Close() override { FSchema = {}; }
    int PageSize() const override { return 100; }

    QList<TRow> Fetch(const TTerms& Terms, const QVariant& After, int Limit) override {
        QStringList Where;
        QVariantList Params;
        for (const TTerm& T : Terms) {
            const QString& Column = FSchema.Columns.at(T.Field);
            const QString Compared =
                T.CaseInsensitive ? CaseInsensitiveKeyExpression(FSchema.Engine, Column) : Column;
            QStringList Alternatives;
            QStringList Marks;
            for (const QVariant& Value : T.Values) {
                if (V::IsNull(Value)) {
                    Alternatives.append(Column + QLatin1String(" IS NULL"));
                    continue;
                }
                Marks.append(QStringLiteral("?"));
                Params.append(T.CaseInsensitive ? QVariant(AsciiLowerCase(Value.toString())) : Value);
            }
            if (Marks.size() == 1)
                Alternatives.prepend(Compared + QLatin1String(" = ?"));
            else if (!Marks.isEmpty())
                Alternatives.prepend(Compared + QLatin1String(" IN (") + Marks.join(QLatin1String(", ")) +
                                     QLatin1Char(')'));
            if (Alternatives.isEmpty()) return {};
            Where.append(Alternatives.size() == 1
                             ? Alternatives.first()
                             : QLatin1Char('(') + Alternatives.join(QLatin1String(" OR ")) +
                                   QLatin1Char(')'));
        }
        if (After.isValid()) {
            Where.append(FSchema.Key + QLatin1String(" > ?"));
            Params.append(After);
        }
        QString Sql = SelectFrom();
        if (!Where.isEmpty()) Sql += QLatin1String(" WHERE ") + Where.join(QLatin1String(" AND "));
        Sql += QLatin1String(" ORDER BY ") + FSchema.Key;
        if (Limit >= 0) Sql += QLatin1String(" LIMIT ") + QString::number(Limit);
        return ReadRows(Sql, Params);
    }

    std::optional<TRow> Refetch(const QVariant& Bookmark) override {
        const QList<TRow> Rows = ReadRows(
            SelectFrom() + QLatin1String(" WHERE ") + FSchema.Key + QLatin1String(" = ?"), {Bookmark});
        if (Rows.isEmpty()) return std::nullopt;
        return Rows.first();
    }

    TRow Insert(const QVariantList& Values, const QList<bool>& Assigned) override {
        QStringList Columns, Marks;
        QVariantList Params;
        for (qsizetype I = 0; I < FSchema.Columns.size(); ++I)
            if (Assigned.value(I)) {
                Columns.append(FSchema.Columns[I]);
                Marks.append(QStringLiteral("?"));
                Params.append(Values.value(I));
            }
        QString Sql = QLatin1String("INSERT INTO ") + FSchema.Table;
        Sql += Columns.isEmpty()
                   ? QStringLiteral(" DEFAULT VALUES")
                   : QStringLiteral(" (%1) VALUES (%2)")
                         .arg(Columns.join(QLatin1String(", ")), Marks.join(QLatin1String(", ")));
        Sql += QLatin1String(" RETURNING ") + FSchema.Key;
        QSqlQuery Query = Connection()->Run(Sql, Params);
        QVariant Key;
        if (Query.next()) Key = V::StoreLenient(FSchema.KeyType, Query.value(0));
        Query.finish();
        return Reread(Key); // shows the defaults the database filled in
    }

    TRow Update(const TRow& Row, const QVariantList& Values, const QList<bool>& Changed) override {
        QStringList Sets;
        QVariantList Params;
        for (qsizetype I = 0; I < FSchema.Columns.size(); ++I)
            if (Changed.value(I)) {
                Sets.append(FSchema.Columns[I] + QLatin1String(" = ?"));
                Params.append(Values.value(I));
            }
        QVariant Key = Row.Bookmark;
        if (!Sets.isEmpty()) {
            Params.append(Row.Bookmark);
            Connection()->ExecSql(QLatin1String("UPDATE ") + FSchema.Table + QLatin1String(" SET ") +
                                      Sets.join(QLatin1String(", ")) + QLatin1String(" WHERE ") +
                                      FSchema.Key + QLatin1String(" = ?"),
                                  Params);
            if (FSchema.KeyField >= 0 && Changed.value(FSchema.KeyField))
                Key = Values.value(FSchema.KeyField);
        }
        return Reread(Key);
    }

    void Remove(const QVariant& Bookmark) override {
        QSqlQuery Query =
            Connection()->Run(QLatin1String("DELETE FROM ") + FSchema.Table + QLatin1String(" WHERE ") +
                                  FSchema.Key + QLatin1String(" = ?"),
                              {Bookmark});
        const int Deleted = Query.numRowsAffected();
        Query.finish();
        // A row another writer deleted first is gone as wanted; one that a rule or trigger of the
        // table kept is not, and a caller that deletes until nothing matches must hear of it.
        if (Deleted == 0 && Refetch(Bookmark))
            throw EDatabaseError(
                QStringLiteral("Table \"%1\": the row was not deleted").arg(FTable->TableName()));
    }

    void RunExclusive(const std::function<void()>& Work) override {
        if (FSchema.Table.isEmpty()) { // closed: Work's own calls report that
            Work();
            return;
        }
        Connection()->RunInWriteTransaction(FSchema.LockKey, Work);
    }

private:
    struct TSchema {
        TSqlConnection::TEngine Engine = TSqlConnection::ekSQLite;
        QString Table;       // quoted
        QStringList Columns; // quoted, in field order
        QList<TFieldDef> Defs;
        QString Key; // quoted; a field, or SQLite's hidden rowid
        TFieldType KeyType = ftInteger;
        int KeyField = -1;
        qint64 LockKey = 0; // PostgreSQL: the advisory lock of RunExclusive, from the table's oid
    };

    TSqlTable* FTable;
    TSchema FSchema;

    QString Label() const {
        return FTable->objectName().isEmpty() ? FTable->TableName() : FTable->objectName();
    }

    TSqlConnection* Connection() const {
        if (!FTable->Connection())
            throw EDatabaseError(QStringLiteral("%1: No connection assigned").arg(Label()));
        return FTable->Connection();
    }

    QString SelectFrom() const {
        return QLatin1String("SELECT ") + FSchema.Key + QLatin1String(", ") +
               FSchema.Columns.join(QLatin1String(", ")) + QLatin1String(" FROM ") + FSchema.Table;
    }

    QList<TRow> ReadRows(const QString& Sql, const QVariantList& Params) const {
        QSqlQuery Query = Connection()->Run(Sql, Params);
        QList<TRow> Rows;
        while (Query.next()) {
            TRow Row;
            Row.Bookmark = V::StoreLenient(FSchema.KeyType, Query.value(0));
            Row.Values.reserve(FSchema.Defs.size());
            for (int I = 0; I < FSchema.Defs.size(); ++I)
                Row.Values.append(V::StoreLenient(FSchema.Defs[I].DataType, Query.value(I + 1)));
            Rows.append(Row);
        }
        Query.finish();
        return Rows;
    }

    TRow Reread(const QVariant& Key) {
        const std::optional<TRow> Row = V::IsNull(Key) ? std::nullopt : Refetch(Key);
        if (!Row)
            throw EDatabaseError(QStringLiteral("Table \"%1\": the row being posted no longer exists")
                                     .arg(FTable->TableName()));
        return *Row;
    }

    [[noreturn]] void RaiseNoTable(const QString& Name) const {
        throw EDatabaseError(QStringLiteral("Table \"%1\" does not exist").arg(Name));
    }

    TSchema ReadSchema() const {
        TSqlConnection* C = Connection();
        const QString Name = FTable->TableName();
        if (Name.trimmed().isEmpty())
            throw EDatabaseError(QStringLiteral("%1: No table name assigned").arg(Label()));
        TSchema S;
        S.Engine = C->Engine();
        if (S.Engine == TSqlConnection::ekSQLite)
            ReadSQLiteSchema(C, Name, S);
        else
            ReadPostgreSQLSchema(C, Name, S);
        for (const TFieldDef& Def : S.Defs)
            S.Columns.append(C->QuoteIdentifier(Def.Name));
        return S;
    }

    void ReadSQLiteSchema(TSqlConnection* C, const QString& Name, TSchema& S) const {
        // SQLite itself compares table names ignoring ASCII letter case only.
        QSqlQuery Query = C->Run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                "lower(name) = ?"),
                                 {AsciiLowerCase(Name)});
        const QString Real = Query.next() ? Query.value(0).toString() : QString();
        Query.finish();
        if (Real.isEmpty()) RaiseNoTable(Name);
        S.Table = C->QuoteIdentifier(Real);

        QStringList KeyColumns, KeyTypes;
        Query =
            C->Run(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid"), {Real});
        while (Query.next()) {
            const QString Column = Query.value(0).toString();
            const QString Declared = Query.value(1).toString();
            S.Defs.append(TFieldDef{Column, SQLiteFieldType(Declared)});
            if (Query.value(2).toInt() > 0) {
                KeyColumns.append(Column);
                KeyTypes.append(AsciiUpperCase(Declared.trimmed()));
            }
        }
        Query.finish();

        // The rowid under a name that no column hides, if the table has one at all.
        QString Rowid;
        for (const char* Alias : {"rowid", "_rowid_", "oid"}) {
            bool Taken = false;
            for (const TFieldDef& Def : S.Defs)
                Taken = Taken || AsciiSameText(Def.Name, QLatin1String(Alias));
            if (!Taken) {
                Rowid = QLatin1String(Alias);
                break;
            }
        }
        if (!Rowid.isEmpty()) {
            try {
                C->ExecSql(QLatin1String("SELECT ") + Rowid + QLatin1String(" FROM ") + S.Table +
                           QLatin1String(" LIMIT 0"));
            } catch (const EDatabaseError&) {
                Rowid.clear(); // WITHOUT ROWID
            }
        }
        const bool SingleKey = KeyColumns.size() == 1;
        if (SingleKey && (Rowid.isEmpty() ? KeyTypes[0].contains(QLatin1String("INT"))
                                          : KeyTypes[0] == QLatin1String("INTEGER"))) {
            UseKeyColumn(C, KeyColumns[0], S); // the INTEGER PRIMARY KEY is the rowid itself
        } else if (!Rowid.isEmpty()) {
            S.Key = Rowid;
            S.KeyType = ftInteger;
        } else {
            throw EDatabaseError(
                QStringLiteral("Table \"%1\" has neither a rowid nor a single integer primary key")
                    .arg(Name));
        }
    }

    void ReadPostgreSQLSchema(TSqlConnection* C, const QString& Name, TSchema& S) const {
        // The visible table of that name; letter case matters only to tell two tables apart.
        QSqlQuery Query =
            C->Run(QStringLiteral("SELECT c.oid, c.relname FROM pg_catalog.pg_class c "
                                  "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                  "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid) "
                                  "AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
                                  "AND translate(c.relname, '%1', '%2') = ?")
                       .arg(QLatin1String(SAsciiUpper), QLatin1String(SAsciiLower)),
                   {AsciiLowerCase(Name)});
        QList<QPair<qlonglong, QString>> Candidates;
        while (Query.next())
            Candidates.append({Query.value(0).toLongLong(), Query.value(1).toString()});
        Query.finish();
        qlonglong Oid = 0;
        QString Real;
        for (const auto& [CandidateOid, CandidateName] : Candidates)
            if (CandidateName == Name) {
                Oid = CandidateOid;
                Real = CandidateName;
            }
        if (Real.isEmpty() && Candidates.size() == 1) {
            Oid = Candidates[0].first;
            Real = Candidates[0].second;
        }
        if (Real.isEmpty()) {
            if (Candidates.size() > 1)
                throw EDatabaseError(
                    QStringLiteral("Table \"%1\" is ambiguous: tables differ only in letter case").arg(Name));
            RaiseNoTable(Name);
        }
        S.Table = C->QuoteIdentifier(Real);
        S.LockKey = SWriteLockSpace | (Oid & 0xFFFFFFFF);

        // Domains count as their base type.
        Query = C->Run(
            QStringLiteral("SELECT a.attname, COALESCE(b.typname, t.typname) "
                           "FROM pg_catalog.pg_attribute a "
                           "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
                           "LEFT JOIN pg_catalog.pg_type b ON t.typtype = 'd' AND b.oid = t.typbasetype "
                           "WHERE a.attrelid = ? AND a.attnum > 0 AND NOT a.attisdropped "
                           "ORDER BY a.attnum"),
            {Oid});
        while (Query.next()) {
            const QString Type = Query.value(1).toString();
            S.Defs.append(
                TFieldDef{Query.value(0).toString(), PostgreSQLFieldType(Type), PostgreSQLIntegerMax(Type)});
        }
        Query.finish();

        Query = C->Run(QStringLiteral("SELECT a.attname FROM pg_catalog.pg_index i "
                                      "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid "
                                      "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = ? AND i.indisprimary"),
                       {Oid});
        QStringList KeyColumns;
        while (Query.next())
            KeyColumns.append(Query.value(0).toString());
        Query.finish();
        if (KeyColumns.size() != 1)
            throw EDatabaseError(
                QStringLiteral("Table \"%1\" has no single-column primary key, which gives a "
                               "table its order")
                    .arg(Name));
        UseKeyColumn(C, KeyColumns[0], S);
    }

    static void UseKeyColumn(TSqlConnection* C, const QString& Column, TSchema& S) {
        S.Key = C->QuoteIdentifier(Column);
        for (int I = 0; I < S.Defs.size(); ++I)
            if (S.Defs[I].Name == Column) {
                S.KeyField = I;
                S.KeyType = S.Defs[I].DataType;
            }
    }
};

TSqlTable::TSqlTable(QObject* AOwner)
    : TDataSet(AOwner) {
    SetBackend(std::make_unique<TSqlBackend>(this));
}

void TSqlTable::SetConnection(TSqlConnection* Value) {
    if (Value == FConnection) return;
    Close();
    if (FConnection) RemoveFreeNotification(FConnection);
    FConnection = Value;
    if (FConnection) FreeNotification(FConnection);
}

void TSqlTable::SetTableName(const QString& Value) {
    if (Value == FTableName) return;
    Close();
    FTableName = Value;
}

void TSqlTable::Notification(QObject* AComponent, TOperation Operation) {
    TDataSet::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FConnection) {
        Close(); // holds no statement, so nothing needs the connection to close
        FConnection = nullptr;
    }
}

QString TSqlTable::CaseInsensitiveKeyExpression(TSqlConnection::TEngine Engine, const QString& QuotedColumn) {
    if (Engine == TSqlConnection::ekSQLite) return QLatin1String("lower(") + QuotedColumn + QLatin1Char(')');
    return QStringLiteral("translate(%1, '%2', '%3')")
        .arg(QuotedColumn, QLatin1String(SAsciiUpper), QLatin1String(SAsciiLower));
}
