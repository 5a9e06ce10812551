#include "RtlTestClasses.h"

#include <gtest/gtest.h>

namespace {

// The settings object of a manager copied into another manager's: values and references copied,
// nested objects assigned into the target's own objects, STORED false left alone.
TEST(PersistentTest, AssignCopiesStoredPropertiesOfTheSameClass) {
    TTestSource Source;
    TTestSettings From, To;
    From.SetPasswordField(QStringLiteral("Pwd"));
    From.SetRounds(7);
    From.SetDataSource(&Source);
    From.SetScratch(QStringLiteral("not stored"));
    To.Assign(&From);
    EXPECT_EQ(To.PasswordField(), QStringLiteral("Pwd"));
    EXPECT_EQ(To.Rounds(), 7);
    EXPECT_EQ(To.DataSource(), &Source);
    EXPECT_EQ(To.Scratch(), QString());
}

TEST(PersistentTest, AssignRecursesIntoNestedObjectsAndKeepsThem) {
    // A collection item holds a string list; assigning the item copies into the target's list.
    TTestManager A, B;
    TTestItem* From = A.AddPolicy(QStringLiteral("CanEdit"), TTestItem::paHide, QStringLiteral("btnA,btnB"));
    TTestItem* To = B.AddPolicy(QStringLiteral("Other"), TTestItem::paDisable, QString());
    TStringList* TargetList = To->Items();
    To->Assign(From);
    EXPECT_EQ(To->PolicyName(), QStringLiteral("CanEdit"));
    EXPECT_EQ(To->Action(), TTestItem::paHide);
    EXPECT_EQ(To->Items(), TargetList);
    EXPECT_EQ(To->Items()->ToStringList(), QStringList({"btnA", "btnB"}));
    From->Items()->Clear();
    EXPECT_EQ(To->Items()->Count(), 2);
}

TEST(PersistentTest, AssignAcrossClassesRaisesConvertError) {
    TTestSettings Settings;
    TOtherSettings Other;
    try {
        Settings.Assign(&Other);
        FAIL();
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Cannot assign a TOtherSettings to a TTestSettings"));
    }
    EXPECT_THROW(Settings.Assign(nullptr), EConvertError);
    EXPECT_NO_THROW(Settings.Assign(&Settings));
}

class CollectionTest : public ::testing::Test {
protected:
    TTestManager Manager;
    TCollection& Policies = *Manager.Policies();
};

TEST_F(CollectionTest, ItemsKeepTheirOrderAndLeaveWhenFreed) {
    TTestItem* A = Manager.AddPolicy(QStringLiteral("A"), TTestItem::paDisable, QString());
    TTestItem* B = Manager.AddPolicy(QStringLiteral("B"), TTestItem::paDisable, QString());
    auto* C = static_cast<TTestItem*>(Policies.Insert(0));
    C->SetPolicyName(QStringLiteral("C"));
    EXPECT_EQ(Policies.Count(), 3);
    EXPECT_EQ(C->Index(), 0);
    EXPECT_EQ(B->Index(), 2);
    EXPECT_EQ(A->Collection(), &Policies);
    EXPECT_EQ(A->GetOwner(), &Policies);
    EXPECT_EQ(Policies.GetOwner(), &Manager);
    EXPECT_EQ(A->GetDisplayName(), QStringLiteral("A"));

    B->SetIndex(0);
    EXPECT_EQ(Policies.GetItem(0), B);
    EXPECT_THROW(B->SetIndex(3), EListError);

    delete C;
    EXPECT_EQ(Policies.Count(), 2);
    EXPECT_EQ(Policies.GetItem(1), A);
    Policies.Delete(0);
    EXPECT_EQ(Policies.GetItem(0), A);
    try {
        Policies.GetItem(1);
        FAIL();
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("List index out of bounds (1)"));
    }
    EXPECT_THROW(Policies.Insert(5), EListError);
    Policies.Clear();
    EXPECT_EQ(Policies.Count(), 0);
}

TEST_F(CollectionTest, AssignReplacesTheItemsWithCopies) {
    Manager.AddPolicy(QStringLiteral("Old1"), TTestItem::paDisable, QString());
    Manager.AddPolicy(QStringLiteral("Old2"), TTestItem::paDisable, QString());
    Manager.AddPolicy(QStringLiteral("Old3"), TTestItem::paDisable, QString());
    TTestManager Other;
    Other.AddPolicy(QStringLiteral("CanEdit"), TTestItem::paReadOnly, QStringLiteral("edName"));
    Other.AddPolicy(QStringLiteral("CanSee"), TTestItem::paHide, QStringLiteral("btnA,btnB"));

    Policies.Assign(Other.Policies());
    ASSERT_EQ(Policies.Count(), 2);
    EXPECT_EQ(Manager.Policy(0)->PolicyName(), QStringLiteral("CanEdit"));
    EXPECT_EQ(Manager.Policy(0)->Action(), TTestItem::paReadOnly);
    EXPECT_EQ(Manager.Policy(1)->Items()->ToStringList(), QStringList({"btnA", "btnB"}));
    EXPECT_NE(Manager.Policy(1)->Items(), Other.Policy(1)->Items());
    EXPECT_EQ(Manager.Policy(1)->Collection(), &Policies);

    // Writing an item assigns it to the item at that position.
    Policies.SetItem(0, Other.Policy(1));
    EXPECT_EQ(Manager.Policy(0)->PolicyName(), QStringLiteral("CanSee"));
    EXPECT_EQ(Policies.Count(), 2);
}

TEST_F(CollectionTest, ItemsOfAFreedCollectionAreFreedWithIt) {
    // Items are children of the collection; freeing it must not leave them reaching into it.
    auto* Own = new TCollection(
        &TTestItem::staticMetaObject, [](TCollection* C) { return new TTestItem(C); }, nullptr);
    auto* Item = static_cast<TTestItem*>(Own->Add());
    bool Gone = false;
    QObject::connect(Item, &QObject::destroyed, [&Gone] { Gone = true; });
    delete Own;
    EXPECT_TRUE(Gone);
}

} // namespace
