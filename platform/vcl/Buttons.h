#pragma once

#include "orvo/vcl/Dialogs.h"

#include <QIcon>
#include <QPushButton>
#include <QToolButton>

// A push button of a form: a modal result other than mrNone closes its form with that result when
// clicked; Default makes Enter press it, Cancel makes Escape press it (on a TForm).
class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
public:
    explicit TButton(QWidget* Parent = nullptr);
    TButton(const QString& Caption, QWidget* Parent);

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value) { FModalResult = Value; }
    bool Default() const { return isDefault(); }
    void SetDefault(bool Value) { setDefault(Value); }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool Value) { FCancel = Value; }

private:
    TModalResult FModalResult = mrNone;
    bool FCancel = false;
};

// A button with a glyph beside its caption.
class TBitBtn : public TButton {
    Q_OBJECT
public:
    using TButton::TButton;
    void SetGlyph(const QIcon& Glyph) { setIcon(Glyph); }
};

// A small flat button with a glyph and a hint, which never takes the focus.
class TSpeedButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
public:
    explicit TSpeedButton(QWidget* Parent = nullptr);

    bool Flat() const { return autoRaise(); }
    void SetFlat(bool Value) { setAutoRaise(Value); }
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& Value) { setToolTip(Value); }
    void SetGlyph(const QIcon& Glyph) { setIcon(Glyph); }
};
