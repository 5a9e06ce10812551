#include "OrvoUiForm.h"

#include "OrvoCommands.h"
#include "OrvoDataModule.h"
#include "uBindary.h"
#include "uFormPolicy.h"
#include "uSecControl.h"

#include "rtl/Exception.h"
#include "rtl/JsonStream.h"

#include <QFile>
#include <QFileInfo>
#include <QUiLoader>
#include <QWidget>

namespace {
const QString SCannotRead = QStringLiteral("%1: %2");
const QString SNoName = QStringLiteral("%1: the form's top-level widget has no object name");
} // namespace

bool OrvoUiForm::IsUiFile(const QString& FileName) {
    return QFileInfo(FileName).suffix().compare(QLatin1String("ui"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<QWidget> OrvoUiForm::Load(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly)) throw EStreamError(SCannotRead.arg(FileName, File.errorString()));
    QUiLoader Loader;
    std::unique_ptr<QWidget> Form(Loader.load(&File));
    if (!Form) throw EStreamError(SCannotRead.arg(FileName, Loader.errorString()));
    if (Form->objectName().isEmpty()) throw EStreamError(SNoName.arg(FileName));
    return Form;
}

std::unique_ptr<QObject> OrvoUiForm::LoadForm(const QString& FileName) {
    RegisterOrvoFormClasses();
    if (IsUiFile(FileName)) return Load(FileName);
    return std::unique_ptr<QObject>(LoadComponentFromFile(FileName));
}

TzorFormPolicy* OrvoUiForm::AttachTablePolicy(QWidget* Form, TzorSecurityManager* Manager) {
    Manager->PermissionBindary()->SetStorage(psTable);
    auto* Policy = new TzorFormPolicy(Form);
    Policy->SetName(QStringLiteral("FormPolicy"));
    Policy->SetSecurityManager(Manager);
    return Policy;
}
