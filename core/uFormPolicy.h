#pragma once

/// @file
/// Form policies: named policies that secure a form's components until the user holds their permission.

#include "orvo/rtl/Collection.h"
#include "orvo/rtl/Component.h"
#include "orvo/rtl/StringList.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class TzorFormPolicy;
class TzorSecurityManager;

/// Called for the components of a paCustom policy: Secure is true while securing, false while lifting.
using TCustomSecureEvent = std::function<void(QObject* Sender, QObject* AComponent, bool Secure)>;

/// One named policy: an action and the names of the form's components it secures. The name is also
/// the name of the permission that lifts it.
class TzorPolicyItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(TStringList* Items READ Items WRITE SetItems)
    Q_PROPERTY(QString PolicyName READ GetName WRITE SetName)
    Q_PROPERTY(TPolicyAction PolicyAction READ PolicyAction WRITE SetPolicyAction)
    /// No default: the action is always streamed.
    Q_CLASSINFO("OrvoAlwaysStored", "PolicyAction")
public:
    /// The ordinal is what is stored in the permission table and shown as a designer's image index.
    /// A fixed underlying type keeps a value outside the four defined (securing skips it).
    enum TPolicyAction : int { paDisable, paHide, paCustom, paReadOnly };
    Q_ENUM(TPolicyAction)

    /// A policy with no items and paDisable, owned by Collection.
    explicit TzorPolicyItem(TCollection* Collection);
    ~TzorPolicyItem() override;

    /// The names of the components the policy secures, owned by the policy.
    TStringList* Items() const { return FItems; }
    void SetItems(TStringList* Value); ///< copies the strings; the list stays the same object
    /// What securing does to the listed components.
    TPolicyAction PolicyAction() const { return FPolicyAction; }
    /// Sets PolicyAction.
    void SetPolicyAction(TPolicyAction Value) { FPolicyAction = Value; }

    /// The policy's name, which is also the permission that lifts it.
    virtual QString GetName() const;
    /// Sets the policy's name.
    virtual void SetName(const QString& Value);
    /// Secures (true) or lifts (false) every listed component according to the action.
    virtual void SecureItems(bool Secure);
    /// The name, as the collection editors show the policy.
    QString GetDisplayName() const override { return GetName(); }

    /// Secures the listed components.
    void Activate() { SecureItems(true); }
    /// Lifts the listed components.
    void Deactivate() { SecureItems(false); }
    /// Deletes the first entry equal to ItemName (letter case ignored), if any.
    void RemoveItem(const QString& ItemName);

    /// The form policy of the collection this item belongs to, or null.
    TzorFormPolicy* FormPolicy() const;

private:
    TStringList* FItems;
    QString FPolicyName;
    TPolicyAction FPolicyAction = paDisable;
};
/// TzorPolicyItem::TPolicyAction at namespace level, as the system names it.
using TPolicyAction = TzorPolicyItem::TPolicyAction;
inline constexpr TPolicyAction paDisable = TzorPolicyItem::paDisable;   ///< secured: disabled
inline constexpr TPolicyAction paHide = TzorPolicyItem::paHide;         ///< secured: hidden
inline constexpr TPolicyAction paCustom = TzorPolicyItem::paCustom;     ///< secured by OnCustomSecure
inline constexpr TPolicyAction paReadOnly = TzorPolicyItem::paReadOnly; ///< secured: read-only

/// The policies of one form policy, which owns them.
class TzorPolicy : public TCollection {
    Q_OBJECT
public:
    /// An empty collection of FormPolicy's policies.
    explicit TzorPolicy(TzorFormPolicy* FormPolicy);

    /// A new policy at the end, owned by the collection.
    TzorPolicyItem* Add();
    /// A new policy at Index, owned by the collection; EListError outside 0 to Count().
    TzorPolicyItem* Insert(int Index);
    /// The policy at Index; EListError outside the collection.
    TzorPolicyItem* Items(int Index) const;
    void SetItems(int Index, const TzorPolicyItem* Value); ///< assigns Value to the item at Index
    /// The form policy the collection belongs to (not owned).
    TzorFormPolicy* FormPolicy() const { return FFormPolicy; }
    /// Sets FormPolicy.
    void SetFormPolicy(TzorFormPolicy* Value) { FFormPolicy = Value; }

private:
    TzorFormPolicy* FFormPolicy;
};

/// Secures a form's controls: every policy is secured, then each one whose name the logged-in user
/// holds as a permission is lifted. The security manager applies it after every login and logout;
/// it applies itself once when its form has been read.
class TzorFormPolicy : public TComponent {
    Q_OBJECT
    Q_MOC_INCLUDE("uSecControl.h")
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(TzorPolicy* Policies READ GetPolicies WRITE SetPolicies)
    Q_PROPERTY(TzorSecurityManager* SecurityManager READ GetSecurityManager WRITE SetSecurityManager)
    Q_PROPERTY(QString Version READ GetVersion WRITE SetVersion)
    Q_PROPERTY(TCustomSecureEvent OnCustomSecure READ OnCustomSecure WRITE SetOnCustomSecure STORED false)
public:
    /// A form policy without policies and manager, owned by AOwner (its form).
    explicit TzorFormPolicy(QObject* AOwner = nullptr);
    ~TzorFormPolicy() override;

    /// A setting streamed with the form policy; Apply works the same either way.
    bool Active() const { return FActive; }
    /// Sets Active.
    void SetActive(bool Value) { FActive = Value; }
    /// The policies, owned by the form policy.
    virtual TzorPolicy* GetPolicies() const { return FPolicies; }
    void SetPolicies(TzorPolicy* Value); ///< copies the policies
    /// The manager the form policy is attached to (not owned), or null.
    TzorSecurityManager* GetSecurityManager() const { return FSecurityManager; }
    /// Detaches from the current manager and attaches to the new one, when it is another one.
    void SetSecurityManager(TzorSecurityManager* Value);
    /// The suite's version, whatever was written.
    virtual QString GetVersion() const;
    /// Ignores the value: the version is the suite's.
    void SetVersion(const QString&) {}
    /// Secures or lifts the components of paCustom policies for the application.
    TCustomSecureEvent OnCustomSecure() const { return FOnCustomSecure; }
    /// Sets OnCustomSecure.
    void SetOnCustomSecure(const TCustomSecureEvent& Value) { FOnCustomSecure = Value; }

    /// Secures every policy, then lifts those the manager's user holds. Nothing in design mode;
    /// without a manager everything stays secured.
    virtual void Apply();
    /// Raises OnCustomSecure for AComponent of a paCustom policy, when assigned.
    virtual void CustomSecure(QObject* AComponent, bool Secure);
    /// Replaces the policies by those stored for AFormName, when the manager's permission bindary
    /// keeps them in its table.
    virtual void LoadFromDataBase(const QString& AFormName);
    /// Deletes the stored record of one policy; raises Exception when there is none.
    virtual void RemoveFromDataBase(const QString& AFormName, const QString& APermission);

    /// Outside design mode: loads the stored policies under table storage, then applies itself.
    void Loaded() override;
    /// Forgets the manager when it goes.
    void Notification(QObject* AComponent, TOperation Operation) override;

    /// The component of the form (this policy's owner) with that name, or null. While Apply runs the
    /// names are answered from an index of the form built once, so a large form is walked once.
    QObject* FindItemComponent(const QString& Name);

private:
    /// Plain Qt objects send no removal notices; their destruction is watched instead.
    void Watch(QObject* Component);

    TzorPolicy* FPolicies;
    TzorSecurityManager* FSecurityManager = nullptr;
    TCustomSecureEvent FOnCustomSecure;
    bool FActive = true;
    QHash<QString, QPointer<QObject>>* FNameIndex = nullptr; ///< only while Apply runs
    QSet<QObject*> FWatched;
};

class TzorPermissionBindary;
class TDataSet;

// What the form-policy designers (desktop and web) share: the class images of their components
// trees and the storing of a designed policies tree. Widget-free, so the web library needs no
// desktop library for it.
namespace FormPolicyDesign {

/// The components image-list index of a class: label 1, edit 2, button 3, check box 4, radio
/// button 5, menu item 6, list box 7, memo 8, anything else 9; 0, which no class gets, is the image
/// of the component nodes. The table's class names and their Qt counterparts (QLabel, QLineEdit,
/// QPushButton, QAction...) count, letter case ignored.
int GetClassImage(const QString& AClassName);
/// The permission bindary whose dataset stores FormPolicy's policies; Exception with the message
/// naming what is missing (a manager, a data source, a dataset).
TzorPermissionBindary* RequirePermissionBindary(const TzorFormPolicy* FormPolicy);

/// One policy as a designer's tree holds it: its name, the action's ordinal and the component names.
struct TDesignedPolicy {
    QString Name;           ///< the policy's name
    int Action = paDisable; ///< the ordinal of its action
    QStringList Items;      ///< the names of its components
};

/// What both designers do with their policies tree after OK: Policies is emptied and refilled with
/// Designed, in order, and every policy is stored through the permission bindary of the
/// collection's form policy's manager (AddPermission with FormName and the items joined by ",").
/// Raises Exception, changing nothing, when that bindary cannot be reached (see
/// RequirePermissionBindary). The dataset is opened for the call and closed again when it was
/// closed, also when a write fails; such a failure ends the call, the policies stored before it
/// stay stored and the collection holds the policies added so far.
void StorePolicies(TzorPolicy* Policies, const QList<TDesignedPolicy>& Designed, const QString& FormName);

/// The dataset of the bindary, opened for the scope and closed again when it was closed before.
class TOpenedDataSet {
public:
    /// Opens DS unless it is open (DS may be null: nothing then).
    explicit TOpenedDataSet(TDataSet* DS);
    ~TOpenedDataSet();
    TOpenedDataSet(const TOpenedDataSet&) = delete;
    TOpenedDataSet& operator=(const TOpenedDataSet&) = delete;

private:
    TDataSet* FDataSet;
    bool FWasActive;
};

/// The permission dataset as a developer left it: whether it was open, its filter text and its
/// filtered flag, restored when the guard goes, however the scope ends. The design-time editors
/// hold one while loading the stored policies switches the filter off (LoadFromDataBase). Opens the
/// dataset when asked to.
class TKeptDataSetView {
public:
    /// Remembers DS's view; with Open, opens it.
    explicit TKeptDataSetView(TDataSet* DS, bool Open = false);
    ~TKeptDataSetView();
    TKeptDataSetView(const TKeptDataSetView&) = delete;
    TKeptDataSetView& operator=(const TKeptDataSetView&) = delete;

private:
    TDataSet* FDataSet;
    bool FWasActive;
    QString FFilter;
    bool FFiltered;
};

/// Deletes the stored record of policy Name of form FormName when the permission table holds one
/// (table storage), opening the table for it and leaving it as it was: true when a record went. A
/// policy that exists only in a designer (never stored for this form, even when the catalogue
/// holds a permission of that name) has none, and nothing is touched.
bool RemoveStoredPolicy(TzorFormPolicy* FormPolicy, const QString& FormName, const QString& Name);

} // namespace FormPolicyDesign
