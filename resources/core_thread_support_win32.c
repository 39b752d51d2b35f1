// Thread support for the Windows builds of the embedded cores (linked into each core DLL by
// scripts/windows-deps), such that a DLL loaded and freed again and again leaves nothing behind.
//
// The plugin loads a fresh private copy of a core for every game, so a core DLL is loaded and
// freed thousands of times in one host process. With mingw-w64's runtime as it comes, every such
// load kept for good a TLS index (the end of a process after about a thousand loads) and kernel
// handles: GCC's emulated thread-locals (libgcc's emutls) never give their key back, winpthreads
// (the posix thread model) sets up a thread record for any thread that enters pthread_once, and
// the win32 thread model's mutexes each hold a semaphore that libstdc++'s static mutexes never
// close. The cores are therefore built with the win32 thread model, and this file replaces both
// libgcc parts: thread-locals on one TLS index per DLL, freed with their storage when a thread
// ends or the DLL unloads; mutexes on slim reader/writer locks, which need no kernel object.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int __mingwthr_key_dtor(DWORD key, void (*destructor)(void*));
int __mingwthr_remove_key_dtor(DWORD key);
// __gnu_cxx::__freeres(): frees libstdc++'s emergency exception pool, which the static runtime
// would otherwise keep, some 70 KiB, for every load of a DLL that throws. The file is linked into
// C++ cores only.
void _ZN9__gnu_cxx9__freeresEv(void);

// ---- Thread-local variables (replaces libgcc's emutls.o) ----

// The record GCC emits for each thread-local variable.
typedef unsigned int EmutlsWord __attribute__((mode(word)));
typedef unsigned int EmutlsPointer __attribute__((mode(pointer)));

typedef struct {
    EmutlsWord size;
    EmutlsWord align;
    union {
        EmutlsPointer slot;  // 1-based, 0 until the variable's first use
        void* unused;
    } loc;
    void* initialBytes;  // null: zeros
} EmutlsVariable;

// One thread's variables. Every block is on one list, so that the unload frees the blocks of
// threads that are still running.
typedef struct ThreadBlock {
    struct ThreadBlock* next;
    struct ThreadBlock* previous;
    size_t count;
    void** variables;  // by slot - 1; see AllocateVariable
} ThreadBlock;

static SRWLOCK lock = SRWLOCK_INIT;
static DWORD tlsIndex = TLS_OUT_OF_INDEXES;  // atomic; written under the lock
static EmutlsPointer slotsGiven = 0;         // under the lock
static ThreadBlock* blocks = NULL;           // under the lock

// Aligned storage that keeps its allocation's start just before the variable.
static void* AllocateVariable(const EmutlsVariable* variable) {
    const size_t align = variable->align > sizeof(void*) ? variable->align : sizeof(void*);
    char* raw = malloc(variable->size + align + sizeof(void*));
    if (raw == NULL) abort();
    const uintptr_t start = ((uintptr_t)raw + sizeof(void*) + align - 1) & ~(uintptr_t)(align - 1);
    ((void**)start)[-1] = raw;
    if (variable->initialBytes != NULL)
        memcpy((void*)start, variable->initialBytes, variable->size);
    else
        memset((void*)start, 0, variable->size);
    return (void*)start;
}

static void FreeBlock(ThreadBlock* block) {
    for (size_t i = 0; i < block->count; ++i)
        if (block->variables[i] != NULL) free(((void**)block->variables[i])[-1]);
    free(block->variables);
    free(block);
}

static void Unlink(ThreadBlock* block) {
    if (block->previous != NULL)
        block->previous->next = block->next;
    else
        blocks = block->next;
    if (block->next != NULL) block->next->previous = block->previous;
}

// The caller's block, made or grown to hold `slot`.
static ThreadBlock* BlockHolding(DWORD index, EmutlsPointer slot) {
    ThreadBlock* block = TlsGetValue(index);
    if (block != NULL && block->count >= slot) return block;
    AcquireSRWLockExclusive(&lock);
    if (block == NULL) {
        block = calloc(1, sizeof *block);
        if (block == NULL || !TlsSetValue(index, block)) abort();
        block->next = blocks;
        if (blocks != NULL) blocks->previous = block;
        blocks = block;
    }
    const size_t count = block->count * 2 > slotsGiven ? block->count * 2 : slotsGiven;
    void** grown = realloc(block->variables, count * sizeof(void*));
    if (grown == NULL) abort();
    memset(grown + block->count, 0, (count - block->count) * sizeof(void*));
    block->variables = grown;
    block->count = count;
    ReleaseSRWLockExclusive(&lock);
    return block;
}

void* __emutls_get_address(void* opaque) {
    EmutlsVariable* variable = opaque;
    EmutlsPointer slot = __atomic_load_n(&variable->loc.slot, __ATOMIC_ACQUIRE);
    DWORD index = __atomic_load_n(&tlsIndex, __ATOMIC_ACQUIRE);
    if (slot == 0 || index == TLS_OUT_OF_INDEXES) {
        AcquireSRWLockExclusive(&lock);
        if (tlsIndex == TLS_OUT_OF_INDEXES)
            __atomic_store_n(&tlsIndex, TlsAlloc(), __ATOMIC_RELEASE);
        index = tlsIndex;
        slot = variable->loc.slot;
        if (slot == 0) {
            slot = ++slotsGiven;
            __atomic_store_n(&variable->loc.slot, slot, __ATOMIC_RELEASE);
        }
        ReleaseSRWLockExclusive(&lock);
        if (index == TLS_OUT_OF_INDEXES) abort();  // as libgcc does
    }
    void** storage = &BlockHolding(index, slot)->variables[slot - 1];
    if (*storage == NULL) *storage = AllocateVariable(variable);
    return *storage;
}

// For thread-local common symbols: the largest size and alignment win.
void __emutls_register_common(void* opaque, EmutlsWord size, EmutlsWord align, void* initialBytes) {
    EmutlsVariable* variable = opaque;
    if (variable->size < size) {
        variable->size = size;
        variable->initialBytes = NULL;
    }
    if (variable->align < align) variable->align = align;
    if (initialBytes != NULL && size == variable->size) variable->initialBytes = initialBytes;
}

// Runs after the C++ thread-local destructors of the ending thread (.CRT$XLB) and mingw's key
// destructors (.CRT$XLD).
static void NTAPI FreeEndingThreadsBlock(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    if (reason != DLL_THREAD_DETACH) return;
    const DWORD index = __atomic_load_n(&tlsIndex, __ATOMIC_ACQUIRE);
    if (index == TLS_OUT_OF_INDEXES) return;
    ThreadBlock* block = TlsGetValue(index);
    if (block == NULL) return;
    AcquireSRWLockExclusive(&lock);
    Unlink(block);
    ReleaseSRWLockExclusive(&lock);
    TlsSetValue(index, NULL);
    FreeBlock(block);
}

// The DLL's first atexit function, so it runs last at the unload, after every static destructor
// (which may still use thread-locals or throw). When the process is ending, a thread that was
// stopped may hold the lock: then nothing is freed, as the process goes anyway.
static void FreeEverythingAtUnload(void) {
    if (!TryAcquireSRWLockExclusive(&lock)) return;
    _ZN9__gnu_cxx9__freeresEv();
    while (blocks != NULL) {
        ThreadBlock* block = blocks;
        Unlink(block);
        FreeBlock(block);
    }
    if (tlsIndex != TLS_OUT_OF_INDEXES) {
        TlsFree(tlsIndex);  // also clears every thread's value
        __atomic_store_n(&tlsIndex, TLS_OUT_OF_INDEXES, __ATOMIC_RELEASE);
    }
    ReleaseSRWLockExclusive(&lock);
}

static void RegisterUnload(void) { atexit(FreeEverythingAtUnload); }

// C initialisers (.CRT$XI*) run before every C++ constructor; .CRT$XIAA, which readies the DLL's
// atexit table, sorts before this one.
__attribute__((section(".CRT$XIB"),
               used)) static void (*const registerUnload)(void) = RegisterUnload;
__attribute__((section(".CRT$XLF"), used)) static const PIMAGE_TLS_CALLBACK freeEndingThreadsBlock =
    FreeEndingThreadsBlock;

// ---- GCC's thread primitives, win32 thread model (replaces libgcc's gthr-win32.o) ----

typedef struct {
    int done;
    long started;  // -1 until a thread starts the function
} GthreadOnce;

// A mutex's `sema` field holds the SRWLOCK itself: both are a pointer wide, and a zeroed field
// is an unlocked lock, as the static initialiser {-1, 0} leaves it.
typedef struct {
    long counter;
    void* sema;
} GthreadMutex;

typedef struct {
    long counter;
    long depth;
    unsigned long owner;  // thread id, 0 when free
    void* sema;
} GthreadRecursiveMutex;

_Static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK fits in the semaphore's field");

static PSRWLOCK LockIn(void** field) { return (PSRWLOCK)field; }

int __gthr_win32_once(GthreadOnce* once, void (*function)(void)) {
    if (once == NULL || function == NULL) return EINVAL;
    if (__atomic_load_n(&once->done, __ATOMIC_ACQUIRE)) return 0;
    if (InterlockedIncrement(&once->started) == 0) {
        function();
        __atomic_store_n(&once->done, 1, __ATOMIC_RELEASE);
    } else {
        while (!__atomic_load_n(&once->done, __ATOMIC_ACQUIRE)) Sleep(0);
    }
    return 0;
}

int __gthr_win32_key_create(DWORD* key, void (*destructor)(void*)) {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return EAGAIN;
    if (destructor != NULL && __mingwthr_key_dtor(index, destructor) != 0) {
        TlsFree(index);
        return ENOMEM;
    }
    *key = index;
    return 0;
}

// The destructor goes first: mingw runs it for every key on its list at each thread's end, and
// the freed index may already be someone else's.
int __gthr_win32_key_delete(DWORD key) {
    __mingwthr_remove_key_dtor(key);
    return TlsFree(key) ? 0 : (int)GetLastError();
}

void* __gthr_win32_getspecific(DWORD key) {
    const DWORD error = GetLastError();  // TlsGetValue sets it even on success
    void* value = TlsGetValue(key);
    SetLastError(error);
    return value;
}

int __gthr_win32_setspecific(DWORD key, const void* value) {
    return TlsSetValue(key, (void*)value) ? 0 : (int)GetLastError();
}

void __gthr_win32_mutex_init_function(GthreadMutex* mutex) {
    mutex->counter = -1;
    InitializeSRWLock(LockIn(&mutex->sema));
}

void __gthr_win32_mutex_destroy(GthreadMutex* mutex) { (void)mutex; }

int __gthr_win32_mutex_lock(GthreadMutex* mutex) {
    AcquireSRWLockExclusive(LockIn(&mutex->sema));
    return 0;
}

int __gthr_win32_mutex_trylock(GthreadMutex* mutex) {
    return TryAcquireSRWLockExclusive(LockIn(&mutex->sema)) ? 0 : 1;
}

int __gthr_win32_mutex_unlock(GthreadMutex* mutex) {
    ReleaseSRWLockExclusive(LockIn(&mutex->sema));
    return 0;
}

void __gthr_win32_recursive_mutex_init_function(GthreadRecursiveMutex* mutex) {
    mutex->counter = -1;
    mutex->depth = 0;
    mutex->owner = 0;
    InitializeSRWLock(LockIn(&mutex->sema));
}

int __gthr_win32_recursive_mutex_destroy(GthreadRecursiveMutex* mutex) {
    (void)mutex;
    return 0;
}

// Only the owner can find its own id in `owner`.
static int HeldByCaller(const GthreadRecursiveMutex* mutex) {
    return __atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) == GetCurrentThreadId();
}

static void BecomeOwner(GthreadRecursiveMutex* mutex) {
    __atomic_store_n(&mutex->owner, GetCurrentThreadId(), __ATOMIC_RELAXED);
    mutex->depth = 1;
}

int __gthr_win32_recursive_mutex_lock(GthreadRecursiveMutex* mutex) {
    if (HeldByCaller(mutex)) {
        ++mutex->depth;
        return 0;
    }
    AcquireSRWLockExclusive(LockIn(&mutex->sema));
    BecomeOwner(mutex);
    return 0;
}

int __gthr_win32_recursive_mutex_trylock(GthreadRecursiveMutex* mutex) {
    if (HeldByCaller(mutex)) {
        ++mutex->depth;
        return 0;
    }
    if (!TryAcquireSRWLockExclusive(LockIn(&mutex->sema))) return 1;
    BecomeOwner(mutex);
    return 0;
}

int __gthr_win32_recursive_mutex_unlock(GthreadRecursiveMutex* mutex) {
    if (--mutex->depth == 0) {
        __atomic_store_n(&mutex->owner, 0, __ATOMIC_RELAXED);
        ReleaseSRWLockExclusive(LockIn(&mutex->sema));
    }
    return 0;
}
