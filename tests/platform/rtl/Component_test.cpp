#include "RtlTestClasses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

TRecorder* NewRecorder(QObject* Owner, const QString& Name) {
    auto* R = new TRecorder(Owner);
    R->SetName(Name);
    return R;
}

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override { TRecorder::Log().clear(); }
};

TEST_F(ComponentTest, OwnerIsTheParentAndOwnsItsComponentsInCreationOrder) {
    TRecorder Form;
    TRecorder* A = NewRecorder(&Form, QStringLiteral("A"));
    auto* Settings = new TTestSettings(&Form); // a persistent sub-object, not a component
    TRecorder* B = NewRecorder(&Form, QStringLiteral("B"));
    TRecorder* Nested = NewRecorder(A, QStringLiteral("Nested"));

    EXPECT_EQ(A->Owner(), &Form);
    EXPECT_THAT(Form.Components(), ElementsAre(A, B));
    EXPECT_EQ(Form.ComponentCount(), 2);
    EXPECT_EQ(Form.FindComponent(QStringLiteral("b")), B);
    // The components of an owned component are its own.
    EXPECT_EQ(Form.FindComponent(QStringLiteral("Nested")), nullptr);
    EXPECT_EQ(A->FindComponent(QStringLiteral("NESTED")), Nested);
    EXPECT_EQ(Form.FindComponent(QString()), nullptr);
    Q_UNUSED(Settings);
}

TEST_F(ComponentTest, NamesAreUniqueAmongTheOwnersComponentsIgnoringAsciiCase) {
    TRecorder Form;
    TRecorder* A = NewRecorder(&Form, QStringLiteral("btnOk"));
    TRecorder* B = NewRecorder(&Form, QStringLiteral("btnCancel"));
    try {
        B->SetName(QStringLiteral("BTNOK"));
        FAIL() << "duplicate name accepted";
    } catch (const EComponentError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("A component named BTNOK already exists"));
    }
    EXPECT_EQ(B->Name(), QStringLiteral("btnCancel"));
    // A component may change the case of its own name; unnamed components do not clash.
    A->SetName(QStringLiteral("BtnOK"));
    EXPECT_EQ(A->Name(), QStringLiteral("BtnOK"));
    A->SetName(QString());
    B->SetName(QString());
    EXPECT_EQ(A->Name(), QString());
    // Components of different owners may share a name.
    TRecorder Other;
    EXPECT_NO_THROW(NewRecorder(&Other, QStringLiteral("btnCancel")));
    // Only ASCII letters fold: these two names differ.
    NewRecorder(&Form, QStringLiteral("edA"));
    EXPECT_THROW(NewRecorder(&Form, QStringLiteral("EDa")), EComponentError);
}

TEST_F(ComponentTest, NamesMustBeIdentifiers) {
    TRecorder C;
    for (const QString& Bad : {QStringLiteral("1abc"), QStringLiteral("a b"), QStringLiteral("a.b"),
                               QStringLiteral("\u00e9t\u00e9"), QStringLiteral("a-b")}) {
        try {
            C.SetName(Bad);
            ADD_FAILURE() << Bad.toStdString();
        } catch (const EComponentError& E) {
            EXPECT_EQ(E.Message(), QStringLiteral("\"%1\" is not a valid component name").arg(Bad));
        }
    }
    for (const QString& Good : {QStringLiteral("_x1"), QStringLiteral("dsUsers"), QStringLiteral("A")}) {
        C.SetName(Good);
        EXPECT_EQ(C.Name(), Good);
    }
}

TEST_F(ComponentTest, DestroyedComponentIsAnnouncedToSiblingsOwnerAndRegisteredComponents) {
    TRecorder Form;
    Form.SetName(QStringLiteral("Form"));
    TRecorder* A = NewRecorder(&Form, QStringLiteral("A"));
    TRecorder* B = NewRecorder(&Form, QStringLiteral("B"));
    NewRecorder(&Form, QStringLiteral("C"));
    TRecorder Watcher; // not owned by the form
    Watcher.SetName(QStringLiteral("Watcher"));
    B->FreeNotification(&Watcher);

    delete B;
    EXPECT_THAT(TRecorder::Log(), UnorderedElementsAre("Watcher<-B", "Form<-B", "A<-B", "C<-B"));
    EXPECT_THAT(Form.Components(), ::testing::SizeIs(2));
    Q_UNUSED(A);
}

TEST_F(ComponentTest, RegistrationWorksBothWaysAndEndsWithEitherComponent) {
    auto Manager = std::make_unique<TTestManager>();
    auto Source = std::make_unique<TTestSource>();
    Manager->SetSource(Source.get()); // registers the manager for the source's removal
    Source.reset();
    EXPECT_EQ(Manager->Source(), nullptr);

    // The other way round: once the watcher is gone, the watched component must not call it.
    auto Watched = std::make_unique<TRecorder>();
    Watched->SetName(QStringLiteral("Watched"));
    {
        TRecorder Watcher;
        Watcher.SetName(QStringLiteral("Watcher"));
        Watched->FreeNotification(&Watcher);
    }
    EXPECT_THAT(TRecorder::Log(), ElementsAre("Watched<-Watcher"));
    Watched.reset(); // would call the freed watcher if it were still registered
    EXPECT_THAT(TRecorder::Log(), ElementsAre("Watched<-Watcher"));

    TRecorder Y;
    Y.SetName(QStringLiteral("Y"));
    auto* X = NewRecorder(nullptr, QStringLiteral("X"));
    X->FreeNotification(&Y);
    X->RemoveFreeNotification(&Y);
    TRecorder::Log().clear();
    delete X;
    EXPECT_THAT(TRecorder::Log(), IsEmpty());
}

TEST_F(ComponentTest, OwnerFreesItsComponentsLastFirstAndTheyHearEachOther) {
    TRecorder Watcher;
    Watcher.SetName(QStringLiteral("Watcher"));
    auto* Form = NewRecorder(nullptr, QStringLiteral("Form"));
    TRecorder* A = NewRecorder(Form, QStringLiteral("A"));
    TRecorder* B = NewRecorder(Form, QStringLiteral("B"));
    A->FreeNotification(&Watcher);
    B->FreeNotification(&Watcher);
    A->SetPeer(B);
    B->FreeNotification(A);

    delete Form;
    // B goes first: its registered components hear it, then (through the form, whose own override
    // has ended by then) its sibling A, which is still alive. Then A goes.
    EXPECT_THAT(TRecorder::Log(), ElementsAre("Watcher<-B", "A<-B", "A<-B", "Watcher<-A"));
    Q_UNUSED(A);
}

TEST_F(ComponentTest, DesigningAndLoadingReachOwnedComponents) {
    TRecorder Root;
    TRecorder* A = NewRecorder(&Root, QStringLiteral("A"));
    TRecorder* Deep = NewRecorder(A, QStringLiteral("Deep"));
    Root.SetDesigning(true);
    EXPECT_TRUE(Deep->ComponentState().testFlag(csDesigning));
    // A component created in a designed owner is designed too.
    TRecorder* Later = NewRecorder(&Root, QStringLiteral("Later"));
    EXPECT_TRUE(Later->ComponentState().testFlag(csDesigning));
    Root.SetDesigning(false);
    EXPECT_FALSE(Later->ComponentState().testFlag(csDesigning));

    Root.SetLoading(true);
    EXPECT_TRUE(Deep->ComponentState().testFlag(csLoading));
    Deep->Loaded();
    EXPECT_FALSE(Deep->ComponentState().testFlag(csLoading));
    EXPECT_TRUE(A->ComponentState().testFlag(csLoading));
    Root.SetLoading(false);
    EXPECT_EQ(A->ComponentState(), TComponentState());
}

TEST_F(ComponentTest, RemovalNoticeHandlerMayFreeAnotherComponent) {
    // A handler that frees a sibling while the owner passes a notice on must not break the walk.
    class TFreeOnRemove : public TRecorder {
    public:
        using TRecorder::TRecorder;
        QObject* Victim = nullptr;
        void Notification(QObject* AComponent, TOperation Operation) override {
            TRecorder::Notification(AComponent, Operation);
            if (Operation == opRemove && Victim) {
                QObject* V = Victim;
                Victim = nullptr;
                delete V;
            }
        }
    };
    TRecorder Form;
    Form.SetName(QStringLiteral("Form"));
    TRecorder* A = NewRecorder(&Form, QStringLiteral("A"));
    NewRecorder(&Form, QStringLiteral("B"));
    auto* Killer = new TFreeOnRemove(&Form);
    Killer->SetName(QStringLiteral("Killer"));
    TRecorder* D = NewRecorder(&Form, QStringLiteral("D"));
    Killer->Victim = A;
    delete D;
    EXPECT_THAT(Form.Components(), ::testing::SizeIs(2));
    EXPECT_TRUE(TRecorder::Log().contains("B<-D"));
    EXPECT_TRUE(TRecorder::Log().contains("B<-A"));
}

} // namespace
