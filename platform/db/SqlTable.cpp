#include "SqlTable.h"

#include "DataSetBackend.h"
#include "FieldValue.h"
#include "GrantChainRows.h"
#include "PostgreSQLRows.h"
#include "SQLiteRows.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QAtomicInteger>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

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
        static QAtomicInteger<quint64> Generations;
        FSchema = ReadSchema();
        FSchema.Generation = Generations.fetchAndAddRelaxed(1) + 1;
        return FSchema.Defs;
    }
    void Close() override { FSchema = {}; }
    int PageSize() const override { return 100; }
    // Larger pages cost fewer statements but no longer stay in the processor's cache while they are read.
    int MaxPageSize() const override { return 800; }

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

    // Only the fields asked for, their texts appended straight from SQLite's C API.
    qsizetype FetchTexts(const TTerms& Terms, const QVariant& After, int Limit, const QList<int>& Fields,
                         TTexts& Texts) override {
        if (FSchema.Engine != TSqlConnection::ekSQLite) return -1;
        QStringList Where;
        QVariantList Params;
        if (!AppendTerms(Terms, QString(), Where, Params)) return 0;
        if (After.isValid()) {
            Where.append(FSchema.Key + QLatin1String(" > ?"));
            Params.append(After);
        }
        QString Sql = QLatin1String("SELECT ") + ColumnsAs(QString(), Fields).join(QLatin1String(", ")) +
                      QLatin1String(" FROM ") + FSchema.Table;
        if (!Where.isEmpty()) Sql += QLatin1String(" WHERE ") + Where.join(QLatin1String(" AND "));
        Sql += QLatin1String(" ORDER BY ") + FSchema.Key;
        if (Limit >= 0) Sql += QLatin1String(" LIMIT ") + QString::number(Limit);
        TSqlConnection::TQuery Query = Connection()->Run(Sql, Params);
        const qsizetype Width = Fields.size();
        qsizetype Rows = 0;
        OrvoDbSQLite::TRowReader Reader(*Query);
        if (Reader.Valid()) {
            Texts.Chars.reserve(Texts.Chars.size() + std::max(Limit, 0) * Width * 16);
            // Only the last row's key is wanted: integer keys are kept as numbers until the end.
            const bool IntegerKey = FSchema.KeyType == ftInteger;
            std::optional<qint64> LastKey;
            while (Reader.Next()) {
                for (int K = 0; K < Width; ++K) {
                    Reader.AppendText(K + 1, FSchema.Defs[Fields[K]].DataType, Texts.Chars);
                    Texts.Ends.append(Texts.Chars.size());
                }
                if (IntegerKey && Reader.HoldsInteger(0)) {
                    LastKey = Reader.Integer(0);
                } else {
                    LastKey.reset();
                    Texts.Last = Reader.Value(0, FSchema.KeyType);
                }
                ++Rows;
            }
            if (LastKey) Texts.Last = QVariant(qlonglong(*LastKey));
        } else {
            while (Query->next()) {
                for (int K = 0; K < Width; ++K) {
                    Texts.Chars +=
                        V::Text(V::StoreLenient(FSchema.Defs[Fields[K]].DataType, Query->value(K + 1)));
                    Texts.Ends.append(Texts.Chars.size());
                }
                Texts.Last = V::StoreLenient(FSchema.KeyType, Query->value(0));
                ++Rows;
            }
        }
        Query->finish();
        return Rows;
    }

    // A loose index scan: the next distinct key after each one, a seek in an index that leads with
    // it. Without such an index each step would read the table, so then the scan is left to the caller.
    bool FetchDistinct(const TTerms& Terms, int Field, bool CaseInsensitive, QStringList& Texts) override {
        if (!Terms.isEmpty() || FSchema.Table.isEmpty() || Field < 0 || Field >= FSchema.Columns.size() ||
            FSchema.Defs[Field].DataType != ftString)
            return false;
        const QString Column = FSchema.Columns[Field];
        const QString Key = CaseInsensitive ? CaseInsensitiveKeyExpression(FSchema.Engine, Column) : Column;
        if (!IndexLeadsWith(Key)) return false;
        const QString Sql =
            QStringLiteral("WITH RECURSIVE d(v) AS (SELECT min(%1) FROM %2 UNION ALL SELECT (SELECT min(%1) "
                           "FROM %2 WHERE %1 > d.v) FROM d WHERE d.v IS NOT NULL) SELECT v FROM d WHERE v IS "
                           "NOT NULL")
                .arg(Key, FSchema.Table);
        TSqlConnection::TQuery Query = Connection()->Run(Sql);
        while (Query->next())
            Texts.append(Query->value(0).toString());
        Query->finish();
        return true;
    }

    // Whether an index of the whole table (not a partial one) has Expression as its first key,
    // compared as the engine writes index definitions back, spaces, quotes and letter case aside.
    bool IndexLeadsWith(const QString& Expression) {
        const auto Known = FSchema.Leading.constFind(Expression);
        if (Known != FSchema.Leading.constEnd()) return Known.value();
        const auto Plain = [](QString Text) {
            Text = AsciiLowerCase(Text);
            Text.remove(QLatin1String("::text"));
            Text.remove(QRegularExpression(QStringLiteral("[\\s\"`]")));
            return Text;
        };
        const QString Wanted = Plain(Expression);
        QStringList Definitions;
        TSqlConnection* C = Connection();
        TSqlConnection::TQuery Query =
            FSchema.Engine == TSqlConnection::ekSQLite
                ? C->Run(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                                        "lower(tbl_name) = ? AND sql IS NOT NULL"),
                         {AsciiLowerCase(FTable->TableName())})
                : C->Run(
                      QStringLiteral("SELECT pg_catalog.pg_get_indexdef(indexrelid) FROM pg_catalog.pg_index "
                                     "WHERE indrelid = ? AND indpred IS NULL"),
                      {qlonglong(FSchema.LockKey & 0xFFFFFFFF)});
        while (Query->next())
            Definitions.append(Query->value(0).toString());
        Query->finish();
        bool Leads = false;
        for (const QString& Definition : std::as_const(Definitions)) {
            if (FSchema.Engine == TSqlConnection::ekSQLite &&
                AsciiLowerCase(Definition).contains(QLatin1String(" where ")))
                continue; // partial
            const QString Text = Plain(Definition);
            const qsizetype Open = FSchema.Engine == TSqlConnection::ekSQLite
                                       ? Text.indexOf(QLatin1Char('('))
                                       : Text.indexOf(QLatin1String("usingbtree(")) + 10;
            if (Open < 10 || !QStringView(Text).mid(Open + 1).startsWith(Wanted)) continue;
            const qsizetype After = Open + 1 + Wanted.size();
            if (After < Text.size() && (Text[After] == QLatin1Char(',') || Text[After] == QLatin1Char(')')))
                Leads = true;
        }
        FSchema.Leading.insert(Expression, Leads);
        return Leads;
    }

    // One statement for all look-ups: a branch per look-up (two for a semi-join whose null cells
    // match an empty value, so that each can use an index), joined by UNION ALL. A look-up that a
    // semi-join reads from is a materialized common table expression, read once. The statement's
    // text depends only on the look-ups' shape (tables, columns, options, numbers of values), so it
    // is made once per shape and runs as the same prepared statement whatever the values.
    bool FetchTogether(const QList<TLookup>& Lookups, QList<QList<TRow>>& Rows) override {
        TSqlConnection* C = FTable->Connection();
        if (!C || FSchema.Table.isEmpty()) return false;
        const int N = static_cast<int>(Lookups.size());
        QList<const TSqlBackend*> Of;
        QByteArray Shape;
        const auto Add = [&Shape](qint64 Value) {
            Shape.append(reinterpret_cast<const char*>(&Value), sizeof Value);
        };
        for (int I = 0; I < N; ++I) {
            const TLookup& L = Lookups[I];
            const auto* S = dynamic_cast<const TSqlBackend*>(L.Backend);
            if (!S || S->FTable->Connection() != C || S->FSchema.Table.isEmpty()) return false;
            if (L.Source >= 0 && (S->FSchema.Defs[L.Field].DataType != ftString ||
                                  Of[L.Source]->FSchema.Defs[L.SourceField].DataType != ftString))
                return false; // compared as the dataset compares them, by values
            if (L.AlsoSource >= 0 && (S->FSchema.Defs[L.AlsoField].DataType != ftString ||
                                      Of[L.AlsoSource]->FSchema.Defs[L.AlsoSourceField].DataType != ftString))
                return false;
            Of.append(S);
            Add(reinterpret_cast<qintptr>(S));
            Add(static_cast<qint64>(S->FSchema.Generation));
            Add(L.Never | (L.CaseInsensitive << 1) | (L.NullIsEmpty << 2));
            Add(L.Source);
            Add(L.Field);
            Add(L.SourceField);
            Add(L.AlsoSource);
            Add(L.AlsoField);
            Add(L.AlsoSourceField);
            Add(L.AlsoCaseInsensitive);
            Add(L.Columns.size());
            for (const int F : L.Columns)
                Add(F);
            Add(L.Terms.size());
            for (const TTerm& T : L.Terms) {
                qint64 Values = 0, Nulls = 0;
                for (const QVariant& Value : T.Values)
                    ++(V::IsNull(Value) ? Nulls : Values);
                Add(T.Field);
                Add(T.CaseInsensitive | (T.Except << 1));
                Add(Values);
                Add(Nulls);
            }
        }
        auto Found = FPlans.constFind(Shape);
        if (Found == FPlans.constEnd()) {
            if (FPlans.size() >= 32) FPlans.clear(); // shapes are few; a bound all the same
            Found = FPlans.insert(Shape, Plan(Lookups, Of));
        }
        const TPlan& P = *Found;
        Rows = QList<QList<TRow>>(N);
        if (P.Sql.isEmpty()) return true;
        QVariantList Params;
        for (const int I : P.ParamsOf)
            for (const TTerm& T : Lookups[I].Terms)
                for (const QVariant& Value : T.Values)
                    if (!V::IsNull(Value))
                        Params.append(T.CaseInsensitive ? QVariant(AsciiLowerCase(Value.toString())) : Value);
        // A repeat over unchanged tables is answered from the rows read last time.
        OrvoDbSQLite::TResultCache* Cache =
            FSchema.Engine == TSqlConnection::ekSQLite && OrvoDbSQLite::ResultCaching() ? C->ResultCache()
                                                                                        : nullptr;
        std::optional<OrvoDbSQLite::TResultCache::TStamp> Stamp;
        QByteArray Key;
        if (Cache && (Stamp = Cache->Stamp())) {
            Key = P.CacheKey;
            for (const QVariant& Value : std::as_const(Params))
                V::AppendMatchKey(Key, Value, false);
            if (Cache->Find(Key, *Stamp, Rows)) return true;
        }
        TSqlConnection::TQuery Query = C->Run(P.Sql, Params);
        OrvoDbSQLite::TRowReader Reader(*Query);
        if (Reader.Valid()) {
            while (Reader.Next()) {
                const int Part = static_cast<int>(Reader.Integer(0));
                const TSchema& S = Of.at(Part)->FSchema;
                TRow Row;
                Row.Bookmark = Reader.Value(1, S.KeyType);
                Row.Values = QVariantList(S.Defs.size());
                const QList<int>& Fields = P.Read[Part];
                for (int K = 0; K < Fields.size(); ++K)
                    Row.Values[Fields[K]] = Reader.Value(2 + K, S.Defs[Fields[K]].DataType);
                Rows[Part].append(std::move(Row));
            }
        } else {
            while (Query->next()) {
                const int Part = Query->value(0).toInt();
                const TSchema& S = Of.at(Part)->FSchema;
                TRow Row;
                Row.Bookmark = Stored(S.KeyType, Query->value(1));
                Row.Values = QVariantList(S.Defs.size());
                const QList<int>& Fields = P.Read[Part];
                for (int K = 0; K < Fields.size(); ++K)
                    Row.Values[Fields[K]] = Stored(S.Defs[Fields[K]].DataType, Query->value(2 + K));
                Rows[Part].append(std::move(Row));
            }
        }
        Query->finish();
        if (P.IntegerKeys)
            for (QList<TRow>& Part : Rows)
                SortByKey(Part);
        if (Stamp) Cache->Keep(Key, *Stamp, Rows);
        return true;
    }

    // The chain as one statement in no order: the direct grants, then every membership found with
    // the group rows its folded name matches and the grant rows to its stored name, both outer
    // joins so that each look-up uses an index (memberships of an empty name apart, which also match
    // group and grant rows named null). TGrantChainRows orders and attributes the rows: a sort of
    // integers here costs less than the engine's, and the first spelling of each name needs no
    // aggregate. Integer keys only, so that table order is key order.
    bool FetchChain(const TChain& Chain, TChainRows& Out) override {
        TSqlConnection* C = FTable->Connection();
        if (!C || FSchema.Table.isEmpty()) return false;
        if (FSchema.Engine == TSqlConnection::ekSQLite && !Chain.OnSQLite) return false;
        const TLookup* Parts[] = {&Chain.Direct, &Chain.Members, &Chain.Groups, &Chain.Grants};
        const TSqlBackend* S[4];
        for (int I = 0; I < 4; ++I) {
            S[I] = dynamic_cast<const TSqlBackend*>(Parts[I]->Backend);
            if (!S[I] || S[I]->FTable->Connection() != C || S[I]->FSchema.Table.isEmpty() ||
                S[I]->FSchema.KeyType != ftInteger)
                return false;
        }
        const TSqlConnection::TEngine Engine = FSchema.Engine;
        const QString Alias[4] = {QStringLiteral("d."), QStringLiteral("m."), QStringLiteral("g."),
                                  QStringLiteral("p.")};
        QStringList Where[4];
        QVariantList Params[4];
        for (int I = 0; I < 4; ++I)
            if (!S[I]->AppendTerms(Parts[I]->Terms, Alias[I], Where[I], Params[I])) return false;
        const auto Col = [&](int I, int Field) { return Alias[I] + S[I]->FSchema.Columns.at(Field); };
        const auto Key = [&](int I) { return Alias[I] + S[I]->FSchema.Key; };
        const auto Fold = [Engine](const QString& Column) {
            return CaseInsensitiveKeyExpression(Engine, Column);
        };
        const auto And = [](QStringList All, const QString& Join) {
            All.prepend(Join);
            return All.join(QLatin1String(" AND "));
        };
        const QString MemberGroup = Col(1, Chain.Members.Columns[0]);
        const QString GroupName = Col(2, Chain.Groups.Field);
        const QString GrantGroup = Col(3, Chain.Grants.Field);
        QString Sql = QLatin1String("SELECT 0, ") + Key(0) + QLatin1String(", NULL, NULL, ") +
                      Col(0, Chain.Direct.Columns[0]) +
                      (Chain.WithSources ? QLatin1String(", NULL") : QLatin1String()) +
                      QLatin1String(" FROM ") + S[0]->FSchema.Table + QLatin1String(" d");
        if (!Where[0].isEmpty()) Sql += QLatin1String(" WHERE ") + Where[0].join(QLatin1String(" AND "));
        QVariantList Ordered = Params[0];
        for (const bool Empty : {false, true}) {
            // A null group or grant name reads as "": it matches the memberships of an empty name.
            const QString GroupJoin = Empty ? QLatin1String("(") + Fold(GroupName) +
                                                  QLatin1String(" = '' OR ") + Fold(GroupName) +
                                                  QLatin1String(" IS NULL)")
                                            : Fold(GroupName) + QLatin1String(" = ") + Fold(MemberGroup);
            const QString GrantJoin = Empty ? QLatin1String("(") + GrantGroup + QLatin1String(" = '' OR ") +
                                                  GrantGroup + QLatin1String(" IS NULL)")
                                            : GrantGroup + QLatin1String(" = ") + MemberGroup;
            Sql += QLatin1String(" UNION ALL SELECT 1, ") + Key(2) + QLatin1String(", ") + Key(1) +
                   QLatin1String(", ") + Key(3) + QLatin1String(", ") + Col(3, Chain.Grants.Columns[0]) +
                   (Chain.WithSources ? QLatin1String(", ") + MemberGroup : QString()) +
                   QLatin1String(" FROM ") + S[1]->FSchema.Table + QLatin1String(" m LEFT JOIN ") +
                   S[2]->FSchema.Table + QLatin1String(" g ON ") + And(Where[2], GroupJoin) +
                   QLatin1String(" LEFT JOIN ") + S[3]->FSchema.Table + QLatin1String(" p ON ") +
                   And(Where[3], GrantJoin) + QLatin1String(" WHERE ") +
                   And(Where[1], MemberGroup + (Empty ? QLatin1String(" = ''") : QLatin1String(" <> ''")));
            Ordered += Params[2] + Params[3] + Params[1];
        }
        Out = TChainRows();
        // A repeat over unchanged tables is answered from the rows read last time: the permissions
        // as one row of values, then a row of the four bookmarks.
        OrvoDbSQLite::TResultCache* Cache =
            Engine == TSqlConnection::ekSQLite && OrvoDbSQLite::ResultCaching() ? C->ResultCache() : nullptr;
        std::optional<OrvoDbSQLite::TResultCache::TStamp> Stamp;
        QByteArray CacheKey;
        if (Cache && (Stamp = Cache->Stamp())) {
            CacheKey = QByteArray(reinterpret_cast<const char*>(Sql.utf16()), Sql.size() * 2);
            for (const QVariant& Value : std::as_const(Ordered))
                V::AppendMatchKey(CacheKey, Value, false);
            OrvoDbSQLite::TResultCache::TRows Kept;
            const qsizetype KeptParts = Chain.WithSources ? 4 : 2;
            if (Cache->Find(CacheKey, *Stamp, Kept) && Kept.size() == KeptParts &&
                std::all_of(Kept.begin(), Kept.end(), [](const auto& Part) { return Part.size() == 1; })) {
                const QVariantList& Permissions = Kept[0].first().Values;
                Out.Permissions.reserve(Permissions.size());
                for (const QVariant& P : Permissions)
                    Out.Permissions.append(P.toString());
                const QVariantList& Last = Kept[1].first().Values;
                Out.LastDirect = Last[0];
                Out.LastGroup = Last[1];
                Out.LastGrant = Last[2];
                Out.Membership = Last[3];
                if (Chain.WithSources) {
                    for (const QVariant& Place : std::as_const(Kept[2].first().Values))
                        Out.Sources.append(Place.toInt());
                    for (const QVariant& Group : std::as_const(Kept[3].first().Values))
                        Out.SourceGroups.append(Group.toString());
                }
                return true;
            }
        }
        TSqlConnection::TQuery Query = C->Run(Sql, Ordered);
        TGrantChainRows Rows;
        if (Chain.WithSources) Rows.WithSources();
        const auto Optional = [](bool Null, qint64 Value) {
            return Null ? std::nullopt : std::optional<qint64>(Value);
        };
        OrvoDbSQLite::TRowReader Reader(*Query);
        if (Reader.Valid()) {
            while (Reader.Next()) {
                if (Reader.Integer(0) == 0) {
                    Rows.AddDirect(Reader.Integer(1), Reader.AsString(4, ftString));
                    continue;
                }
                const std::optional<qint64> Group = Optional(Reader.IsNull(1), Reader.Integer(1));
                const std::optional<qint64> Grant = Optional(Reader.IsNull(3), Reader.Integer(3));
                if (Rows.NeedsName(Reader.Integer(2)))
                    Rows.NameMember(Reader.Integer(2), Reader.AsString(5, ftString));
                Rows.AddJoined(Group, Reader.Integer(2), Grant,
                               Group && Grant ? Reader.AsString(4, ftString) : QString());
            }
        } else if (const OrvoDbPostgreSQL::TResultRows Result(*Query);
                   Result.Valid() && Result.IntegerColumn(0) && Result.IntegerColumn(1) &&
                   Result.IntegerColumn(2) && Result.IntegerColumn(3) && Result.TextColumn(4) &&
                   (!Chain.WithSources || Result.TextColumn(5))) {
            Rows.Reserve(Result.Count());
            for (int R = 0, N = Result.Count(); R < N; ++R) {
                const auto Integer = [&](int Column) {
                    return Optional(Result.IsNull(R, Column), Result.Integer(R, Column));
                };
                const auto Text = [&] {
                    return Result.IsNull(R, 4) ? V::Text(QVariant()) : Result.Text(R, 4);
                };
                if (Result.Integer(R, 0) == 0) {
                    Rows.AddDirect(*Integer(1), Text());
                    continue;
                }
                const std::optional<qint64> Group = Integer(1);
                const std::optional<qint64> Grant = Integer(3);
                if (Rows.NeedsName(*Integer(2)))
                    Rows.NameMember(*Integer(2),
                                    Result.IsNull(R, 5) ? V::Text(QVariant()) : Result.Text(R, 5));
                Rows.AddJoined(Group, *Integer(2), Grant, Group && Grant ? Text() : QString());
            }
        } else {
            Rows.Reserve(Query->size());
            while (Query->next()) {
                const auto Integer = [&](int Column) {
                    const QVariant Value = Query->value(Column);
                    return Optional(Value.isNull(), Stored(ftInteger, QVariant(Value)).toLongLong());
                };
                const auto Text = [&] { return V::Text(Stored(ftString, Query->value(4))); };
                if (Query->value(0).toInt() == 0) {
                    Rows.AddDirect(*Integer(1), Text());
                    continue;
                }
                const std::optional<qint64> Group = Integer(1);
                const std::optional<qint64> Grant = Integer(3);
                if (Rows.NeedsName(*Integer(2)))
                    Rows.NameMember(*Integer(2), V::Text(Stored(ftString, Query->value(5))));
                Rows.AddJoined(Group, *Integer(2), Grant, Group && Grant ? Text() : QString());
            }
        }
        Query->finish();
        TGrantChainRows::TResult Result;
        Rows.Finish(Result);
        Out.Permissions = std::move(Result.Permissions);
        Out.LastDirect = Result.LastDirect;
        Out.LastGroup = Result.LastGroup;
        Out.LastGrant = Result.LastGrant;
        Out.Membership = Result.Membership;
        Out.Sources = std::move(Result.Sources);
        Out.SourceGroups = std::move(Result.SourceGroups);
        if (Stamp) {
            OrvoDbSQLite::TResultCache::TRows Kept(Chain.WithSources ? 4 : 2);
            QVariantList Permissions;
            Permissions.reserve(Out.Permissions.size());
            for (const QString& P : std::as_const(Out.Permissions))
                Permissions.append(QVariant(P));
            Kept[0].append(TRow{QVariant(), Permissions});
            Kept[1].append(TRow{QVariant(), {Out.LastDirect, Out.LastGroup, Out.LastGrant, Out.Membership}});
            if (Chain.WithSources) {
                QVariantList Places, Groups;
                Places.reserve(Out.Sources.size());
                for (const int Place : std::as_const(Out.Sources))
                    Places.append(QVariant(Place));
                for (const QString& Group : std::as_const(Out.SourceGroups))
                    Groups.append(QVariant(Group));
                Kept[2].append(TRow{QVariant(), Places});
                Kept[3].append(TRow{QVariant(), Groups});
            }
            Cache->Keep(CacheKey, *Stamp, Kept);
        }
        return true;
    }

    // The statement of FetchTogether for one shape of look-ups.
    struct TPlan {
        QString Sql;             // empty when no look-up can find a row
        QList<QList<int>> Read;  // the fields each look-up reads, in the order of the result's columns
        QList<int> ParamsOf;     // whose terms' values are bound, in order
        bool IntegerKeys = true; // rows are put in key order here, which costs less than the engine's sort
        QByteArray CacheKey;     // the text and the types read: the rows' key, but for the values bound
    };

    // Every look-up's rows share the result's columns: its number, its key, then its fields. On
    // PostgreSQL, where the branches must agree on each column's type, a column of several types
    // is read as text (and converted back as every value is).
    static TPlan Plan(const QList<TLookup>& Lookups, const QList<const TSqlBackend*>& Of) {
        const int N = static_cast<int>(Lookups.size());
        TPlan Result;
        QList<QList<int>> Kept(N); // the fields a look-up read from by a semi-join keeps for it
        // Of those, the ones a semi-join compares folded: folded once there, not once per reader
        // (PostgreSQL's fold costs about a microsecond a value).
        QList<QList<int>> Folded(N);
        for (int I = 0; I < N; ++I) {
            const TLookup& L = Lookups[I];
            if (L.Source >= 0 && !Kept[L.Source].contains(L.SourceField))
                Kept[L.Source].append(L.SourceField);
            if (L.AlsoSource >= 0 && !Kept[L.AlsoSource].contains(L.AlsoSourceField))
                Kept[L.AlsoSource].append(L.AlsoSourceField);
            if (L.Source >= 0 && L.CaseInsensitive && !Folded[L.Source].contains(L.SourceField))
                Folded[L.Source].append(L.SourceField);
            if (L.AlsoSource >= 0 && L.AlsoCaseInsensitive &&
                !Folded[L.AlsoSource].contains(L.AlsoSourceField))
                Folded[L.AlsoSource].append(L.AlsoSourceField);
            Result.IntegerKeys = Result.IntegerKeys && Of[I]->FSchema.KeyType == ftInteger;
        }
        QList<QList<int>>& Read = Result.Read;
        int Width = 0;
        for (int I = 0; I < N; ++I) {
            QList<int> Fields = Lookups[I].Columns;
            if (Fields.isEmpty())
                for (int F = 0; F < Of[I]->FSchema.Columns.size(); ++F)
                    Fields.append(F);
            Read.append(Fields);
            Width = std::max(Width, 1 + static_cast<int>(Fields.size()));
        }
        const bool PostgreSQL = Of.first()->FSchema.Engine == TSqlConnection::ekPostgreSQL;
        const auto TypeAt = [&](int I, int P) { // of look-up I's key (P 0) or field P
            const TSchema& S = Of[I]->FSchema;
            return S.SqlTypes.at(P == 0 ? S.KeyField : Read[I][P - 1]);
        };
        QStringList SlotType(Width); // PostgreSQL: the type each shared column has, or "text"
        if (PostgreSQL)
            for (int I = 0; I < N; ++I)
                for (int P = 0; P <= Read[I].size(); ++P) {
                    const QString Type = TypeAt(I, P);
                    if (SlotType[P].isEmpty())
                        SlotType[P] = Type;
                    else if (SlotType[P] != Type)
                        SlotType[P] = QStringLiteral("text");
                }
        const auto Fold = [](const TLookup& L, const TSqlBackend* S, const QString& Column) {
            return L.CaseInsensitive ? CaseInsensitiveKeyExpression(S->FSchema.Engine, Column) : Column;
        };
        // The select list of look-up I: its number, then its key and fields as Columns names them.
        const auto SelectList = [&](int I, const QStringList& Columns) {
            QStringList Select{QString::number(I)};
            for (int P = 0; P < Width; ++P) {
                const bool Own = P < Columns.size();
                const QString Column = Own ? Columns[P] : QStringLiteral("NULL");
                if (PostgreSQL && (!Own || SlotType[P] != TypeAt(I, P)))
                    Select.append(
                        QStringLiteral("CAST(%1 AS %2)")
                            .arg(Column, SlotType[P].isEmpty() ? QStringLiteral("text") : SlotType[P]));
                else
                    Select.append(Column);
            }
            return Select.join(QLatin1String(", "));
        };

        QStringList Tables, Branches;
        QList<int> TableParams, BranchParams;
        QList<bool> Answered(N, false); // the look-ups that can find rows
        for (int I = 0; I < N; ++I) {
            const TLookup& L = Lookups[I];
            const TSqlBackend* S = Of[I];
            if (L.Never || (L.Source >= 0 && !Answered[L.Source]) ||
                (L.AlsoSource >= 0 && !Answered[L.AlsoSource]))
                continue;
            QStringList Where;
            QVariantList Unused;
            if (!S->AppendTerms(L.Terms, QStringLiteral("t."), Where, Unused)) continue;
            Answered[I] = true;
            QString In, Null;
            if (L.Source >= 0) {
                const QString From = QStringLiteral("l%1").arg(L.Source);
                const QString Column = From + QStringLiteral(".c%1").arg(L.SourceField);
                const QString Own = Fold(L, S, QStringLiteral("t.") + S->FSchema.Columns.at(L.Field));
                In = Own + QLatin1String(" IN (SELECT ") +
                     (L.CaseInsensitive ? From + QStringLiteral(".f%1").arg(L.SourceField) : Column) +
                     QLatin1String(" FROM ") + From + QLatin1String(" WHERE ") + Column +
                     QLatin1String(" IS NOT NULL)");
                // Folded when the index is on the folded column: the null cells are the same.
                Null = Own + QLatin1String(" IS NULL AND EXISTS (SELECT 1 FROM ") + From +
                       QLatin1String(" WHERE ") + Column + QLatin1String(" = '')");
            }
            if (L.AlsoSource >= 0) {
                const QString From = QStringLiteral("l%1").arg(L.AlsoSource);
                const QString Column = From + QStringLiteral(".c%1").arg(L.AlsoSourceField);
                const auto AlsoFold = [&](const QString& C) {
                    return L.AlsoCaseInsensitive ? CaseInsensitiveKeyExpression(S->FSchema.Engine, C) : C;
                };
                // The first limit leads, through its index; this one only filters what that finds
                // (SQLite's unary plus keeps it off an index: probing a two-column index for each
                // pair of values costs far more).
                const QString Plus =
                    S->FSchema.Engine == TSqlConnection::ekSQLite ? QStringLiteral("+") : QString();
                const QString Also =
                    QLatin1String(" AND ") + Plus +
                    AlsoFold(QStringLiteral("t.") + S->FSchema.Columns.at(L.AlsoField)) +
                    QLatin1String(" IN (SELECT ") +
                    (L.AlsoCaseInsensitive ? From + QStringLiteral(".f%1").arg(L.AlsoSourceField) : Column) +
                    QLatin1String(" FROM ") + From + QLatin1String(" WHERE ") + Column +
                    QLatin1String(" IS NOT NULL)");
                In += Also;
                if (!Null.isEmpty()) Null += Also;
            }
            const auto Condition = [&](const QString& Join) {
                QStringList All = Where;
                if (!Join.isEmpty()) All.append(Join);
                return All.isEmpty() ? QString()
                                     : QLatin1String(" WHERE ") + All.join(QLatin1String(" AND "));
            };
            const QString From = QLatin1String(" FROM ") + S->FSchema.Table + QLatin1String(" t");
            if (!Kept[I].isEmpty()) {
                QList<int> Fields = Read[I];
                for (const int F : Kept[I])
                    if (!Fields.contains(F)) Fields.append(F);
                QStringList Columns{QStringLiteral("t.") + S->FSchema.Key + QLatin1String(" AS k")};
                for (const int F : Fields)
                    Columns.append(QStringLiteral("t.%1 AS c%2").arg(S->FSchema.Columns.at(F)).arg(F));
                for (const int F : Folded[I])
                    Columns.append(CaseInsensitiveKeyExpression(
                                       S->FSchema.Engine, QStringLiteral("t.") + S->FSchema.Columns.at(F)) +
                                   QStringLiteral(" AS f%1").arg(F));
                const QString Join = L.Source < 0
                                         ? QString()
                                         : (L.NullIsEmpty ? QLatin1String("(") + In + QLatin1String(" OR (") +
                                                                Null + QLatin1String("))")
                                                          : In);
                Tables.append(QStringLiteral("l%1 AS MATERIALIZED (SELECT ").arg(I) +
                              Columns.join(QLatin1String(", ")) + From + Condition(Join) + QLatin1Char(')'));
                TableParams.append(I);
                QStringList Own{QStringLiteral("l%1.k").arg(I)};
                for (const int F : Read[I])
                    Own.append(QStringLiteral("l%1.c%2").arg(I).arg(F));
                Branches.append(QLatin1String("SELECT ") + SelectList(I, Own) +
                                QStringLiteral(" FROM l%1").arg(I));
                continue;
            }
            const QString Select =
                QLatin1String("SELECT ") + SelectList(I, S->ColumnsAs(QStringLiteral("t."), Read[I]));
            Branches.append(Select + From + Condition(In));
            BranchParams.append(I);
            if (L.Source >= 0 && L.NullIsEmpty) {
                Branches.append(Select + From + Condition(Null));
                BranchParams.append(I);
            }
        }
        if (Branches.isEmpty()) return Result;
        if (!Tables.isEmpty())
            Result.Sql = QLatin1String("WITH ") + Tables.join(QLatin1String(", ")) + QLatin1Char(' ');
        Result.Sql += Branches.join(QLatin1String(" UNION ALL "));
        if (!Result.IntegerKeys) Result.Sql += QLatin1String(" ORDER BY 1, 2");
        Result.ParamsOf = TableParams + BranchParams;
        Result.CacheKey =
            QByteArray(reinterpret_cast<const char*>(Result.Sql.utf16()), Result.Sql.size() * 2);
        for (int I = 0; I < N; ++I) {
            Result.CacheKey += char(Of[I]->FSchema.KeyType);
            for (const int F : Read[I])
                Result.CacheKey += char(Of[I]->FSchema.Defs[F].DataType);
        }
        return Result;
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

    QByteArray ChangeStamp() override {
        TSqlConnection* C = FTable->Connection();
        return C ? C->ChangeStamp() : QByteArray();
    }
    std::optional<bool> CommittedElsewhere(const QByteArray& Before, const QByteArray& After) override {
        const TSqlConnection* C = FTable->Connection();
        return C ? C->CommittedElsewhere(Before, After) : std::nullopt;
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
        QString Key;          // quoted; a field, or SQLite's hidden rowid
        TFieldType KeyType = ftInteger;
        int KeyField = -1;
        qint64 LockKey = 0;           // PostgreSQL: the advisory lock of RunExclusive, from the table's oid
        quint64 Generation = 0;       // tells schemas read at different times apart
        QHash<QString, bool> Leading; // FetchDistinct: whether an index leads with the expression
    };

    TSqlTable* FTable;
    TSchema FSchema;
    QHash<QByteArray, TPlan> FPlans; // FetchTogether's statements, by the shape of the look-ups

    QString Label() const {
        return FTable->objectName().isEmpty() ? FTable->TableName() : FTable->objectName();
    }

    TSqlConnection* Connection() const {
        if (!FTable->Connection())
            throw EDatabaseError(QStringLiteral("%1: No connection assigned").arg(Label()));
        return FTable->Connection();
    }

    // A value read in the stored form of its column; text and integers mostly come in it already.
    static QVariant Stored(TFieldType Type, QVariant&& Value) {
        const int Id = Value.metaType().id();
        if ((Type == ftString && Id == QMetaType::QString) ||
            (Type == ftInteger && Id == QMetaType::LongLong))
            return std::move(Value);
        return V::StoreLenient(Type, Value);
    }

    // Rows of integer keys in key order (the order of the table).
    static void SortByKey(QList<TRow>& Rows) {
        std::vector<std::pair<qlonglong, qsizetype>> Keys;
        Keys.reserve(Rows.size());
        bool Sorted = true;
        for (qsizetype I = 0; I < Rows.size(); ++I) {
            Keys.emplace_back(Rows[I].Bookmark.toLongLong(), I);
            Sorted = Sorted && (I == 0 || Keys[I - 1].first <= Keys[I].first);
        }
        if (Sorted) return;
        std::stable_sort(Keys.begin(), Keys.end(),
                         [](const auto& A, const auto& B) { return A.first < B.first; });
        QList<TRow> Ordered;
        Ordered.reserve(Rows.size());
        for (const auto& K : Keys)
            Ordered.append(std::move(Rows[K.second]));
        Rows = std::move(Ordered);
    }

    // The conditions of Terms on this table's columns, named with Prefix ("" or an alias and a dot),
    // their values appended to Params; false when a term can match nothing.
    bool AppendTerms(const TTerms& Terms, const QString& Prefix, QStringList& Where,
                     QVariantList& Params) const {
        for (const TTerm& T : Terms) {
            const QString Column = Prefix + FSchema.Columns.at(T.Field);
            const QString Compared =
                T.CaseInsensitive ? CaseInsensitiveKeyExpression(FSchema.Engine, Column) : Column;
            if (T.Except) {
                AppendExcept(T, Column, Compared, Where, Params);
                continue;
            }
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

    // An Except term: the cell none of its values, null unless a null is among them.
    static void AppendExcept(const TTerm& T, const QString& Column, const QString& Compared,
                             QStringList& Where, QVariantList& Params) {
        QStringList Marks;
        bool Null = false;
        for (const QVariant& Value : T.Values) {
            if (V::IsNull(Value)) {
                Null = true;
                continue;
            }
            Marks.append(QStringLiteral("?"));
            Params.append(T.CaseInsensitive ? QVariant(AsciiLowerCase(Value.toString())) : Value);
        }
        if (Marks.isEmpty()) {
            if (Null) Where.append(Column + QLatin1String(" IS NOT NULL"));
            return;
        }
        Where.append(QLatin1Char('(') + Compared + QLatin1String(" NOT IN (") +
                     Marks.join(QLatin1String(", ")) +
                     (Null ? QLatin1String(") AND ") + Column + QLatin1String(" IS NOT NULL)")
                           : QLatin1String(") OR ") + Column + QLatin1String(" IS NULL)")));
    }

    // The key and the columns of Fields, named with Prefix.
    QStringList ColumnsAs(const QString& Prefix, const QList<int>& Fields) const {
        QStringList Result{Prefix + FSchema.Key};
        for (const int F : Fields)
            Result.append(Prefix + FSchema.Columns.at(F));
        return Result;
    }

    QString SelectFrom() const {
        return QLatin1String("SELECT ") + FSchema.Key + QLatin1String(", ") +
               FSchema.Columns.join(QLatin1String(", ")) + QLatin1String(" FROM ") + FSchema.Table;
    }

    QList<TRow> ReadRows(const QString& Sql, const QVariantList& Params) const {
        TSqlConnection::TQuery Query = Connection()->Run(Sql, Params);
        QList<TRow> Rows;
        const qsizetype Width = FSchema.Defs.size();
        OrvoDbSQLite::TRowReader Reader(*Query);
        if (Reader.Valid()) {
            while (Reader.Next()) {
                TRow Row;
                Row.Bookmark = Reader.Value(0, FSchema.KeyType);
                Row.Values.reserve(Width);
                for (int I = 0; I < Width; ++I)
                    Row.Values.append(Reader.Value(I + 1, FSchema.Defs[I].DataType));
                Rows.append(std::move(Row));
            }
        } else {
            while (Query->next()) {
                TRow Row;
                Row.Bookmark = V::StoreLenient(FSchema.KeyType, Query->value(0));
                Row.Values.reserve(Width);
                for (int I = 0; I < Width; ++I)
                    Row.Values.append(V::StoreLenient(FSchema.Defs[I].DataType, Query->value(I + 1)));
                Rows.append(std::move(Row));
            }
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
        TSqlConnection::TQuery Query =
            C->Run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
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
