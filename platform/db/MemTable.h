#pragma once

#include "DataSet.h"

// A table in memory: rows in insertion order, kept while the table is closed. Field definitions
// are added before the first Open. For tests and for applications that keep their tables elsewhere.
class TMemTable : public TDataSet {
    Q_OBJECT
public:
    explicit TMemTable(QObject* AOwner = nullptr);

    void AddFieldDef(const QString& Name, TFieldType DataType); // EDatabaseError while open
    // Appends a stored row directly (values in field-definition order; missing values are null).
    void AppendRecord(const QVariantList& Values);
    int RecordCount() const; // the stored rows, whatever the filter
    // The hash indexes kept for look-ups and filters, one per set of columns asked for; a bounded
    // number, the least recently used dropped first.
    int IndexCount() const;

private:
    class TMemBackend;
    TMemBackend* FStore; // owned by TDataSet as its back end
};
