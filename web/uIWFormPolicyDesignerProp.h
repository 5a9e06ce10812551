#pragma once

#include "orvo/ide/PropertyEditor.h"

#include <QString>

class QObject;
class TfrmFormPolicy;
class TzorFormPolicy;
class TzorPolicy;

// The design-time editor of a form policy's Policies: a fixed text and an ellipsis that opens the
// desktop form-policy designer on the designed root's components and on the policies (reloaded
// from the permission table first under table storage); OK stores every policy there and tells
// the designer. A deleted policy's stored record stays: the designer is given no form policy.
class TzorIWFormPolicyProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;

    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    void SetValue(const QString& Value) override;
    bool AllEqual() const override;
    // Raises Exception ("You must specify a ...") before anything is opened or changed when the
    // form policy has no manager, or its permission bindary no data source or dataset.
    void Edit() override;

    // The steps of Edit; AForm is the designer.
    void AddComponents(TfrmFormPolicy* AForm) const;
    void AddToList(TfrmFormPolicy* AForm, const QString& CompName, const QString& ClassName) const;
    int GetClassImage(const QString& AClassName) const;
    void AddPolicies(TfrmFormPolicy* AForm, const TzorPolicy* APolicy) const;
    void SavePolicies(TfrmFormPolicy* AForm, TzorPolicy* Policies) const;

    // The form policy whose collection is edited (the first selected).
    TzorFormPolicy* FormPolicy() const;
    // The designer's root, else the form policy's owner.
    QObject* DesignedRoot() const;
};
