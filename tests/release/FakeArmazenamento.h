#pragma once
// The release bucket in memory, versioned: ETags are the quoted MD5 of the bytes, as a single
// upload gets them from S3.
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "release/ArmazenamentoRelease.h"
#include "release/Arquivos.h"
#include "release/Conteudo.h"

class TFakeArmazenamento : public release::IArmazenamentoRelease {
 public:
  struct TObjeto {
    std::string bytes;
    std::string etag;
  };

  std::vector<release::TObjetoListado> Listar(const std::string& prefixo) override {
    std::vector<release::TObjetoListado> objetos;
    for (const auto& [chave, objeto] : Objetos) {
      if (chave.rfind(prefixo, 0) == 0) objetos.push_back({chave, Registro(objeto)});
    }
    return objetos;
  }

  std::optional<release::TRegistroPublicado> Cabecalho(const std::string& chave) override {
    auto objeto = Objetos.find(chave);
    if (objeto == Objetos.end()) return std::nullopt;
    return Registro(objeto->second);
  }

  std::string Enviar(const std::string& chave, const std::string& bytes) override {
    if (AntesDeEnviar) AntesDeEnviar(chave);
    if (RecusarEnvios.count(chave)) throw std::runtime_error("envio recusado: " + chave);
    Envios.push_back(chave);
    const std::string versao = Guardar(chave, AlterarAoEnviar.count(chave) ? bytes + "!" : bytes);
    return SemVersoes ? std::string() : versao;
  }

  void EnviarArquivo(const std::string& chave, const std::string& caminho) override {
    Enviar(chave, release::LerArquivo(caminho));
  }

  std::optional<std::string> Baixar(const std::string& chave) override {
    auto objeto = Objetos.find(chave);
    if (objeto == Objetos.end()) return std::nullopt;
    return objeto->second.bytes;
  }

  std::vector<release::TVersaoObjeto> Versoes(const std::string& chave) override {
    std::vector<release::TVersaoObjeto> versoes;
    const auto historico = Historico.find(chave);
    if (historico == Historico.end()) return versoes;
    for (auto versao = historico->second.rbegin(); versao != historico->second.rend(); ++versao) {
      versoes.push_back({versao->id, !versao->bytes});
    }
    return versoes;
  }

  std::optional<std::string> BaixarVersao(const std::string& chave,
                                          const std::string& versionId) override {
    const auto historico = Historico.find(chave);
    if (historico == Historico.end()) return std::nullopt;
    for (const TVersao& versao : historico->second) {
      if (versao.id == versionId) return versao.bytes;
    }
    return std::nullopt;
  }

  bool BaixarVersaoParaArquivo(const std::string& chave, const std::string& versionId,
                               const std::string& caminho, std::uint64_t maximo) override {
    const std::optional<std::string> bytes = BaixarVersao(chave, versionId);
    if (!bytes) return false;
    if (bytes->size() > maximo) throw std::runtime_error("grande demais: " + chave);
    std::ofstream(caminho, std::ios::binary | std::ios::trunc) << *bytes;
    return true;
  }

  // Stores as a single upload would; returns the new version's id.
  std::string Guardar(const std::string& chave, const std::string& bytes) {
    Objetos[chave] = {bytes, "\"" + release::ConteudoDosBytes(bytes).md5hex + "\""};
    return NovaVersao(chave, bytes);
  }
  // A delete marker, as a DELETE without a version leaves in a versioned bucket.
  void Apagar(const std::string& chave) {
    Objetos.erase(chave);
    NovaVersao(chave, std::nullopt);
  }
  std::string Bytes(const std::string& chave) const { return Objetos.at(chave).bytes; }

  std::map<std::string, TObjeto> Objetos;
  std::vector<std::string> Envios;                        // keys, in the order sent
  std::set<std::string> RecusarEnvios;                    // keys whose upload fails
  std::set<std::string> AlterarAoEnviar;                  // keys stored with other bytes than sent
  std::function<void(const std::string&)> AntesDeEnviar;  // runs before each upload
  bool SemVersoes = false;  // uploads answer no version id, as an unversioned bucket

  struct TVersao {
    std::string id;
    std::optional<std::string> bytes;  // none for a delete marker
  };
  std::map<std::string, std::vector<TVersao>> Historico;  // oldest first

 private:
  std::string NovaVersao(const std::string& chave, std::optional<std::string> bytes) {
    const std::string id = "v" + std::to_string(++FVersoes);
    Historico[chave].push_back({id, std::move(bytes)});
    return id;
  }

  int FVersoes = 0;

  static release::TRegistroPublicado Registro(const TObjeto& objeto) {
    return {objeto.bytes.size(), objeto.etag};
  }
};
