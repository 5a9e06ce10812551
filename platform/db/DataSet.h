#pragma once

#include "orvo/rtl/Component.h"

#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class TDataSet;
class TStringList;
struct TStoredRow;
struct TMatchTerm;

/// @file
/// Datasets, fields and the state of the current row.

/// The state of a dataset: closed, browsing, editing the current row, or inserting a new one.
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
/// The type of a column, as the database declares it.
enum TFieldType { ftUnknown, ftString, ftInteger, ftBoolean, ftFloat, ftDate, ftTime, ftDateTime };

/// loNullIsEmpty: in a text column an empty key value also finds null cells and a null one empty
/// strings, since a null reads as "" (for tables whose rows leave a text column null or empty alike).
/// Options of Locate and ForEachMatch. loCaseInsensitive: strings compare with ASCII letter case folded.
enum TLocateOption { loCaseInsensitive = 0x1, loNullIsEmpty = 0x2 };
/// A combination of TLocateOption values.
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

/// One column of an open dataset, reading and writing the current row.
/// A null reads as "", 0, false and an invalid date-time. Writes need the dataset in edit or
/// insert state (EDatabaseError otherwise) and go into the pending row.
class TField {
public:
    /// Made by the dataset when it opens, which owns the field until it closes.
    TField(TDataSet* DataSet, int Index, QString FieldName, TFieldType DataType,
           qint64 MaxInteger = std::numeric_limits<qint64>::max());

    /// The dataset whose current row the field reads.
    TDataSet* DataSet() const { return FDataSet; }
    /// The column's position among the dataset's fields, from 0.
    int Index() const { return FIndex; }
    /// The column's name as the table spells it.
    const QString& FieldName() const { return FFieldName; }
    /// The column's type.
    TFieldType DataType() const { return FDataType; }
    /// The largest integer the column holds: less than 64 bits for PostgreSQL's smallint and integer.
    qint64 MaxInteger() const { return FMaxInteger; }

    /// Whether the current row holds null in the column.
    bool IsNull() const;
    /// The stored value: an invalid QVariant for null, else a QString, qlonglong, bool, double, QDate, QTime
    /// or QDateTime.
    QVariant Value() const;
    QString AsString() const;  ///< Booleans read "True"/"False"; dates ISO 8601
    int AsInteger() const;     ///< EDatabaseError when the text is no integer or it exceeds 32 bits
    qint64 AsLargeInt() const; ///< as AsInteger, in 64 bits
    bool AsBoolean() const;    ///< strings: T/t/Y/y true, F/f/N/n or empty false, else EDatabaseError
    /// The value as a number; EDatabaseError when a text is no number.
    double AsFloat() const;
    /// The value as a date-time; texts in the ISO 8601 forms SetAsDateTime writes; EDatabaseError for other
    /// texts.
    QDateTime AsDateTime() const;

    /// Writes Value converted to the column's type; EDatabaseError when it does not fit.
    void SetValue(const QVariant& Value);
    /// Writes text, converted to the column's type as SetValue does.
    void SetAsString(const QString& Value);
    /// Writes an integer; EDatabaseError beyond MaxInteger.
    void SetAsInteger(int Value);
    /// Writes a 64-bit integer; EDatabaseError beyond MaxInteger.
    void SetAsLargeInt(qint64 Value);
    void SetAsBoolean(bool Value); ///< Boolean column: true/false; integer: 1/0; text: "True"/"False"
    /// Writes a number.
    void SetAsFloat(double Value);
    /// A date column keeps the date, a time column the time of day, a date-time column both; text
    /// gets the ISO 8601 form of what is written: YYYY-MM-DD for a date, HH:MM:SS for a time of day,
    /// YYYY-MM-DDTHH:MM:SS for a date-time. Each form reads back through AsDateTime.
    void SetAsDateTime(const QDateTime& Value);
    void SetAsDateTime(const QDate& Value); ///< at 00:00 in a date-time column
    void SetAsDateTime(const QTime& Value); ///< on the zero date 1899-12-30 in a date-time column
    void Clear();                           ///< writes null

private:
    TDataSet* FDataSet;
    int FIndex;
    QString FFieldName;
    TFieldType FDataType;
    qint64 FMaxInteger;
};

/// The current local date, and the current local time of day: the values written into date and
/// time columns (SetAsDateTime gives them the date-time form where a column wants one).
QDate CurrentDate();
/// The current local time of day, to the second (see CurrentDate).
QTime CurrentTime();

/// A cursor over the rows of a table. Table order is fixed by the back end (insertion order in
/// memory, the key in SQL). First/Next/Eof scan; Locate finds the first matching row; Append, Edit,
/// Post, Cancel and Delete change rows; Filter/Filtered restrict what scans and locates see.
/// Operations on a closed dataset raise EDatabaseError ("Cannot perform this operation on a closed
/// dataset"). The cursor semantics live here once; each engine is a thin back end.
class TDataSet : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(bool Filtered READ Filtered WRITE SetFiltered)
public:
    /// A closed dataset owned by AOwner.
    explicit TDataSet(QObject* AOwner = nullptr);
    /// Closes the dataset; a pending insert or edit is discarded.
    ~TDataSet() override;

    /// Whether the dataset is open.
    bool Active() const;
    /// While a document is read, opening waits for Loaded, or for the first operation that needs
    /// the dataset open (a component loaded before it reads its rows), whichever comes first.
    void SetActive(bool Value);
    /// SetActive(true): reads the table's columns; EDatabaseError when the table cannot be opened.
    void Open();
    void Close(); ///< a pending insert or edit is discarded
    /// Opens a dataset that the document made active.
    void Loaded() override;

    /// Moving the cursor (First, Next, Locate, ForEachMatch, Append, a change of filter) posts a
    /// pending insert or edit first when a field was written into it, and cancels it otherwise, as
    /// the classic datasets do.
    void First();
    /// Makes the next visible row current; past the last one Eof is true.
    void Next();
    /// Whether the cursor stands past the last visible row (always, on an empty dataset).
    bool Eof() const;
    /// Whether the cursor stands on the first visible row (or the dataset is empty).
    bool Bof() const;
    bool IsEmpty() const; ///< no row is visible (under the filter)

    /// KeyFields: one column name or several joined by ";". KeyValues: one value, or a QVariantList
    /// in the same order. True makes the first matching row (table order) current. A column the
    /// table lacks raises EDatabaseError. loCaseInsensitive compares strings with ASCII folding.
    /// A null key value finds only null cells; a value no cell of the column can hold finds nothing.
    /// When nothing matches, the current row stays where it was.
    bool Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options = {});

    /// Visits, in table order, only the rows matching KeyFields/KeyValues as Locate would, making
    /// each current while Visit runs; answered by an index, so the cost follows the rows that
    /// match, not the size of the table. Visit must not change the dataset. Afterwards the dataset
    /// stands past its last row (Eof true), as after a completed scan.
    void ForEachMatch(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                      const std::function<void()>& Visit);

    /// ForEachMatch on one column for any of Values: the rows whose KeyField matches one of them,
    /// visited once each, in table order.
    void ForEachMatchAny(const QString& KeyField, const QVariantList& Values, TLocateOptions Options,
                         const std::function<void()>& Visit);

    /// ForEachMatchAny reading only the texts of Columns (as AsString reads them) of the matching rows,
    /// in table order, handed to Visit a row at a time (Texts[I] for Columns[I], valid during the
    /// call) without making each row current: for look-ups of many rows. The cursor does not move.
    /// Visit must not use or change the dataset.
    void ForEachMatchText(const QString& KeyField, const QVariantList& Values, TLocateOptions Options,
                          const QStringList& Columns,
                          const std::function<void(const QStringView* Texts)>& Visit);

    /// The texts of Columns (as AsString reads them) of every row that a scan from First visits, in
    /// table order, handed to Visit a row at a time (Texts[I] for Columns[I], valid during the call)
    /// without making each row current: a whole table read at a fraction of a scan's cost. Pending
    /// edits are posted first, and the dataset ends where the scan ends (Eof, showing the last row).
    /// A column the table lacks raises EDatabaseError. Visit must not use or change the dataset.
    void ForEachRowText(const QStringList& Columns,
                        const std::function<void(const QStringView* Texts)>& Visit);
    /// ForEachRowText over only those rows whose ExceptField holds none of Values (compared as
    /// Locate compares; a null cell holds none unless a null is among them): where nearly every row
    /// holds one of them, the few others are read without the texts of the rest being made.
    void ForEachRowTextExcept(const QStringList& Columns, const QString& ExceptField,
                              const QVariantList& Values,
                              const std::function<void(const QStringView* Texts)>& Visit);

    /// The distinct texts of Column that are not empty (a null cell reads as empty), as AsString
    /// reads them, ASCII-folded with loCaseInsensitive (the other options are ignored), each once, in
    /// no particular order, of the rows a scan would visit. Where an index leads with the column (or
    /// its folded form) the engine finds them in a few steps per distinct text, however many rows
    /// repeat them; otherwise the table is read once. The cursor does not move.
    QStringList DistinctTexts(const QString& Column, TLocateOptions Options = {});

    /// Never null: a column the table lacks raises EDatabaseError naming the column and the dataset.
    TField* FieldByName(const QString& FieldName) const;
    TField* FindField(const QString& FieldName) const; ///< null when missing; names fold ASCII case
    /// The fields of the open dataset in column order, owned by the dataset.
    QList<TField*> Fields() const;
    /// The names of the columns, in column order.
    QStringList FieldNames() const;
    /// Replaces the entries of List by FieldNames().
    void GetFieldNames(TStringList* List) const;

    /// Starts an insert: a new, empty row that Post adds at the end of the table.
    void Append();
    void Edit(); ///< on an empty dataset: starts an insert, as Append does
    /// Writes the pending insert or edit to the table (at once, for a SQL table); EDatabaseError when the
    /// table refuses it, the row staying pending.
    void Post();
    /// Discards the pending insert or edit.
    void Cancel();
    /// Posts a pending insert or edit when a field was written into it, and cancels it otherwise, as
    /// moving the cursor does.
    void CheckBrowseMode();
    /// The row after the deleted one becomes current (Eof when there is none; the fields then read
    /// null). In edit state the stored row is deleted; in insert state the new row is discarded.
    void Delete();
    /// The state of the current row.
    TDataSetState State() const;

    /// Runs Work, typically a look-up and the writes that depend on it, as one step against every
    /// other writer that does its work on the same table through this call, in this process or
    /// another: a SQL table runs it in one transaction that takes a write lock first (committed
    /// when Work returns, rolled back when it raises, which passes the error on); the memory
    /// table, used by one thread, just runs it.
    void RunExclusive(const std::function<void()>& Work);

    /// A token of the table's stored rows, for telling cheaply whether anything may have changed
    /// since rows were read: two equal non-empty tokens of this dataset mean that no row was added,
    /// changed or deleted in between, through this dataset or any other, in this process or another.
    /// A SQL table's token is its whole database's (any commit there changes it; see
    /// TSqlConnection::ChangeStamp); a memory table's counts the writes to that table. Empty when no
    /// token can be had (inside a transaction, a dataset without a table): treat as changed.
    QByteArray ChangeStamp() const;
    /// Whether, between two tokens of ChangeStamp, another connection or process committed a
    /// change, as far as the engine can tell this program's own commits apart: exactly on SQLite;
    /// none (cannot tell) on PostgreSQL and on memory tables, which only this process writes.
    std::optional<bool> CommittedElsewhere(const QByteArray& Before, const QByteArray& After) const;

    /// The forms Column='value' (quotes inside doubled), optionally joined by AND; anything else
    /// raises EDatabaseError when the filter is switched on or the dataset opened filtered.
    QString Filter() const;
    /// Sets Filter; applied at once when Filtered is on.
    void SetFilter(const QString& Value);
    /// Whether Filter restricts the rows that scans and look-ups see.
    bool Filtered() const;
    /// Switches Filter on or off; EDatabaseError when the filter text is not one of the forms Filter accepts.
    void SetFiltered(bool Value);

Q_SIGNALS:
    void StateChanged(); ///< opened, closed, or the row state changed
    void DataChanged();  ///< the current row moved or its values changed

protected:
    /// @cond INTERNAL
    struct TFieldDef {
        QString Name;
        TFieldType DataType = ftUnknown;
        qint64 MaxInteger = std::numeric_limits<qint64>::max(); ///< integer columns narrower than 64 bits
    };
    /// The storage contract of the engines (DataSetBackend.h); a subclass installs its back end in
    /// its constructor.
    class TBackend;
    void SetBackend(std::unique_ptr<TBackend> Backend);
    TBackend* Backend() const;
    /// @endcond

private:
    friend class TField;
    friend class TReadBatch;
    friend class TGrantChain;
    /// For TReadBatch: the terms of a look-up of Values in Field with Options, and the filter's;
    /// Never when nothing can match.
    QList<TMatchTerm> LookupTerms(const TField* Field, const QVariantList& Values, TLocateOptions Options,
                                  bool& Never) const;
    QList<TMatchTerm> FilterTerms(bool& Never) const;
    /// Makes Row current (none: no row), as a look-up or, with PastEnd, a completed scan leaves it.
    /// A row without values is read when a field is first read.
    void ShowRow(const TStoredRow* Row, bool PastEnd);

    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
