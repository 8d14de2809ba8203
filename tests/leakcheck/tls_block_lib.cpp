// A library loaded at run time with thread-local data of its own: each thread that touches
// it gets a block of that data from malloc, as the GL driver's libraries do.
thread_local long g_words[2];

extern "C" long* tlsWords() { return g_words; }
