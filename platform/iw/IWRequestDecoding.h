#pragma once

/// @file
/// Decoding of what a browser sends: form bodies and queries, cookies, the path. Pure functions on
/// bytes, apart from any HTTP library, so they can be tested and fuzzed alone.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

/// The decoded fields of a form post; of a name posted twice the last value counts.
using TIWPost = QHash<QString, QString>;

/// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off.
bool IsValidUtf8(QByteArrayView Bytes);

/// %XX becomes the byte XX; a '%' not followed by two hex digits stays as it is. With PlusIsSpace
/// (form fields, queries), '+' is a blank.
QByteArray PercentDecode(QByteArrayView Encoded, bool PlusIsSpace);

/// application/x-www-form-urlencoded (a post's body or a query): name=value pairs joined by '&'.
/// Empty when a name or a value is not valid UTF-8 once decoded: a browser never sends that, and
/// replacing the bytes would make different inputs (two passwords) the same text.
std::optional<TIWPost> DecodeFormFields(QByteArrayView Encoded);

/// The value of the cookie Name in a Cookie header ("a=1; b=2"), or empty when it is not there.
QByteArray CookieValue(QByteArrayView CookieHeader, QByteArrayView Name);

/// The path and the query of a request target ("/files/x.gif?v=1").
struct TIWTarget {
    QString Path;     ///< decoded, such as "/files/x.gif"
    QByteArray Query; ///< still encoded: DecodeFormFields reads it
};
/// Splits a request target into its path and query; the path is percent-decoded and must be
/// valid UTF-8, otherwise the result is empty.
std::optional<TIWTarget> DecodeTarget(QByteArrayView Target);
