#pragma once

#include <QIcon>
#include <QPixmap>

namespace sagasu::forms {

/// The program icon (32 x 32 pixels, 16 colours), from the program's resources.
QPixmap ProgramIconPixmap();
QIcon ProgramIcon();

}  // namespace sagasu::forms
