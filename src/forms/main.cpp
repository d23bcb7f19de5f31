#include <QApplication>

#include "forms/frm_sagasu.h"
#include "forms/program_icon.h"
#include "forms/program_main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(sagasu::forms::ProgramIcon());
  const std::unique_ptr<sagasu::forms::frmsagasu> window = sagasu::forms::Main();
  return QApplication::exec();
}
