#pragma once

#include "orvo/db/DataSet.h"
#include "orvo/db/SqlConnection.h"

/// One table of a TSqlConnection. Table order is the table's key (rowid or INTEGER PRIMARY KEY on
/// SQLite, the single-column primary key on PostgreSQL; a table with neither is refused on Open).
/// Column types come from the database. Post and Delete write through at once, one parameterised
/// statement each; a scan that starts with First, and every Locate, see the committed table.
/// Scans fetch pages of rows by key and finish each query at once, so an unfinished scan holds
/// no statement open that could keep another writer's (or this connection's own) commit waiting.
/// RunExclusive is a write transaction of the connection (RunInWriteTransaction) whose
/// PostgreSQL lock is keyed by the table, so writers of other tables do not wait for it.
class TSqlTable : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(TSqlConnection* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
public:
    /// A closed table without a connection, owned by AOwner.
    explicit TSqlTable(QObject* AOwner = nullptr);

    /// The connection the table is read through (not owned), or null.
    TSqlConnection* Connection() const { return FConnection; }
    void SetConnection(TSqlConnection* Value); ///< closes the table first
    /// The name of the table in the database.
    QString TableName() const { return FTableName; }
    void SetTableName(const QString& Value); ///< closes the table first; letter case as the engine allows

    /// Closes the table and forgets the connection when it goes.
    void Notification(QObject* AComponent, TOperation Operation) override;

    /// What loCaseInsensitive compares for a text column: ASCII letters folded, nothing else (SQLite
    /// lower(); translate() on PostgreSQL, whose lower() folds more). An index on this expression,
    /// CREATE INDEX ... ON t (EXPRESSION), answers such Locate and ForEachMatch calls.
    static QString CaseInsensitiveKeyExpression(TSqlConnection::TEngine Engine, const QString& QuotedColumn);

private:
    class TSqlBackend;

    TSqlConnection* FConnection = nullptr;
    QString FTableName;
};
