// Opening a batch file through the shell and waiting for it with the window kept live.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "TestFolder.h"
#include "platform/Platform.h"
#include "platform/win32/Text.h"

using platform::win32::Widen;

namespace {
platform::MessagePump NoPump() { return {}; }

// The batch lines, each ended by CR LF as the install batch file writes them.
void WriteBatch(const std::string& path, std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteText(path, text);
}
}  // namespace

class Launch : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return FFolder.Path() + name; }
  TTestFolder FFolder;
};

TEST_F(Launch, ABatchWhosePathHoldsSpacesRunsAndItsExitStatusComesBack) {
  ASSERT_TRUE(platform::CreateFolders(At("pasta com espacos")));
  const std::string batch = At("pasta com espacos\\instalacao teste.bat");
  WriteBatch(batch, {"echo feito> \"" + At("saida.txt") + "\"", "exit 7"});
  std::optional<int> status = platform::OpenAndWait(batch, {}, NoPump()).status;
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 7);
  EXPECT_EQ(ReadText(At("saida.txt")), "feito\r\n");
}

TEST_F(Launch, AProgramThatExitsWithTheStillActiveCodeStillEndsTheWait) {
  const std::string batch = At("instalacao.bat");
  WriteBatch(batch, {"exit 259"});
  EXPECT_EQ(platform::OpenAndWait(batch, {.minimized = true}, NoPump()).status, 259);
}

TEST_F(Launch, AMissingFileIsNotStarted) {
  EXPECT_EQ(platform::OpenAndWait(At("não existe.bat"), {}, NoPump()).status, std::nullopt);
  // The shell's own box would wait for a click: the reason comes back instead.
  const platform::OpenOutcome outcome = platform::OpenAndWait(At("não existe.bat"), {}, NoPump());
  EXPECT_FALSE(outcome.status.has_value());
  EXPECT_TRUE(outcome.error);
  EXPECT_FALSE(outcome.Declined());
  EXPECT_FALSE(outcome.Reason().empty());
}

TEST_F(Launch, TheBatchRunsInTheWorkingFolderItIsGiven) {
  ASSERT_TRUE(platform::CreateFolders(At("trabalho")));
  WriteBatch(At("instalacao.bat"), {"cd> \"" + At("pasta.txt") + "\""});
  platform::OpenOptions options;
  options.workingFolder = At("trabalho");
  EXPECT_EQ(platform::OpenAndWait(At("instalacao.bat"), options, NoPump()).status, 0);
  EXPECT_EQ(ReadText(At("pasta.txt")), At("trabalho") + "\r\n");
}

TEST_F(Launch, RelativePathsInTheBatchResolveAgainstTheCallersFolder) {
  ASSERT_TRUE(platform::CreateFolders(At("trabalho")));
  ASSERT_TRUE(platform::CreateFolders(At("lote")));
  WriteBatch(At("lote\\instalacao.bat"), {"echo aqui> relativo.txt"});
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(Widen(At("trabalho")).c_str()));
  std::optional<int> status =
      platform::OpenAndWait(At("lote\\instalacao.bat"), {}, NoPump()).status;
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(platform::FileExists(At("trabalho\\relativo.txt")));
  EXPECT_FALSE(platform::FileExists(At("lote\\relativo.txt")));
}

TEST_F(Launch, ExtraVariablesReachTheChildAndThePreviousValuesComeBack) {
  SetEnvironmentVariableW(L"ATUALIZADOR_EXISTENTE", L"antes");
  SetEnvironmentVariableW(L"ATUALIZADOR_NOVA", nullptr);
  const std::string batch = At("instalacao.bat");
  WriteBatch(batch,
             {">\"" + At("ambiente.txt") + "\" echo %ATUALIZADOR_EXISTENTE%;%ATUALIZADOR_NOVA%"});

  platform::Environment extra = {{"ATUALIZADOR_EXISTENTE", "durante"},
                                 {"ATUALIZADOR_NOVA", "senha secreta"}};
  EXPECT_EQ(platform::OpenAndWait(batch, {.extraEnv = extra}, NoPump()).status, 0);

  EXPECT_EQ(ReadText(At("ambiente.txt")), "durante;senha secreta\r\n");
  wchar_t value[64];
  ASSERT_GT(GetEnvironmentVariableW(L"ATUALIZADOR_EXISTENTE", value, 64), 0u);
  EXPECT_EQ(std::wstring(value), L"antes");
  EXPECT_EQ(GetEnvironmentVariableW(L"ATUALIZADOR_NOVA", value, 64), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  SetEnvironmentVariableW(L"ATUALIZADOR_EXISTENTE", nullptr);
}

// The batch runs until the window side releases it: the wait only ends if messages posted
// to this thread are handed to processPending while the program runs.
class LaunchPump : public Launch {
 protected:
  void SetUp() override {
    WriteBatch(At("espera.bat"), {"echo.> \"" + At("iniciado") + "\"", ":espera",
                                  "if not exist \"" + At("liberado") + "\" goto espera", "exit 3"});
    FPump.processPending = [this] {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_APP) continue;
        ++FHandled;
        WriteText(At("liberado"), "");
      }
    };
  }

  platform::MessagePump FPump;
  int FHandled = 0;
};

TEST_F(LaunchPump, AMessageAlreadySeenInTheQueueBeforeTheWaitIsHandled) {
  MSG seen;
  PeekMessageW(&seen, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists from here
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
  // The window's own loop has looked at the queue and left the message there: it is no
  // longer news, yet the wait must hand it over.
  ASSERT_TRUE(PeekMessageW(&seen, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
  EXPECT_EQ(platform::OpenAndWait(At("espera.bat"), {}, FPump).status, 3);
  EXPECT_EQ(FHandled, 1);
}

TEST_F(LaunchPump, AMessagePostedWhileTheProgramRunsIsHandled) {
  MSG ignored;
  PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
  DWORD waiter = GetCurrentThreadId();
  std::thread poster([this, waiter] {
    while (!platform::FileExists(At("iniciado"))) Sleep(10);
    PostThreadMessageW(waiter, WM_APP, 0, 0);
  });
  std::optional<int> status = platform::OpenAndWait(At("espera.bat"), {}, FPump).status;
  poster.join();
  EXPECT_EQ(status, 3);
  EXPECT_EQ(FHandled, 1);
}
