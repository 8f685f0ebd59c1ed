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
  // The failure's text as Mostrar shows it; its code below it, for the technician.
  void MostrarFalha(TDonoMensagem pDono, const std::string& pTitulo, const TFalha& pFalha,
                    TIconeMensagem pIcone) override;

 private:
  void Caixa(TDonoMensagem pDono, const std::string& pTitulo, const std::string& pTexto,
             TIconeMensagem pIcone, const std::string& pCodigo);
  QWidget* FJanela = nullptr;
};
