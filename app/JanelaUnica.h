#pragma once
// One window per user and updater: the first start keeps it; a later start brings that
// window to the front and ends. Runs without a window take no part.
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/Instance.h"

class TJanelaUnica : public QObject {
  Q_OBJECT
 public:
  // `pCaminhoExecutavel` tells one updater from another; the user is added.
  explicit TJanelaUnica(const std::string& pCaminhoExecutavel, QObject* pPai = nullptr);

  // True when this start is the first (or when no lock can be made: better two windows
  // than none); it then keeps `pJanela` for later starts once Vigiar is called.
  bool Assumir();
  void Vigiar(QWidget& pJanela);
  // A later start: brings the first window to the front; false when none answered.
  bool ChamarPrimeira(int pEsperaMs = 5000);
  const std::string& Nome() const { return FNome; }

 signals:
  // A later start asked for the window (POSIX; on Windows that start raises it itself).
  void Chamada();

 private:
  std::string FNome;
  std::unique_ptr<platform::FirstWindow> FPrimeira;
  std::unique_ptr<QSocketNotifier> FPedidos;
};

// Brings a window to the front as a later start expects: shown, not minimised, active.
void TrazerParaFrente(QWidget& pJanela);
