#pragma once

#include "orvo/db/DataSet.h"

/// A table in memory: rows in insertion order, kept while the table is closed. Field definitions
/// are added before the first Open. For tests and for applications that keep their tables elsewhere.
/// Rows are kept in compact form (text once per distinct value, each cell a 32-bit code; numbers,
/// Booleans, dates and times as 64-bit scalars), and every column has an index answering look-ups
/// and filters exact or ignoring letter case: a text column's from its first row on, so that a
/// loaded table answers its first look-up at once; another column's from its first look-up on.
class TMemTable : public TDataSet {
    Q_OBJECT
public:
    /// An empty, closed table without field definitions, owned by AOwner.
    explicit TMemTable(QObject* AOwner = nullptr);

    void AddFieldDef(const QString& Name, TFieldType DataType); ///< EDatabaseError while open
    /// Appends a stored row directly (values in field-definition order; missing values are null).
    void AppendRecord(const QVariantList& Values);
    int RecordCount() const; ///< the stored rows, whatever the filter
    /// The columns that have an index (one index per column, whatever the look-ups combine).
    int IndexCount() const;

private:
    class TMemBackend;
    TMemBackend* FStore; ///< owned by TDataSet as its back end
};
