#pragma once

#include <QString>

#include <memory>

class QObject;
class QWidget;
class TzorFormPolicy;
class TzorSecurityManager;

// Forms designed in Qt Designer: a .ui file is a form document whose widgets and actions are the
// form's components. It cannot hold policies, so a form read from one gets a form policy that
// keeps them in the permission table under the form's top-level object name.
namespace OrvoUiForm {

bool IsUiFile(const QString& FileName);
// The form of a .ui file, through QUiLoader; EStreamError when it cannot be read or holds no
// named top-level widget.
std::unique_ptr<QWidget> Load(const QString& FileName);
// A form document of either kind: a .ui file, else a JSON document.
std::unique_ptr<QObject> LoadForm(const QString& FileName);
// The form policy of a form read from a .ui file: named "FormPolicy", owned by the form, bound
// to Manager, whose permission bindary is switched to table storage.
TzorFormPolicy* AttachTablePolicy(QWidget* Form, TzorSecurityManager* Manager);

} // namespace OrvoUiForm
