#pragma once
// The release bucket through the storage module: the one place that knows the storage client.
#include "release/ArmazenamentoRelease.h"

class TdmAmazon;

namespace release {

class TArmazenamentoTdmAmazon : public IArmazenamentoRelease {
 public:
  // The module must outlive this object.
  explicit TArmazenamentoTdmAmazon(TdmAmazon& modulo) : FModulo(modulo) {}

  std::vector<TObjetoListado> Listar(const std::string& prefixo) override;
  std::optional<TRegistroPublicado> Cabecalho(const std::string& chave) override;
  // Sent readable by everyone, as the release web address serves the bucket.
  std::string Enviar(const std::string& chave, const std::string& bytes) override;
  void EnviarArquivo(const std::string& chave, const std::string& caminho) override;
  std::optional<std::string> Baixar(const std::string& chave) override;
  std::optional<std::string> BaixarArquivo(const std::string& chave, std::uint64_t maximo) override;
  std::vector<TVersaoObjeto> Versoes(const std::string& chave) override;
  bool BaixarVersaoParaArquivo(const std::string& chave, const std::string& versionId,
                               const std::string& caminho, std::uint64_t maximo) override;
  std::optional<std::string> BaixarVersao(const std::string& chave,
                                          const std::string& versionId) override;

 private:
  TdmAmazon& FModulo;
};

}  // namespace release
