#include "forms/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace sagasu::forms {

int TwipsToPixels(int twips) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
               TwipsToPixels(height));
}

QFont LayoutFont(QFont font) {
  constexpr double kSystemFontPoints = 9.0;  // 180 twips
  if (font.pointSizeF() > kSystemFontPoints) {
    font.setPointSizeF(kSystemFontPoints);
  } else if (font.pointSizeF() <= 0 && font.pixelSize() > TwipsToPixels(180)) {
    font.setPixelSize(TwipsToPixels(180));
  }
  return font;
}

}  // namespace sagasu::forms
