// Exports a function that returns whatever the imported helper function returns.
extern "C" __declspec(dllimport) int search_path_helper_answer();
extern "C" __declspec(dllexport) int search_path_user_answer() {
    return search_path_helper_answer();
}
