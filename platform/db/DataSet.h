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

class TDataSet;
class TStringList;
struct TStoredRow;
struct TMatchTerm;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TFieldType { ftUnknown, ftString, ftInteger, ftBoolean, ftFloat, ftDate, ftTime, ftDateTime };

// loNullIsEmpty: in a text column an empty key value also finds null cells and a null one empty
// strings, since a null reads as "" (for tables whose rows leave a text column null or empty alike).
enum TLocateOption { loCaseInsensitive = 0x1, loNullIsEmpty = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// One column of an open dataset, reading and writing the current row.
// A null reads as "", 0, false and an invalid date-time. Writes need the dataset in edit or
// insert state (EDatabaseError otherwise) and go into the pending row.
class TField {
public:
    TField(TDataSet* DataSet, int Index, QString FieldName, TFieldType DataType,
           qint64 MaxInteger = std::numeric_limits<qint64>::max());

    TDataSet* DataSet() const { return FDataSet; }
    int Index() const { return FIndex; }
    const QString& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    // The largest integer the column holds: less than 64 bits for PostgreSQL's smallint and integer.
    qint64 MaxInteger() const { return FMaxInteger; }

    bool IsNull() const;
    QVariant Value() const;
    QString AsString() const; // Booleans read "True"/"False"; dates ISO 8601
    int AsInteger() const;    // EDatabaseError when the text is no integer or it exceeds 32 bits
    qint64 AsLargeInt() const; // as AsInteger, in 64 bits
    bool AsBoolean() const;   // strings: T/t/Y/y true, F/f/N/n or empty false, else EDatabaseError
    double AsFloat() const;
    QDateTime AsDateTime() const;

    void SetValue(const QVariant& Value);
    void SetAsString(const QString& Value);
    void SetAsInteger(int Value);
    void SetAsLargeInt(qint64 Value);
    void SetAsBoolean(bool Value); // Boolean column: true/false; integer: 1/0; text: "True"/"False"
    void SetAsFloat(double Value);
    // A date column keeps the date, a time column the time of day, a date-time column both; text
    // gets the ISO 8601 form of what is written: YYYY-MM-DD for a date, HH:MM:SS for a time of day,
    // YYYY-MM-DDTHH:MM:SS for a date-time. Each form reads back through AsDateTime.
    void SetAsDateTime(const QDateTime& Value);
    void SetAsDateTime(const QDate& Value); // at 00:00 in a date-time column
    void SetAsDateTime(const QTime& Value); // on the zero date 1899-12-30 in a date-time column
    void Clear(); // writes null

private:
    TDataSet* FDataSet;
    int FIndex;
    QString FFieldName;
    TFieldType FDataType;
    qint64 FMaxInteger;
};

// The current local date, and the current local time of day: the values written into date and
// time columns (SetAsDateTime gives them the date-time form where a column wants one).
QDate CurrentDate();
QTime CurrentTime();

// A cursor over the rows of a table. Table order is fixed by the back end (insertion order in
// memory, the key in SQL). First/Next/Eof scan; Locate finds the first matching row; Append, Edit,
// Post, Cancel and Delete change rows; Filter/Filtered restrict what scans and locates see.
// Operations on a closed dataset raise EDatabaseError ("Cannot perform this operation on a closed
// dataset"). The cursor semantics live here once; each engine is a thin back end.
class TDataSet : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(bool Filtered READ Filtered WRITE SetFiltered)
public:
    explicit TDataSet(QObject* AOwner = nullptr);
    ~TDataSet() override;

    bool Active() const;
    // While a document is read, opening waits for Loaded, or for the first operation that needs
    // the dataset open (a component loaded before it reads its rows), whichever comes first.
    void SetActive(bool Value);
    void Open();
    void Close(); // a pending insert or edit is discarded
    void Loaded() override;

    // Moving the cursor (First, Next, Locate, ForEachMatch, Append, a change of filter) posts a
    // pending insert or edit first when a field was written into it, and cancels it otherwise, as
    // the classic datasets do.
    void First();
    void Next();
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const; // no row is visible (under the filter)

    // KeyFields: one column name or several joined by ";". KeyValues: one value, or a QVariantList
    // in the same order. True makes the first matching row (table order) current. A column the
    // table lacks raises EDatabaseError. loCaseInsensitive compares strings with ASCII folding.
    // A null key value finds only null cells; a value no cell of the column can hold finds nothing.
    // When nothing matches, the current row stays where it was.
    bool Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options = {});

    // Visits, in table order, only the rows matching KeyFields/KeyValues as Locate would, making
    // each current while Visit runs; answered by an index, so the cost follows the rows that
    // match, not the size of the table. Visit must not change the dataset. Afterwards the dataset
    // stands past its last row (Eof true), as after a completed scan.
    void ForEachMatch(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                      const std::function<void()>& Visit);

    // ForEachMatch on one column for any of Values: the rows whose KeyField matches one of them,
    // visited once each, in table order.
    void ForEachMatchAny(const QString& KeyField, const QVariantList& Values, TLocateOptions Options,
                         const std::function<void()>& Visit);

    // The texts of Columns (as AsString reads them) of every row that a scan from First visits, in
    // table order, handed to Visit a row at a time (Texts[I] for Columns[I], valid during the call)
    // without making each row current: a whole table read at a fraction of a scan's cost. Pending
    // edits are posted first, and the dataset ends where the scan ends (Eof, showing the last row).
    // A column the table lacks raises EDatabaseError. Visit must not use or change the dataset.
    void ForEachRowText(const QStringList& Columns,
                        const std::function<void(const QStringView* Texts)>& Visit);

    // Never null: a column the table lacks raises EDatabaseError naming the column and the dataset.
    TField* FieldByName(const QString& FieldName) const;
    TField* FindField(const QString& FieldName) const; // null when missing; names fold ASCII case
    QList<TField*> Fields() const;
    QStringList FieldNames() const;
    void GetFieldNames(TStringList* List) const;

    void Append();
    void Edit(); // on an empty dataset: starts an insert, as Append does
    void Post();
    void Cancel();
    // Posts a pending insert or edit when a field was written into it, and cancels it otherwise, as
    // moving the cursor does.
    void CheckBrowseMode();
    // The row after the deleted one becomes current (Eof when there is none; the fields then read
    // null). In edit state the stored row is deleted; in insert state the new row is discarded.
    void Delete();
    TDataSetState State() const;

    // Runs Work, typically a look-up and the writes that depend on it, as one step against every
    // other writer that does its work on the same table through this call, in this process or
    // another: a SQL table runs it in one transaction that takes a write lock first (committed
    // when Work returns, rolled back when it raises, which passes the error on); the memory
    // table, used by one thread, just runs it.
    void RunExclusive(const std::function<void()>& Work);

    // The forms Column='value' (quotes inside doubled), optionally joined by AND; anything else
    // raises EDatabaseError when the filter is switched on or the dataset opened filtered.
    QString Filter() const;
    void SetFilter(const QString& Value);
    bool Filtered() const;
    void SetFiltered(bool Value);

Q_SIGNALS:
    void StateChanged(); // opened, closed, or the row state changed
    void DataChanged();  // the current row moved or its values changed

protected:
    struct TFieldDef {
        QString Name;
        TFieldType DataType = ftUnknown;
        qint64 MaxInteger = std::numeric_limits<qint64>::max(); // integer columns narrower than 64 bits
    };
    // The storage contract of the engines (DataSetBackend.h); a subclass installs its back end in
    // its constructor.
    class TBackend;
    void SetBackend(std::unique_ptr<TBackend> Backend);
    TBackend* Backend() const;

private:
    friend class TField;
    friend class TReadBatch;
    // For TReadBatch: the terms of a look-up of Values in Field with Options, and the filter's;
    // Never when nothing can match.
    QList<TMatchTerm> LookupTerms(const TField* Field, const QVariantList& Values, TLocateOptions Options,
                                  bool& Never) const;
    QList<TMatchTerm> FilterTerms(bool& Never) const;
    // Makes Row current (none: no row), as a look-up or, with PastEnd, a completed scan leaves it.
    // A row without values is read when a field is first read.
    void ShowRow(const TStoredRow* Row, bool PastEnd);

    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
