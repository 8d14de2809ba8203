// A library loaded at run time with thread-local data of its own: each thread that touches
// it gets a block of that data from malloc, as the GL driver's libraries do.
#include <cstdlib>

thread_local long g_words[2];

extern "C" long* tlsWords() { return g_words; }

// A block whose one pointer lies in the calling thread's words (made here, so that no copy
// stays in the caller's frame or registers).
extern "C" void holdABlockInTheWords() { g_words[0] = reinterpret_cast<long>(std::malloc(3000)); }
