#pragma once

/// @file
/// Buttons of desktop forms: modal results, Default and Cancel, glyphs.

#include "orvo/vcl/Dialogs.h"

#include <QIcon>
#include <QPushButton>
#include <QToolButton>

/// A push button of a form: a modal result other than mrNone closes its form with that result when
/// clicked; Default makes Enter press it, Cancel makes Escape press it (on a TForm).
class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
public:
    /// A button without a caption, owned by Parent.
    explicit TButton(QWidget* Parent = nullptr);
    /// A button with Caption, owned by Parent.
    TButton(const QString& Caption, QWidget* Parent);

    /// The result its form closes with when it is clicked; mrNone closes nothing.
    TModalResult ModalResult() const { return FModalResult; }
    /// Sets ModalResult.
    void SetModalResult(TModalResult Value) { FModalResult = Value; }
    /// Whether Enter on the form presses the button.
    bool Default() const { return isDefault(); }
    /// Sets Default.
    void SetDefault(bool Value) { setDefault(Value); }
    /// Whether Escape on the form presses the button.
    bool Cancel() const { return FCancel; }
    /// Sets Cancel.
    void SetCancel(bool Value) { FCancel = Value; }

private:
    TModalResult FModalResult = mrNone;
    bool FCancel = false;
};

/// A button with a glyph beside its caption.
class TBitBtn : public TButton {
    Q_OBJECT
public:
    using TButton::TButton;
    /// Shows Glyph beside the caption.
    void SetGlyph(const QIcon& Glyph) { setIcon(Glyph); }
};

/// A small flat button with a glyph and a hint, which never takes the focus.
class TSpeedButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
public:
    /// A flat button without a glyph, owned by Parent.
    explicit TSpeedButton(QWidget* Parent = nullptr);

    /// Whether the button is drawn without a frame until the mouse is over it.
    bool Flat() const { return autoRaise(); }
    /// Sets Flat.
    void SetFlat(bool Value) { setAutoRaise(Value); }
    /// The hint shown when the mouse rests on the button.
    QString Hint() const { return toolTip(); }
    /// Sets Hint.
    void SetHint(const QString& Value) { setToolTip(Value); }
    /// Shows Glyph on the button.
    void SetGlyph(const QIcon& Glyph) { setIcon(Glyph); }
};
