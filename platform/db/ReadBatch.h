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
    /// As AddMatchIn, and of those rows only the ones whose AlsoField also matches, with Options'
    /// loCaseInsensitive (a null cell never), one of the non-null values that AlsoSourceField holds in
    /// the rows of the earlier look-up AlsoSource: the rows limited by two earlier look-ups at once,
    /// say the memberships of some groups that only the members of another group hold.
    int AddMatchInBoth(TDataSet* DataSet, const QString& KeyField, TLocateOptions Options, int Source,
                       const QString& SourceField, const QString& AlsoField, int AlsoSource,
                       const QString& AlsoSourceField, const QStringList& Columns = {});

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

/// The grants of one holder, directly and through group memberships, in the order of a resolution
/// and attributed by the engine in one statement (see TDataSet::TBackend::FetchChain for the
/// rules), when all four tables are SQL tables of one connection with integer keys; Run returns
/// false otherwise, and the caller reads them with a TReadBatch. Each dataset's filter applies.
class TGrantChain {
public:
    /// One table of the chain.
    struct TTable {
        TDataSet* DataSet = nullptr;   ///< the open dataset
        const TField* Key = nullptr;   ///< the field matched: the user name, the group name
        const TField* Value = nullptr; ///< the field read: the permission, the membership's group name
    };
    /// Direct: the user's own grants, Key matching one of DirectValues with DirectOptions. Members:
    /// the memberships, Key matching MemberValue ignoring letter case. Groups: Key the group name.
    /// Grants: Key the group name, Value the permission.
    TGrantChain(TTable Direct, const QVariantList& DirectValues, TLocateOptions DirectOptions, TTable Members,
                const QVariant& MemberValue, TTable Groups, TTable Grants);
    ~TGrantChain();
    TGrantChain(const TGrantChain&) = delete;
    TGrantChain& operator=(const TGrantChain&) = delete;

    /// Whether Run uses the statement on SQLite too (on by default; off, SQLite's tables are read
    /// by a TReadBatch and attributed by the caller, as memory tables are). PostgreSQL always uses
    /// it. Process-wide; for tests and benchmarks.
    static bool Enabled();
    /// Turns the statement on or off (see Enabled).
    static void SetEnabled(bool Value);

    /// Makes Run read where each permission comes from too (Sources, SourceGroups); before Run.
    void WithSources();
    /// Reads the grants in one statement; false when it cannot (then nothing was read).
    bool Run();
    /// The permissions found, in order, duplicates included (after Run).
    const QStringList& Permissions() const;
    /// With WithSources, per permission of Permissions: -1 for a grant to the holder, else the place
    /// in SourceGroups of the group whose grant it is (after Run).
    const QList<int>& Sources() const;
    /// With WithSources, the groups counted, in group-table order, each named as the holder's first
    /// membership row of it stores the name (after Run).
    const QStringList& SourceGroups() const;
    /// Places the cursors as the plain loops leave them: the direct and group tables past their
    /// end; when a group row matched, the grant table past its end and the membership table on the
    /// first membership of the last group row matched.
    void PlaceCursors();

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
