#pragma once

#include "orvo/db/DataSet.h"

#include <QVariantList>

#include <memory>

/// Several look-ups over datasets, answered together and read without moving any cursor: on SQL
/// tables of one connection by one statement (prepared once per connection and thread), so that the
/// same look-ups cost one round trip whatever they find (on SQLite none when the same statement
/// was answered before and nothing has changed since: see OrvoDbSQLite::TResultCache); otherwise one
/// look-up after the other (in memory, index look-ups). A look-up finds, in table order and each once, the
/// rows whose column matches one of given values (as ForEachMatchAny), or those whose column matches a value
/// that a column holds in the rows an earlier look-up found (a semi-join). Each dataset's filter applies.
/// Afterwards GotoRow and GotoPastEnd place a cursor where a scan would have left it.
class TReadBatch {
public:
    TReadBatch();
    ~TReadBatch();
    TReadBatch(const TReadBatch&) = delete;
    TReadBatch& operator=(const TReadBatch&) = delete;

    /// Returns the look-up's number. Columns names the fields whose values the look-up reads (all
    /// when empty): an engine that reads only those reads less. The datasets must be open and hold
    /// the columns named (EDatabaseError otherwise, from FieldByName).
    int AddMatch(TDataSet* DataSet, const QString& KeyField, const QVariantList& Values,
                 TLocateOptions Options, const QStringList& Columns = {});
    /// The rows of DataSet whose KeyField matches, with Options, one of the non-null values that
    /// SourceField holds in the rows of the earlier look-up Source. With loNullIsEmpty a null cell of
    /// a text KeyField matches an empty value.
    int AddMatchIn(TDataSet* DataSet, const QString& KeyField, TLocateOptions Options, int Source,
                   const QString& SourceField, const QStringList& Columns = {});

    /// Reads the stored rows of every look-up (pending edits are not posted: see CheckBrowseMode).
    void Run();

    /// The number of rows the look-up found (after Run).
    qsizetype RowCount(int Lookup) const;
    /// The cell of Field (a field of the look-up's dataset, among its Columns) in a row found, read
    /// as TField reads it.
    const QVariant& Value(int Lookup, qsizetype Row, const TField* Field) const;
    /// Whether that cell is null.
    bool IsNull(int Lookup, qsizetype Row, const TField* Field) const;
    /// The cell as TField::AsString reads it.
    QString AsString(int Lookup, qsizetype Row, const TField* Field) const;
    /// The cell as TField::AsInteger reads it (EDatabaseError alike).
    int AsInteger(int Lookup, qsizetype Row, const TField* Field) const;
    /// The cell as TField::AsBoolean reads it (EDatabaseError alike).
    bool AsBoolean(int Lookup, qsizetype Row, const TField* Field) const;

    /// Makes a row found current in its dataset, as Locate would.
    void GotoRow(int Lookup, qsizetype Row);
    /// Puts the look-up's dataset past its end, showing its last row found, as ForEachMatch leaves it.
    void GotoPastEnd(int Lookup);

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
