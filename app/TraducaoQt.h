#pragma once
// Qt's own texts (the context menu of a text box, the buttons of its dialogs) in Brazilian
// Portuguese, from the translation embedded in the program, whatever the system's language.
#include <QCoreApplication>

// False when the embedded translation could not be loaded: Qt's texts stay in English.
bool InstalarTraducaoQt(QCoreApplication& pAplicacao);
