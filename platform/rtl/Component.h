#pragma once

#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

/// @file
/// The component model: components owned by their QObject parent and named by their object name,
/// removal notices, the loaded notification and the component state.

/// What a Notification tells about a component.
enum TOperation {
    opInsert, ///< the component has arrived among its owner's components
    opRemove, ///< the component is about to go; it may be compared, not used
};

/// One flag of TComponentState.
enum TComponentStateFlag {
    csLoading = 0x1,    ///< properties are being read from a document; Loaded has not run yet
    csDesigning = 0x2,  ///< the component sits in a designer, not in a running application
    csDestroying = 0x4, ///< the destructor has started
};
/// The state of a component: csLoading, csDesigning, csDestroying.
Q_DECLARE_FLAGS(TComponentState, TComponentStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComponentState)

/// An event without parameters; Sender is the object that raises it.
using TNotifyEvent = std::function<void(QObject* Sender)>;

/// The component of the suite's object model: owned by its QObject parent, named by its object
/// name, told before a watched component goes away, told when its document has been read.
class TComponent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName STORED false)
public:
    /// Announces itself to the owner's components (opInsert) and is csDesigning when its owner is.
    /// Components that the document reader creates are not announced: Loaded tells them.
    explicit TComponent(QObject* AOwner = nullptr);
    /// Sends the removal notices, then frees the owned components (last first) while this
    /// object is still a TComponent, so that their notices reach it. The notices go to every
    /// registered component, then to the owner's Notification (a TComponent owner) or, for a plain
    /// QObject owner such as a Qt form, to every other TComponent the form owns. They are sent from
    /// here, after the derived destructors have run: handlers may compare the pointer, not use it.
    ~TComponent() override;

    /// The owner: the QObject parent, which frees the component.
    QObject* Owner() const { return parent(); }
    /// The component's name: its object name.
    QString Name() const { return objectName(); }
    /// Raises EComponentError when another component of the same owner has the name (ASCII case
    /// ignored) or when the name is not an identifier; the empty name is allowed. The owner here is
    /// the NamingScope: a component inside a container widget of a form is named within the form.
    void SetName(const QString& NewName);

    /// Components owned by this one, in creation order.
    QList<QObject*> Components() const;
    /// The number of Components().
    int ComponentCount() const { return static_cast<int>(Components().size()); }
    /// The owned component named AName (ASCII letter case ignored), or null.
    QObject* FindComponent(const QString& AName) const;

    /// Registers this component for the removal notice of AComponent (and AComponent for ours).
    void FreeNotification(TComponent* AComponent);
    /// Ends what FreeNotification(AComponent) registered, both ways.
    void RemoveFreeNotification(TComponent* AComponent);

    /// The component's state flags.
    TComponentState ComponentState() const { return FComponentState; }
    /// Sets or clears csDesigning on this component and every component it owns.
    void SetDesigning(bool Value);
    /// Sets or clears csLoading the same way (the document reader sets it only on what it reads).
    void SetLoading(bool Value);

    /// Called after the component's document has been read and every reference fixed; clears
    /// csLoading. Overrides call the inherited one first.
    virtual void Loaded();

    /// Told about components going (opRemove) or arriving (opInsert). The default passes the
    /// notice to every owned component, as the component model's owners do.
    virtual void Notification(QObject* AComponent, TOperation Operation);

private:
    friend class TComponentReader; ///< the document reader sets csLoading on exactly the components it reads

    /// SetName with the question "does another component of the scope have the name" answered by
    /// the caller (the reader keeps an index of each scope's names).
    void SetUniqueName(const QString& NewName, bool Taken);
    /// While held on this thread, new components do not announce themselves (opInsert).
    static void HoldInsertNotices(bool Hold);

    void SendRemovalNotices();
    /// The components that hear about this one arriving or going: the owner's other components.
    void NotifyOwner(TOperation Operation);
    void SetStateFlag(TComponentStateFlag Flag, bool Value);

    TComponentState FComponentState;
    QList<TComponent*> FFreeNotifies;
};

/// Ownership on any owner, including Qt forms: the widgets of a form count as owned by the form
/// wherever they sit in its layout containers, but the search does not enter a descendant that is
/// a window of its own, nor the children of another TComponent (those are owned by that component).
/// Entries come in depth-first creation order. Persistent sub-objects (TPersistent: settings
/// objects, collections, string lists) are not components and are not listed.
QList<QObject*> OwnedComponents(const QObject* Owner);
/// The owned component with that name (ASCII case ignored), or null.
QObject* FindOwnedComponent(const QObject* Owner, const QString& Name);
/// The object whose owned components a component's name must be unique among and whose components
/// hear its notices: the QObject parent, or, for a parent that is a container widget of a form, the
/// form (the nearest ancestor that is a window or not a widget).
QObject* NamingScope(const QObject* Component);
/// Whether objects of the class are components that others refer to by name (TComponent, a Qt widget,
/// a Qt action) rather than persistent sub-objects of their owner.
bool IsComponentClass(const QMetaObject* Class);

/// A root of components that is neither a form nor a control (the data module of a program).
class TDataModule : public TComponent {
    Q_OBJECT
public:
    /// A data module owned by AOwner (usually none: the program owns it).
    explicit TDataModule(QObject* AOwner = nullptr);
};
