#include "release/Publicacao.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "release/Arquivos.h"
#include "release/Assinatura.h"
#include "release/Conteudo.h"
#include "release/ErrosRelease.h"
#include "release/VerificadorRelease.h"

namespace release {

namespace fs = std::filesystem;

namespace {

struct TArquivoLocal {
  std::string chave;
  std::string caminho;
  std::uint64_t size = 0;
};

std::vector<TArquivoLocal> ArquivosDaPasta(const std::string& pasta) {
  const fs::path raiz = CaminhoDeUtf8(pasta);
  std::error_code erro;
  if (!fs::is_directory(raiz, erro)) throw ERelease("A pasta " + pasta + " nao existe");
  std::vector<TArquivoLocal> arquivos;
  for (fs::recursive_directory_iterator item(raiz, erro), fim; !erro && item != fim;
       item.increment(erro)) {
    if (!item->is_regular_file(erro)) continue;
    const std::u8string relativo = item->path().lexically_relative(raiz).generic_u8string();
    TArquivoLocal arquivo{std::string(relativo.begin(), relativo.end()),
                          Utf8DeCaminho(item->path()), item->file_size(erro)};
    if (erro) break;
    if (!ChaveValidaManifesto(arquivo.chave)) {
      throw ERelease("O arquivo " + arquivo.chave + " da pasta " + pasta +
                     " nao pode ser publicado com esse nome");
    }
    arquivos.push_back(std::move(arquivo));
  }
  if (erro) throw ERelease("Nao foi possivel ler a pasta " + pasta + ": " + erro.message());
  std::sort(arquivos.begin(), arquivos.end(),
            [](const TArquivoLocal& a, const TArquivoLocal& b) { return a.chave < b.chave; });
  return arquivos;
}

std::map<std::string, TEntradaManifesto> EntradasDoSite(const std::vector<TArquivoSite>& site) {
  std::map<std::string, TEntradaManifesto> entradas;
  for (const TArquivoSite& arquivo : site) {
    if (!EnderecoValidoManifesto(arquivo.endereco)) {
      throw ERelease("Endereco " + arquivo.endereco +
                     " recusado: um arquivo do site deve ter o endereco https:// completo");
    }
    const TConteudo conteudo = ConteudoDoArquivo(arquivo.caminho);
    entradas[arquivo.endereco] = {conteudo.sha256hex, conteudo.size};
  }
  return entradas;
}

struct TPublicacaoAnterior {
  TManifesto manifesto;              // empty before the first publication
  std::optional<std::string> bytes;  // as stored, to put back if the new one is left unsigned
};

TPublicacaoAnterior LerAnterior(IArmazenamentoRelease& armazenamento,
                                const std::string& chavePublica) {
  TPublicacaoAnterior anterior;
  anterior.bytes = armazenamento.Baixar(kChaveManifesto);
  if (!anterior.bytes) return anterior;
  const std::optional<std::string> assinatura = armazenamento.Baixar(kChaveAssinatura);
  try {
    anterior.manifesto = VerificarManifesto(*anterior.bytes, assinatura.value_or(""), chavePublica);
  } catch (const EManifestoInvalido& erro) {
    // Its entries would be signed anew with the maker's key.
    throw EManifestoInvalido(
        "O manifesto publicado nao confere com esta chave; nada foi enviado. " +
        std::string(erro.what()));
  }
  return anterior;
}

void EnviarConferido(IArmazenamentoRelease& armazenamento, const TArquivoLocal& arquivo,
                     const TConteudo& conteudo) {
  armazenamento.EnviarArquivo(arquivo.chave, arquivo.caminho);
  const std::optional<TRegistroPublicado> registro = armazenamento.Cabecalho(arquivo.chave);
  if (!registro) {
    throw ERelease("Arquivo " + arquivo.chave + " ausente do armazenamento depois de enviado");
  }
  ConferirComRegistro(arquivo.chave, conteudo, *registro);
}

std::map<std::string, TEntradaManifesto> EnviarArquivos(IArmazenamentoRelease& armazenamento,
                                                        const std::vector<TArquivoLocal>& arquivos,
                                                        const TAoProgredir& progresso) {
  TProgressoPublicacao passo;
  passo.arquivos = arquivos.size();
  for (const TArquivoLocal& arquivo : arquivos) passo.bytesTotal += arquivo.size;
  std::map<std::string, TEntradaManifesto> entradas;
  for (const TArquivoLocal& arquivo : arquivos) {
    ++passo.arquivo;
    passo.chave = arquivo.chave;
    passo.enviado = false;
    if (progresso) progresso(passo);
    const TConteudo conteudo = ConteudoDoArquivo(arquivo.caminho);
    EnviarConferido(armazenamento, arquivo, conteudo);
    entradas[arquivo.chave] = {conteudo.sha256hex, conteudo.size};
    passo.enviado = true;
    passo.bytesEnviados += conteudo.size;
    if (progresso) progresso(passo);
  }
  return entradas;
}

void GravarManifesto(IArmazenamentoRelease& armazenamento, const std::string& bytes,
                     const std::string& assinatura, const TPublicacaoAnterior& anterior) {
  armazenamento.Enviar(kChaveManifesto, bytes);
  try {
    armazenamento.Enviar(kChaveAssinatura, assinatura);
  } catch (const std::exception& erro) {
    // An unsigned manifest stops every update and the next publication: put the signed one
    // back while the store still holds its signature.
    std::string situacao = "; nenhum manifesto anterior havia";
    if (anterior.bytes) {
      try {
        armazenamento.Enviar(kChaveManifesto, *anterior.bytes);
        situacao = "; o manifesto anterior foi restaurado";
      } catch (const std::exception& erroRestauracao) {
        situacao = "; o manifesto anterior nao pode ser restaurado: " +
                   std::string(erroRestauracao.what());
      }
    }
    throw ERelease("Falha ao gravar a assinatura do manifesto: " + std::string(erro.what()) +
                   situacao);
  }
}

}  // namespace

std::vector<TArquivoSite> LerListaSite(const std::string& caminhoLista) {
  const fs::path pastaDaLista = CaminhoDeUtf8(caminhoLista).parent_path();
  std::istringstream linhas(LerArquivo(caminhoLista));
  std::vector<TArquivoSite> arquivos;
  std::string linha;
  for (int numero = 1; std::getline(linhas, linha); ++numero) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const std::size_t inicio = linha.find_first_not_of(" \t");
    if (inicio == std::string::npos || linha[inicio] == '#') continue;
    const std::size_t fimEndereco = linha.find_first_of(" \t", inicio);
    const std::size_t inicioCaminho = fimEndereco == std::string::npos
                                          ? std::string::npos
                                          : linha.find_first_not_of(" \t", fimEndereco);
    if (inicioCaminho == std::string::npos) {
      throw ERelease("Linha " + std::to_string(numero) + " de " + caminhoLista +
                     " sem o arquivo local: use ENDERECO CAMINHO");
    }
    std::string caminho = linha.substr(inicioCaminho);
    while (!caminho.empty() && (caminho.back() == ' ' || caminho.back() == '\t')) {
      caminho.pop_back();
    }
    const fs::path local = CaminhoDeUtf8(caminho);
    arquivos.push_back({linha.substr(inicio, fimEndereco - inicio),
                        Utf8DeCaminho(local.is_absolute() ? local : pastaDaLista / local)});
  }
  return arquivos;
}

TManifesto Publicar(const std::string& pasta, const std::string& chavePrivadaPem,
                    IArmazenamentoRelease& armazenamento, const TAoProgredir& progresso,
                    const std::vector<TArquivoSite>& arquivosSite) {
  // Everything that can be refused is refused before the first byte goes out.
  const std::string chavePublica = ChavePublicaEd25519(chavePrivadaPem);
  const std::vector<TArquivoLocal> arquivos = ArquivosDaPasta(pasta);
  if (arquivos.empty() && arquivosSite.empty()) {
    throw ERelease("A pasta " + pasta + " nao tem arquivos a publicar");
  }
  const std::map<std::string, TEntradaManifesto> site = EntradasDoSite(arquivosSite);
  const TPublicacaoAnterior anterior = LerAnterior(armazenamento, chavePublica);
  if (anterior.manifesto.sequencia == UINT64_MAX) {
    throw ERelease("O manifesto publicado ja tem a maior sequencia possivel");
  }

  TManifesto novo = anterior.manifesto;
  for (auto& [chave, entrada] : EnviarArquivos(armazenamento, arquivos, progresso)) {
    novo.chaves[chave] = entrada;
  }
  for (const auto& [endereco, entrada] : site) novo.enderecos[endereco] = entrada;
  novo.sequencia = anterior.manifesto.sequencia + 1;
  novo.criado = MomentoManifesto();

  const std::string bytes = SerializarManifesto(novo);
  const std::string assinatura = AssinarEd25519(chavePrivadaPem, bytes);
  GravarManifesto(armazenamento, bytes, assinatura, anterior);
  return novo;
}

}  // namespace release
