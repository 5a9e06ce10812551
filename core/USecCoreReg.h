#pragma once

/// @file
/// The registration of the core components on the design-time palette.

// The core library's registration unit, which the design host calls when it loads the library.
namespace USecCoreReg {

/// Puts TzorSecurityManager, TzorFormPolicy and TzorProxy, in this order, on the palette page
/// "Orvo Security"; their palette bitmaps are the library's resources named after them in capitals.
/// A second call changes nothing.
void Register();

} // namespace USecCoreReg
