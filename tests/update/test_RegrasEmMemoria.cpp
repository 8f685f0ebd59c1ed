// The update rules against a hostile web server and a careless operator, in memory.
#include "AtualizacaoTeste.h"
