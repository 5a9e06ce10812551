#pragma once

/// @file
/// The design-time editor of a form policy's Policies property.

#include "orvo/ide/PropertyEditor.h"

#include <QString>

class QObject;
class TfrmFormPolicy;
class TzorFormPolicy;
class TzorPolicy;

/// The design-time editor of a form policy's Policies: a fixed text and an ellipsis that opens the
/// desktop form-policy designer on the designed root's components and on the policies (reloaded
/// from the permission table first under table storage); OK stores every policy there and tells
/// the designer. A deleted policy's stored record stays: the designer is given no form policy.
class TzorIWFormPolicyProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;

    /// The base attributes with paDialog and paRevertable, without paSubProperties: the policies are
    /// edited in the designer.
    TPropertyAttributes GetAttributes() const override;
    /// The text shown for the collection.
    QString GetValue() const override;
    /// Typed text changes nothing.
    void SetValue(const QString& Value) override;
    /// Always true: the value shown is the same for every collection.
    bool AllEqual() const override;
    /// Raises Exception ("You must specify a ...") before anything is opened or changed when the
    /// form policy has no manager, or its permission bindary no data source or dataset.
    void Edit() override;

    /// The steps of Edit; AForm is the designer.
    void AddComponents(TfrmFormPolicy* AForm) const;
    /// Adds the component CompName of class ClassName to the designer's components tree.
    void AddToList(TfrmFormPolicy* AForm, const QString& CompName, const QString& ClassName) const;
    /// The designer's image index of a class (see FormPolicyDesign::GetClassImage).
    int GetClassImage(const QString& AClassName) const;
    /// Fills the designer's policies tree with APolicy's policies and their items.
    void AddPolicies(TfrmFormPolicy* AForm, const TzorPolicy* APolicy) const;
    /// Replaces Policies by the designer's tree and stores each through the permission bindary.
    void SavePolicies(TfrmFormPolicy* AForm, TzorPolicy* Policies) const;

    /// The form policy whose collection is edited (the first selected).
    TzorFormPolicy* FormPolicy() const;
    /// The designer's root, else the form policy's owner.
    QObject* DesignedRoot() const;
};
