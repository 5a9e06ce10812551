#include "RtlTestClasses.h"
#include "rtl/PropertyAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

using ::testing::ElementsAre;

// A form class of an application, as a document root.
class TTestForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TTestForm(QWidget* Parent = nullptr)
        : QWidget(Parent) {}
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& Value) { setWindowTitle(Value); }
};

namespace {

// A form built in code: widgets inside a group box and a tab page, an action, a dialog of its own
// (a window: its contents are not the form's), and components.
class WidgetFormTest : public ::testing::Test {
protected:
    WidgetFormTest() {
        TRecorder::Log().clear();
        Form = std::make_unique<QWidget>();
        Form->setObjectName(QStringLiteral("frmMain"));
        auto* Layout = new QVBoxLayout(Form.get());
        Group = Named(new QGroupBox(Form.get()), "gbUser");
        auto* GroupLayout = new QVBoxLayout(Group);
        Name = Named(new QLineEdit(Group), "edName");
        Ok = Named(new QPushButton(Group), "btnOk");
        GroupLayout->addWidget(Name);
        GroupLayout->addWidget(Ok);
        Layout->addWidget(Group);
        auto* Pages = Named(new QTabWidget(Form.get()), "pcPages");
        auto* Page = Named(new QWidget, "tsFirst");
        Admin = Named(new QCheckBox(Page), "cbAdmin");
        Pages->addTab(Page, QStringLiteral("First"));
        Layout->addWidget(Pages);
        Save = Named(new QAction(Form.get()), "actSave");
        Dialog = Named(new QDialog(Form.get()), "dlgChild");
        Named(new QPushButton(Dialog), "btnInside");
        Policy = new TRecorder(Form.get());
        Policy->SetName(QStringLiteral("FormPolicy"));
    }

    template <class T> static T* Named(T* Object, const char* Name) {
        Object->setObjectName(QLatin1String(Name));
        return Object;
    }

    std::unique_ptr<QWidget> Form;
    QGroupBox* Group;
    QLineEdit* Name;
    QPushButton* Ok;
    QCheckBox* Admin;
    QAction* Save;
    QDialog* Dialog;
    TRecorder* Policy;
};

TEST_F(WidgetFormTest, WidgetsCountAsOwnedByTheFormWhereverTheySit) {
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("EDNAME")), Name);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("btnOk")), Ok);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("cbAdmin")), Admin);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("actSave")), Save);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("FormPolicy")), Policy);
    // A window of its own is owned, but what it holds is not the form's.
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("dlgChild")), Dialog);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("btnInside")), nullptr);
    EXPECT_NE(FindOwnedComponent(Dialog, QStringLiteral("btnInside")), nullptr);

    // Depth first in creation order; Qt's own named internals (the tab bar's buttons) left aside.
    const QStringList Ours = {"gbUser",  "edName",  "btnOk",    "pcPages",   "tsFirst",
                              "cbAdmin", "actSave", "dlgChild", "btnInside", "FormPolicy"};
    QStringList Names;
    for (QObject* C : OwnedComponents(Form.get()))
        if (Ours.contains(C->objectName())) Names.append(C->objectName());
    EXPECT_THAT(Names, ElementsAre("gbUser", "edName", "btnOk", "pcPages", "tsFirst", "cbAdmin", "actSave",
                                   "dlgChild", "FormPolicy"));
}

TEST_F(WidgetFormTest, ComponentNamesAreUniqueAcrossTheFormsContainers) {
    auto* Other = new TRecorder(Form.get());
    EXPECT_THROW(Other->SetName(QStringLiteral("EdName")), EComponentError);
    // A component inside a container is named within the form, not within the container.
    auto* InGroup = new TRecorder(Group);
    EXPECT_THROW(InGroup->SetName(QStringLiteral("formpolicy")), EComponentError);
    InGroup->SetName(QStringLiteral("Inner"));
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("inner")), InGroup);
}

TEST_F(WidgetFormTest, ComponentsOfAFormHearEachOtherGoIncludingWhenTheFormGoes) {
    auto* Inner = new TRecorder(Group);
    Inner->SetName(QStringLiteral("Inner"));
    auto* A = new TRecorder(Form.get());
    A->SetName(QStringLiteral("A"));
    TRecorder Watcher;
    Watcher.SetName(QStringLiteral("Watcher"));
    A->FreeNotification(&Watcher);

    auto* Gone = new TRecorder(Form.get());
    Gone->SetName(QStringLiteral("Gone"));
    delete Gone;
    EXPECT_THAT(TRecorder::Log(), ElementsAre("Inner<-Gone", "FormPolicy<-Gone", "A<-Gone"));

    TRecorder::Log().clear();
    Form.reset(); // Qt frees the children in order, nulling their entries as it goes
    EXPECT_THAT(TRecorder::Log(),
                ElementsAre("FormPolicy<-Inner", "A<-Inner", "A<-FormPolicy", "Watcher<-A"));
}

TEST_F(WidgetFormTest, BooleansAreWrittenThroughQtsOwnSetters) {
    QSignalSpy Changed(Save, &QAction::enabledChanged);
    EXPECT_TRUE(SetBoolProp(Save, QStringLiteral("Enabled"), false));
    EXPECT_FALSE(Save->isEnabled());
    EXPECT_EQ(Changed.count(), 1);
    EXPECT_TRUE(SetBoolProp(Save, QStringLiteral("Visible"), false));
    EXPECT_FALSE(Save->isVisible());

    EXPECT_TRUE(SetBoolProp(Ok, QStringLiteral("Enabled"), false));
    EXPECT_FALSE(Ok->isEnabled());
    EXPECT_TRUE(SetBoolProp(Name, QStringLiteral("ReadOnly"), true));
    EXPECT_TRUE(Name->isReadOnly());
    EXPECT_TRUE(SetBoolProp(Admin, QStringLiteral("Visible"), false));
    EXPECT_TRUE(Admin->isHidden());
    EXPECT_TRUE(SetBoolProp(Admin, QStringLiteral("Visible"), true));
    EXPECT_FALSE(Admin->isHidden());
    EXPECT_FALSE(SetBoolProp(Ok, QStringLiteral("TabVisible"), false));
    EXPECT_FALSE(SetBoolProp(Ok, QStringLiteral("ReadOnly"), true));
}

TEST(WidgetDocumentTest, FormsAndTheirWidgetsRoundTrip) {
    RegisterRtlTestClasses();
    RegisterComponentClass<TTestForm>();
    RegisterComponentClass<QGroupBox>();
    RegisterComponentClass<QPushButton>();

    TTestForm Form;
    Form.setObjectName(QStringLiteral("frmLogin"));
    Form.SetCaption(QStringLiteral("Log in"));
    auto* Group = new QGroupBox(&Form);
    Group->setObjectName(QStringLiteral("gbUser"));
    Group->setTitle(QStringLiteral("User"));
    auto* Ok = new QPushButton(Group);
    Ok->setObjectName(QStringLiteral("btnOk"));
    Ok->setText(QStringLiteral("OK"));
    Ok->setEnabled(false);
    new QVBoxLayout(&Form); // a Qt internal of the form: not written
    auto* Policy = new TRecorder(&Form);
    Policy->SetName(QStringLiteral("FormPolicy"));

    const QJsonObject Document = WriteComponentJson(&Form);
    std::unique_ptr<QObject> Read(ReadComponentJson(Document));
    auto* Copy = qobject_cast<TTestForm*>(Read.get());
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->Caption(), QStringLiteral("Log in"));
    auto* CopyOk = qobject_cast<QPushButton*>(FindOwnedComponent(Copy, QStringLiteral("btnOk")));
    ASSERT_NE(CopyOk, nullptr);
    EXPECT_EQ(CopyOk->parent()->objectName(), QStringLiteral("gbUser"));
    EXPECT_EQ(CopyOk->text(), QStringLiteral("OK"));
    EXPECT_FALSE(CopyOk->isEnabled());
    EXPECT_NE(FindOwnedComponent(Copy, QStringLiteral("FormPolicy")), nullptr);
    EXPECT_EQ(WriteComponentJson(Copy), Document);

    try {
        delete ReadComponentText(
            R"({"class": "TDataModule", "components": [{"class": "QPushButton", "name": "b"}]})");
        FAIL();
    } catch (const EStreamError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("A QPushButton cannot be owned by \"\" at \"b\""));
    }
}

} // namespace

#include "ComponentWidgets_test.moc"
