#include "vcl/Forms.h"

#include "vcl/Buttons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QShowEvent>
#include <QVBoxLayout>

TForm::TForm(QWidget* Parent)
    : QDialog(Parent) {}

TForm::~TForm() {
    Listen(false);
}

TModalResult TForm::ShowModal() {
    FModalResult = mrNone;
    return DialogService()->ShowModal(this);
}

void TForm::SetModalResult(TModalResult Value) {
    FModalResult = Value;
    if (Value != mrNone) done(Value);
}

void TForm::done(int Result) {
    FModalResult = Result;
    QDialog::done(Result);
}

void TForm::reject() {
    done(mrCancel);
}

void TForm::SetKeyPreview(bool Value) {
    FKeyPreview = Value;
    Listen(Value && isVisible());
}

void TForm::SetClientSize(int Width, int Height) {
    resize(Width, Height);
}

void TForm::LayOutEditor(QLabel* Banner, const QPixmap& Picture, QLayout* Body,
                         const QList<QWidget*>& Buttons, QSize ClientSize) {
    Banner->setPixmap(Picture);
    Banner->setFixedHeight(Picture.height());
    Banner->setMinimumWidth(1); // a picture wider than the form is cut off
    Banner->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* ButtonRow = new QHBoxLayout;
    ButtonRow->setContentsMargins(0, 0, 12, 10);
    ButtonRow->addStretch(1);
    for (QWidget* Button : Buttons)
        ButtonRow->addWidget(Button);

    auto* Form = new QVBoxLayout(this);
    Form->setContentsMargins(0, 0, 0, 0);
    Form->setSpacing(0);
    Form->addWidget(Banner);
    Form->addLayout(Body);
    Form->addStretch(1);
    Form->addSpacing(8);
    Form->addLayout(ButtonRow);

    const QSize Needed = Form->minimumSize();
    setFixedSize(std::max(ClientSize.width(), Needed.width()),
                 std::max(ClientSize.height(), Needed.height()));
}

void TForm::Listen(bool On) {
    if (On == FListening || !qApp) return;
    FListening = On;
    if (On)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void TForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    Listen(FKeyPreview);
}

void TForm::hideEvent(QHideEvent* Event) {
    Listen(false);
    QDialog::hideEvent(Event);
}

bool TForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::KeyPress || !FOnKeyDown || !Watched->isWidgetType()) return false;
    auto* Target = static_cast<QWidget*>(Watched);
    if (Target->window() != this) return false;
    // Qt offers a key the focused control leaves alone to each parent in turn, through here again.
    const bool Propagating = Event == FLastKey && FLastKeyReceiver &&
                             Target == static_cast<QWidget*>(FLastKeyReceiver.data())->parentWidget();
    FLastKey = Event;
    FLastKeyReceiver = Target;
    if (Propagating) return false;
    auto* Key = static_cast<QKeyEvent*>(Event);
    int Code = Key->key();
    RunGuarded([&] { FOnKeyDown(this, Code, Key->modifiers()); });
    return Code == 0;
}

void TForm::keyPressEvent(QKeyEvent* Event) {
    const bool Plain = Event->modifiers() == Qt::NoModifier || Event->modifiers() == Qt::KeypadModifier;
    if (Plain && Event->key() == Qt::Key_Escape) {
        for (TButton* Button : findChildren<TButton*>())
            if (Button->Cancel() && Button->isVisible() && Button->isEnabled()) {
                Button->click();
                return;
            }
        return; // without a Cancel button Escape does nothing, unlike a plain QDialog
    }
    if (Plain && (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)) {
        // A focused button takes Enter itself; otherwise QDialog presses the button marked Default.
        if (auto* Focused = qobject_cast<TButton*>(focusWidget()); Focused && Focused->isEnabled()) {
            Focused->click();
            return;
        }
    }
    QDialog::keyPressEvent(Event);
}
