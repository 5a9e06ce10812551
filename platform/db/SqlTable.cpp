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
        if (!AppendTerms(Terms, QString(), Where, Params)) return {};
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

    // One statement for all look-ups: a branch per look-up (two for a semi-join whose null cells
    // match an empty value, so that each can use an index), joined by UNION ALL. Each look-up's
    // columns have places of their own in the result row (typed nulls elsewhere, as PostgreSQL
    // wants every branch to agree on the types), and the first column says whose row it is.
    bool FetchTogether(const QList<TLookup>& Lookups, QList<QList<TRow>>& Rows) override {
        TSqlConnection* C = FTable->Connection();
        if (!C || FSchema.Table.isEmpty()) return false;
        QList<const TSqlBackend*> Of;
        for (const TLookup& L : Lookups) {
            const auto* S = dynamic_cast<const TSqlBackend*>(L.Backend);
            if (!S || S->FTable->Connection() != C || S->FSchema.Table.isEmpty()) return false;
            if (L.Source >= 0) {
                const auto* From = dynamic_cast<const TSqlBackend*>(Lookups[L.Source].Backend);
                if (S->FSchema.Defs[L.Field].DataType != ftString ||
                    From->FSchema.Defs[L.SourceField].DataType != ftString)
                    return false; // compared as the dataset compares them, by values
            }
            Of.append(S);
        }
        QList<QList<int>> Read; // the fields each look-up reads
        QList<int> Offset;      // of each look-up's key in the result row; its fields follow
        int Width = 1;
        for (int I = 0; I < Lookups.size(); ++I) {
            QList<int> Fields = Lookups[I].Columns;
            if (Fields.isEmpty())
                for (int F = 0; F < Of[I]->FSchema.Columns.size(); ++F)
                    Fields.append(F);
            Read.append(Fields);
            Offset.append(Width);
            Width += 1 + static_cast<int>(Fields.size());
        }
        QStringList Branches;
        QVariantList Params;
        for (int I = 0; I < Lookups.size(); ++I) {
            const TLookup& L = Lookups[I];
            if (L.Never) continue;
            const auto Branch = [&](int Semi) {
                QStringList Select{QString::number(I)};
                for (int J = 0; J < Of.size(); ++J)
                    Select += J == I ? Of[J]->ColumnsAs(QStringLiteral("t."), Read[J]) : Of[J]->TypedNulls(Read[J]);
                QStringList Where;
                QVariantList Values;
                if (!Of[I]->AppendTerms(L.Terms, QStringLiteral("t."), Where, Values)) return;
                if (Semi == 1) Where.append(SemiJoin(Lookups, Of, I, QStringLiteral("t."), 1, Values));
                if (Semi == 2) Where.append(SemiJoinOfNull(Lookups, Of, I, QStringLiteral("t."), 1, Values));
                Params += Values;
                QString Sql = QLatin1String("SELECT ") + Select.join(QLatin1String(", ")) +
                              QLatin1String(" FROM ") + Of[I]->FSchema.Table + QLatin1String(" t");
                if (!Where.isEmpty()) Sql += QLatin1String(" WHERE ") + Where.join(QLatin1String(" AND "));
                Branches.append(Sql);
            };
            if (L.Source < 0) {
                Branch(0);
            } else {
                Branch(1);
                if (L.NullIsEmpty) Branch(2);
            }
        }
        Rows = QList<QList<TRow>>(Lookups.size());
        if (Branches.isEmpty()) return true;
        QStringList Order{QStringLiteral("1")};
        for (const int O : Offset)
            Order.append(QString::number(O + 1));
        const QString Sql = Branches.join(QLatin1String(" UNION ALL ")) + QLatin1String(" ORDER BY ") +
                            Order.join(QLatin1String(", "));
        TSqlConnection::TQuery Query = C->Run(Sql, Params);
        while (Query->next()) {
            const int Part = Query->value(0).toInt();
            const TSchema& S = Of.at(Part)->FSchema;
            const int O = Offset[Part];
            TRow Row;
            Row.Bookmark = V::StoreLenient(S.KeyType, Query->value(O));
            Row.Values = QVariantList(S.Defs.size());
            const QList<int>& Fields = Read[Part];
            for (int K = 0; K < Fields.size(); ++K)
                Row.Values[Fields[K]] = V::StoreLenient(S.Defs[Fields[K]].DataType, Query->value(O + 1 + K));
            Rows[Part].append(Row);
        }
        Query->finish();
        return true;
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
        TSqlConnection::TQuery Query = Connection()->Run(Sql, Params);
        QVariant Key;
        if (Query->next()) Key = V::StoreLenient(FSchema.KeyType, Query->value(0));
        Query->finish();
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
        TSqlConnection::TQuery Query =
            Connection()->Run(QLatin1String("DELETE FROM ") + FSchema.Table + QLatin1String(" WHERE ") +
                                  FSchema.Key + QLatin1String(" = ?"),
                              {Bookmark});
        const int Deleted = Query->numRowsAffected();
        Query->finish();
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
        QStringList SqlTypes; // PostgreSQL: each column's type as a cast names it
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

    // The conditions of Terms on this table's columns, named with Prefix ("" or an alias and a dot),
    // their values appended to Params; false when a term can match nothing.
    bool AppendTerms(const TTerms& Terms, const QString& Prefix, QStringList& Where, QVariantList& Params) const {
        for (const TTerm& T : Terms) {
            const QString Column = Prefix + FSchema.Columns.at(T.Field);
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
            if (Alternatives.isEmpty()) return false;
            Where.append(Alternatives.size() == 1
                             ? Alternatives.first()
                             : QLatin1Char('(') + Alternatives.join(QLatin1String(" OR ")) +
                                   QLatin1Char(')'));
        }
        return true;
    }

    // The key and the columns of Fields, named with Prefix.
    QStringList ColumnsAs(const QString& Prefix, const QList<int>& Fields) const {
        QStringList Result{Prefix + FSchema.Key};
        for (const int F : Fields)
            Result.append(Prefix + FSchema.Columns.at(F));
        return Result;
    }

    // A null in the place of the key and of each of Fields, of the column's type on PostgreSQL.
    QStringList TypedNulls(const QList<int>& Fields) const {
        const auto Null = [this](int Field) {
            if (FSchema.Engine == TSqlConnection::ekSQLite || Field < 0) return QStringLiteral("NULL");
            return QStringLiteral("CAST(NULL AS %1)").arg(FSchema.SqlTypes.at(Field));
        };
        QStringList Result{Null(FSchema.KeyField)};
        for (const int F : Fields)
            Result.append(Null(F));
        return Result;
    }

    // The condition that the semi-join of look-up I sets on its table (named with Prefix): its
    // column matches a non-null value of the source's column in the source's rows (which a nested
    // sub-query finds, at depth Depth).
    static QString SemiJoin(const QList<TLookup>& Lookups, const QList<const TSqlBackend*>& Of, int I,
                            const QString& Prefix, int Depth, QVariantList& Params) {
        const TLookup& L = Lookups[I];
        const TSqlBackend* From = Of[L.Source];
        const TSqlConnection::TEngine Engine = Of[I]->FSchema.Engine;
        const QString Alias = QStringLiteral("s%1").arg(Depth);
        const auto Fold = [&](const QString& Column) {
            return L.CaseInsensitive ? CaseInsensitiveKeyExpression(Engine, Column) : Column;
        };
        const QString Source = Alias + QLatin1Char('.') + From->FSchema.Columns.at(L.SourceField);
        QString Sql = Fold(Prefix + Of[I]->FSchema.Columns.at(L.Field)) + QLatin1String(" IN (SELECT ") +
                      Fold(Source) + QLatin1String(" FROM ") + From->FSchema.Table + QLatin1Char(' ') + Alias +
                      QLatin1String(" WHERE ");
        Sql += SourceCondition(Lookups, Of, L.Source, Alias + QLatin1Char('.'), Depth, Params);
        return Sql + QLatin1String(" AND ") + Source + QLatin1String(" IS NOT NULL)");
    }

    // The null cells of the semi-join's column, when the source's rows hold an empty value.
    static QString SemiJoinOfNull(const QList<TLookup>& Lookups, const QList<const TSqlBackend*>& Of, int I,
                                  const QString& Prefix, int Depth, QVariantList& Params) {
        const TLookup& L = Lookups[I];
        const TSqlBackend* From = Of[L.Source];
        const QString Alias = QStringLiteral("s%1").arg(Depth);
        // Folded when the index is on the folded column: the null cells are the same.
        const QString Column = Prefix + Of[I]->FSchema.Columns.at(L.Field);
        QString Sql = (L.CaseInsensitive ? CaseInsensitiveKeyExpression(Of[I]->FSchema.Engine, Column) : Column) +
                      QLatin1String(" IS NULL AND EXISTS (SELECT 1 FROM ") + From->FSchema.Table +
                      QLatin1Char(' ') + Alias + QLatin1String(" WHERE ");
        Sql += SourceCondition(Lookups, Of, L.Source, Alias + QLatin1Char('.'), Depth, Params);
        return Sql + QLatin1String(" AND ") + Alias + QLatin1Char('.') + From->FSchema.Columns.at(L.SourceField) +
               QLatin1String(" = '')");
    }

    // What the rows of look-up I (a source of a semi-join, named with Prefix) satisfy.
    static QString SourceCondition(const QList<TLookup>& Lookups, const QList<const TSqlBackend*>& Of, int I,
                                   const QString& Prefix, int Depth, QVariantList& Params) {
        const TLookup& L = Lookups[I];
        QStringList Where;
        if (!Of[I]->AppendTerms(L.Terms, Prefix, Where, Params)) Where.append(QStringLiteral("1 = 0"));
        if (L.Source >= 0) {
            QString Join = SemiJoin(Lookups, Of, I, Prefix, Depth + 1, Params);
            if (L.NullIsEmpty)
                Join = QLatin1Char('(') + Join + QLatin1String(" OR (") +
                       SemiJoinOfNull(Lookups, Of, I, Prefix, Depth + 1, Params) + QLatin1String("))");
            Where.append(Join);
        }
        return Where.isEmpty() ? QStringLiteral("1 = 1") : Where.join(QLatin1String(" AND "));
    }

    QString SelectFrom() const {
        return QLatin1String("SELECT ") + FSchema.Key + QLatin1String(", ") +
               FSchema.Columns.join(QLatin1String(", ")) + QLatin1String(" FROM ") + FSchema.Table;
    }

    QList<TRow> ReadRows(const QString& Sql, const QVariantList& Params) const {
        TSqlConnection::TQuery Query = Connection()->Run(Sql, Params);
        QList<TRow> Rows;
        while (Query->next()) {
            TRow Row;
            Row.Bookmark = V::StoreLenient(FSchema.KeyType, Query->value(0));
            Row.Values.reserve(FSchema.Defs.size());
            for (int I = 0; I < FSchema.Defs.size(); ++I)
                Row.Values.append(V::StoreLenient(FSchema.Defs[I].DataType, Query->value(I + 1)));
            Rows.append(Row);
        }
        Query->finish();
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
        TSqlConnection::TQuery Query = C->Run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                "lower(name) = ?"),
                                 {AsciiLowerCase(Name)});
        const QString Real = Query->next() ? Query->value(0).toString() : QString();
        Query->finish();
        if (Real.isEmpty()) RaiseNoTable(Name);
        S.Table = C->QuoteIdentifier(Real);

        QStringList KeyColumns, KeyTypes;
        Query =
            C->Run(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid"), {Real});
        while (Query->next()) {
            const QString Column = Query->value(0).toString();
            const QString Declared = Query->value(1).toString();
            S.Defs.append(TFieldDef{Column, SQLiteFieldType(Declared)});
            if (Query->value(2).toInt() > 0) {
                KeyColumns.append(Column);
                KeyTypes.append(AsciiUpperCase(Declared.trimmed()));
            }
        }
        Query->finish();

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
        TSqlConnection::TQuery Query =
            C->Run(QStringLiteral("SELECT c.oid, c.relname FROM pg_catalog.pg_class c "
                                  "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                  "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid) "
                                  "AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
                                  "AND translate(c.relname, '%1', '%2') = ?")
                       .arg(QLatin1String(SAsciiUpper), QLatin1String(SAsciiLower)),
                   {AsciiLowerCase(Name)});
        QList<QPair<qlonglong, QString>> Candidates;
        while (Query->next())
            Candidates.append({Query->value(0).toLongLong(), Query->value(1).toString()});
        Query->finish();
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
            QStringLiteral("SELECT a.attname, COALESCE(b.typname, t.typname), "
                           "pg_catalog.format_type(a.atttypid, a.atttypmod) "
                           "FROM pg_catalog.pg_attribute a "
                           "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
                           "LEFT JOIN pg_catalog.pg_type b ON t.typtype = 'd' AND b.oid = t.typbasetype "
                           "WHERE a.attrelid = ? AND a.attnum > 0 AND NOT a.attisdropped "
                           "ORDER BY a.attnum"),
            {Oid});
        while (Query->next()) {
            const QString Type = Query->value(1).toString();
            S.Defs.append(
                TFieldDef{Query->value(0).toString(), PostgreSQLFieldType(Type), PostgreSQLIntegerMax(Type)});
            S.SqlTypes.append(Query->value(2).toString());
        }
        Query->finish();

        Query = C->Run(QStringLiteral("SELECT a.attname FROM pg_catalog.pg_index i "
                                      "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid "
                                      "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = ? AND i.indisprimary"),
                       {Oid});
        QStringList KeyColumns;
        while (Query->next())
            KeyColumns.append(Query->value(0).toString());
        Query->finish();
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
