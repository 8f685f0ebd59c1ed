#pragma once
// The release bucket in memory: ETags are the quoted MD5 of the bytes, as a single upload
// gets them from S3.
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

  void Enviar(const std::string& chave, const std::string& bytes) override {
    if (RecusarEnvios.count(chave)) throw std::runtime_error("envio recusado: " + chave);
    Envios.push_back(chave);
    Guardar(chave, AlterarAoEnviar.count(chave) ? bytes + "!" : bytes);
  }

  void EnviarArquivo(const std::string& chave, const std::string& caminho) override {
    Enviar(chave, release::LerArquivo(caminho));
  }

  std::optional<std::string> Baixar(const std::string& chave) override {
    auto objeto = Objetos.find(chave);
    if (objeto == Objetos.end()) return std::nullopt;
    return objeto->second.bytes;
  }

  // Stores as a single upload would.
  void Guardar(const std::string& chave, const std::string& bytes) {
    Objetos[chave] = {bytes, "\"" + release::ConteudoDosBytes(bytes).md5hex + "\""};
  }
  std::string Bytes(const std::string& chave) const { return Objetos.at(chave).bytes; }

  std::map<std::string, TObjeto> Objetos;
  std::vector<std::string> Envios;        // keys, in the order sent
  std::set<std::string> RecusarEnvios;    // keys whose upload fails
  std::set<std::string> AlterarAoEnviar;  // keys stored with other bytes than sent

 private:
  static release::TRegistroPublicado Registro(const TObjeto& objeto) {
    return {objeto.bytes.size(), objeto.etag};
  }
};
