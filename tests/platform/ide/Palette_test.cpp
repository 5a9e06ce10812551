#include "ide/Palette.h"

#include "rtl/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QObject>

#include <memory>
#include <thread>
#include <vector>

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The palette is global and keeps a class at its first place, so each test has classes of its own.
class TIdeOrderA : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeOrderB : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeOrderC : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeOrderD : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeAgainE : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeAgainF : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeAgainG : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeAgainH : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeIncomplete : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeRaceK : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeRaceL : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeRaceM : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeRaceN : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeResetP : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeResetQ : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeTestSource : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
class TIdeTestManager : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};
// Takes only a component as its owner.
class TIdeTestPart : public TComponent {
    Q_OBJECT
public:
    explicit TIdeTestPart(TComponent* AOwner)
        : TComponent(AOwner) {}
};

template <class T> const QMetaObject* Meta() {
    return &T::staticMetaObject;
}

TEST(PaletteTest, PagesAndClassesKeepTheirRegistrationOrder) {
    RegisterComponents("Order One", {PaletteClass<TIdeOrderA>(), PaletteClass<TIdeOrderB>()});
    RegisterComponents("Order Two", {PaletteClass<TIdeOrderC>()});
    RegisterComponents("Order One", {PaletteClass<TIdeOrderD>()});

    EXPECT_THAT(PaletteClasses("Order One"),
                ElementsAre(Meta<TIdeOrderA>(), Meta<TIdeOrderB>(), Meta<TIdeOrderD>()));
    EXPECT_THAT(PaletteClasses("Order Two"), ElementsAre(Meta<TIdeOrderC>()));
    const QStringList Pages = PalettePages();
    EXPECT_EQ(Pages.count("Order One"), 1);
    EXPECT_LT(Pages.indexOf("Order One"), Pages.indexOf("Order Two"));
    EXPECT_THAT(PaletteClasses("order one"), IsEmpty());
    EXPECT_THAT(PaletteClasses("Nowhere"), IsEmpty());
}

TEST(PaletteTest, RegisteringAClassAgainKeepsItsFirstPlaceAndFactory) {
    RegisterComponents("Again", {PaletteClass<TIdeAgainE>(), PaletteClass<TIdeAgainF>()});
    RegisterComponents("Again",
                       {PaletteClass<TIdeAgainF>(), PaletteClass<TIdeAgainE>(), PaletteClass<TIdeAgainG>()});
    RegisterComponents("Again", {PaletteClass<TIdeAgainH>(), PaletteClass<TIdeAgainH>()});
    // Only known classes: the page must not appear, and the other factory must not replace the first.
    RegisterComponents("Elsewhere", {{Meta<TIdeAgainE>(), [](QObject*) -> QObject* { return nullptr; }}});

    EXPECT_THAT(PaletteClasses("Again"),
                ElementsAre(Meta<TIdeAgainE>(), Meta<TIdeAgainF>(), Meta<TIdeAgainG>(), Meta<TIdeAgainH>()));
    EXPECT_FALSE(PalettePages().contains("Elsewhere"));
    const std::unique_ptr<QObject> Created(CreateRegisteredComponent("TIdeAgainE", nullptr));
    ASSERT_NE(Created, nullptr);
    EXPECT_EQ(Created->metaObject(), Meta<TIdeAgainE>());
}

TEST(PaletteTest, AnIncompleteEntryRegistersNothingOfItsCall) {
    struct TCase {
        TPaletteClass Bad;
        QString Message;
    };
    const TCase Cases[] = {
        {{nullptr, &NewComponent<TIdeIncomplete>},
         "A palette class of page \"Incomplete\" has no meta-object."},
        {{Meta<TIdeIncomplete>(), {}}, "The palette class TIdeIncomplete has no factory."},
    };
    for (const TCase& Case : Cases) {
        try {
            RegisterComponents("Incomplete", {PaletteClass<TIdeIncomplete>(), Case.Bad});
            ADD_FAILURE() << "no error for: " << Case.Message.toStdString();
        } catch (const EComponentError& E) {
            EXPECT_EQ(E.Message(), Case.Message);
        }
    }
    EXPECT_FALSE(PalettePages().contains("Incomplete"));
    EXPECT_FALSE(IsComponentClassRegistered("TIdeIncomplete"));
}

TEST(PaletteTest, RegisteredClassesAreCreatedByNameWithTheirOwner) {
    RegisterComponents("Create", {PaletteClass<TIdeTestManager>(), PaletteClass<TIdeTestPart>()});
    TComponent Owner;
    QObject PlainOwner;

    QObject* Manager = CreateRegisteredComponent("TIdeTestManager", &PlainOwner);
    ASSERT_NE(Manager, nullptr);
    EXPECT_EQ(Manager->metaObject(), Meta<TIdeTestManager>());
    EXPECT_EQ(Manager->parent(), &PlainOwner);

    QObject* Part = CreateRegisteredComponent("TIdeTestPart", &Owner);
    ASSERT_NE(Part, nullptr);
    EXPECT_EQ(Part->metaObject(), Meta<TIdeTestPart>());
    EXPECT_EQ(Part->parent(), &Owner);
    // An owner that is no component gives none; the document reader reports that as an error.
    const std::unique_ptr<QObject> Orphan(CreateRegisteredComponent("TIdeTestPart", &PlainOwner));
    EXPECT_EQ(Orphan->parent(), nullptr);
    // The document writer makes its prototypes without an owner.
    EXPECT_NE(std::unique_ptr<QObject>(CreateRegisteredComponent("TIdeTestManager", nullptr)), nullptr);
}

TEST(PaletteTest, BitmapIsTheResourceNamedAfterTheClassInCapitals) {
    // TIdeTestSource is on no page: the image does not depend on the registration.
    const QImage Image = PaletteBitmap(Meta<TIdeTestSource>());
    ASSERT_FALSE(Image.isNull());
    EXPECT_EQ(Image.size(), QSize(3, 2));
    EXPECT_EQ(QColor(Image.pixel(0, 0)), QColor(0x0000FF));
    EXPECT_EQ(QColor(Image.pixel(1, 0)), QColor(0xFF00FF));
    // A resource spelled as the class itself does not count.
    EXPECT_TRUE(PaletteBitmap(Meta<TIdeTestManager>()).isNull());
    EXPECT_TRUE(PaletteBitmap(Meta<TIdeTestPart>()).isNull());
    EXPECT_TRUE(PaletteBitmap(nullptr).isNull());
}

TEST(PaletteTest, ConcurrentRegistrationsListEachClassOnceAndKeepACallTogether) {
    std::vector<std::thread> Threads;
    for (int I = 0; I < 8; ++I)
        Threads.emplace_back([I] {
            if (I % 2)
                RegisterComponents("Race", {PaletteClass<TIdeRaceK>(), PaletteClass<TIdeRaceL>()});
            else
                RegisterComponents("Race", {PaletteClass<TIdeRaceM>(), PaletteClass<TIdeRaceN>()});
            PalettePages();
            PaletteClasses("Race");
        });
    for (std::thread& Thread : Threads)
        Thread.join();
    const auto K = Meta<TIdeRaceK>(), L = Meta<TIdeRaceL>(), M = Meta<TIdeRaceM>(), N = Meta<TIdeRaceN>();
    EXPECT_THAT(PaletteClasses("Race"), AnyOf(ElementsAre(K, L, M, N), ElementsAre(M, N, K, L)));
    EXPECT_EQ(PalettePages().count("Race"), 1);
}

TEST(PaletteTest, AfterAResetARegistrationUnitFillsThePaletteAgain) {
    RegisterComponents("Reset", {PaletteClass<TIdeResetP>(), PaletteClass<TIdeResetQ>()});
    ResetPalette();
    EXPECT_THAT(PalettePages(), IsEmpty());
    EXPECT_THAT(PaletteClasses("Reset"), IsEmpty());
    EXPECT_TRUE(IsComponentClassRegistered("TIdeResetP"));

    RegisterComponents("Reset", {PaletteClass<TIdeResetQ>(), PaletteClass<TIdeResetP>()});
    EXPECT_THAT(PalettePages(), ElementsAre("Reset"));
    EXPECT_THAT(PaletteClasses("Reset"), ElementsAre(Meta<TIdeResetQ>(), Meta<TIdeResetP>()));
}

} // namespace

#include "Palette_test.moc"
