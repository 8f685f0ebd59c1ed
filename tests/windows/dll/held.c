/* A DLL with one export, for tests that need a file a running program keeps loaded. */
__declspec(dllexport) int held_version(void) { return 1; }
