#pragma once

#include <QString>

/// Colours of the web toolkit: 0xRRGGBB, or iwclNone for "inherit from the page".
using TIWColor = int;
inline constexpr TIWColor iwclNone = -1;
inline constexpr TIWColor iwclBlack = 0x000000;
inline constexpr TIWColor iwclWhite = 0xFFFFFF;
inline constexpr TIWColor iwclBlue = 0x0000FF;

/// Text for HTML content and attribute values: & < > " ' become character references, so nothing
/// that comes from data or from a user can open a tag or leave an attribute.
QString HtmlEscape(const QString& Text);
/// "#RRGGBB" for a colour; "" for iwclNone.
QString HtmlColor(TIWColor Color);
