#include "uProxy.h"

void TzorProxy::SetEnabled(bool Value) {
    FEnabled = Value;
    if (FSetEnabled) FSetEnabled(this);
}

void TzorProxy::SetVisible(bool Value) {
    FVisible = Value;
    if (FSetVisible) FSetVisible(this);
}

void TzorProxy::SetReadOnly(bool Value) {
    FReadOnly = Value;
    if (FSetReadOnly) FSetReadOnly(this);
}
