#pragma once

/// @file
/// The design-time Version property editor and the about box.

#include "orvo/ide/PropertyEditor.h"
#include "orvo/vcl/Forms.h"

#include <QString>

class QFrame;
class QLabel;
class TButton;

/// The design-time editor of the Version property of the manager and the form policy: the version
/// text is fixed, and the ellipsis shows the about box.
class TVersionEditor : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    /// paDialog, paMultiSelect and paRevertable: the ellipsis shows the about box.
    TPropertyAttributes GetAttributes() const override;
    /// The suite's version text.
    QString GetValue() const override;
    /// The version is fixed: typed text changes nothing.
    void SetValue(const QString& Value) override;
    /// Whether every selected object shows the same value.
    bool AllEqual() const override;
    /// Shows the about box modally.
    void Edit() override;
};

/// The about box of the suite: the product title with the version, where to find the project and
/// whom to write to. The links open through the desktop's URL service.
class TfrmAboutZorUtilities : public TForm {
    Q_OBJECT
public:
    /// The project's web page, which the about box links to.
    static inline const QString WebAddress = QStringLiteral("https://orvo-security.example.org/");
    static inline const QString SupportAddress = QStringLiteral(
        "support@orvo-security.example.org"); ///< the support address the about box offers to mail
    static inline const QString SalesAddress =
        QStringLiteral("sales@orvo-security.example.org"); ///< the sales address the about box offers to mail

    /// The about box, owned by Parent (usually none: the editor that opens it frees it).
    explicit TfrmAboutZorUtilities(QWidget* Parent = nullptr);
    ~TfrmAboutZorUtilities() override;

    /// @name Event handlers
    /// @{

    /// The handlers of the page's components, named after the component and the event; the page's controls
    /// call them, and so may tests.
    void FormCreate();
    void Label1Click();
    void Label5Click();
    void Label7Click();
    /// @}

    /// @name The form's components
    /// @{

    /// The named components of the page: each member has the object name it is named after and is owned by
    /// the page.
    TButton* btnOK;
    QLabel* labTitle;
    QFrame* Bevel1;
    QLabel* Label4;
    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Image1;
    /// @}
};
