#include "app/TraducaoQt.h"

#include <QTranslator>

bool InstalarTraducaoQt(QCoreApplication& pAplicacao) {
  // Lives as long as the program: the application keeps only a pointer to it.
  static QTranslator traducao;
  return traducao.load(":/traducoes/qtbase_pt_BR.qm") && pAplicacao.installTranslator(&traducao);
}
