// Imported by search_path_user.dll, so it loads only where the loader looks for dependencies.
extern "C" __declspec(dllexport) int search_path_helper_answer() { return 42; }
