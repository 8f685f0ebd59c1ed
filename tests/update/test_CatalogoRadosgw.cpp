// A listing the real store refuses is a failure carrying its status and code.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Radosgw.h"
#include "update/Catalogo.h"

TEST(CatalogoRadosgw, SegredoErradoDaAFalhaComStatusECodigo) {
  // The process id keeps runs that share one store from using the same bucket.
  const std::string balde = "catalogo-recusa-" + std::to_string(getpid());
  radosgw::LayOutBucket(balde, true, {radosgw::Put("20.1/VEK.exe", "x")});
  TStorageSettings settings = radosgw::Settings(balde);

  // The right secret must list the folder first, which shows that the bucket exists and has
  // content before the refusal is tested.
  TArmazenamentoS3 certo(settings);
  EXPECT_EQ(ListarPastas(certo), std::vector<std::string>{"20.1"});

  // Only the secret changes. The access key id is still the known one, so the store answers
  // SignatureDoesNotMatch.
  settings.secretAccessKey = "outraChaveSecretaQueNaoConfere0000000000";
  TArmazenamentoS3 errado(settings);
  for (const auto& listar : {std::function<void()>([&] { ListarPastas(errado); }),
                             std::function<void()>([&] { ListarChaves(errado, "20.1"); })}) {
    try {
      listar();
      ADD_FAILURE() << "a refused listing passed for an empty catalogue";
    } catch (const std::runtime_error& falha) {
      EXPECT_EQ(std::string(falha.what()),
                "Erro ao Carregar Lista!\r\n403 Forbidden (SignatureDoesNotMatch)");
    }
  }
}

// This bucket is never laid out, so the credentials are good and the 404 comes from the name
// alone. The heading is the same as for a refused secret.
TEST(CatalogoRadosgw, BaldeInexistenteDaAFalhaComStatusECodigo) {
  TArmazenamentoS3 armazenamento(radosgw::Settings("nao-existe-" + std::to_string(getpid())));
  try {
    ListarPastas(armazenamento);
    ADD_FAILURE() << "a missing bucket passed for an empty catalogue";
  } catch (const std::runtime_error& falha) {
    EXPECT_EQ(std::string(falha.what()), "Erro ao Carregar Lista!\r\n404 Not Found (NoSuchBucket)");
  }
}
