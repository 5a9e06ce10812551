#include "rtl/Component.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "rtl/Persistent.h"

#include <QPointer>
// Only the inline QWidget::isWindow() is used: OrvoRtl needs the Widgets headers, not the library.
#include <QtWidgets/qwidget.h>

namespace {

const QString SDuplicateName = QStringLiteral("A component named %1 already exists");
const QString SInvalidName = QStringLiteral("\"%1\" is not a valid component name");

// Nesting depth of the reader's creation of entries on this thread (see HoldInsertNotices).
thread_local int HeldInsertNotices = 0;

bool IsIdentifier(const QString& S) {
    if (S.isEmpty()) return false;
    for (qsizetype I = 0; I < S.size(); ++I) {
        const char16_t C = S.at(I).unicode();
        const bool Letter = (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_';
        const bool Digit = C >= u'0' && C <= u'9';
        if (!Letter && !(Digit && I > 0)) return false;
    }
    return true;
}

// A widget that is not a window: its children belong to the form around it. isWidgetType() makes
// the cast valid.
bool IsContainerWidget(const QObject* Object) {
    return Object->isWidgetType() && !static_cast<const QWidget*>(Object)->isWindow();
}

// Persistent objects (settings, collections, string lists) are sub-objects, not owned components.
bool IsOwnedEntry(const QObject* Object) {
    return !qobject_cast<const TPersistent*>(Object);
}

bool Descends(const QObject* Object) {
    return IsContainerWidget(Object) && !qobject_cast<const TComponent*>(Object);
}

// Children lists may hold null entries while Qt deletes them (QObjectPrivate::deleteChildren).
template <class Visit> bool WalkOwned(const QObject* Owner, Visit&& V) {
    const QObjectList& Kids = Owner->children();
    for (qsizetype I = 0; I < Kids.size(); ++I) {
        QObject* Child = Kids.at(I);
        if (!Child || !IsOwnedEntry(Child)) continue;
        if (V(Child)) return true;
        if (Descends(Child) && WalkOwned(Child, V)) return true;
    }
    return false;
}

} // namespace

QList<QObject*> OwnedComponents(const QObject* Owner) {
    QList<QObject*> Result;
    if (Owner)
        WalkOwned(Owner, [&Result](QObject* C) {
            Result.append(C);
            return false;
        });
    return Result;
}

QObject* FindOwnedComponent(const QObject* Owner, const QString& Name) {
    if (!Owner || Name.isEmpty()) return nullptr;
    QObject* Found = nullptr;
    WalkOwned(Owner, [&](QObject* C) {
        if (AsciiSameText(C->objectName(), Name)) {
            Found = C;
            return true;
        }
        return false;
    });
    return Found;
}

QObject* NamingScope(const QObject* Component) {
    QObject* Scope = Component ? Component->parent() : nullptr;
    while (Scope && IsContainerWidget(Scope) && Scope->parent())
        Scope = Scope->parent();
    return Scope;
}

bool IsComponentClass(const QMetaObject* Class) {
    if (!Class) return false;
    if (Class->inherits(&TComponent::staticMetaObject)) return true;
    // By name: the Widgets and Gui libraries are not linked here.
    for (const QMetaObject* M = Class; M; M = M->superClass()) {
        const char* N = M->className();
        if (qstrcmp(N, "QWidget") == 0 || qstrcmp(N, "QAction") == 0) return true;
    }
    return false;
}

// TComponent

TComponent::TComponent(QObject* AOwner)
    : QObject(AOwner) {
    if (auto* OwnerComponent = qobject_cast<TComponent*>(AOwner))
        if (OwnerComponent->FComponentState.testFlag(csDesigning)) FComponentState |= csDesigning;
    if (AOwner && HeldInsertNotices == 0) NotifyOwner(opInsert);
}

void TComponent::HoldInsertNotices(bool Hold) {
    HeldInsertNotices += Hold ? 1 : -1;
}

TComponent::~TComponent() {
    FComponentState |= csDestroying;
    SendRemovalNotices();
    // Free the owned objects last first while this is still a TComponent, so that their notices
    // reach a live component; Qt would free them only in ~QObject.
    while (!children().isEmpty()) {
        QObject* Child = children().last();
        if (!Child) break;
        delete Child;
    }
}

void TComponent::SendRemovalNotices() {
    // A partner may free another partner from its handler: check membership before each call.
    const QList<TComponent*> Partners = FFreeNotifies;
    for (TComponent* Partner : Partners)
        if (FFreeNotifies.contains(Partner)) Partner->Notification(this, opRemove);
    if (parent()) NotifyOwner(opRemove);
    for (TComponent* Partner : std::as_const(FFreeNotifies))
        Partner->FFreeNotifies.removeAll(this);
    FFreeNotifies.clear();
}

void TComponent::NotifyOwner(TOperation Operation) {
    if (auto* OwnerComponent = qobject_cast<TComponent*>(parent())) {
        OwnerComponent->Notification(this, Operation);
        return;
    }
    // A plain QObject owner (a Qt form) has no Notification of its own: tell its components.
    QList<QPointer<TComponent>> Hearers;
    for (QObject* C : OwnedComponents(NamingScope(this)))
        if (C != this)
            if (auto* Component = qobject_cast<TComponent*>(C)) Hearers.append(Component);
    for (const QPointer<TComponent>& Component : std::as_const(Hearers))
        if (Component) Component->Notification(this, Operation);
}

void TComponent::SetName(const QString& NewName) {
    if (NewName == objectName()) return;
    bool Taken = false;
    if (IsIdentifier(NewName))
        if (const QObject* Scope = NamingScope(this))
            Taken = WalkOwned(
                Scope, [&](QObject* C) { return C != this && AsciiSameText(C->objectName(), NewName); });
    SetUniqueName(NewName, Taken);
}

void TComponent::SetUniqueName(const QString& NewName, bool Taken) {
    if (!NewName.isEmpty()) {
        if (!IsIdentifier(NewName)) throw EComponentError(SInvalidName.arg(NewName));
        if (Taken) throw EComponentError(SDuplicateName.arg(NewName));
    }
    setObjectName(NewName);
}

QList<QObject*> TComponent::Components() const {
    return OwnedComponents(this);
}

QObject* TComponent::FindComponent(const QString& AName) const {
    return FindOwnedComponent(this, AName);
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    if (!FFreeNotifies.contains(AComponent)) FFreeNotifies.append(AComponent);
    if (!AComponent->FFreeNotifies.contains(this)) AComponent->FFreeNotifies.append(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    FFreeNotifies.removeAll(AComponent);
    AComponent->FFreeNotifies.removeAll(this);
}

void TComponent::SetStateFlag(TComponentStateFlag Flag, bool Value) {
    FComponentState.setFlag(Flag, Value);
}

void TComponent::SetDesigning(bool Value) {
    SetStateFlag(csDesigning, Value);
    for (QObject* C : Components())
        if (auto* Component = qobject_cast<TComponent*>(C)) Component->SetDesigning(Value);
}

void TComponent::SetLoading(bool Value) {
    SetStateFlag(csLoading, Value);
    for (QObject* C : Components())
        if (auto* Component = qobject_cast<TComponent*>(C)) Component->SetLoading(Value);
}

void TComponent::Loaded() {
    SetStateFlag(csLoading, false);
}

void TComponent::Notification(QObject* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent) {
        for (qsizetype I = FFreeNotifies.size() - 1; I >= 0; --I) {
            TComponent* Partner = FFreeNotifies.at(I);
            if (static_cast<QObject*>(Partner) == AComponent) {
                Partner->FFreeNotifies.removeAll(this);
                FFreeNotifies.removeAt(I);
            }
        }
    }
    // By index from the end, re-clamped after each call: a handler may free owned components.
    qsizetype I = children().size() - 1;
    while (I >= 0) {
        QObject* Child = children().at(I);
        if (Child && Child != AComponent)
            if (auto* Component = qobject_cast<TComponent*>(Child))
                Component->Notification(AComponent, Operation);
        --I;
        if (I >= children().size()) I = children().size() - 1;
    }
}

// TDataModule

TDataModule::TDataModule(QObject* AOwner)
    : TComponent(AOwner) {}
