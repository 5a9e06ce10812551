#pragma once

#include <QList>
#include <QString>

// A parsed filter text: Column='value' terms joined by AND, each an exact comparison.
struct TFilterTerm {
    QString Column;
    QString Value;
};

// Parses "Col='va''lue'" and "A='x' AND B='y'" (AND in any letter case, blanks around the terms
// and the "=" allowed); a blank text gives no terms. Anything else raises EDatabaseError quoting
// the text.
QList<TFilterTerm> ParseFilterText(const QString& Text);
