#pragma once

#include "rtl/Component.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

// A database reached through Qt Sql: "sqlite:PATH" (the default engine) or
// "postgresql://user@host:port/dbname" (the password comes from PGPASSWORD or the password file,
// never from the URL). A Qt Sql connection belongs to the thread that opened it, so this component
// keeps one per thread that uses it, opened on first use.
class TSqlConnection : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseURL READ DatabaseURL WRITE SetDatabaseURL)
public:
    enum TEngine { ekSQLite, ekPostgreSQL };
    Q_ENUM(TEngine)

    explicit TSqlConnection(QObject* AOwner = nullptr);
    ~TSqlConnection() override; // closes and removes every per-thread connection

    QString DatabaseURL() const { return FDatabaseURL; }
    void SetDatabaseURL(const QString& Value); // EDatabaseError for an unknown scheme
    TEngine Engine() const { return FEngine; }

    // This thread's open connection; EDatabaseError with the driver's message when it fails.
    QSqlDatabase Database();
    // Runs one statement with bound values (for schema work); EDatabaseError on failure.
    void ExecSql(const QString& Sql, const QVariantList& Params = {});
    QStringList TableNames();
    QString QuoteIdentifier(const QString& Name);

private:
    QString FDatabaseURL;
    TEngine FEngine = ekSQLite;
    QString FConnectionPrefix;
};
