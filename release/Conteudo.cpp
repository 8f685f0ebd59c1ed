#include "release/Conteudo.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "release/Arquivos.h"
#include "release/ErrosRelease.h"

namespace release {

namespace {

struct TLiberaContexto {
  void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
};
using TContexto = std::unique_ptr<EVP_MD_CTX, TLiberaContexto>;

TContexto NovoContexto(const EVP_MD* algoritmo) {
  TContexto contexto(EVP_MD_CTX_new());
  if (!contexto || EVP_DigestInit_ex(contexto.get(), algoritmo, nullptr) != 1) {
    throw ERelease("Falha ao iniciar o calculo do resumo do arquivo");
  }
  return contexto;
}

std::string HexMinusculo(const unsigned char* bytes, std::size_t tamanho) {
  static const char kDigitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(tamanho * 2);
  for (std::size_t i = 0; i < tamanho; ++i) {
    texto += kDigitos[bytes[i] >> 4];
    texto += kDigitos[bytes[i] & 0x0f];
  }
  return texto;
}

std::string Finalizar(EVP_MD_CTX* contexto) {
  unsigned char resumo[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  if (EVP_DigestFinal_ex(contexto, resumo, &tamanho) != 1) {
    throw ERelease("Falha ao concluir o calculo do resumo do arquivo");
  }
  return HexMinusculo(resumo, tamanho);
}

bool SoDigitosHex(const std::string& texto) {
  return std::all_of(texto.begin(), texto.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Minusculas(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return texto;
}

[[noreturn]] void Diferente(const std::string& arquivo, const std::string& oQue,
                            const std::string& obtido, const std::string& esperado) {
  throw EConteudoDiferente("Arquivo " + arquivo + " difere do publicado: " + oQue + " " + obtido +
                           ", esperado " + esperado);
}

void ConferirTamanho(const std::string& arquivo, std::uint64_t obtido, std::uint64_t esperado) {
  if (obtido != esperado) {
    Diferente(arquivo, "tamanho", std::to_string(obtido), std::to_string(esperado));
  }
}

}  // namespace

struct THashConteudo::TEstado {
  TContexto md5 = NovoContexto(EVP_md5());
  TContexto sha256 = NovoContexto(EVP_sha256());
  std::uint64_t size = 0;
};

THashConteudo::THashConteudo() : FEstado(std::make_unique<TEstado>()) {}

THashConteudo::~THashConteudo() = default;

void THashConteudo::Atualizar(const void* dados, std::size_t tamanho) {
  if (EVP_DigestUpdate(FEstado->md5.get(), dados, tamanho) != 1 ||
      EVP_DigestUpdate(FEstado->sha256.get(), dados, tamanho) != 1) {
    throw ERelease("Falha ao calcular o resumo do arquivo");
  }
  FEstado->size += tamanho;
}

TConteudo THashConteudo::Concluir() {
  TConteudo conteudo;
  conteudo.size = FEstado->size;
  conteudo.md5hex = Finalizar(FEstado->md5.get());
  conteudo.sha256hex = Finalizar(FEstado->sha256.get());
  return conteudo;
}

TConteudo ConteudoDosBytes(std::string_view bytes) {
  THashConteudo hash;
  hash.Atualizar(bytes);
  return hash.Concluir();
}

TConteudo ConteudoDoArquivo(const std::string& caminho) {
  errno = 0;
  std::ifstream entrada(CaminhoDeUtf8(caminho), std::ios::binary);
  if (!entrada) throw ERelease("Nao foi possivel ler " + caminho + ": " + std::strerror(errno));
  THashConteudo hash;
  std::array<char, 1 << 16> bloco;
  while (entrada.read(bloco.data(), bloco.size()) || entrada.gcount() > 0) {
    hash.Atualizar(bloco.data(), static_cast<std::size_t>(entrada.gcount()));
  }
  if (entrada.bad())
    throw ERelease("Nao foi possivel ler " + caminho + ": " + std::strerror(errno));
  return hash.Concluir();
}

std::string Md5DoEtag(const std::string& etag) {
  std::string valor = etag;
  if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') {
    valor = valor.substr(1, valor.size() - 2);
  }
  if (valor.size() != 32 || !SoDigitosHex(valor)) return std::string();
  return Minusculas(valor);
}

TConferencia ConferirComRegistro(const std::string& arquivo, const TConteudo& conteudo,
                                 const TRegistroPublicado& registro) {
  ConferirTamanho(arquivo, conteudo.size, registro.size);
  const std::string md5Publicado = Md5DoEtag(registro.etag);
  if (md5Publicado.empty()) return TConferencia::SomenteTamanho;
  if (Minusculas(conteudo.md5hex) != md5Publicado) {
    Diferente(arquivo, "MD5", Minusculas(conteudo.md5hex), md5Publicado);
  }
  return TConferencia::Completa;
}

void ConferirComEsperado(const std::string& arquivo, const TConteudo& conteudo,
                         std::uint64_t sizeEsperado, const std::string& sha256Esperado) {
  ConferirTamanho(arquivo, conteudo.size, sizeEsperado);
  if (Minusculas(conteudo.sha256hex) != Minusculas(sha256Esperado)) {
    Diferente(arquivo, "SHA-256", Minusculas(conteudo.sha256hex), Minusculas(sha256Esperado));
  }
}

std::string TextoSomenteTamanho(const std::string& arquivo) {
  return "ARQUIVO " + arquivo +
         ": SOMENTE O TAMANHO FOI CONFERIDO (O ETAG PUBLICADO NAO TRAZ O MD5)";
}

}  // namespace release
