// The fixture's own DLL: not one of Windows' own, so never to be imported.
extern "C" __declspec(dllexport) int imports_fixture_value() { return 0; }
