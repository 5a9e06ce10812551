#include "VclTestHelpers.h"
#include "rtl/Component.h"
#include "rtl/PropertyAccess.h"
#include "vcl/PageControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>

#include <memory>

namespace {

// A shown page control with three sheets made the way a document reader makes them.
class PageControlTest : public ::testing::Test {
protected:
    PageControlTest() {
        Pages = std::make_unique<TPageControl>();
        General = NewSheet("tsGeneral", "General");
        Rights = NewSheet("tsRights", "Rights");
        Audit = NewSheet("tsAudit", "Audit");
        Pages->resize(400, 300);
        Pages->show();
    }

    TTabSheet* NewSheet(const char* Name, const char* Caption) {
        auto* Sheet = Named(new TTabSheet(Pages.get()), Name);
        Sheet->SetCaption(QLatin1String(Caption));
        return Sheet;
    }

    std::unique_ptr<TPageControl> Pages;
    TTabSheet* General;
    TTabSheet* Rights;
    TTabSheet* Audit;
};

TEST_F(PageControlTest, SheetsMadeWithThePageControlAsParentAreItsPagesInOrder) {
    ASSERT_EQ(Pages->PageCount(), 3);
    EXPECT_EQ(Pages->Pages(0), General);
    EXPECT_EQ(Pages->Pages(2), Audit);
    EXPECT_EQ(Pages->Pages(3), nullptr);
    EXPECT_EQ(Rights->PageControl(), Pages.get());
    EXPECT_EQ(Rights->PageIndex(), 1);
    EXPECT_EQ(Pages->tabText(1), QStringLiteral("Rights"));
    EXPECT_EQ(Pages->ActivePage(), General);
    // Qt keeps the pages in its page stack; the control still owns them by name.
    EXPECT_NE(Rights->parent(), Pages.get());
    EXPECT_EQ(FindOwnedComponent(Pages.get(), QStringLiteral("TSRIGHTS")), Rights);

    Audit->SetPageIndex(0);
    EXPECT_EQ(Pages->Pages(0), Audit);
    EXPECT_EQ(Pages->tabText(0), QStringLiteral("Audit"));
    EXPECT_EQ(General->PageIndex(), 1);
}

TEST_F(PageControlTest, TabVisibleHidesTheTabAndLeavesThePageAlone) {
    EXPECT_TRUE(SetBoolProp(Rights, QStringLiteral("TabVisible"), false));
    EXPECT_FALSE(Pages->isTabVisible(1));
    EXPECT_FALSE(Rights->TabVisible());
    EXPECT_TRUE(Rights->isHidden()); // a page that is not current, as before
    EXPECT_FALSE(General->isHidden());

    // Showing the tab again must not show the page over the current one.
    Rights->SetTabVisible(true);
    EXPECT_TRUE(Pages->isTabVisible(1));
    EXPECT_TRUE(Rights->isHidden());
    EXPECT_EQ(Pages->ActivePage(), General);

    // The current page's tab goes: the next visible page takes over.
    General->SetTabVisible(false);
    EXPECT_EQ(Pages->ActivePage(), Rights);
    EXPECT_FALSE(Rights->isHidden());
}

TEST_F(PageControlTest, WithNoVisibleTabNoPageIsActiveOrShown) {
    for (TTabSheet* Sheet : {General, Rights, Audit})
        Sheet->SetTabVisible(false);
    EXPECT_EQ(Pages->ActivePage(), nullptr);
    EXPECT_EQ(Pages->ActivePageIndex(), -1);
    EXPECT_TRUE(General->isHidden());

    // A sheet whose tab is hidden is not made active: its contents would show without a tab.
    Pages->SetActivePage(Audit);
    EXPECT_EQ(Pages->ActivePage(), nullptr);

    Audit->SetTabVisible(true);
    EXPECT_EQ(Pages->ActivePage(), Audit);
    EXPECT_FALSE(Audit->isHidden());
}

TEST_F(PageControlTest, ADisabledTabCannotBeChosen) {
    EXPECT_TRUE(SetBoolProp(Rights, QStringLiteral("TabEnabled"), false));
    EXPECT_FALSE(Pages->isTabEnabled(1));
    EXPECT_FALSE(Rights->TabEnabled());
    EXPECT_FALSE(Rights->isEnabled()); // Qt disables the page with its tab

    QTabBar* Bar = Pages->tabBar();
    QTest::mouseClick(Bar, Qt::LeftButton, {}, Bar->tabRect(1).center());
    EXPECT_EQ(Pages->ActivePage(), General);
    QTest::mouseClick(Bar, Qt::LeftButton, {}, Bar->tabRect(2).center());
    EXPECT_EQ(Pages->ActivePage(), Audit);

    // "Enabled" on a sheet is the page's own, as for any widget; its tab stays as it was.
    EXPECT_TRUE(SetBoolProp(Audit, QStringLiteral("Enabled"), false));
    EXPECT_FALSE(Audit->isEnabled());
    EXPECT_TRUE(Pages->isTabEnabled(2));
}

TEST_F(PageControlTest, ASheetKeepsItsTabSettingsWhileItHasNoPageControl) {
    auto Loose = std::make_unique<TTabSheet>();
    Loose->SetCaption(QStringLiteral("Secret"));
    Loose->SetTabVisible(false);
    Loose->SetTabEnabled(false);
    EXPECT_EQ(Loose->PageControl(), nullptr);
    EXPECT_EQ(Loose->PageIndex(), -1);
    EXPECT_FALSE(Loose->TabVisible());
    EXPECT_EQ(Loose->Caption(), QStringLiteral("Secret"));

    TTabSheet* Sheet = Loose.release(); // the page control owns it from here
    Sheet->SetPageControl(Pages.get());
    ASSERT_EQ(Sheet->PageIndex(), 3);
    EXPECT_EQ(Pages->tabText(3), QStringLiteral("Secret"));
    EXPECT_FALSE(Pages->isTabVisible(3));
    EXPECT_FALSE(Pages->isTabEnabled(3));

    // Out and into another control: what the tab showed goes with the sheet.
    TPageControl Other;
    Rights->SetTabEnabled(false);
    Rights->SetPageControl(nullptr);
    EXPECT_EQ(Pages->PageCount(), 3);
    EXPECT_EQ(Rights->PageControl(), nullptr);
    EXPECT_FALSE(Rights->TabEnabled());
    Rights->SetPageControl(&Other);
    EXPECT_EQ(Other.Pages(0), Rights);
    EXPECT_EQ(Other.tabText(0), QStringLiteral("Rights"));
    EXPECT_FALSE(Other.isTabEnabled(0));
    Rights->SetPageControl(nullptr); // stays in Other's keeping, freed with it
}

TEST(PageControlInsertTest, QtsOwnInsertionAppliesTheSheetsSettings) {
    TPageControl Pages;
    auto* Hidden = new TTabSheet;
    Hidden->SetTabVisible(false);
    Pages.addTab(Hidden, QStringLiteral("Hidden"));
    EXPECT_EQ(Hidden->PageControl(), &Pages);
    EXPECT_FALSE(Pages.isTabVisible(0));
    EXPECT_EQ(Hidden->Caption(), QStringLiteral("Hidden")); // addTab's text wins

    // A first page with a hidden tab does not leave the control blank once a visible page comes.
    auto* Shown = new TTabSheet(&Pages);
    EXPECT_EQ(Pages.ActivePage(), Shown);
    Pages.removeTab(1);
    EXPECT_EQ(Shown->PageControl(), nullptr);
    delete Shown;
}

TEST(PageControlInsertTest, AnActivePageIndexSetBeforeThePagesTakesEffectWhenItArrives) {
    TPageControl Pages;
    Pages.SetActivePageIndex(1);
    new TTabSheet(&Pages);
    EXPECT_EQ(Pages.ActivePageIndex(), 0);
    auto* Second = new TTabSheet(&Pages);
    new TTabSheet(&Pages);
    EXPECT_EQ(Pages.ActivePage(), Second);
}

} // namespace
