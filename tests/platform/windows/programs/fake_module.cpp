// A library whose file name is that of a store's game library, loaded by the
// fake game so that detection finds it among the process's modules.
#include <windows.h>

extern "C" __declspec(dllexport) int korvel_fake_module() { return 1; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
