#pragma once

/// @file
/// The design-time registration of the web components and the component and property editors.

#include "orvo/ide/ComponentEditor.h"
#include "orvo/ide/PropertyEditor.h"

#include <QString>

class TDataSet;
class TzorSecurityManager;

/// The double-click and the verb "Edit Form Policy..." of a form policy: the policies editor, with
/// the permission table open while it runs.
class TzorFormPolicyEditor : public TDefaultEditor {
public:
    using TDefaultEditor::TDefaultEditor;
    /// One verb: "Edit Form Policy...".
    int GetVerbCount() const override;
    /// "Edit Form Policy..." for verb 0.
    QString GetVerb(int Index) const override;
    /// Raises Exception ("You must specify a ...") before anything is opened when the manager, its
    /// permission bindary's data source or dataset is missing. Verb 0 tells the designer of a
    /// change whether the designer was closed with OK or not; the dataset is closed again when it
    /// was closed, also when the edit raises.
    void ExecuteVerb(int Index) override;

protected:
    /// The double-click edits the Policies property and stops there.
    void EditProperty(TPropertyEditor& Prop, bool& Continue) override;
};

/// The double-click and the verb "Edit Permissions..." of a security manager: the desktop
/// administration dialog on the manager's six tables.
class TzorSecManEditor : public TDefaultEditor {
public:
    using TDefaultEditor::TDefaultEditor;
    /// One verb: "Edit Permissions...".
    int GetVerbCount() const override;
    /// "Edit Permissions..." for verb 0.
    QString GetVerb(int Index) const override;
    /// The checks of every bindary's data source and dataset, then Edit, then Modified.
    void ExecuteVerb(int Index) override;
    /// Shows the dialog with the six datasets open; each one opened here is closed again, also when
    /// the dialog raises. The double-click runs the verb's checks too: without them a missing
    /// dataset would fail half-way through opening the others.
    void Edit() override;

    /// The edited component as a security manager, or null when it is none.
    TzorSecurityManager* Manager() const;
};

/// A field-name property of a bindary: a sorted drop-down of the columns of the bindary's dataset
/// (for a SQL table, its real columns, read at design time); a qualified name is stored bare.
class TzorDataFieldProperty : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
    /// paValueList, paMultiSelect and paSortList: a sorted drop-down of the dataset's columns.
    TPropertyAttributes GetAttributes() const override;
    /// Empty without a bindary, a data source or a dataset.
    void GetValueList(TStringList* List) const override;
    /// Drops everything up to and including the first ".".
    void SetValue(const QString& Value) override;
};

// The web library's registration unit, which the design host calls when it loads the library.
namespace UIWSecuReg {

/// Registers the component editors of the form policy and the manager, the Policies and Version
/// editors, the field-name drop-downs of the bindaries, and the three web dialog components on the
/// palette page "Orvo IW Security", in this order.
void Register();

} // namespace UIWSecuReg
