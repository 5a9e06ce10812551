#pragma once

#include "DataSet.h"

class TSqlConnection;

// One table of a TSqlConnection. Table order is the table's key (rowid or INTEGER PRIMARY KEY on
// SQLite, the single-column primary key on PostgreSQL; a table with neither is refused on Open).
// Column types come from the database. Post and Delete write through at once, one parameterised
// statement each; a scan that starts with First, and every Locate, see the committed table.
class TSqlTable : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(TSqlConnection* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
public:
    explicit TSqlTable(QObject* AOwner = nullptr);

    TSqlConnection* Connection() const { return FConnection; }
    void SetConnection(TSqlConnection* Value);
    QString TableName() const { return FTableName; }
    void SetTableName(const QString& Value);

    void Notification(QObject* AComponent, TOperation Operation) override;

private:
    TSqlConnection* FConnection = nullptr;
    QString FTableName;
};
