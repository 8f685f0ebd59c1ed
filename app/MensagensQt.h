#pragma once
// Real message boxes, modal, each with one OK button.
#include "app/Mensagens.h"

class TMensagensQt : public IMensagens {
 public:
  void Mostrar(QWidget* dono, const QString& titulo, const QString& texto,
               TIconeMensagem icone) override;
};
