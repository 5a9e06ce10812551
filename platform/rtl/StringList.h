#pragma once

#include "orvo/rtl/Persistent.h"

#include <QStringList>

// An ordered list of strings as the system uses it: unsorted, duplicates allowed, and
// IndexOf ignoring ASCII letter case unless CaseSensitive is set.
class TStringList : public TPersistent {
    Q_OBJECT
public:
    explicit TStringList(QObject* Parent = nullptr);

    int Count() const { return static_cast<int>(FStrings.size()); }
    const QString& operator[](int Index) const;
    QString Strings(int Index) const { return (*this)[Index]; }
    void SetStrings(int Index, const QString& Value);

    int Add(const QString& S);
    void Insert(int Index, const QString& S);
    void Delete(int Index);
    void Clear();
    // Position of the first entry equal to S (letter case per CaseSensitive), or -1.
    int IndexOf(const QString& S) const;

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }

    // The entries joined by Delimiter; setting splits on Delimiter (empty text: empty list).
    QString DelimitedText(QChar Delimiter = QLatin1Char(',')) const;
    void SetDelimitedText(const QString& Text, QChar Delimiter = QLatin1Char(','));

    const QStringList& ToStringList() const { return FStrings; }
    void SetStringList(const QStringList& Strings) { FStrings = Strings; }

    void Assign(const TPersistent* Source) override;

private:
    QStringList FStrings;
    bool FCaseSensitive = false;
};
