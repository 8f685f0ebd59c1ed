// A DLL with one export, for tests that need a file a running program keeps loaded (as the
// running ERP keeps fbclient.dll).
extern "C" __declspec(dllexport) int held_version() { return 1; }
