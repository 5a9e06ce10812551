#pragma once

/// @file
/// The page control and its tab sheets.

#include <QString>
#include <QTabWidget>
#include <QWidget>

class TTabSheet;

/// A tab widget whose pages are tab sheets, so that a page's tab can be hidden or disabled by name
/// ("TabVisible", "TabEnabled") and a document lists the sheets as the control's components.
class TPageControl : public QTabWidget {
    Q_OBJECT
    /// Set before the pages exist (as a document is read), it takes effect when that page arrives.
    Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE SetActivePageIndex)
public:
    explicit TPageControl(QWidget* Parent = nullptr);

    /// The number of pages.
    int PageCount() const { return count(); }
    /// The page at Index as a tab sheet; null when out of range or when the page is a plain widget.
    TTabSheet* Pages(int Index) const;

    /// The current page, or null when there is none or its tab is hidden (no tab shows: nothing is
    /// active, and Qt hides the page).
    TTabSheet* ActivePage() const;
    /// Makes a page of this control current; a sheet of another control, null, or a sheet whose tab
    /// is hidden (its contents would show without a tab) changes nothing.
    void SetActivePage(TTabSheet* Page);
    /// The index of ActivePage(), or -1.
    int ActivePageIndex() const;
    /// SetActivePage(Pages(Index)); while a document is read, the index waits for the page to exist.
    void SetActivePageIndex(int Index);

protected:
    /// Every way a sheet becomes a page (SetPageControl, addTab, insertTab) ends here: the sheet's
    /// remembered tab settings are applied.
    void tabInserted(int Index) override;

private:
    int FPendingIndex = -1;
};

/// A page of a page control. Its tab settings are its own properties, remembered while it has no
/// page control and applied when it is inserted.
class TTabSheet : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool TabVisible READ TabVisible WRITE SetTabVisible)
    Q_PROPERTY(bool TabEnabled READ TabEnabled WRITE SetTabEnabled)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    /// Not stored: a document makes the sheet with its page control as parent, in page order.
    Q_PROPERTY(TPageControl* PageControl READ PageControl WRITE SetPageControl STORED false)
    Q_PROPERTY(int PageIndex READ PageIndex WRITE SetPageIndex STORED false)
public:
    /// With a TPageControl as parent the sheet becomes its last page.
    explicit TTabSheet(QWidget* Parent = nullptr);

    /// Hides or shows the tab only. Qt hides the page with its tab when no other tab can take over
    /// (QTabWidget::setTabVisible), as a page control with no visible tab shows no page.
    bool TabVisible() const;
    /// Sets TabVisible.
    void SetTabVisible(bool Value);
    /// Whether the tab can be clicked.
    bool TabEnabled() const;
    /// Sets TabEnabled.
    void SetTabEnabled(bool Value);
    /// The tab text.
    QString Caption() const;
    /// Sets Caption.
    void SetCaption(const QString& Value);

    /// The page control whose page this is, or null.
    TPageControl* PageControl() const;
    /// Appends the sheet as a page of Value; null takes it out of its page control, where it stays,
    /// hidden and not a page, until given another one or freed with it. A page control that lies on
    /// the sheet itself is refused (EComponentError), and nothing changes.
    void SetPageControl(TPageControl* Value);
    /// The position among the pages, or -1; setting it moves the tab.
    int PageIndex() const;
    /// Moves the page to position Value.
    void SetPageIndex(int Value);

private:
    friend class TPageControl;

    bool FTabVisible = true;
    bool FTabEnabled = true;
    QString FCaption;
};
