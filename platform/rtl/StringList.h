#pragma once

#include "orvo/rtl/Persistent.h"

#include <QStringList>

/// An ordered list of strings as the system uses it: unsorted, duplicates allowed, and
/// IndexOf ignoring ASCII letter case unless CaseSensitive is set.
class TStringList : public TPersistent {
    Q_OBJECT
public:
    /// An empty list, owned by Parent (the object whose property it is).
    explicit TStringList(QObject* Parent = nullptr);

    /// The number of entries.
    int Count() const { return static_cast<int>(FStrings.size()); }
    /// The entry at Index; EListError when Index is outside the list.
    const QString& operator[](int Index) const;
    /// The entry at Index, as operator[].
    QString Strings(int Index) const { return (*this)[Index]; }
    /// Replaces the entry at Index; EListError when Index is outside the list.
    void SetStrings(int Index, const QString& Value);

    /// Appends S and returns its position.
    int Add(const QString& S);
    /// Inserts S at Index (0 to Count()); EListError otherwise.
    void Insert(int Index, const QString& S);
    /// Removes the entry at Index; EListError when Index is outside the list.
    void Delete(int Index);
    /// Removes every entry.
    void Clear();
    /// Position of the first entry equal to S (letter case per CaseSensitive), or -1.
    int IndexOf(const QString& S) const;

    /// Whether IndexOf compares letter case (false by default: ASCII letters fold).
    bool CaseSensitive() const { return FCaseSensitive; }
    /// Sets CaseSensitive.
    void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }

    /// The entries joined by Delimiter; setting splits on Delimiter (empty text: empty list).
    QString DelimitedText(QChar Delimiter = QLatin1Char(',')) const;
    /// Replaces the entries by the parts of Text between Delimiters.
    void SetDelimitedText(const QString& Text, QChar Delimiter = QLatin1Char(','));

    /// The entries as a QStringList.
    const QStringList& ToStringList() const { return FStrings; }
    /// Replaces the entries by Strings.
    void SetStringList(const QStringList& Strings) { FStrings = Strings; }

    /// Copies the entries and CaseSensitive of another TStringList; EConvertError for any other class.
    void Assign(const TPersistent* Source) override;

private:
    QStringList FStrings;
    bool FCaseSensitive = false;
};
