#pragma once

/// @file
/// Colours and escaping of the HTML the web toolkit writes.

#include <QString>

/// Colours of the web toolkit: 0xRRGGBB, or iwclNone for "inherit from the page".
using TIWColor = int;
inline constexpr TIWColor iwclNone = -1;        ///< no colour of its own: the page's shows
inline constexpr TIWColor iwclBlack = 0x000000; ///< black
inline constexpr TIWColor iwclWhite = 0xFFFFFF; ///< white
inline constexpr TIWColor iwclBlue = 0x0000FF;  ///< blue

/// Text for HTML content and attribute values: & < > " ' become character references, so nothing
/// that comes from data or from a user can open a tag or leave an attribute.
QString HtmlEscape(const QString& Text);
/// "#RRGGBB" for a colour; "" for iwclNone.
QString HtmlColor(TIWColor Color);
