#pragma once
// The one way the program shows a message box. The window shows real boxes; tests record
// them and the headless modes print them, so nothing blocks.
#include <QString>

class QWidget;

enum class TIconeMensagem { Nenhum, Informacao, Aviso, Erro };

class IMensagens {
 public:
  virtual ~IMensagens() = default;
  // `dono` is the owning window, or null for a box centred on the screen.
  virtual void Mostrar(QWidget* dono, const QString& titulo, const QString& texto,
                       TIconeMensagem icone) = 0;
};
