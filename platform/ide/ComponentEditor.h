#pragma once

/// @file
/// Component editors of the design-time interface and their registry.

#include "orvo/ide/PropertyEditor.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>

class TDesigner;

/// Component editors: what the design host offers for one component besides its properties, the
/// verbs of its context menu and the action of a double-click. One is made for each use.
class TComponentEditor {
public:
    /// Designer may be null: nothing is then told of changes.
    TComponentEditor(QObject* Component, TDesigner* Designer);
    virtual ~TComponentEditor();
    TComponentEditor(const TComponentEditor&) = delete;
    TComponentEditor& operator=(const TComponentEditor&) = delete;

    /// The edited component (not owned).
    QObject* Component() const { return FComponent; }
    /// The designer told of changes (not owned), or null.
    TDesigner* Designer() const { return FDesigner; }

    /// The verbs of the context menu, 0 to GetVerbCount() - 1. The default has none.
    virtual int GetVerbCount() const;
    /// The caption of verb Index; the default has none to give.
    virtual QString GetVerb(int Index) const;
    /// Runs verb Index; the default does nothing.
    virtual void ExecuteVerb(int Index);
    /// The double-click: the first verb, when there is one.
    virtual void Edit();

    /// Tells the designer that the designed root changed.
    void Modified();

private:
    QObject* FComponent;
    TDesigner* FDesigner;
};

/// The editor of a component no registration names, and the base of editors whose double-click
/// edits a property: Edit offers each published property, in published order, to EditProperty
/// until that clears Continue. If none did, the first property with a dialog is edited.
class TDefaultEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    void Edit() override;

protected:
    /// The default remembers the first property with a dialog and lets the walk go on.
    virtual void EditProperty(TPropertyEditor& Prop, bool& Continue);

private:
    TPropertyEditor* FFirst = nullptr;
};

/// An editor class as the registry keeps it: its type, to tell editors apart, and its factory.
struct TComponentEditorClass {
    std::type_index Type = typeid(void); ///< identifies the editor class
    std::function<std::unique_ptr<TComponentEditor>(QObject*, TDesigner*)>
        Create; ///< makes an editor for one use
};

/// The registry's entry for the editor class TEditor.
template <class TEditor> TComponentEditorClass ComponentEditorClass() {
    static_assert(std::is_base_of_v<TComponentEditor, TEditor>,
                  "a component editor derives from TComponentEditor");
    return {typeid(TEditor), [](QObject* Component, TDesigner* Designer) {
                return std::unique_ptr<TComponentEditor>(new TEditor(Component, Designer));
            }};
}

/// One registration: the editor for components of ComponentClass and its subclasses.
struct TComponentEditorRegistration {
    const QMetaObject* ComponentClass = nullptr; ///< the class whose components it edits
    TComponentEditorClass Editor;                ///< the editor
};

/// Registers Editor for ComponentClass and its subclasses. A component gets the editor of the
/// nearest class it inherits that has one; of several registrations for that class, the latest.
/// EComponentError without a class or a factory. Thread-safe.
void RegisterComponentEditor(const QMetaObject* ComponentClass, TComponentEditorClass Editor);
/// Every registration, oldest first.
QList<TComponentEditorRegistration> ComponentEditorRegistrations();
/// Forgets every registration (for tests).
void ResetComponentEditors();

/// The editor class for the component: the registered one, else TDefaultEditor.
TComponentEditorClass GetComponentEditorClass(const QObject* Component);
/// A new editor of GetComponentEditorClass for Component, owned by the caller.
std::unique_ptr<TComponentEditor> GetComponentEditor(QObject* Component, TDesigner* Designer);
