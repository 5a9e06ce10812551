#pragma once

#include "DataSet.h"

#include <optional>

// The storage behind a TDataSet, as a Qt Sql driver is behind QSqlQuery: TDataSet keeps the cursor,
// the row buffer, the filter and the field conversions once; a back end only finds, reads and writes
// stored rows. Rows are named by bookmarks that sort in table order (the memory table's row number,
// the SQL key), so "the rows after this one" is a question every engine answers with an index.
struct TStoredRow {
    QVariant Bookmark;
    QVariantList Values; // one per field, in the stored form of its type, or null
};

// A condition on one column: the cell equals one of Values (strings ASCII-folded when
// CaseInsensitive); a null among Values matches a null cell. Values is never empty, except with
// Except: then the condition is turned round, the cell equalling none of Values (a null cell
// matching unless a null is among them), and no values match every row.
struct TMatchTerm {
    int Field = -1;
    QVariantList Values;
    bool CaseInsensitive = false;
    bool Except = false;
};

class TDataSet::TBackend {
public:
    using TRow = TStoredRow;
    using TTerm = TMatchTerm;
    using TTerms = QList<TTerm>;

    virtual ~TBackend() = default;

    // The table's name for messages; may be empty.
    virtual QString TableName() const = 0;
    // The columns, read without opening (for listing field names at design time).
    virtual QList<TFieldDef> FieldDefs() = 0;
    // Prepares for reading and returns the columns, in the order of the row values.
    virtual QList<TFieldDef> Open() = 0;
    virtual void Close() {}
    // How many rows a scan fetches at once: PageSize for its first two pages, then four times as
    // many with each page, up to MaxPageSize (a scan that goes on that far is likely to read the
    // whole table, and each statement costs).
    virtual int PageSize() const = 0;
    virtual int MaxPageSize() const { return PageSize(); }

    // Up to Limit rows (all when Limit < 0) matching every term, in table order, after the row
    // with bookmark After (from the start when After is null). The answer is complete when it
    // returns: no statement or lock stays open between calls.
    virtual QList<TRow> Fetch(const TTerms& Terms, const QVariant& After, int Limit) = 0;
    // For TDataSet::ForEachRowText: the texts of Fields, as TField::AsString reads them, of the rows
    // Fetch would return, one after the other in Texts.Chars (each text ending at its entry of
    // Texts.Ends, a text per field, row after row), and the bookmark of the last row in Texts.Last.
    // Returns the rows read, or -1 when this engine leaves the work to Fetch.
    struct TTexts {
        QString Chars;
        QList<qsizetype> Ends;
        QVariant Last;
    };
    virtual qsizetype FetchTexts(const TTerms& /*Terms*/, const QVariant& /*After*/, int /*Limit*/,
                                 const QList<int>& /*Fields*/, TTexts& /*Texts*/) {
        return -1;
    }
    // The stored row with that bookmark, or nothing when it is gone.
    virtual std::optional<TRow> Refetch(const QVariant& Bookmark) = 0;
    // Stores a new row at the end of table order from the values whose Assigned flag is set, and
    // returns it as stored (with defaults applied by the engine).
    virtual TRow Insert(const QVariantList& Values, const QList<bool>& Assigned) = 0;
    // Writes the changed values into the stored row and returns it as stored.
    virtual TRow Update(const TRow& Row, const QVariantList& Values, const QList<bool>& Changed) = 0;
    virtual void Remove(const QVariant& Bookmark) = 0;
    // One look-up of a TReadBatch: the rows matching every term of Terms (the key's and the filter's)
    // and, with Source >= 0, only those whose column Field matches one of the values that column
    // SourceField holds in the rows of the earlier look-up Source: ASCII-folded when CaseInsensitive,
    // and with NullIsEmpty a null cell of Field also matching an empty value. Null values of
    // SourceField match nothing. With AlsoSource >= 0, of those only the rows whose column AlsoField
    // matches likewise (AlsoCaseInsensitive, never a null cell) one of the values that column
    // AlsoSourceField holds in the rows of the earlier look-up AlsoSource. Never: nothing can match
    // (a key value no cell can hold, a filter that matches nothing, or a source that is Never).
    struct TLookup {
        TBackend* Backend = nullptr;
        QList<int> Columns; // the fields whose values are wanted (all when empty); others may read null
        TTerms Terms;
        bool Never = false;
        int Source = -1;
        int Field = -1;
        int SourceField = -1;
        bool CaseInsensitive = false;
        bool NullIsEmpty = false;
        int AlsoSource = -1;
        int AlsoField = -1;
        int AlsoSourceField = -1;
        bool AlsoCaseInsensitive = false;
    };
    // Answers every look-up at once, each with all its rows in table order, when this engine can (one
    // statement over tables of one connection); false leaves them to Fetch, one after the other.
    virtual bool FetchTogether(const QList<TLookup>& /*Lookups*/, QList<QList<TRow>>& /*Rows*/) {
        return false;
    }

    // The grants of one holder in the order of a resolution, ordered and attributed by the engine
    // (TGrantChain): Direct's rows (Columns[0] the permission), then for each row of Groups, in table
    // order, whose Field matches, letter case ignored and a null reading as "", the group field
    // (Members.Columns[0]) of a row of Members, the rows of Grants (Columns[0] the permission) whose
    // Field equals exactly, a null reading as "", that group field as the first such row of Members
    // stores it; group rows of one folded name count once, at the first. Null group fields of Members
    // count for nothing. Only integer keys.
    struct TChain {
        TLookup Direct, Members, Groups, Grants;
        bool OnSQLite = true;     // whether SQLite answers it too (TGrantChain::SetEnabled)
        bool WithSources = false; // whether TChainRows::Sources and SourceGroups are wanted too
    };
    struct TChainRows {
        QStringList Permissions; // duplicates included
        // The bookmarks of the last row found of Direct; of Groups (any row whose name matches); of
        // Grants (any row whose Field matches the group field of a row of Members); the first row of
        // Members for the last such group row. Null when none.
        QVariant LastDirect, LastGroup, LastGrant, Membership;
        // With TChain::WithSources, per permission: -1 for a direct grant, else its group's place in
        // SourceGroups, the groups counted in group-table order, each named as its first membership
        // row stores it.
        QList<int> Sources;
        QStringList SourceGroups;
    };
    // False when this engine leaves the work to a TReadBatch.
    virtual bool FetchChain(const TChain& /*Chain*/, TChainRows& /*Rows*/) { return false; }

    // A token of the stored rows: two equal non-empty tokens taken through this back end mean that
    // no row of the table was written in between (an engine may change it for other writes too: a
    // SQL table's is its whole database's). Empty: no token can be had now.
    virtual QByteArray ChangeStamp() { return {}; }
    // Whether a change between two such tokens was committed elsewhere (TDataSet::CommittedElsewhere).
    virtual std::optional<bool> CommittedElsewhere(const QByteArray& /*Before*/,
                                                   const QByteArray& /*After*/) {
        return std::nullopt;
    }

    // For TDataSet::DistinctTexts: the distinct non-null texts of Field (ASCII-folded when
    // CaseInsensitive) of the rows matching Terms, each once, in any order, when an index answers
    // them in a step per distinct text; false leaves the work to a scan.
    virtual bool FetchDistinct(const TTerms& /*Terms*/, int /*Field*/, bool /*CaseInsensitive*/,
                               QStringList& /*Texts*/) {
        return false;
    }

    // Runs Work so that no other writer's change to the table lands between its reads and writes
    // (TDataSet::RunExclusive). A store used by one thread at a time just runs it.
    virtual void RunExclusive(const std::function<void()>& Work) { Work(); }
};
