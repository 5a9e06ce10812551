#pragma once

// Small classes of the component model for the rtl tests: a component that logs what it hears, a
// settings object, a collection item and a component with one property of each streamed kind.

#include "rtl/Collection.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "rtl/StringList.h"

#include <QDate>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& S, std::ostream* Out) {
    *Out << '"' << S.toStdString() << '"';
}

// Logs "Hearer<-Removed" for every removal notice and "Name:Loaded" for Loaded, into a shared log
// that outlives the components.
class TRecorder : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TRecorder* Peer READ Peer WRITE SetPeer)
public:
    Q_INVOKABLE explicit TRecorder(QObject* AOwner = nullptr)
        : TComponent(AOwner) {}

    static QStringList& Log() {
        static QStringList L;
        return L;
    }

    TRecorder* Peer() const { return FPeer; }
    void SetPeer(TRecorder* Value) { FPeer = Value; }

    void Notification(QObject* AComponent, TOperation Operation) override {
        if (Operation == opRemove) {
            Log().append(Name() + QStringLiteral("<-") + AComponent->objectName());
            if (AComponent == FPeer) FPeer = nullptr;
        }
        TComponent::Notification(AComponent, Operation);
    }

    void Loaded() override {
        // What the component sees when told: still loading, references already fixed.
        Log().append(QStringLiteral("%1:Loaded loading=%2 designing=%3 peer=%4")
                         .arg(Name())
                         .arg(ComponentState().testFlag(csLoading))
                         .arg(ComponentState().testFlag(csDesigning))
                         .arg(FPeer ? FPeer->Name() : QStringLiteral("-")));
        TComponent::Loaded();
    }

private:
    TRecorder* FPeer = nullptr;
};

// A data source stand-in; counts its live instances so that tests see what a failed read leaves.
class TTestSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
public:
    explicit TTestSource(QObject* AOwner = nullptr)
        : TComponent(AOwner) {
        ++Live;
    }
    ~TTestSource() override { --Live; }

    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }

    static inline int Live = 0;

private:
    bool FActive = false;
};

// A nested settings object, published by its owner as a pointer property.
class TTestSettings : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(QString PasswordField READ PasswordField WRITE SetPasswordField)
    Q_PROPERTY(int Rounds READ Rounds WRITE SetRounds)
    Q_PROPERTY(TTestSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString Scratch READ Scratch WRITE SetScratch STORED false)
public:
    explicit TTestSettings(QObject* Parent = nullptr)
        : TPersistent(Parent) {}

    QString PasswordField() const { return FPasswordField; }
    void SetPasswordField(const QString& Value) { FPasswordField = Value; }
    int Rounds() const { return FRounds; }
    void SetRounds(int Value) { FRounds = Value; }
    TTestSource* DataSource() const { return FDataSource; }
    void SetDataSource(TTestSource* Value) { FDataSource = Value; }
    QString Scratch() const { return FScratch; }
    void SetScratch(const QString& Value) { FScratch = Value; }

private:
    QString FPasswordField = QStringLiteral("Password");
    int FRounds = 2;
    TTestSource* FDataSource = nullptr;
    QString FScratch;
};

// Another settings class, for assignments across classes.
class TOtherSettings : public TPersistent {
    Q_OBJECT
public:
    explicit TOtherSettings(QObject* Parent = nullptr)
        : TPersistent(Parent) {}
};

class TTestManager;

// A collection item with a name, an enumeration and an owned string list.
class TTestItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(TStringList* Items READ Items)
    Q_PROPERTY(QString PolicyName READ PolicyName WRITE SetPolicyName)
    Q_PROPERTY(TAction Action READ Action WRITE SetAction)
public:
    enum TAction { paDisable, paHide, paCustom, paReadOnly };
    Q_ENUM(TAction)

    explicit TTestItem(TCollection* Collection)
        : TCollectionItem(Collection)
        , FItems(new TStringList(this)) {}

    TStringList* Items() const { return FItems; }
    QString PolicyName() const { return FPolicyName; }
    void SetPolicyName(const QString& Value) { FPolicyName = Value; }
    TAction Action() const { return FAction; }
    void SetAction(TAction Value) { FAction = Value; }
    QString GetDisplayName() const override { return FPolicyName; }

private:
    TStringList* FItems;
    QString FPolicyName;
    TAction FAction = paDisable;
};

// One property of every kind the documents carry.
class TTestManager : public TComponent {
    Q_OBJECT
    Q_CLASSINFO("OrvoAlwaysStored", "Version")
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(TTestSettings* UserBindary READ UserBindary)
    Q_PROPERTY(TCollection* Policies READ Policies)
    Q_PROPERTY(TStringList* Names READ Names)
    Q_PROPERTY(TTestSource* Source READ Source WRITE SetSource)
    Q_PROPERTY(TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(QDate Created READ Created WRITE SetCreated)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(bool Locked READ Locked WRITE SetLocked)
    Q_PROPERTY(TNotifyEvent OnChange READ OnChange WRITE SetOnChange STORED false)
public:
    enum TMode { mdFirst, mdSecond, mdThird };
    Q_ENUM(TMode)

    explicit TTestManager(QObject* AOwner = nullptr)
        : TComponent(AOwner)
        , FUserBindary(new TTestSettings(this))
        , FPolicies(new TCollection(
              &TTestItem::staticMetaObject, [](TCollection* C) { return new TTestItem(C); }, this))
        , FNames(new TStringList(this)) {}

    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    TTestSettings* UserBindary() const { return FUserBindary; }
    TCollection* Policies() const { return FPolicies; }
    TTestItem* Policy(int Index) const { return static_cast<TTestItem*>(FPolicies->GetItem(Index)); }
    TTestItem* AddPolicy(const QString& Name, TTestItem::TAction Action, const QString& Items) {
        auto* Item = static_cast<TTestItem*>(FPolicies->Add());
        Item->SetPolicyName(Name);
        Item->SetAction(Action);
        Item->Items()->SetDelimitedText(Items);
        return Item;
    }
    TStringList* Names() const { return FNames; }
    TTestSource* Source() const { return FSource; }
    void SetSource(TTestSource* Value) {
        FSource = Value;
        if (Value) Value->FreeNotification(this);
    }
    TMode Mode() const { return FMode; }
    void SetMode(TMode Value) {
        if (FLocked) throw EComponentError(QStringLiteral("The manager is locked"));
        FMode = Value;
    }
    QDate Created() const { return FCreated; }
    void SetCreated(QDate Value) { FCreated = Value; }
    double Ratio() const { return FRatio; }
    void SetRatio(double Value) { FRatio = Value; }
    QString Version() const { return QStringLiteral("2.4.2.2"); }
    void SetVersion(const QString&) {}
    // A setter that refuses: its exception must reach whoever writes the property.
    bool Locked() const { return FLocked; }
    void SetLocked(bool Value) {
        if (!Value && FLocked) throw EComponentError(QStringLiteral("The manager is locked"));
        FLocked = Value;
    }
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    void Notification(QObject* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove && AComponent == FSource) FSource = nullptr;
    }

private:
    bool FActive = true;
    TTestSettings* FUserBindary;
    TCollection* FPolicies;
    TStringList* FNames;
    TTestSource* FSource = nullptr;
    TMode FMode = mdFirst;
    QDate FCreated;
    double FRatio = 0.5;
    bool FLocked = false;
    TNotifyEvent FOnChange;
};

// A component whose constructor makes an owned component of its own.
class TTestComposite : public TComponent {
    Q_OBJECT
public:
    explicit TTestComposite(QObject* AOwner = nullptr)
        : TComponent(AOwner)
        , FInner(new TTestSource(this)) {
        FInner->SetName(QStringLiteral("Inner"));
    }
    TTestSource* Inner() const { return FInner; }

private:
    TTestSource* FInner;
};

// A component that takes only a component as its owner.
class TTestPart : public TComponent {
    Q_OBJECT
public:
    explicit TTestPart(TComponent* AOwner)
        : TComponent(AOwner) {}
};

inline void RegisterRtlTestClasses() {
    RegisterComponentClass<TTestPart>();
    RegisterComponentClass<TRecorder>();
    RegisterComponentClass<TTestSource>();
    RegisterComponentClass<TTestManager>();
    RegisterComponentClass<TTestComposite>();
}
