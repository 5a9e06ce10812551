#pragma once

#include <QObject>

/// A streamable object that is not a component: settings objects published as nested
/// properties of their owner, collections, string lists.
class TPersistent : public QObject {
    Q_OBJECT
public:
    /// A persistent object owned by Parent (its QObject parent).
    explicit TPersistent(QObject* Parent = nullptr);

    /// Copies Source into this object. The default copies every stored property when Source is of
    /// the same class (nested persistent objects are assigned in turn); otherwise EConvertError.
    virtual void Assign(const TPersistent* Source);
    /// The object that owns this one for streaming and the designers (the QObject parent by default).
    virtual QObject* GetOwner() const { return parent(); }
};
