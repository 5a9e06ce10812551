#include "IdeTestClasses.h"

#include "ide/ComponentEditor.h"
#include "ide/Designer.h"
#include "ide/PropertyEditor.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeindex>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// What the editors of these tests did, in order.
QStringList Log;

class TEditorA : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
};
class TEditorB : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
};
class TEditorC : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
};
class TEditorD : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
};

class TVerbEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    int GetVerbCount() const override { return 2; }
    QString GetVerb(int Index) const override { return Index == 0 ? "First..." : "Second..."; }
    void ExecuteVerb(int Index) override {
        Log.append(QStringLiteral("verb %1 on %2").arg(Index).arg(Component()->objectName()));
        Modified();
    }
};

// Edits like a dialog would; the log shows which one ran.
class TDialogProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override { return paDialog; }
    void Edit() override { Log.append("dialog " + GetName()); }
};

// Walks as the default editor does, logging each property, and stops at one named in any case.
class TWalkEditor : public TDefaultEditor {
public:
    using TDefaultEditor::TDefaultEditor;
    QString StopAt;

protected:
    void EditProperty(TPropertyEditor& Prop, bool& Continue) override {
        Log.append(Prop.GetName());
        if (AsciiSameText(Prop.GetName(), StopAt)) {
            Prop.Edit();
            Continue = false;
        }
        TDefaultEditor::EditProperty(Prop, Continue);
    }
};

std::type_index EditorOf(const QObject* Component) {
    return GetComponentEditorClass(Component).Type;
}

class ComponentEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetComponentEditors();
        ResetPropertyEditors();
        Log.clear();
        One->SetName("One");
    }
    void TearDown() override {
        ResetComponentEditors();
        ResetPropertyEditors();
    }

    TDataModule Root;
    THeadlessDesigner Designer{&Root};
    TIdeThing* One = new TIdeThing(&Root);
};

TEST_F(ComponentEditorTest, TheNearestRegisteredClassGivesTheEditor) {
    TIdeSpecialThing Special;
    TIdeThing Thing;
    TIdeSource Source;
    QObject Plain;
    RegisterComponentEditor(&TIdeSpecialThing::staticMetaObject, ComponentEditorClass<TEditorA>());
    RegisterComponentEditor(&TIdeThing::staticMetaObject, ComponentEditorClass<TEditorB>());
    RegisterComponentEditor(&TComponent::staticMetaObject, ComponentEditorClass<TEditorC>());
    // Older than the base class's, still nearer.
    EXPECT_EQ(EditorOf(&Special), typeid(TEditorA));
    EXPECT_EQ(EditorOf(&Thing), typeid(TEditorB));
    EXPECT_EQ(EditorOf(&Source), typeid(TEditorC));
    EXPECT_EQ(EditorOf(&Plain), typeid(TDefaultEditor));
    EXPECT_EQ(EditorOf(nullptr), typeid(TDefaultEditor));

    // For the same class the latest wins.
    RegisterComponentEditor(&TIdeThing::staticMetaObject, ComponentEditorClass<TEditorD>());
    EXPECT_EQ(EditorOf(&Thing), typeid(TEditorD));
    EXPECT_EQ(EditorOf(&Special), typeid(TEditorA));

    const QList<TComponentEditorRegistration> Entries = ComponentEditorRegistrations();
    ASSERT_EQ(Entries.size(), 4);
    EXPECT_EQ(Entries.at(0).ComponentClass, &TIdeSpecialThing::staticMetaObject);
    EXPECT_EQ(Entries.at(3).ComponentClass, &TIdeThing::staticMetaObject);
    EXPECT_EQ(Entries.at(3).Editor.Type, typeid(TEditorD));

    ResetComponentEditors();
    EXPECT_THAT(ComponentEditorRegistrations(), IsEmpty());
    EXPECT_EQ(EditorOf(&Special), typeid(TDefaultEditor));
}

TEST_F(ComponentEditorTest, AnIncompleteRegistrationIsRefused) {
    const std::pair<std::function<void()>, QString> Cases[] = {
        {[] { RegisterComponentEditor(nullptr, ComponentEditorClass<TEditorA>()); },
         "A component editor is registered for no class."},
        {[] { RegisterComponentEditor(&TIdeThing::staticMetaObject, {}); },
         "The component editor for TIdeThing has no factory."},
    };
    for (const auto& [Register, Message] : Cases) {
        try {
            Register();
            ADD_FAILURE() << "no error for: " << Message.toStdString();
        } catch (const EComponentError& E) {
            EXPECT_EQ(E.Message(), Message);
        }
    }
    EXPECT_THAT(ComponentEditorRegistrations(), IsEmpty());
}

TEST_F(ComponentEditorTest, VerbsRunOnTheComponentAndADoubleClickRunsTheFirst) {
    RegisterComponentEditor(&TIdeThing::staticMetaObject, ComponentEditorClass<TVerbEditor>());
    const std::unique_ptr<TComponentEditor> Editor = GetComponentEditor(One, &Designer);
    EXPECT_EQ(Editor->Component(), One);
    EXPECT_EQ(Editor->Designer(), &Designer);
    ASSERT_EQ(Editor->GetVerbCount(), 2);
    EXPECT_EQ(Editor->GetVerb(1), "Second...");
    Editor->ExecuteVerb(1);
    Editor->Edit();
    EXPECT_EQ(Log, QStringList({"verb 1 on One", "verb 0 on One"}));
    EXPECT_EQ(Designer.ModifiedCount(), 2);

    // Without a registration: no verbs, and a double-click with nothing to edit does nothing.
    const std::unique_ptr<TComponentEditor> Default = GetComponentEditor(new TIdeOther(&Root), &Designer);
    EXPECT_EQ(Default->GetVerbCount(), 0);
    Default->Edit();
    EXPECT_EQ(Designer.ModifiedCount(), 2);
}

TEST_F(ComponentEditorTest, TheDefaultEditorOffersThePropertiesInOrderUntilToldToStop) {
    RegisterPropertyEditor(QMetaType::fromType<QString>(), &TIdeThing::staticMetaObject, "Caption",
                           PropertyEditorClass<TDialogProperty>());
    RegisterPropertyEditor(QMetaType::fromType<TIdeSettings*>(), &TIdeThing::staticMetaObject, "Settings",
                           PropertyEditorClass<TDialogProperty>());
    struct TCase {
        QString StopAt;
        QStringList Expected;
    };
    const TCase Cases[] = {
        // Stopped: the property's own editor ran, nothing after it was offered.
        {"SETTINGS",
         {"Name", "Caption", "Active", "Colour", "Options", "Count", "Settings", "dialog Settings"}},
        // Never stopped: after the walk the first property with a dialog is edited.
        {"",
         {"Name", "Caption", "Active", "Colour", "Options", "Count", "Settings", "Lines", "Partner",
          "Version", "dialog Caption"}},
    };
    for (const TCase& Case : Cases) {
        Log.clear();
        TWalkEditor Editor(One, &Designer);
        Editor.StopAt = Case.StopAt;
        Editor.Edit();
        EXPECT_EQ(Log, Case.Expected) << Case.StopAt.toStdString();
    }
}

} // namespace
