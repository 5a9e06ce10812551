#include "USecCoreReg.h"

#include "uFormPolicy.h"
#include "uProxy.h"
#include "uSecControl.h"

#include "ide/Palette.h"

#include <QString>

namespace {
const QString SPalettePage = QStringLiteral("Orvo Security");
} // namespace

void USecCoreReg::Register() {
    RegisterComponents(SPalettePage, {PaletteClass<TzorSecurityManager>(), PaletteClass<TzorFormPolicy>(),
                                      PaletteClass<TzorProxy>()});
}
