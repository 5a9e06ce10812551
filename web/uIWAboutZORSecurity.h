#pragma once

#include "orvo/ide/PropertyEditor.h"
#include "orvo/vcl/Forms.h"

#include <QString>

class QFrame;
class QLabel;
class TButton;

// The design-time editor of the Version property of the manager and the form policy: the version
// text is fixed, and the ellipsis shows the about box.
class TVersionEditor : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    // The version is fixed: typed text changes nothing.
    void SetValue(const QString& Value) override;
    bool AllEqual() const override;
    void Edit() override;
};

// The about box of the suite: the product title with the version, where to find the project and
// whom to write to. The links open through the desktop's URL service.
class TfrmAboutZorUtilities : public TForm {
    Q_OBJECT
public:
    static inline const QString WebAddress = QStringLiteral("https://orvo-security.example.org/");
    static inline const QString SupportAddress = QStringLiteral("support@orvo-security.example.org");
    static inline const QString SalesAddress = QStringLiteral("sales@orvo-security.example.org");

    explicit TfrmAboutZorUtilities(QWidget* Parent = nullptr);
    ~TfrmAboutZorUtilities() override;

    void FormCreate();
    void Label1Click();
    void Label5Click();
    void Label7Click();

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
};
