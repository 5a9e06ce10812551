#include "TestBackends.h"

#include "db/MemTable.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"

#include "rtl/Exception.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <ostream>

std::string BackendName(const testing::TestParamInfo<TBackend>& Info) {
    switch (Info.param) {
    case TBackend::Memory:
        return "Memory";
    case TBackend::SQLite:
        return "SQLite";
    case TBackend::PostgreSQL:
        return "PostgreSQL";
    }
    return "Unknown";
}

std::vector<TBackend> AllBackends() {
    return {TBackend::Memory, TBackend::SQLite, TBackend::PostgreSQL};
}

void PrintTo(TBackend Backend, std::ostream* Os) {
    *Os << BackendName(testing::TestParamInfo<TBackend>(Backend, 0));
}

std::string BackendUnavailable(TBackend Backend) {
    switch (Backend) {
    case TBackend::Memory:
        return {};
    case TBackend::SQLite:
        return QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))
                   ? std::string()
                   : "the Qt Sql driver QSQLITE is missing";
    case TBackend::PostgreSQL:
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return "the Qt Sql driver QPSQL is missing";
        if (qEnvironmentVariableIsEmpty("ORVO_TEST_PG_URL"))
            return "PostgreSQL tests need a server: set ORVO_TEST_PG_URL=postgresql://user@host:port/dbname";
        return {};
    }
    return "unknown back end";
}

bool BackendRequired(TBackend Backend) {
    return Backend != TBackend::PostgreSQL || qEnvironmentVariable("ORVO_REQUIRE_PG") == QLatin1String("1");
}

void TBackendTest::SetUp() {
    ORVO_REQUIRE_BACKEND(GetParam());
    Db = std::make_unique<TTestDatabase>(GetParam());
}

struct TTestDatabase::TPrivate {
    QObject Root; // owns the connections and the datasets nobody else owns
    std::unique_ptr<QTemporaryDir> Dir;
    QString URL;
    TSqlConnection* Main = nullptr;
    TSqlConnection* Second = nullptr;
    std::unique_ptr<TSqlConnection> Admin; // PostgreSQL: makes and drops the schema
    QString Schema;
};

namespace {

QString SqlType(TFieldType Type, TBackend Backend) {
    switch (Type) {
    case ftInteger:
        return QStringLiteral("INTEGER");
    case ftBoolean:
        return QStringLiteral("BOOLEAN");
    case ftFloat:
        return Backend == TBackend::SQLite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION");
    case ftDate:
        return QStringLiteral("DATE");
    case ftTime:
        return QStringLiteral("TIME");
    case ftDateTime:
        return QStringLiteral("TIMESTAMP");
    default:
        return QStringLiteral("TEXT");
    }
}

} // namespace

TTestDatabase::TTestDatabase(TBackend Backend)
    : FBackend(Backend)
    , d(std::make_unique<TPrivate>()) {
    const std::string Why = BackendUnavailable(Backend);
    if (!Why.empty()) throw EDatabaseError(QString::fromStdString(Why));
    if (Backend == TBackend::SQLite) {
        d->Dir = std::make_unique<QTemporaryDir>();
        d->URL = QStringLiteral("sqlite:") + d->Dir->filePath(QStringLiteral("test.db"));
    } else if (Backend == TBackend::PostgreSQL) {
        const QString Base = qEnvironmentVariable("ORVO_TEST_PG_URL");
        d->Admin = std::make_unique<TSqlConnection>();
        d->Admin->SetDatabaseURL(Base);
        d->Admin->ExecSql(QStringLiteral("SET client_min_messages TO warning"));
        // A schema of its own, so that test processes running side by side never meet.
        d->Schema = QStringLiteral("orvo_test_%1")
                        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        d->Admin->ExecSql(QStringLiteral("CREATE SCHEMA ") + d->Admin->QuoteIdentifier(d->Schema));
        QUrl Url(Base);
        QUrlQuery Query(Url);
        Query.addQueryItem(QStringLiteral("schema"), d->Schema);
        Url.setQuery(Query);
        d->URL = Url.toString();
    }
    if (!d->URL.isEmpty()) {
        d->Main = new TSqlConnection(&d->Root);
        d->Main->SetDatabaseURL(d->URL);
        d->Main->Database(); // fail here, not in the middle of a test
    }
}

TTestDatabase::~TTestDatabase() {
    const auto Children = d->Root.children();
    for (QObject* Child : Children)
        delete Child; // the datasets and their connections, before the schema goes
    if (d->Admin) {
        try {
            d->Admin->ExecSql(QStringLiteral("DROP SCHEMA ") + d->Admin->QuoteIdentifier(d->Schema) +
                              QStringLiteral(" CASCADE"));
        } catch (const EDatabaseError& E) {
            ADD_FAILURE() << "dropping the test schema failed: " << E.Message().toStdString();
        }
    }
}

TDataSet* TTestDatabase::CreateTable(const QString& Name, const QList<TColumn>& Columns,
                                     const QList<QVariantList>& Rows, QObject* Owner) {
    QObject* TheOwner = Owner ? Owner : &d->Root;
    if (FBackend == TBackend::Memory) {
        auto* Table = new TMemTable(TheOwner);
        try {
            Table->SetName(Name); // messages then name the table as on the SQL engines
        } catch (const Exception&) {
        }
        Table->AddFieldDef(QStringLiteral("ID"), ftInteger);
        for (const TColumn& C : Columns)
            Table->AddFieldDef(C.Name, C.Type);
        int Id = 0;
        for (const QVariantList& Row : Rows)
            Table->AppendRecord(QVariantList{++Id} + Row);
        return Table;
    }

    TSqlConnection* C = d->Main;
    QStringList Definitions{C->QuoteIdentifier(QStringLiteral("ID")) +
                            (FBackend == TBackend::SQLite ? QStringLiteral(" INTEGER PRIMARY KEY")
                                                          : QStringLiteral(" BIGSERIAL PRIMARY KEY"))};
    QStringList Names;
    for (const TColumn& Column : Columns) {
        Definitions.append(C->QuoteIdentifier(Column.Name) + QLatin1Char(' ') +
                           SqlType(Column.Type, FBackend));
        Names.append(C->QuoteIdentifier(Column.Name));
    }
    const QString Table = C->QuoteIdentifier(Name);
    C->ExecSql(QStringLiteral("CREATE TABLE %1 (%2)").arg(Table, Definitions.join(QStringLiteral(", "))));

    // A few rows a statement keeps large fixtures quick on a server.
    const qsizetype Chunk = 50;
    for (qsizetype Start = 0; Start < Rows.size(); Start += Chunk) {
        QStringList Tuples;
        QVariantList Params;
        for (qsizetype R = Start; R < qMin(Start + Chunk, Rows.size()); ++R) {
            if (Columns.isEmpty()) {
                C->ExecSql(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Table));
                continue;
            }
            QStringList Marks;
            for (qsizetype I = 0; I < Columns.size(); ++I) {
                Marks.append(QStringLiteral("?"));
                // Fixtures write true/false into integer columns too, as into the memory table.
                const QVariant Value = Rows[R].value(I);
                const bool BoolIntoInteger = Columns[I].Type == ftInteger && Value.metaType().id() == QMetaType::Bool;
                Params.append(BoolIntoInteger ? QVariant(Value.toBool() ? 1 : 0) : Value);
            }
            Tuples.append(QLatin1Char('(') + Marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        if (!Tuples.isEmpty())
            C->ExecSql(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                           .arg(Table, Names.join(QStringLiteral(", ")), Tuples.join(QStringLiteral(", "))),
                       Params);
    }

    auto* Result = new TSqlTable(TheOwner);
    Result->SetConnection(C);
    Result->SetTableName(Name);
    return Result;
}

TDataSet* TTestDatabase::OpenSecondView(const QString& Name, QObject* Owner) {
    if (FBackend == TBackend::Memory) return nullptr;
    if (!d->Second) {
        d->Second = new TSqlConnection(&d->Root);
        d->Second->SetDatabaseURL(d->URL);
    }
    auto* Result = new TSqlTable(Owner ? Owner : &d->Root);
    Result->SetConnection(d->Second);
    Result->SetTableName(Name);
    return Result;
}

TSqlConnection* TTestDatabase::Connection() {
    return d->Main;
}

QString TTestDatabase::DatabaseURL() const {
    return d->URL;
}
