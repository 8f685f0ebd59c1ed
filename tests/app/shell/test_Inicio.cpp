// Start-up: the folders worked out from the executable and the working folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "JanelaDeTeste.h"
#include "JanelaMostrada.h"

namespace {

// The executable in <tmp>/VEK/exe/, started from `pPastaTrabalho`.
TAmbiente AmbienteEm(const std::string& pRaiz, const std::string& pPastaTrabalho, bool p64) {
  TAmbiente ambiente;
  ambiente.caminhoExecutavel = Caminho(pRaiz + "\\VEK\\exe\\atualizador");
  ambiente.pastaTrabalho = pPastaTrabalho;
  ambiente.sistema64Bits = p64;
  return ambiente;
}

std::string Temporaria(const QTemporaryDir& pPasta) {
  return QDir::toNativeSeparators(pPasta.path()).toStdString();
}

}  // namespace

TEST(Inicio, PastasDoSistemaELinhasDoLog) {
  QTemporaryDir tmp;
  const std::string raiz = Temporaria(tmp);
  // "Executar como administrador" starts in System32.
  const std::string trabalho = Caminho(raiz + "\\Windows\\System32");
  // The program folder exists, so the start can check the installation in silence.
  ASSERT_TRUE(platform::CreateFolders(Caminho(raiz + "\\VEK\\exe")));
  TJanelaDeTeste t(AmbienteEm(raiz, trabalho, true));
  MostrarEAguardarVersoes(*t.janela);  // the first showing runs the start-up sequence

  const TfrmPrincipal& j = *t.janela;
  EXPECT_EQ(j.PastaPrograma(), Caminho(raiz + "\\VEK\\exe\\"));
  EXPECT_EQ(j.edtDiretorio->text().toStdString(), Caminho(raiz + "\\VEK\\"));
  EXPECT_EQ(j.FPastaScript, Caminho(raiz + "\\VEK\\exe\\script\\"));
  EXPECT_EQ(j.FPastaSchemas, Caminho(raiz + "\\VEK\\exe\\"));
  EXPECT_EQ(j.FPastaRelatorios, Caminho(raiz + "\\VEK\\"));
  // The installation folder is the updater's own, whatever the working folder.
  EXPECT_EQ(j.edtCaminhoInstalacao->text().toStdString(), Caminho(raiz + "\\VEK\\exe\\"));
  EXPECT_EQ(j.rdgSistemaOperacional->ItemIndex(), 1);
  EXPECT_EQ(j.pgcPrincipal->currentWidget(), j.tbsFuncoes);
  const QStringList linhas = LinhasDoLog(j);
  ASSERT_EQ(linhas.size(), 3) << linhas.join('\n').toStdString();
  EXPECT_EQ(linhas[0].toStdString(),
            "1 - SETADO A PASTA PADRAO DE SCRIPT: " + Caminho(raiz + "\\VEK\\exe\\script\\"));
  EXPECT_EQ(linhas[1], "2 - VERIFICADO O SISTEMA OPERACIONAL 64 / 32 BITS");
  // The listing that failed at start-up is no box: a line says why, in Portuguese, and the
  // version box turns editable.
  EXPECT_EQ(linhas[2].toStdString(),
            "3 - Não foi possível conectar ao armazenamento (s3-sa-east-1" +
                t.janela->Configuracoes().armazenamento.serviceDomain + "): conexão recusada");
  EXPECT_TRUE(t.caixas.caixas.empty());
  EXPECT_TRUE(j.cbbPasta->isEditable());
  EXPECT_TRUE(j.cbbPasta->currentText().isEmpty());
}

TEST(Inicio, SistemaDe32BitsEPastaDeTrabalhoNaRaiz) {
  QTemporaryDir tmp;
  const std::string raiz = Temporaria(tmp);
  const std::string barra(1, platform::kSeparator);
  TJanelaDeTeste t(AmbienteEm(raiz, barra, false));
  t.janela->FormShow();
  AguardarOperacao(*t.janela);
  EXPECT_EQ(t.janela->rdgSistemaOperacional->ItemIndex(), 0);
  EXPECT_EQ(t.janela->edtCaminhoInstalacao->text().toStdString(), Caminho(raiz + "\\VEK\\exe\\"));
  EXPECT_EQ(LinhasDoLog(*t.janela)[1], "2 - VERIFICADO O SISTEMA OPERACIONAL 64 / 32 BITS");
}

TEST(Inicio, SoOPrimeiroShowExecutaAPartida) {
  TJanelaDeTeste t;
  MostrarEAguardarVersoes(*t.janela);
  t.janela->AdicionarLog("depois");
  t.janela->hide();
  MostrarEAguardarVersoes(*t.janela);
  EXPECT_EQ(LinhasDoLog(*t.janela).size(), 4);
}

TEST(Inicio, PastaDigitadaSemSeparadorRecalculaAsTres) {
  TJanelaDeTeste t;
  t.janela->FormShow();
  AguardarOperacao(*t.janela);
  const std::string vek = Caminho("\\dados\\VEK");
  t.janela->edtDiretorio->setText(QString::fromStdString(vek));
  EXPECT_EQ(t.janela->FPastaSchemas, vek + Caminho("exe\\"));
  EXPECT_EQ(t.janela->FPastaScript, vek + Caminho("exe\\script\\"));
  EXPECT_EQ(t.janela->FPastaRelatorios, vek);
}

TEST(Inicio, AmbienteDoSistemaApontaParaEsteExecutavel) {
  const TAmbiente ambiente = TAmbiente::DoSistema();
  EXPECT_EQ(ambiente.caminhoExecutavel, platform::ExecutablePath());
  EXPECT_EQ(ambiente.pastaTrabalho, platform::WorkingFolder());
}

TEST(Inicio, SemChavesAEscolhaDizQueFaltamAsChaves) {
  TConfiguracoes semChaves = ConfiguracoesSemServidor();
  semChaves.armazenamento.accessKeyId.clear();
  semChaves.armazenamento.secretAccessKey.clear();
  semChaves.arquivo = "/etc/vek/atualizador.ini";
  TJanelaDeTeste t(semChaves);
  t.janela->FormShow();
  AguardarOperacao(*t.janela);
  ASSERT_TRUE(t.janela->cbbPasta->isEditable());
  EXPECT_TRUE(t.caixas.caixas.empty());
  // The main page says which keys to fill, and where.
  EXPECT_TRUE(t.janela->lblFalhaListagem->isVisibleTo(t.janela.get()));
  EXPECT_NE(t.janela->lblFalhaListagem->toolTip().toStdString().find(
                "preencha access_key_id e secret_access_key na seção [storage] de "
                "/etc/vek/atualizador.ini"),
            std::string::npos)
      << t.janela->lblFalhaListagem->toolTip().toStdString();
  t.janela->btnRecarregar->click();
  AguardarOperacao(*t.janela);
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  EXPECT_EQ(t.caixas.caixas[0].texto.rfind(
                "Erro ao Carregar Lista!\r\nChaves de acesso não configuradas", 0),
            0u);
  EXPECT_EQ(t.caixas.caixas[0].texto.find("wJalrXUtnFEMI"), std::string::npos);
}
