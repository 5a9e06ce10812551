#pragma once

/// @file
/// The web form-policy dialog component and its ignore list.

#include "orvo/core/uFormPolicy.h"
#include "orvo/web/uIWSecurityChange.h"

#include "orvo/rtl/Collection.h"
#include "orvo/rtl/Component.h"

#include <QPointer>
#include <QString>

#include <functional>

class TIWAppForm;
class TIWFormPolicyDesigner;

/// Asked for every component the designer could offer; Allow false keeps it out.
using TzorFilterComponentEvent = std::function<void(QObject* Sender, QObject* AComponent, bool& Allow)>;

/// One entry of an ignore list: a component of the form, referred to (not owned). A component that
/// goes away reads as none.
class TControlItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(TComponent* Component READ Component WRITE SetComponent)
public:
    /// An entry without a component, owned by Collection.
    explicit TControlItem(TCollection* Collection);
    ~TControlItem() override;

    /// The ignored component (not owned), or null.
    TComponent* Component() const { return FComponent.data(); }
    /// Sets Component.
    void SetComponent(TComponent* Value) { FComponent = Value; }

    /// Copies the component of another TControlItem; any other source raises EInvalidCast.
    void Assign(const TPersistent* Source) override;
    /// The component's name, or "Item " and the item's index when there is no component.
    QString GetDisplayName() const override;

private:
    QPointer<TComponent> FComponent;
};

/// The components a form-policy dialog never offers in its designer.
class TControlCollection : public TCollection {
    Q_OBJECT
public:
    /// An empty ignore list of the dialog AOwner.
    explicit TControlCollection(TComponent* AOwner);

    /// The dialog, which gives the collection and its items their name path for streaming.
    QObject* GetOwner() const override { return FOwner; }
    /// A new entry at the end, owned by the list.
    TControlItem* Add();
    /// A new entry at Index, owned by the list; EListError outside 0 to Count().
    TControlItem* Insert(int Index);
    /// The entry at Index; EListError outside the list.
    TControlItem* GetItem(int Index) const;
    void SetItem(int Index, const TControlItem* Value); ///< assigns Value to the item at Index
    /// Whether an item refers to that very object (the first match ends the search).
    bool IsIgnored(const QObject* AComponent) const;

private:
    TComponent* FOwner;
};

/// The component a web application places on a form, next to the form's form policy, to let an
/// administrator edit that form's policies at run time. Execute opens the web form-policy designer
/// on the form's securable components and on the policies stored for the form, and does not wait
/// for it. Components on the ignore list, or refused by OnFilterComponent, are never offered.
class TzorIWFormPolicyDlg : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TzorFormPolicy* FormPolicy READ FormPolicy WRITE SetFormPolicy)
    Q_PROPERTY(QString FormName READ FormName WRITE SetFormName)
    Q_PROPERTY(TControlCollection* IgnoreList READ IgnoreList WRITE SetIgnoreList)
    Q_PROPERTY(TzorFilterComponentEvent OnFilterComponent READ OnFilterComponent WRITE SetOnFilterComponent
                   STORED false)
    Q_PROPERTY(
        TzorSecurityChangeEvent OnPolicyChange READ OnPolicyChange WRITE SetOnPolicyChange STORED false)
    Q_PROPERTY(QString RequiredPermission READ RequiredPermission WRITE SetRequiredPermission)
public:
    /// Registers the designer's seven images with the server's internal files (when a server is
    /// reachable: the request's, or the owner form's).
    explicit TzorIWFormPolicyDlg(QObject* AOwner = nullptr);
    ~TzorIWFormPolicyDlg() override;

    /// The form policy whose policies the designer edits (not owned), or null.
    TzorFormPolicy* FormPolicy() const { return static_cast<TzorFormPolicy*>(FFormPolicy.data()); }
    /// Sets FormPolicy.
    void SetFormPolicy(TzorFormPolicy* Value) { FFormPolicy = Value; }
    /// Stored with the component; the dialog's own operations do not read it.
    QString FormName() const { return FFormName; }
    /// Sets FormName.
    void SetFormName(const QString& Value) { FFormName = Value; }
    /// The permission the designer needs: Execute checks it against the tables and shows nothing
    /// without it, and the designer checks it again before each change it stores. Empty: none.
    QString RequiredPermission() const { return FRequiredPermission; }
    /// Sets RequiredPermission.
    void SetRequiredPermission(const QString& Value) { FRequiredPermission = Value; }
    /// The components never offered, owned by the dialog.
    TControlCollection* IgnoreList() const { return FIgnoreList; }
    void SetIgnoreList(TControlCollection* Value); ///< copies the items
    /// Asked for every component the designer could offer.
    TzorFilterComponentEvent OnFilterComponent() const { return FOnFilterComponent; }
    /// Sets OnFilterComponent.
    void SetOnFilterComponent(const TzorFilterComponentEvent& Value) { FOnFilterComponent = Value; }
    /// Every stored change the designer makes (see TIWFormPolicyDesigner::OnPolicyChange).
    TzorSecurityChangeEvent OnPolicyChange() const { return FOnPolicyChange; }
    /// Sets OnPolicyChange.
    void SetOnPolicyChange(const TzorSecurityChangeEvent& Value) { FOnPolicyChange = Value; }

    /// Forgets the form policy when it goes.
    void Notification(QObject* AComponent, TOperation Operation) override;

    /// Creates the designer page, fills its components tree from the owner form and its policies
    /// tree from the form policy's policies freshly loaded from the permission table, and shows it.
    /// Raises Exception ("You must specify a ...") without a form policy or without the permission
    /// table it stores into, and EInvalidCast when the owner is not a web form; nothing is shown then.
    /// Without RequiredPermission held now, it shows nothing and tells the visitor.
    void Execute();

    /// The filling steps of Execute. AForm is the form that owns the dialog.
    void AddComponents(TIWAppForm* AForm, TIWFormPolicyDesigner* ADesigner);
    /// Adds the component CompName of class AClassName to the designer's components tree.
    void AddToList(TIWFormPolicyDesigner* ADesigner, const QString& CompName, const QString& AClassName);
    /// Fills the designer's policies tree with APolicy's policies and their items.
    void AddPolicies(TIWAppForm* AForm, TIWFormPolicyDesigner* ADesigner, const TzorPolicy* APolicy);
    /// The image-list index of a class: label 1, edit 2, button 3, check box 4, radio button 5,
    /// menu item 6, list box 7, memo 8, anything else 9 (the desktop designer's table).
    int GetClassImage(const QString& AClassName) const;

private:
    /// Held as a plain object: its removal notice arrives when only the component is left of it.
    QPointer<QObject> FFormPolicy;
    TControlCollection* FIgnoreList;
    QString FFormName;
    QString FRequiredPermission;
    TzorFilterComponentEvent FOnFilterComponent;
    TzorSecurityChangeEvent FOnPolicyChange;
};
