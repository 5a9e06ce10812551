#include <orvo/core/uSecControl.h>
#include <orvo/desktopui/uSecDlgForm.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TzorSecurityManager Manager;
    TfrmPermissionsDlg Dialog;
    Dialog.SecurityManager = &Manager;
    std::printf("%s\n", qPrintable(Dialog.metaObject()->className()));
    return 0;
}
