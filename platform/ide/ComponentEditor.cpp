#include "ComponentEditor.h"

#include "Designer.h"

#include "rtl/Exception.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

const QString SMissingClass = QStringLiteral("A component editor is registered for no class.");
const QString SMissingEditor = QStringLiteral("The component editor for %1 has no factory.");

struct TRegistry {
    QMutex Lock;
    QList<TComponentEditorRegistration> Entries;
};

TRegistry& Registry() {
    static TRegistry R;
    return R;
}

// How many steps up from Class Ancestor is, or -1 when Class does not inherit it.
int Distance(const QMetaObject* Class, const QMetaObject* Ancestor) {
    int Steps = 0;
    for (const QMetaObject* M = Class; M; M = M->superClass(), ++Steps)
        if (M == Ancestor) return Steps;
    return -1;
}

} // namespace

TComponentEditor::TComponentEditor(QObject* Component, TDesigner* Designer)
    : FComponent(Component)
    , FDesigner(Designer) {}

TComponentEditor::~TComponentEditor() = default;

int TComponentEditor::GetVerbCount() const {
    return 0;
}

QString TComponentEditor::GetVerb(int) const {
    return {};
}

void TComponentEditor::ExecuteVerb(int) {}

void TComponentEditor::Edit() {
    if (GetVerbCount() > 0) ExecuteVerb(0);
}

void TComponentEditor::Modified() {
    if (FDesigner) FDesigner->Modified();
}

void TDefaultEditor::Edit() {
    // The editors stay alive for the whole walk: the one remembered is edited after it.
    const TPropertyEditors Editors = GetComponentProperties(Designer(), {Component()});
    FFirst = nullptr;
    bool Continue = true;
    for (const std::unique_ptr<TPropertyEditor>& Editor : Editors) {
        EditProperty(*Editor, Continue);
        if (!Continue) break;
    }
    TPropertyEditor* First = FFirst;
    FFirst = nullptr;
    if (Continue && First) First->Edit();
}

void TDefaultEditor::EditProperty(TPropertyEditor& Prop, bool&) {
    if (!FFirst && Prop.GetAttributes().testFlag(paDialog)) FFirst = &Prop;
}

void RegisterComponentEditor(const QMetaObject* ComponentClass, TComponentEditorClass Editor) {
    if (!ComponentClass) throw EComponentError(SMissingClass);
    if (!Editor.Create)
        throw EComponentError(SMissingEditor.arg(QString::fromLatin1(ComponentClass->className())));
    TRegistry& R = Registry();
    QMutexLocker Locker(&R.Lock);
    R.Entries.append({ComponentClass, std::move(Editor)});
}

QList<TComponentEditorRegistration> ComponentEditorRegistrations() {
    TRegistry& R = Registry();
    QMutexLocker Locker(&R.Lock);
    return R.Entries;
}

void ResetComponentEditors() {
    TRegistry& R = Registry();
    QMutexLocker Locker(&R.Lock);
    R.Entries.clear();
}

TComponentEditorClass GetComponentEditorClass(const QObject* Component) {
    if (Component) {
        TRegistry& R = Registry();
        QMutexLocker Locker(&R.Lock);
        const TComponentEditorRegistration* Best = nullptr;
        int BestDistance = -1;
        for (const TComponentEditorRegistration& Entry : R.Entries) {
            const int D = Distance(Component->metaObject(), Entry.ComponentClass);
            if (D >= 0 && (!Best || D <= BestDistance)) {
                Best = &Entry;
                BestDistance = D;
            }
        }
        if (Best) return Best->Editor;
    }
    return ComponentEditorClass<TDefaultEditor>();
}

std::unique_ptr<TComponentEditor> GetComponentEditor(QObject* Component, TDesigner* Designer) {
    return GetComponentEditorClass(Component).Create(Component, Designer);
}
