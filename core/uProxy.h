#pragma once

#include "orvo/rtl/Component.h"

// Stands in, inside a policy, for anything on a form without Enabled, Visible or ReadOnly of its
// own: securing or lifting the policy writes the proxy's flags, and each write fires an event in
// which the application carries the state over.
class TzorProxy : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TNotifyEvent OnSetEnabled READ OnSetEnabled WRITE SetOnSetEnabled STORED false)
    Q_PROPERTY(TNotifyEvent OnSetVisible READ OnSetVisible WRITE SetOnSetVisible STORED false)
    Q_PROPERTY(TNotifyEvent OnSetReadOnly READ OnSetReadOnly WRITE SetOnSetReadOnly STORED false)
    // No defaults: the three flags are always streamed.
    Q_CLASSINFO("OrvoAlwaysStored", "Enabled,ReadOnly,Visible")
public:
    using TComponent::TComponent;

    bool Enabled() const { return FEnabled; }
    bool ReadOnly() const { return FReadOnly; }
    bool Visible() const { return FVisible; }
    // Each setter stores the value, then fires its event (also when the value did not change).
    void SetEnabled(bool Value);
    void SetVisible(bool Value);
    void SetReadOnly(bool Value);

    TNotifyEvent OnSetEnabled() const { return FSetEnabled; }
    void SetOnSetEnabled(const TNotifyEvent& Value) { FSetEnabled = Value; }
    TNotifyEvent OnSetVisible() const { return FSetVisible; }
    void SetOnSetVisible(const TNotifyEvent& Value) { FSetVisible = Value; }
    TNotifyEvent OnSetReadOnly() const { return FSetReadOnly; }
    void SetOnSetReadOnly(const TNotifyEvent& Value) { FSetReadOnly = Value; }

private:
    bool FVisible = false;
    bool FEnabled = false;
    TNotifyEvent FSetVisible;
    TNotifyEvent FSetEnabled;
    bool FReadOnly = false;
    TNotifyEvent FSetReadOnly;
};
