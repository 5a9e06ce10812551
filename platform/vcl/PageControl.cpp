#include "vcl/PageControl.h"

#include "rtl/Exception.h"

#include <QTabBar>

namespace {

const QString SPageLoop = QStringLiteral("Tab sheet \"%1\" cannot be a page of \"%2\", which lies on it");

QString Shown(const QObject* Object) {
    return Object->objectName().isEmpty() ? QString::fromLatin1(Object->metaObject()->className())
                                          : Object->objectName();
}

} // namespace

// TPageControl

TPageControl::TPageControl(QWidget* Parent)
    : QTabWidget(Parent) {}

TTabSheet* TPageControl::Pages(int Index) const {
    return qobject_cast<TTabSheet*>(widget(Index));
}

TTabSheet* TPageControl::ActivePage() const {
    const int Index = ActivePageIndex();
    return Index < 0 ? nullptr : Pages(Index);
}

void TPageControl::SetActivePage(TTabSheet* Page) {
    if (Page && Page->PageControl() == this) SetActivePageIndex(Page->PageIndex());
}

int TPageControl::ActivePageIndex() const {
    const int Index = currentIndex();
    return Index >= 0 && isTabVisible(Index) ? Index : -1;
}

void TPageControl::SetActivePageIndex(int Index) {
    if (Index < 0 || Index >= count()) {
        FPendingIndex = Index;
        return;
    }
    FPendingIndex = -1;
    if (isTabVisible(Index)) setCurrentIndex(Index);
}

void TPageControl::tabInserted(int Index) {
    QTabWidget::tabInserted(Index);
    if (TTabSheet* Sheet = Pages(Index)) {
        // addTab gave the text; visibility and enabling have no insert parameter, so the sheet's own
        // settings are the only ones there are. Showing a tab also makes it current when the
        // current tab is hidden, so a first page with a hidden tab does not leave the control blank.
        Sheet->FCaption = tabText(Index);
        setTabVisible(Index, Sheet->FTabVisible);
        setTabEnabled(Index, Sheet->FTabEnabled);
    }
    if (Index == FPendingIndex) SetActivePageIndex(Index);
}

// TTabSheet

TTabSheet::TTabSheet(QWidget* Parent)
    : QWidget(Parent) {
    if (auto* Control = qobject_cast<TPageControl*>(Parent)) SetPageControl(Control);
}

bool TTabSheet::TabVisible() const {
    const TPageControl* Control = PageControl();
    return Control ? Control->isTabVisible(PageIndex()) : FTabVisible;
}

void TTabSheet::SetTabVisible(bool Value) {
    FTabVisible = Value;
    if (TPageControl* Control = PageControl()) Control->setTabVisible(PageIndex(), Value);
}

bool TTabSheet::TabEnabled() const {
    const TPageControl* Control = PageControl();
    return Control ? Control->isTabEnabled(PageIndex()) : FTabEnabled;
}

void TTabSheet::SetTabEnabled(bool Value) {
    FTabEnabled = Value;
    if (TPageControl* Control = PageControl()) Control->setTabEnabled(PageIndex(), Value);
}

QString TTabSheet::Caption() const {
    const TPageControl* Control = PageControl();
    return Control ? Control->tabText(PageIndex()) : FCaption;
}

void TTabSheet::SetCaption(const QString& Value) {
    FCaption = Value;
    if (TPageControl* Control = PageControl()) Control->setTabText(PageIndex(), Value);
}

// Derived from where the sheet sits rather than remembered, so pages that the application adds or
// removes through QTabWidget's own calls are reported truly.
TPageControl* TTabSheet::PageControl() const {
    const QWidget* Stack = parentWidget();
    auto* Control = Stack ? qobject_cast<TPageControl*>(Stack->parentWidget()) : nullptr;
    return Control && Control->indexOf(this) >= 0 ? Control : nullptr;
}

void TTabSheet::SetPageControl(TPageControl* Value) {
    TPageControl* Old = PageControl();
    if (Old == Value) return;
    // Qt would make the sheet its own ancestor, and every walk up its parents would never end.
    for (const QObject* P = Value; P; P = P->parent())
        if (P == this) throw EComponentError(SPageLoop.arg(Shown(this), Shown(Value)));
    if (Old) {
        // Keep what the tab showed, for the next page control.
        FTabVisible = TabVisible();
        FTabEnabled = TabEnabled();
        FCaption = Caption();
        Old->removeTab(PageIndex());
    }
    if (Value) Value->addTab(this, FCaption);
}

int TTabSheet::PageIndex() const {
    const TPageControl* Control = PageControl();
    return Control ? Control->indexOf(this) : -1;
}

void TTabSheet::SetPageIndex(int Value) {
    TPageControl* Control = PageControl();
    if (!Control || Value < 0 || Value >= Control->count()) return;
    const int Index = PageIndex();
    if (Index != Value) Control->tabBar()->moveTab(Index, Value);
}
