#pragma once

#include "orvo/vcl/Dialogs.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLayout;
class QPixmap;

class QKeyEvent;

/// @file
/// Desktop forms: modal results, Default and Cancel buttons, key preview and the editor layout.

/// Gives a widget or object created in a member initialiser its object name.
template <class T> T* Named(T* Object, const char* Name) {
    Object->setObjectName(QLatin1String(Name));
    return Object;
}

/// Told of a key pressed in a form: Key as a Qt::Key (set it to 0 to consume the key), Shift the
/// modifiers held.
using TKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;

/// A desktop form: shown modally through the dialog service, closed by setting a modal result,
/// optionally seeing every key before the focused control (KeyPreview). Enter presses only a
/// button marked Default and Escape only a button marked Cancel; the close box closes with mrCancel.
class TForm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool KeyPreview READ KeyPreview WRITE SetKeyPreview)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult STORED false)
    Q_PROPERTY(TKeyEvent OnKeyDown READ OnKeyDown WRITE SetOnKeyDown STORED false)
public:
    /// A form owned by Parent (usually none: the code that opens it frees it).
    explicit TForm(QWidget* Parent = nullptr);
    ~TForm() override;

    /// Runs the form modally through the dialog service.
    TModalResult ShowModal();

    /// The result the form closed with; mrNone while it is open.
    TModalResult ModalResult() const { return FModalResult; }
    /// A value other than mrNone closes the form with that result.
    void SetModalResult(TModalResult Value);

    /// Whether OnKeyDown sees the keys pressed in any control of the form before the control does.
    bool KeyPreview() const { return FKeyPreview; }
    /// Sets KeyPreview.
    void SetKeyPreview(bool Value);
    /// Told of each key pressed in the form (with KeyPreview, in its controls too); it may clear the key.
    TKeyEvent OnKeyDown() const { return FOnKeyDown; }
    /// Sets OnKeyDown.
    void SetOnKeyDown(const TKeyEvent& Value) { FOnKeyDown = Value; }

    /// Sets the client area as the system gives it; layouts may still need more.
    void SetClientSize(int Width, int Height);
    /// Lays the form out as a small editor: Banner showing Picture across the top (cut off at the
    /// form's width), Body below it, Buttons at the bottom right. The size is fixed at ClientSize,
    /// or at what the fonts need when that is more.
    void LayOutEditor(QLabel* Banner, const QPixmap& Picture, QLayout* Body, const QList<QWidget*>& Buttons,
                      QSize ClientSize);

    /// Closes the form with Result as its ModalResult.
    void done(int Result) override;
    /// Closes the form with mrCancel (Escape, the window's close button).
    void reject() override;

protected:
    /// @name Qt's event handlers
    /// @{

    /// Key preview, the Default and Cancel buttons, and the modal result of a closed form.
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    /// @}

private:
    void Listen(bool On);

    TModalResult FModalResult = mrNone;
    bool FKeyPreview = false;
    bool FListening = false;
    TKeyEvent FOnKeyDown;
    /// The key event last previewed and the widget it was at, to see it once while Qt hands an
    /// unhandled key on to the parents.
    const QEvent* FLastKey = nullptr;
    QPointer<QObject> FLastKeyReceiver;
};
