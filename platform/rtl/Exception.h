#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// Base of every error the suite raises; the message is the system's own text.
class Exception : public std::exception {
public:
    /// An error with the text Message, shown to the user as it stands.
    explicit Exception(QString Message);
    /// The text of the error.
    const QString& Message() const noexcept { return FMessage; }
    /// The text in UTF-8, for code that knows only std::exception.
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
};

/// An error of the data layer: a missing column, a closed table, a failed statement.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

/// An object is not of the class an operation requires.
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
};

/// A document could not be read or written (bad JSON, unknown class or property).
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

/// A property path or value that names nothing or does not fit the property.
class EPropertyError : public Exception {
public:
    using Exception::Exception;
};

/// Misuse of the component model: a duplicate component name, a bad owner.
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

/// An index outside a list or collection.
class EListError : public Exception {
public:
    using Exception::Exception;
};

/// A value that cannot be converted to the type asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
