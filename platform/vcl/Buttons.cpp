#include "vcl/Buttons.h"

#include "vcl/Forms.h"

TButton::TButton(QWidget* Parent)
    : QPushButton(Parent) {
    // Enter presses a button only when it is the form's Default one or has the focus.
    setAutoDefault(false);
    // Connected first, so the result is set before the button's own click handlers run.
    connect(this, &QPushButton::clicked, this, [this] {
        if (FModalResult == mrNone) return;
        if (auto* Form = qobject_cast<TForm*>(window()))
            Form->SetModalResult(FModalResult);
        else if (auto* Dialog = qobject_cast<QDialog*>(window()))
            Dialog->done(FModalResult);
    });
}

TButton::TButton(const QString& Caption, QWidget* Parent)
    : TButton(Parent) {
    setText(Caption);
}

TSpeedButton::TSpeedButton(QWidget* Parent)
    : QToolButton(Parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}
