#pragma once
// Real message boxes, modal: one OK button, or "Sim" and "Não" for a question.
#include "update/Relatores.h"

class QWidget;

class TMensagensQt : public IMensagens {
 public:
  // The window that owns the boxes shown with TDonoMensagem::Janela.
  void DefinirJanela(QWidget* pJanela) { FJanela = pJanela; }
  void Mostrar(TDonoMensagem pDono, const std::string& pTitulo, const std::string& pTexto,
               TIconeMensagem pIcone) override;
  bool Perguntar(TDonoMensagem pDono, const std::string& pTitulo,
                 const std::string& pTexto) override;

 private:
  QWidget* FJanela = nullptr;
};
