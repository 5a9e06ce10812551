#pragma once

/// @file
/// The designer: the root being designed, the selection and the notice of changes.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

/// What the editors know of the program that designs a root (a form or a data module): the root,
/// the components the user selected, and the notice that the root was changed. The design host
/// implements it over its windows; THeadlessDesigner implements it for tests and scripted use.
class TDesigner {
public:
    virtual ~TDesigner() = default;

    /// The root being designed: it owns the components the editors offer and refer to by name.
    virtual QObject* Root() const = 0;
    /// The components the user selected, in selection order.
    virtual QList<QObject*> GetSelections() const = 0;
    /// Selects Objects (components of the root).
    virtual void SetSelections(const QList<QObject*>& Objects) = 0;
    /// Told after an editor has changed the root or anything it owns, so that the host marks the
    /// document as changed (and refreshes what it shows).
    virtual void Modified() = 0;

    /// A name no component of the root (nor the root) has, ASCII case ignored: the class name
    /// without its leading "T", followed by the smallest number from 1 that is free (TDataSource ->
    /// DataSource1, DataSource2 ...).
    QString UniqueName(const QString& ClassName) const;
    /// Creates an instance of the registered class on the root with a unique name, selects it and
    /// reports Modified. EComponentError without a class or a root, or when the class is not registered.
    QObject* CreateComponent(const QMetaObject* Class);
};

/// A designer without windows: it keeps the root and the selection and records Modified calls.
/// Components freed while selected drop out of the selection.
class THeadlessDesigner : public TDesigner {
public:
    /// A designer of Root (not owned; may be set later).
    explicit THeadlessDesigner(QObject* Root = nullptr);

    QObject* Root() const override { return FRoot; }
    /// Designs Root from now on (not owned).
    void SetRoot(QObject* Root) { FRoot = Root; }
    /// The selected components that still exist.
    QList<QObject*> GetSelections() const override;
    /// Replaces the selection.
    void SetSelections(const QList<QObject*>& Objects) override;
    void Modified() override { ++FModifiedCount; }

    /// How many times Modified was called since the start or ResetModified.
    int ModifiedCount() const { return FModifiedCount; }
    /// Sets ModifiedCount back to 0.
    void ResetModified() { FModifiedCount = 0; }

private:
    QPointer<QObject> FRoot;
    QList<QPointer<QObject>> FSelections;
    int FModifiedCount = 0;
};
