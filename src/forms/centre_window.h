#pragma once

class QWidget;

namespace sagasu::forms {

/// Moves the top-level `window` so that the whole window, its frame included as far as the
/// window system has told it yet, lies centred on its screen: left = (screen width - window
/// width) / 2, top = (screen height - window height) / 2.
void CentreOnScreen(QWidget* window);

}  // namespace sagasu::forms
