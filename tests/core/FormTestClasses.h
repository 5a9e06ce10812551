#pragma once

#include "rtl/Component.h"
#include "rtl/Exception.h"

#include <QWidget>

// A page class of that exact name: its tab is hidden and disabled instead of the page itself.
class TQelPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool TabVisible MEMBER FTabVisible)
    Q_PROPERTY(bool TabEnabled MEMBER FTabEnabled)
    Q_PROPERTY(bool ReadOnly MEMBER FReadOnly)
public:
    using QWidget::QWidget;
    bool FTabVisible = true;
    bool FTabEnabled = true;
    bool FReadOnly = false;
};

// Derived classes are ordinary pages.
class TQelPageChild : public TQelPage {
    Q_OBJECT
public:
    using TQelPage::TQelPage;
};

// A component whose setter refuses a value, to show that errors of setters reach the caller.
class TStubbornControl : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    using TComponent::TComponent;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) {
        if (!Value) throw Exception(QStringLiteral("cannot be disabled"));
        FEnabled = Value;
    }

private:
    bool FEnabled = true;
};
