// A DLL built as the Windows cores are (win32 thread model, static runtime), that uses what a core
// may use of GCC's thread support: thread-locals with and without a constructor, an over-aligned
// one, a function-local static, exceptions and a locale. (A thread-local with a destructor would
// keep its DLL loaded until the thread ends, so that the destructor can run: libstdc++'s choice,
// and one that the cores do not make.)
#include <windows.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

thread_local int calls = 40;
// Large enough that a thread's copy left behind shows in the heap.
thread_local char scratch[16 * 1024];
alignas(64) thread_local std::uint8_t aligned[64];
std::string Greeting() { return "thread"; }
thread_local std::size_t greetingLength = Greeting().size();

struct Table {
    Table() : rows(std::to_string(sizeof scratch)) {}
    std::string rows;
};

const Table& SharedTable() {
    static const Table table;
    return table;
}

}  // namespace

extern "C" {

// Counts this thread's calls from 41, and uses each kind of thread-local and static once.
__declspec(dllexport) int ProbeCall() {
    scratch[sizeof scratch - 1] = static_cast<char>(calls);
    greetingLength += 1;
    std::ostringstream out;
    out << SharedTable().rows;
    try {
        throw std::runtime_error(out.str());
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()) != "16384") return -1;
    }
    return ++calls;
}

// Where this thread's over-aligned thread-local lives.
__declspec(dllexport) const void* ProbeAlignedAddress() { return aligned; }
}
