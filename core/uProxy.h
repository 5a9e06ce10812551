#pragma once

/// @file
/// The proxy: a stand-in a policy secures for anything without flags of its own.

#include "orvo/rtl/Component.h"

/// Stands in, inside a policy, for anything on a form without Enabled, Visible or ReadOnly of its
/// own: securing or lifting the policy writes the proxy's flags, and each write fires an event in
/// which the application carries the state over.
class TzorProxy : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TNotifyEvent OnSetEnabled READ OnSetEnabled WRITE SetOnSetEnabled STORED false)
    Q_PROPERTY(TNotifyEvent OnSetVisible READ OnSetVisible WRITE SetOnSetVisible STORED false)
    Q_PROPERTY(TNotifyEvent OnSetReadOnly READ OnSetReadOnly WRITE SetOnSetReadOnly STORED false)
    /// No defaults: the three flags are always streamed.
    Q_CLASSINFO("OrvoAlwaysStored", "Enabled,ReadOnly,Visible")
public:
    using TComponent::TComponent;

    /// The Enabled flag that policies write; the application carries it over in OnSetEnabled.
    bool Enabled() const { return FEnabled; }
    /// The ReadOnly flag that policies write.
    bool ReadOnly() const { return FReadOnly; }
    /// The Visible flag that policies write.
    bool Visible() const { return FVisible; }
    /// Each setter stores the value, then fires its event (also when the value did not change).
    void SetEnabled(bool Value);
    /// Sets Visible and raises OnSetVisible.
    void SetVisible(bool Value);
    /// Sets ReadOnly and raises OnSetReadOnly.
    void SetReadOnly(bool Value);

    /// Raised after each write of Enabled.
    TNotifyEvent OnSetEnabled() const { return FSetEnabled; }
    /// Sets OnSetEnabled.
    void SetOnSetEnabled(const TNotifyEvent& Value) { FSetEnabled = Value; }
    /// Raised after each write of Visible.
    TNotifyEvent OnSetVisible() const { return FSetVisible; }
    /// Sets OnSetVisible.
    void SetOnSetVisible(const TNotifyEvent& Value) { FSetVisible = Value; }
    /// Raised after each write of ReadOnly.
    TNotifyEvent OnSetReadOnly() const { return FSetReadOnly; }
    /// Sets OnSetReadOnly.
    void SetOnSetReadOnly(const TNotifyEvent& Value) { FSetReadOnly = Value; }

private:
    bool FVisible = false;
    bool FEnabled = false;
    TNotifyEvent FSetVisible;
    TNotifyEvent FSetEnabled;
    bool FReadOnly = false;
    TNotifyEvent FSetReadOnly;
};
