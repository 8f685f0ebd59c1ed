#pragma once
// What the operations give every storage request and every download: the window's pump,
// the operator's cancel, a log line for each retry and a support-log line for each request.
#include <string>

#include "http/Retry.h"
#include "update/Relatores.h"

// "0,5 s", "2 s": the wait before a retry as the operator reads it.
std::string SegundosDeEspera(long pMs);

// Hooks of the download of `pNome`: each retry logs "Falha ao baixar <nome>: <falha>; nova
// tentativa N de M em S s". `pRelatores` outlives every request made with them.
http::THooks GanchosDownload(const TRelatores& pRelatores, const std::string& pNome);
// Hooks of the storage listings: each retry goes to the support log only ("Falha ao
// consultar o armazenamento: ..."), so the window's start-up log stays as it is.
http::THooks GanchosArmazenamento(const TRelatores& pRelatores);
