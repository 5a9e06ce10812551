#include "PostgreSQLRows.h"

#include "SQLiteRows.h"

#include <QByteArrayView>
#include <QSqlQuery>
#include <QSqlResult>

#include <libpq-fe.h>

namespace OrvoDbPostgreSQL {

namespace {

// The type oids of PostgreSQL's catalogue (pg_type.h), fixed since its first releases.
constexpr Oid SInt8 = 20, SInt2 = 21, SInt4 = 23, SText = 25, SVarchar = 1043, SBpchar = 1042;

} // namespace

TResultRows::TResultRows(QSqlQuery& Query) {
    if (!OrvoDbSQLite::DirectReads() || !Query.driver() || !Query.result() || Query.isForwardOnly()) return;
    const QVariant Handle = Query.result()->handle();
    // Qt's metatype names the struct behind libpq's typedef; older builds may name the typedef.
    if (!Handle.isValid() ||
        (qstrcmp(Handle.typeName(), "pg_result*") != 0 && qstrcmp(Handle.typeName(), "PGresult*") != 0))
        return;
    PGresult* Result = *static_cast<PGresult* const*>(Handle.constData());
    if (Result && PQresultStatus(Result) == PGRES_TUPLES_OK) FResult = Result;
}

int TResultRows::Count() const {
    return PQntuples(FResult);
}

bool TResultRows::IntegerColumn(int Column) const {
    const Oid Type = PQftype(FResult, Column);
    return PQfformat(FResult, Column) == 0 && (Type == SInt8 || Type == SInt4 || Type == SInt2);
}

bool TResultRows::TextColumn(int Column) const {
    const Oid Type = PQftype(FResult, Column);
    return PQfformat(FResult, Column) == 0 && (Type == SText || Type == SVarchar || Type == SBpchar);
}

bool TResultRows::IsNull(int Row, int Column) const {
    return PQgetisnull(FResult, Row, Column) != 0;
}

qint64 TResultRows::Integer(int Row, int Column) const {
    return QByteArrayView(PQgetvalue(FResult, Row, Column), PQgetlength(FResult, Row, Column)).toLongLong();
}

QString TResultRows::Text(int Row, int Column) const {
    return QString::fromUtf8(PQgetvalue(FResult, Row, Column), PQgetlength(FResult, Row, Column));
}

} // namespace OrvoDbPostgreSQL
