#include "IdeTestClasses.h"

#include "ide/Designer.h"

#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Not registered with the documents.
class TIdeUnregistered : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};

TEST(DesignerTest, UniqueNamesSkipEveryNameTakenOnTheRoot) {
    TDataModule Root;
    Root.SetName("Thing2");
    (new TIdeThing(&Root))->SetName("thing1"); // taken whatever the letter case
    (new TIdeThing(&Root))->SetName("Thing4");
    THeadlessDesigner Designer(&Root);
    const std::pair<QString, QString> Cases[] = {
        {"TIdeThing", "IdeThing1"}, {"TThing", "Thing3"},     {"QPushButton", "PushButton1"},
        {"Tree", "Tree1"},          {"ns::TThing", "Thing3"}, {"T", "T1"},
        {"TzorFormPolicy", "zorFormPolicy1"}, {"Tzor", "Tzor1"},
    };
    for (const auto& [ClassName, Expected] : Cases)
        EXPECT_EQ(Designer.UniqueName(ClassName), Expected) << ClassName.toStdString();
    EXPECT_EQ(THeadlessDesigner().UniqueName("TThing"), "Thing1");
}

TEST(DesignerTest, ANewComponentIsNamedSelectedAndReported) {
    RegisterComponentClass<TIdeThing>();
    TDataModule Root;
    Root.SetDesigning(true);
    (new TIdeThing(&Root))->SetName("IdeThing1");
    THeadlessDesigner Designer(&Root);

    QObject* Created = Designer.CreateComponent(&TIdeThing::staticMetaObject);
    auto* Thing = qobject_cast<TIdeThing*>(Created);
    ASSERT_NE(Thing, nullptr);
    EXPECT_EQ(Thing->Owner(), &Root);
    EXPECT_EQ(Thing->Name(), "IdeThing2");
    EXPECT_TRUE(Thing->ComponentState().testFlag(csDesigning));
    EXPECT_THAT(Designer.GetSelections(), ElementsAre(Created));
    EXPECT_EQ(Designer.ModifiedCount(), 1);

    struct TCase {
        THeadlessDesigner* Target;
        const QMetaObject* Class;
        QString Message;
    };
    THeadlessDesigner Rootless;
    const TCase Failures[] = {
        {&Designer, &TIdeUnregistered::staticMetaObject, "The class TIdeUnregistered is not registered."},
        {&Designer, nullptr, "A component cannot be created without a class."},
        {&Rootless, &TIdeThing::staticMetaObject, "There is no root to add a TIdeThing to."},
    };
    for (const TCase& Case : Failures) {
        try {
            Case.Target->CreateComponent(Case.Class);
            ADD_FAILURE() << "no error for: " << Case.Message.toStdString();
        } catch (const EComponentError& E) {
            EXPECT_EQ(E.Message(), Case.Message);
        }
    }
    EXPECT_EQ(Root.ComponentCount(), 2);
    EXPECT_EQ(Designer.ModifiedCount(), 1);
    EXPECT_THAT(Designer.GetSelections(), ElementsAre(Created));
}

TEST(DesignerTest, AFreedComponentLeavesTheSelection) {
    TDataModule Root;
    auto* One = new TIdeThing(&Root);
    auto* Two = new TIdeThing(&Root);
    THeadlessDesigner Designer(&Root);
    Designer.SetSelections({One, Two});
    delete One;
    EXPECT_THAT(Designer.GetSelections(), ElementsAre(Two));
    Designer.SetSelections({});
    EXPECT_THAT(Designer.GetSelections(), IsEmpty());
    {
        TDataModule Gone;
        Designer.SetRoot(&Gone);
    }
    EXPECT_EQ(Designer.Root(), nullptr);
}

} // namespace

#include "Designer_test.moc"
