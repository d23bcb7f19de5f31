#include "forms/program_icon.h"

#include <QtGlobal>

// The resources live in a static library; naming their initialiser keeps the linker from
// dropping them. Q_INIT_RESOURCE must be used outside any namespace.
static void InitResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(sagasu);
    return true;
  }();
  (void)done;
}

namespace sagasu::forms {

QPixmap ProgramIconPixmap() {
  InitResources();
  return QPixmap(QStringLiteral(":/sagasu.xpm"));
}

QIcon ProgramIcon() { return QIcon(ProgramIconPixmap()); }

}  // namespace sagasu::forms
