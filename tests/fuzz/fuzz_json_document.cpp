// The document reader on arbitrary bytes: forms of Qt widgets, page controls, menus, memory tables,
// data sources and the security components, read, written again and freed. Errors are the reader's
// to report (EStreamError and the other exceptions of the suite); a crash, a hang or a sanitizer
// report is a fault. No SQL connection is registered: a document must not open files.
#include "uFormPolicy.h"
#include "uProxy.h"
#include "uSecControl.h"

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "vcl/VclClasses.h"

#include <QApplication>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // lives as long as the process
    RegisterVclClasses();
    RegisterComponentClass<TMemTable>();
    RegisterComponentClass<TDataSource>();
    RegisterComponentClass<TzorSecurityManager>();
    RegisterComponentClass<TzorFormPolicy>();
    RegisterComponentClass<TzorProxy>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Text(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    try {
        std::unique_ptr<QObject> Root(ReadComponentText(Text));
        QCoreApplication::sendPostedEvents(); // what the event loop would deliver next
        const QByteArray Written = WriteComponentText(Root.get());
        std::unique_ptr<QObject> Again(ReadComponentText(Written));
    } catch (const Exception&) {
    }
    return 0;
}
