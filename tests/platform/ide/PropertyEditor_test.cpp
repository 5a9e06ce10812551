#include "IdeTestClasses.h"

#include "ide/Designer.h"
#include "ide/PropertyEditor.h"

#include "rtl/Exception.h"
#include "rtl/StringList.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeindex>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Editors told apart by their type only.
class TEditorA : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
};
class TEditorB : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
};
class TEditorC : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
};
class TEditorD : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
};
class TEditorE : public TClassProperty {
public:
    using TClassProperty::TClassProperty;
};
class TEditorF : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
};

// Offers names out of order, as a dataset's field list would come.
class TIdeNameList : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override { return paValueList | paSortList | paMultiSelect; }
    void GetValueList(TStringList* List) const override {
        for (const char* Name : {"beta", "Alpha", "gamma", "Beta"})
            List->Add(QString::fromLatin1(Name));
    }
};

QMetaProperty Prop(const QObject* Instance, const char* Name) {
    return Instance->metaObject()->property(Instance->metaObject()->indexOfProperty(Name));
}

std::type_index EditorOf(const QObject* Instance, const char* Name) {
    const std::optional<TPropertyEditorClass> Class = GetEditorClass(Instance, Prop(Instance, Name));
    return Class ? Class->Type : std::type_index(typeid(void));
}

QStringList Names(const TPropertyEditors& Editors) {
    QStringList Result;
    for (const auto& Editor : Editors)
        Result.append(Editor->GetName());
    return Result;
}

class PropertyEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPropertyEditors(); }
    void TearDown() override { ResetPropertyEditors(); }

    // A data module with two things and two sources, as a designed document has them.
    TDataModule Root;
    THeadlessDesigner Designer{&Root};
    TIdeThing* One = Named(new TIdeThing(&Root), "One");
    TIdeThing* Two = Named(new TIdeThing(&Root), "Two");
    TIdeSource* Users = Named(new TIdeSource(&Root), "dsUsers");
    TIdeSource* Groups = Named(new TIdeSource(&Root), "dsGroups");

    template <class T> static T* Named(T* Component, const char* Name) {
        Component->SetName(QString::fromLatin1(Name));
        return Component;
    }
    std::unique_ptr<TPropertyEditor> Editor(QList<QObject*> Objects, const char* Name) {
        return GetPropertyEditor(&Designer, Objects, QString::fromLatin1(Name));
    }
};

TEST_F(PropertyEditorTest, TheLatestMatchingRegistrationWins) {
    TIdeSettings Settings;
    TIdeDerivedSettings Derived;
    TIdeThing Thing;
    const QMetaType String = QMetaType::fromType<QString>();
    RegisterPropertyEditor(String, &TIdeSettings::staticMetaObject, "usernamefield",
                           PropertyEditorClass<TEditorA>());
    RegisterPropertyEditor(String, nullptr, "Caption", PropertyEditorClass<TEditorB>());
    RegisterPropertyEditor(String, &TIdeDerivedSettings::staticMetaObject, "",
                           PropertyEditorClass<TEditorC>());
    RegisterPropertyEditor(QMetaType::fromType<bool>(), nullptr, "", PropertyEditorClass<TEditorD>());
    RegisterPropertyEditor(QMetaType::fromType<TPersistent*>(), nullptr, "", PropertyEditorClass<TEditorE>());

    struct TCase {
        const QObject* Instance;
        const char* Property;
        std::type_index Expected;
    };
    const TCase Before[] = {
        {&Settings, "UserNameField", typeid(TEditorA)}, // the name ignores letter case
        {&Derived, "UserNameField", typeid(TEditorC)},  // a later wildcard name for the subclass
        {&Derived, "GroupNameField", typeid(TEditorC)},
        {&Settings, "GroupNameField", typeid(TStringProperty)}, // the subclass's editor is not the base's
        {&Thing, "Caption", typeid(TEditorB)},                  // any class
        {&Thing, "Active", typeid(TEditorD)},                   // another type does not touch strings
        {&Thing, "Name", typeid(TComponentNameProperty)},
        {&Thing, "Settings", typeid(TEditorE)}, // a pointer to a subclass of the registered type
        {&Thing, "Lines", typeid(TEditorE)},
        {&Thing, "Partner", typeid(TComponentProperty)}, // a component is no persistent object
    };
    for (const TCase& Case : Before)
        EXPECT_EQ(EditorOf(Case.Instance, Case.Property), Case.Expected) << Case.Property;

    // Registered again for the base class: newer than the subclass's wildcard, so it wins there too.
    RegisterPropertyEditor(String, &TIdeSettings::staticMetaObject, "UserNameField",
                           PropertyEditorClass<TEditorF>());
    EXPECT_EQ(EditorOf(&Settings, "UserNameField"), typeid(TEditorF));
    EXPECT_EQ(EditorOf(&Derived, "UserNameField"), typeid(TEditorF));
    EXPECT_EQ(EditorOf(&Derived, "GroupNameField"), typeid(TEditorC));

    const QList<TPropertyEditorRegistration> Entries = PropertyEditorRegistrations();
    ASSERT_EQ(Entries.size(), 6);
    EXPECT_EQ(Entries.at(0).PropertyName, "usernamefield");
    EXPECT_EQ(Entries.at(0).ComponentClass, &TIdeSettings::staticMetaObject);
    EXPECT_EQ(Entries.at(0).Editor.Type, typeid(TEditorA));
    EXPECT_EQ(Entries.at(5).Editor.Type, typeid(TEditorF));

    ResetPropertyEditors();
    EXPECT_THAT(PropertyEditorRegistrations(), IsEmpty());
    EXPECT_EQ(EditorOf(&Derived, "UserNameField"), typeid(TStringProperty));
    EXPECT_EQ(EditorOf(&Thing, "Settings"), typeid(TClassProperty));
}

TEST_F(PropertyEditorTest, AnIncompleteRegistrationIsRefused) {
    const std::pair<std::function<void()>, QString> Cases[] = {
        {[] { RegisterPropertyEditor(QMetaType(), nullptr, "", PropertyEditorClass<TEditorA>()); },
         "A property editor is registered for no property type."},
        {[] { RegisterPropertyEditor(QMetaType::fromType<QString>(), nullptr, "", {}); },
         "A property editor for \"QString\" has no factory."},
    };
    for (const auto& [Register, Message] : Cases) {
        try {
            Register();
            ADD_FAILURE() << "no error for: " << Message.toStdString();
        } catch (const EComponentError& E) {
            EXPECT_EQ(E.Message(), Message);
        }
    }
    EXPECT_THAT(PropertyEditorRegistrations(), IsEmpty());
}

TEST_F(PropertyEditorTest, EachKindOfPropertyHasItsDefaultEditor) {
    One->SetCaption("Hello");
    One->SetActive(true);
    One->SetColour(TIdeThing::clGreen);
    One->SetOptions(TIdeThing::ioBold | TIdeThing::ioUnderline);
    One->SetCount(42);
    One->Lines()->SetDelimitedText("a,b");
    One->SetPartner(Two);
    const TPropertyAttributes Plain = paMultiSelect | paRevertable;
    const TPropertyAttributes Listed = Plain | paValueList | paSortList;
    struct TCase {
        const char* Property;
        std::type_index Editor;
        TPropertyAttributes Attributes;
        QString Value;
        QStringList Values;
    };
    const TCase Cases[] = {
        {"Name", typeid(TComponentNameProperty), paRevertable, "One", {}},
        {"Caption", typeid(TStringProperty), Plain, "Hello", {}},
        {"Active", typeid(TBoolProperty), Listed, "True", {"False", "True"}},
        {"Colour", typeid(TEnumProperty), Listed, "clGreen", {"clBlue", "clGreen", "clRed"}},
        {"Options", typeid(TPropertyEditor), Plain, "ioBold|ioUnderline", {}},
        {"Count", typeid(TPropertyEditor), Plain, "42", {}},
        {"Settings",
         typeid(TClassProperty),
         paMultiSelect | paSubProperties | paReadOnlyText,
         "(TIdeSettings)",
         {}},
        {"Lines", typeid(TStringListProperty), Plain, "a,b", {}},
        {"Partner", typeid(TComponentProperty), Listed, "Two", {"One", "Two"}},
        {"Version", typeid(TStringProperty), Plain | paReadOnlyText, "1.0", {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Property);
        const auto E = Editor({One}, Case.Property);
        ASSERT_NE(E, nullptr);
        EXPECT_EQ(std::type_index(typeid(*E)), Case.Editor);
        EXPECT_EQ(E->GetAttributes(), Case.Attributes);
        EXPECT_EQ(E->GetValue(), Case.Value);
        EXPECT_EQ(E->ValueList(), Case.Values);
        EXPECT_TRUE(E->AllEqual());
    }
    // In published order; objectName is the Name, events and undesignable properties have no editor.
    EXPECT_THAT(Names(GetComponentProperties(&Designer, {One})),
                ElementsAre("Name", "Caption", "Active", "Colour", "Options", "Count", "Settings", "Lines",
                            "Partner", "Version"));
    EXPECT_EQ(Editor({One}, "OnChange"), nullptr);
    EXPECT_EQ(Editor({One}, "Hidden"), nullptr);
    EXPECT_EQ(Editor({One}, "Missing"), nullptr);
    EXPECT_EQ(Editor({}, "Caption"), nullptr);
    EXPECT_EQ(Designer.ModifiedCount(), 0);
}

TEST_F(PropertyEditorTest, TypedTextIsConvertedAndWrittenThroughTheSetter) {
    struct TCase {
        const char* Property;
        QString Text;
        QString Shown;
    };
    const TCase Cases[] = {
        {"Caption", "Bye", "Bye"},      {"Active", "true", "True"}, {"Active", "False", "False"},
        {"Colour", "clBlue", "clBlue"}, {"Colour", "1", "clGreen"}, {"Count", "-7", "-7"},
        {"Lines", "x,y,z", "x,y,z"},    {"Partner", "two", "Two"},  {"Partner", "", ""},
        {"Name", "First", "First"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Property);
        Designer.ResetModified();
        const auto E = Editor({One}, Case.Property);
        E->SetValue(Case.Text);
        EXPECT_EQ(E->GetValue(), Case.Shown);
        EXPECT_EQ(Designer.ModifiedCount(), 1);
    }
    EXPECT_EQ(One->Lines()->Count(), 3);
    EXPECT_EQ(One->Name(), "First");
}

TEST_F(PropertyEditorTest, TextThatDoesNotFitIsRefusedWithoutAModifiedNotice) {
    struct TCase {
        const char* Property;
        QString Text;
        QString Message;
    };
    const TCase Cases[] = {
        {"Count", "many", "Invalid value \"many\" for property \"Count\""},
        {"Colour", "clPink", "Invalid value \"clPink\" for property \"Colour\""},
        {"Active", "yes", "Invalid value \"yes\" for property \"Active\""},
        {"Version", "2.0", "Property \"Version\" cannot be written"},
        {"Partner", "Nobody", "Unknown component \"Nobody\""},
        {"Partner", "dsUsers", "Invalid value \"dsUsers\" for property \"Partner\""}, // not a TIdeThing
        {"Name", "Two", "A component named Two already exists"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Property);
        const auto E = Editor({One}, Case.Property);
        const QString Before = E->GetValue();
        try {
            E->SetValue(Case.Text);
            ADD_FAILURE() << "no error";
        } catch (const Exception& Error) {
            EXPECT_EQ(Error.Message(), Case.Message);
        }
        EXPECT_EQ(E->GetValue(), Before);
    }
    EXPECT_EQ(Designer.ModifiedCount(), 0);
}

TEST_F(PropertyEditorTest, ReferencesOfANestedObjectNameComponentsOfTheDesignedRoot) {
    const auto E = Editor({One->Settings()}, "Source");
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(std::type_index(typeid(*E)), std::type_index(typeid(TComponentProperty)));
    EXPECT_EQ(E->ValueList(), QStringList({"dsGroups", "dsUsers"}));
    E->SetValue("dsUsers");
    EXPECT_EQ(One->Settings()->Source(), Users);
    EXPECT_EQ(E->GetValue(), "dsUsers");

    // Without a designer there is no root to find names in.
    const auto Detached = GetPropertyEditor(nullptr, {One->Settings()}, "Source");
    EXPECT_THAT(Detached->ValueList(), IsEmpty());
    EXPECT_THROW(Detached->SetValue("dsGroups"), EPropertyError);
    EXPECT_EQ(One->Settings()->Source(), Users);
}

TEST_F(PropertyEditorTest, ASelectionOfSeveralObjectsSharesTheCommonProperties) {
    auto* Other = Named(new TIdeOther(&Root), "Other");
    One->SetCaption("Same");
    Two->SetCaption("Same");
    Other->SetCaption("Same");
    // Name is one per component; Active is a Boolean here and an integer there.
    EXPECT_THAT(Names(GetComponentProperties(&Designer, {One, Two, Other})), ElementsAre("Caption"));
    EXPECT_EQ(Editor({One, Two}, "Name"), nullptr);
    EXPECT_EQ(Editor({One, Other}, "Active"), nullptr);
    EXPECT_THAT(Names(GetComponentProperties(&Designer, {One, Two})),
                ElementsAre("Caption", "Active", "Colour", "Options", "Count", "Settings", "Lines", "Partner",
                            "Version"));

    const auto Caption = Editor({One, Two, Other}, "Caption");
    EXPECT_TRUE(Caption->AllEqual());
    Two->SetCaption("Different");
    EXPECT_FALSE(Caption->AllEqual());
    EXPECT_EQ(Caption->GetValue(), "Same"); // the first one's
    Caption->SetValue("All");
    EXPECT_EQ(One->Caption(), "All");
    EXPECT_EQ(Two->Caption(), "All");
    EXPECT_EQ(Other->Caption(), "All");
    EXPECT_EQ(Designer.ModifiedCount(), 1);
    // Each has a list of its own: equal entries make equal values.
    One->Lines()->SetDelimitedText("a,b");
    Two->Lines()->SetDelimitedText("a,b");
    EXPECT_TRUE(Editor({One, Two}, "Lines")->AllEqual());
    Two->Lines()->SetDelimitedText("a");
    EXPECT_FALSE(Editor({One, Two}, "Lines")->AllEqual());

    // Editors differ by class: the property is not offered for the mixed selection.
    RegisterPropertyEditor(QMetaType::fromType<QString>(), &TIdeOther::staticMetaObject, "Caption",
                           PropertyEditorClass<TEditorA>());
    EXPECT_EQ(Editor({One, Other}, "Caption"), nullptr);
    EXPECT_NE(Editor({One, Two}, "Caption"), nullptr);
}

TEST_F(PropertyEditorTest, AChangeIsReportedAlsoWhenALaterObjectRefusesIt) {
    Two->RefusedCaption = "Bad";
    const auto Caption = Editor({One, Two}, "Caption");
    try {
        Caption->SetValue("Bad");
        ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Refused: Bad");
    }
    EXPECT_EQ(One->Caption(), "Bad");
    EXPECT_EQ(Designer.ModifiedCount(), 1);

    // Refused by the first: nothing changed, nothing to report.
    Designer.ResetModified();
    EXPECT_THROW(Editor({Two, One}, "Caption")->SetValue("Bad"), Exception);
    EXPECT_EQ(Designer.ModifiedCount(), 0);
}

TEST_F(PropertyEditorTest, ANestedObjectExpandsIntoItsPropertiesWithTheirOwnEditors) {
    TIdeSpecialThing Special(&Root);
    RegisterPropertyEditor(QMetaType::fromType<QString>(), &TIdeDerivedSettings::staticMetaObject,
                           "UserNameField", PropertyEditorClass<TEditorA>());

    const auto Plain = Editor({One}, "Settings")->GetProperties();
    EXPECT_THAT(Names(Plain), ElementsAre("UserNameField", "GroupNameField", "Source"));
    EXPECT_EQ(std::type_index(typeid(*Plain.at(0))), std::type_index(typeid(TStringProperty)));
    const auto Derived = Editor({&Special}, "Settings")->GetProperties();
    EXPECT_EQ(std::type_index(typeid(*Derived.at(0))), std::type_index(typeid(TEditorA)));
    // One and the special thing edit UserNameField with different editors; the others are shared.
    EXPECT_THAT(Names(Editor({One, &Special}, "Settings")->GetProperties()),
                ElementsAre("GroupNameField", "Source"));

    const auto Shared = Editor({One, Two}, "Settings")->GetProperties();
    ASSERT_EQ(Shared.size(), 3u);
    EXPECT_TRUE(Shared.at(0)->AllEqual());
    Shared.at(0)->SetValue("Login");
    EXPECT_EQ(One->Settings()->UserNameField(), "Login");
    EXPECT_EQ(Two->Settings()->UserNameField(), "Login");
    EXPECT_EQ(Designer.ModifiedCount(), 1);
}

TEST_F(PropertyEditorTest, EditStepsToTheNextValueOfTheList) {
    const auto Colour = Editor({One}, "Colour");
    QStringList Seen;
    for (int I = 0; I < 4; ++I) {
        Colour->Edit();
        Seen.append(Colour->GetValue());
    }
    // Sorted: clBlue, clGreen, clRed; from clRed the next is the first.
    EXPECT_EQ(Seen, QStringList({"clBlue", "clGreen", "clRed", "clBlue"}));
    const auto Active = Editor({One}, "Active");
    Active->Edit();
    EXPECT_TRUE(One->Active());
    Active->Edit();
    EXPECT_FALSE(One->Active());
    EXPECT_EQ(Designer.ModifiedCount(), 6);

    // No list, nothing to step to.
    Designer.ResetModified();
    Editor({One}, "Caption")->Edit();
    EXPECT_EQ(Designer.ModifiedCount(), 0);
}

TEST_F(PropertyEditorTest, GetValuesKeepsTheListOrderAndValueListSortsWhenAsked) {
    RegisterPropertyEditor(QMetaType::fromType<QString>(), &TIdeThing::staticMetaObject, "Caption",
                           PropertyEditorClass<TIdeNameList>());
    const auto E = Editor({One}, "Caption");
    QStringList Passed;
    E->GetValues([&](const QString& Value) { Passed.append(Value); });
    EXPECT_EQ(Passed, QStringList({"beta", "Alpha", "gamma", "Beta"}));
    // ASCII case ignored, equal names in list order.
    EXPECT_EQ(E->ValueList(), QStringList({"Alpha", "beta", "Beta", "gamma"}));
    E->Edit(); // "" is not in the list: the first entry
    EXPECT_EQ(One->Caption(), "Alpha");
}

} // namespace
