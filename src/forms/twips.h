#pragma once

#include <QRect>

namespace sagasu::forms {

/// Twips (1/1440 inch) to pixels on the primary screen: pixels = twips * logical DPI / 1440,
/// rounded to the nearest pixel (15 twips per pixel at 96 DPI). The one conversion every window
/// uses for its layout.
int TwipsToPixels(int twips);

/// A rectangle given in twips (left, top, width, height), each converted on its own.
QRect TwipsRect(int left, int top, int width, int height);

}  // namespace sagasu::forms
